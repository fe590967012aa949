/*
 * Sealed transfers between two machines: this program's Wine prefix and a
 * second one running share_machine.exe, each the other's only client, on
 * loopback. With one passphrase copies travel both ways; with another, or
 * from a machine without one, nothing arrives; a machine without a
 * passphrase given a sealed transfer keeps its clipboard's text.
 *
 * Whether a transfer was refused is known without waiting on a clock: the
 * receiving server serves one connection after another, so once a later
 * request from the Python peer has been judged (its connection closed), the
 * machine's earlier one has been too.
 */
#include "share/seal.h"
#include "tests/win/share_seal_fixture.h"
#include "tests/win/share_test_base.h"

static const char PASSPHRASE[] = "one passphrase for the group";

class ShareSealMachines : public ShareTest
{
  protected:
    void SetUp() override
    {
        ShareTest::SetUp();
        ASSERT_TRUE(remote_start(&remote, "share_seal_machine_b", 120000))
            << "the second machine did not start (SHARE_SECOND_PREFIX, SHARE_AGENT)";
        remote_port = share_free_port();
        ASSERT_NE(remote_port, port);
    }
    void TearDown() override
    {
        EXPECT_EQ(0, remote_end(&remote)) << "the second machine's host violations";
        ShareTest::TearDown();
    }
    /* Starts B, then A, each the other's client; an empty passphrase
     * leaves a machine without one. */
    void start_both(const std::string &a_passphrase, const std::string &b_passphrase,
                    const char *b_sametype = "1")
    {
        SettingsKeys b = {{"TYPE", "TEXT"},
                          {"SAMETYPE", b_sametype},
                          {"DENYCLIENT", "1"},
                          {"SERVERPORT", std::to_string(remote_port)},
                          {"SERVERADDRESS", "127.0.0.1"},
                          {"CLIENT", "127.0.0.1:" + std::to_string(port)}};
        std::string command = "start keys=" + remote_keys(b);
        if (!b_passphrase.empty())
            command += " passphrase=" + to_hex(b_passphrase);
        ASSERT_EQ("ok", remote_call(&remote, command, 60000));
        SettingsKeys a = {{"TYPE", "TEXT"},
                          {"SAMETYPE", "1"},
                          {"DENYCLIENT", "1"},
                          {"CLIENT", "127.0.0.1:" + std::to_string(remote_port)}};
        if (!a_passphrase.empty())
            a.push_back({"PASSPHRASE", seal_protected(a_passphrase)});
        start("share_seal_machine_a", a);
    }
    /* Sends a request from the peer to a server and waits until it is judged. */
    void judged(uint16_t server, const std::string &request)
    {
        ASSERT_NE("", request);
        PeerSend sent = peer_send(server, request);
        ASSERT_TRUE(sent.answered && sent.connected);
        ASSERT_GE(sent.closed_ms, 0) << "the server closes the connection";
    }

    RemoteMachine remote;
    uint16_t remote_port = 0;
};

TEST_F(ShareSealMachines, WithOnePassphraseCopiesTravelBothWays)
{
    start_both(PASSPHRASE, PASSPHRASE);
    copy("sealed on A");
    ASSERT_TRUE(remote_wait_newest(&remote, z("sealed on A"), 15000)) << "A's copy reaches B";
    ASSERT_EQ("ok", remote_call(&remote, "copy text=" + to_hex("sealed on B")));
    ASSERT_TRUE(machine_wait_newest(&machine, z("sealed on B"), 15000)) << "B's copy reaches A";
    EXPECT_EQ((std::vector<std::string>{z("sealed on B"), z("sealed on A")}),
              machine_texts(&machine));
}

TEST_F(ShareSealMachines, WithAnotherPassphraseNothingArrivesEitherWay)
{
    start_both(PASSPHRASE, "another passphrase");
    int first_send = watch_counts().threads_created;
    copy("from A");
    ASSERT_TRUE(watch_threads_ended_from(first_send, 15000)) << "A's send has ended";
    judged(remote_port, seal_request("another passphrase", "TEXT", z("marker for B")));
    ASSERT_TRUE(remote_wait_newest(&remote, z("marker for B"), 10000));
    EXPECT_EQ((std::vector<std::string>{z("marker for B")}), remote_texts(&remote))
        << "A's copy never reached B";

    /* B's marker entry went to A (sealed with B's passphrase) and back the
     * same way as B's copy now. */
    ASSERT_EQ("ok", remote_call(&remote, "copy text=" + to_hex("from B")));
    judged(port, seal_request(PASSPHRASE, "TEXT", z("marker for A")));
    ASSERT_TRUE(machine_wait_newest(&machine, z("marker for A"), 10000));
    EXPECT_EQ((std::vector<std::string>{z("marker for A"), z("from A")}), machine_texts(&machine))
        << "B's copies never reached A";
}

TEST_F(ShareSealMachines, AMachineWithoutPassphraseKeepsItsTextAndIsNotHeard)
{
    /* B as it was before sealing: no passphrase, and even registering
     * every type name it receives. */
    start_both(PASSPHRASE, "", "0");
    ASSERT_EQ("ok", remote_call(&remote, "copy text=" + to_hex("B's own text")));
    int first_send = watch_counts().threads_created;
    copy("sealed on A");
    ASSERT_TRUE(watch_threads_ended_from(first_send, 15000)) << "A's send has ended";
    judged(remote_port, share_request("TEXT", z("marker for B")));
    ASSERT_TRUE(remote_wait_newest(&remote, z("marker for B"), 10000));
    EXPECT_EQ((std::vector<std::string>{z("marker for B"), z("B's own text")}),
              remote_texts(&remote))
        << "B's clipboard kept its text: the sealed copy was not applied";

    /* B's unsealed copies (its own text, the marker's entry) are not taken. */
    judged(port, seal_request(PASSPHRASE, "TEXT", z("marker for A")));
    ASSERT_TRUE(machine_wait_newest(&machine, z("marker for A"), 10000));
    EXPECT_EQ((std::vector<std::string>{z("marker for A"), z("sealed on A")}),
              machine_texts(&machine));
}
