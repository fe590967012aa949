/*
 * NIRUShare's server under Wine against peers of two addresses (every
 * loopback address is this machine's): one address holds at most its
 * share of the connections while another is served, and the format names
 * registered on behalf of peers are capped while names Windows knows are
 * still set.
 */
#include <string.h>

#include "share/wire/receive_core.h"
#include "tests/win/helpers/share_test_base.h"

class ShareLimits : public ShareTest
{
};

TEST_F(ShareLimits, OneAddressHoldsItsShareWhileAnotherIsServed)
{
    start("share_limits_share",
          {{"SAMETYPE", "1"}, {"TYPE", "TEXT"}, {"DENYCLIENT", "0"}, {"CLIENT", ""}});
    /* 127.0.0.2 announces long bodies and sends a little of each, as a
     * peer at the least rate would, on as many connections as it may. */
    const std::string held = "SET CLIPBOARD TMXP/0.9\r\nClipboard-type: TEXT\r\n"
                             "Content-length: 1048576\r\n\r\n" +
                             std::string(16384, 'h');
    std::vector<int> holders;
    for (int i = 0; i < SHARE_ADDRESS_CONNECTIONS; i++) {
        int job = peer_send_async(port, held, "src=127.0.0.2 end=hold wait_ms=30000");
        ASSERT_NE(0, job);
        ASSERT_TRUE(peer_sent(job, 10000));
        holders.push_back(job);
    }
    Sleep(300);
    /* A connection more from it is closed at once, unread. */
    PeerSend more = peer_send(port, held, "src=127.0.0.2 end=hold wait_ms=5000");
    ASSERT_TRUE(more.connected);
    EXPECT_GE(more.closed_ms, 0) << "expected the connection past the share closed";
    EXPECT_LT(more.closed_ms, 3000);
    /* 127.0.0.3 is served meanwhile. */
    const std::string text = z("from another address");
    int other = peer_send_async(port, share_request("TEXT", text), "src=127.0.0.3");
    EXPECT_TRUE(wait_clipboard_text(text, 10000)) << "expected 127.0.0.3 served within 10 s";
    EXPECT_GE(peer_wait(other, 10000).closed_ms, 0);
    for (int job : holders)
        EXPECT_FALSE(peer_wait(job, 0).answered) << "expected the holders still connected";
    stop_and_check();
    for (int job : holders)
        EXPECT_GE(peer_wait(job, 15000).closed_ms, 0);
}

TEST_F(ShareLimits, NamesRegisteredForPeersAreCapped)
{
    start("share_limits_names", {{"SAMETYPE", "0"}, {"DENYCLIENT", "0"}, {"CLIENT", ""}});
    /* New names until one is refused: RECEIVE_REGISTERED_NAMES_MAX at most
     * (fewer when this process's NIRUShare registered some before). */
    const std::string run = std::to_string(GetTickCount());
    auto name = [&](int i) { return "NIRUShare peer format " + run + " " + std::to_string(i); };
    int refused_at = -1;
    for (int i = 0; i <= RECEIVE_REGISTERED_NAMES_MAX && refused_at < 0; i++) {
        size_t sets = watch_clipboard_sets().size();
        PeerSend sent = peer_send(port, share_request(name(i), "x"));
        ASSERT_GE(sent.closed_ms, 0);
        if (watch_clipboard_sets().size() == sets)
            refused_at = i;
    }
    ASSERT_GE(refused_at, 1) << "expected a cap, after at least one name";
    size_t sets = watch_clipboard_sets().size();
    peer_send(port, share_request(name(refused_at + 1), "x"));
    EXPECT_EQ(sets, watch_clipboard_sets().size()) << "expected every new name refused now";
    /* A name registered for a peer before, and one that another program
     * registered, are still set. */
    peer_send(port, share_request(name(0), "again"));
    EXPECT_EQ(sets + 1, watch_clipboard_sets().size()) << "a name registered for a peer before";
    const std::string known = "NIRUShare format known elsewhere " + run;
    UINT format = RegisterClipboardFormatA(known.c_str());
    ASSERT_NE(0u, format);
    peer_send(port, share_request(known, "known"));
    std::vector<std::pair<UINT, SIZE_T>> after = watch_clipboard_sets();
    ASSERT_EQ(sets + 2, after.size()) << "a name Windows knows";
    EXPECT_EQ(format, after.back().first);
}
