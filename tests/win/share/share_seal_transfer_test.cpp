/*
 * Sealed transfers through NIRUShare under Wine, against the Python peer:
 * with a passphrase the sender seals every transfer (nothing of the text
 * on the wire) and the server takes only sealed requests that open with
 * its key, refusing other passphrases, unsealed requests, stale ones, every
 * single altered byte, replays and its own transfers sent back to it, each
 * leaving the clipboard as it was; a
 * server without a passphrase never applies a sealed request; and a
 * passphrase that cannot be read fails closed.
 */
#include <string.h>

#include "share/wire/seal.h"
#include "tests/win/helpers/share_seal_fixture.h"
#include "tests/win/helpers/share_test_base.h"

static const char PASSPHRASE[] = "a group's shared passphrase";

class ShareSeal : public ShareTest
{
  protected:
    /* A machine whose server takes from anyone, clipboard holding "before". */
    void start_receiver(const char *name, const SettingsKeys &extra)
    {
        SettingsKeys keys = {
            {"SAMETYPE", "1"}, {"TYPE", "TEXT"}, {"DENYCLIENT", "0"}, {"CLIENT", ""}};
        keys.insert(keys.end(), extra.begin(), extra.end());
        start(name, keys);
        ASSERT_TRUE(clipboard_put({{CF_TEXT, z("before")}}));
        ASSERT_EQ(1, standin_sync(machine.host, 10000));
    }
    /* Sends the request and waits until the server has judged it (it
     * closes the connection). Returns whether the clipboard was set. */
    bool applied(const std::string &request, const std::string &options = "")
    {
        size_t sets = watch_clipboard_sets().size();
        PeerSend sent = peer_send(port, request, options);
        EXPECT_TRUE(sent.answered && sent.connected);
        EXPECT_GE(sent.closed_ms, 0) << "the server closes the connection";
        return watch_clipboard_sets().size() != sets;
    }
    SettingsKeys with_passphrase(const std::string &passphrase)
    {
        std::string stored = seal_protected(passphrase);
        EXPECT_NE("", stored);
        return {{"PASSPHRASE", stored}};
    }
};

