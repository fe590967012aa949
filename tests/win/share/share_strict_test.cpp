/*
 * NIRUShare under a host that changes its tree as soon as a tool call has
 * returned (the stand-in's tree churn): the send threads carry what the call
 * read from the clipboard and never go back to the history.
 */
#include <string.h>

#include "tests/win/helpers/share_test_base.h"

class ShareChurn : public ShareTest
{
};

static std::string client_at(const PeerListener &listener)
{
    return "127.0.0.1:" + std::to_string(listener.port);
}

/* A client that does not read keeps its send running well past the call
 * (more than the socket buffers hold), so the churn is sure to come while
 * the sends run: the history's entries of the call are deleted and a new
 * copy arrives. The other client still gets the copy of the call whole, and
 * no thread touches a deleted entry (the host's checks at the end). */
TEST_F(ShareChurn, SendsCarryTheCopyOfTheCallWhileTheHistoryChanges)
{
    PeerListener slow = peer_listen("noread", 4096);
    PeerListener fast = peer_listen("capture");
    ASSERT_NE(0, slow.id);
    ASSERT_NE(0, fast.id);
    start("share_churn_send",
          {{"TYPE", "TEXT"}, {"CLIENT", client_at(slow) + ";" + client_at(fast)}});
    standin_set_tree_churn(machine.host, 1);
    const std::string copied = "copied " + std::string(6 << 20, 'c');
    copy(copied);
    ASSERT_EQ(1, peer_accepted(slow, 1, 10000));
    std::vector<Capture> captures = peer_captures(fast, 1, 30000, 256);
    ASSERT_EQ(1u, captures.size());
    const std::string request = share_request("TEXT", z(copied.c_str()));
    EXPECT_EQ(request.size(), captures[0].length);
    EXPECT_EQ(to_hex(request.substr(0, 256)), to_hex(captures[0].bytes));
    EXPECT_EQ("eof", captures[0].end);
    EXPECT_EQ(1, standin_churn_count(machine.host)) << "the tree did not change under the sends";
    EXPECT_EQ(std::vector<std::string>{z("churn 1")}, machine_texts(&machine));
    stop_and_check(); /* cuts the stalled send; no deleted entry was touched */
    peer_unlisten(slow);
    peer_unlisten(fast);
}