TEST_F(ShareSeal, TheReceiverTakesOnlyWhatOpensWithItsKey)
{
    start_receiver("share_seal_receiver", with_passphrase(PASSPHRASE));
    std::string good = seal_request(PASSPHRASE, "TEXT", z("sealed hello"));
    struct Row {
        const char *what;
        std::string request;
        bool taken;
    };
    const Row rows[] = {
        {"unsealed", share_request("TEXT", z("plain")), false},
        {"another passphrase", seal_request("another passphrase", "TEXT", z("other")), false},
        {"stamped too long ago",
         seal_request(PASSPHRASE, "TEXT", z("old"), -SEAL_CLOCK_SKEW_SECONDS - 60), false},
        {"stamped too far ahead",
         seal_request(PASSPHRASE, "TEXT", z("far"), SEAL_CLOCK_SKEW_SECONDS + 60), false},
        {"sealed type, no sealed body", share_request(SEAL_TYPE_NAME, z("plain")), false},
        {"the same passphrase", good, true},
        {"the same again: a replay", good, false},
        /* Transfers stamped before the receiver started are refused: it
         * cannot know whether it took them before. */
        {"a sender's clock a minute behind the start",
         seal_request(PASSPHRASE, "TEXT", z("behind"), -60), false},
        {"a sender's clock a minute ahead", seal_request(PASSPHRASE, "TEXT", z("ahead"), 60), true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_NE("", row.request);
        EXPECT_EQ(row.taken, applied(row.request));
        if (row.taken) {
            EXPECT_NE(z("before"), clipboard_bytes(CF_TEXT));
        }
    }
    EXPECT_EQ(z("ahead"), clipboard_bytes(CF_TEXT));
    EXPECT_EQ((std::vector<std::string>{z("ahead"), z("sealed hello"), z("before")}),
              machine_texts(&machine));
}

TEST_F(ShareSeal, ForgedSaltsFromOneAddressCostAGenuineSenderNothing)
{
    start_receiver("share_seal_forged", with_passphrase(PASSPHRASE));
    std::vector<std::string> genuine =
        seal_requests(PASSPHRASE, "TEXT", {z("genuine one"), z("genuine two")});
    ASSERT_EQ(2u, genuine.size());
    EXPECT_TRUE(applied(genuine[0], "src=127.0.0.3"));
    /* 127.0.0.2 sends bodies under salts of their own, fresh stamps and a
     * guessed passphrase: each costs a derivation (within its address's
     * budget) and is refused; the genuine sender's key stays. */
    for (int i = 0; i < SEAL_KEY_CACHE + 2; i++)
        EXPECT_FALSE(applied(seal_request("a guess", "TEXT", z("forged")), "src=127.0.0.2")) << i;
    EXPECT_TRUE(applied(genuine[1], "src=127.0.0.3"));
    EXPECT_EQ(z("genuine two"), clipboard_bytes(CF_TEXT));
}

TEST_F(ShareSeal, TheSenderSealsAndNoAlteredByteIsTaken)
{
    /* The machine's own sealed transfer, caught on the way. */
    PeerListener client = peer_listen("capture");
    start("share_seal_sender", {{"SAMETYPE", "1"},
                                {"TYPE", "TEXT"},
                                {"DENYCLIENT", "0"},
                                {"PASSPHRASE", seal_protected(PASSPHRASE)},
                                {"CLIENT", "127.0.0.1:" + std::to_string(client.port)}});
    copy("the secret text");
    std::vector<Capture> captures = peer_captures(client, 1, 10000);
    peer_unlisten(client);
    ASSERT_EQ(1u, captures.size());
    const std::string request = captures[0].bytes;
    EXPECT_EQ(std::string::npos, request.find("the secret")) << "plain text on the wire";
    EXPECT_NE(std::string::npos, request.find("Clipboard-type: " SEAL_TYPE_NAME "\r\n"));
    std::string type, data;
    ASSERT_TRUE(seal_open_request(PASSPHRASE, request, &type, &data));
    EXPECT_EQ("TEXT", type);
    EXPECT_EQ(z("the secret text"), data);
    EXPECT_FALSE(seal_open_request("another passphrase", request, &type, &data));

    /* Every byte that the receiver reads, altered in turn: the whole header
     * (request line, field names and values, line ends) but for the
     * User-Agent line and the line end before it, which nobody reads, and
     * every byte of the body. Nothing is taken. */
    std::vector<size_t> positions;
    const size_t body = request.find("\r\n\r\n") + 4;
    const size_t agent = request.find("\r\nUser-Agent: ");
    ASSERT_NE(std::string::npos, agent);
    const size_t agent_end = request.find("\r\n", agent + 2);
    for (size_t at = 0; at < body; at++)
        if (at < agent || at >= agent_end)
            positions.push_back(at);
    for (size_t at = body; at < request.size(); at++)
        positions.push_back(at);
    for (size_t at : positions)
        for (char mask : {(char)0x01, (char)0x80}) {
            std::string altered = request;
            altered[at] = (char)(altered[at] ^ mask);
            ASSERT_FALSE(applied(altered))
                << "byte " << at << " (body from " << body << ") xor " << (int)(unsigned char)mask;
        }
    /* Cut short or lengthened, with a length to match. */
    const std::string sealed_body = request.substr(body);
    for (const std::string &other : {sealed_body.substr(0, sealed_body.size() - 1),
                                     sealed_body + std::string(1, '\0'), sealed_body.substr(1)})
        EXPECT_FALSE(applied(share_request(SEAL_TYPE_NAME, other)));
    /* Untouched, it bears the salt of this machine's own sender: a
     * transfer recorded on its way out, put back onto the machine it came
     * from, is refused (other members take it once: share_seal_machines). */
    ASSERT_TRUE(clipboard_put({{CF_TEXT, z("before")}}));
    ASSERT_EQ(1, standin_sync(machine.host, 10000));
    EXPECT_FALSE(applied(request)) << "the machine's own transfer, sent back to it";
    EXPECT_EQ(z("before"), clipboard_bytes(CF_TEXT));
}

TEST_F(ShareSeal, AReceiverWithoutPassphraseNeverAppliesASealedRequest)
{
    struct Row {
        const char *sametype, *types;
    };
    const Row rows[] = {{"1", "TEXT"}, {"0", "TEXT"}, {"1", "TEXT;" SEAL_TYPE_NAME}};
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string("SAMETYPE=") + row.sametype + " TYPE=" + row.types);
        start_receiver("share_seal_plain", {{"SAMETYPE", row.sametype}, {"TYPE", row.types}});
        EXPECT_FALSE(applied(seal_request(PASSPHRASE, "TEXT", z("sealed"))));
        EXPECT_EQ(z("before"), clipboard_bytes(CF_TEXT));
        EXPECT_TRUE(applied(share_request("TEXT", z("plain")))) << "unsealed ones still are";
        stop_and_check();
        machine = ShareMachine();
    }
}

TEST_F(ShareSeal, APassphraseThatCannotBeReadSendsAndTakesNothing)
{
    PeerListener client = peer_listen("capture");
    start_receiver("share_seal_unreadable",
                   {{"PASSPHRASE", "00112233445566778899aabbccddeeff"},
                    {"CLIENT", "127.0.0.1:" + std::to_string(client.port)}});
    copy("not to be sent");
    EXPECT_EQ(0, peer_accepted(client, 1, 1500)) << "nothing may leave without the key";
    peer_unlisten(client);
    EXPECT_FALSE(applied(share_request("TEXT", z("plain"))));
    EXPECT_FALSE(applied(seal_request(PASSPHRASE, "TEXT", z("sealed"))));
    EXPECT_EQ(z("not to be sent"), clipboard_bytes(CF_TEXT));
}
