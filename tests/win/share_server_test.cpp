/*
 * NIRUShare's server under Wine, fed by the Python peer over loopback: a
 * TEXT request becomes the clipboard's only format and a new history entry,
 * the type rules of SAMETYPE and TYPE, DENYCLIENT, and bad input of every
 * kind, each of which leaves the clipboard untouched while the server goes
 * on to serve the next peer.
 */
#include <string.h>

#include "tests/win/share_test_base.h"

/* A clipboard with a text and a registered format, so that "untouched" and
 * "the only format" can both be seen. */
static UINT marker_format(void)
{
    // The system hands back the same number for the same name, so put_before and marker_present
    // agree on the format without sharing a variable.
    return RegisterClipboardFormatA("NIRUShare Test Marker");
}

// Waits for the host after the put, so that "before" is already a history entry when the request
// arrives; otherwise the two could not be told apart by order. The ASSERTs return from this helper
// only: a failure here marks the test failed but does not end it.
static void put_before(ShareMachine *machine)
{
    ASSERT_TRUE(clipboard_put({{CF_TEXT, z("before")}, {marker_format(), "marker"}}));
    ASSERT_EQ(1, standin_sync(machine->host, 10000));
}

static bool marker_present(void)
{
    bool present = false;
    // Only the flag matters here; the marker's bytes are thrown away.
    clipboard_bytes(marker_format(), &present);
    return present;
}

/* Formats that the system itself derives from a text. */
static bool synthesized_from_text(UINT format)
{
    return format == CF_OEMTEXT || format == CF_UNICODETEXT || format == CF_LOCALE;
}

class ShareServer : public ShareTest
{
};

TEST_F(ShareServer, TextRequestIsTheOnlyFormatAndANewEntry)
{
    start("share_server_text",
          {{"SAMETYPE", "1"}, {"TYPE", "TEXT"}, {"DENYCLIENT", "0"}, {"CLIENT", ""}});
    put_before(&machine);

    PeerSend sent = peer_send(port, share_request("TEXT", z("hello")));
    ASSERT_TRUE(sent.answered && sent.connected);
    EXPECT_GE(sent.closed_ms, 0) << "the server closes the connection";
    EXPECT_EQ("", sent.received) << "the server never answers";

    ASSERT_TRUE(wait_clipboard_text(z("hello"), 5000));
    // The watch sits on the plug-in's own imports, so the two formats that put_before set from the
    // test do not count: one set is the server's alone.
    std::vector<std::pair<UINT, SIZE_T>> sets = watch_clipboard_sets();
    ASSERT_EQ(1u, sets.size());
    EXPECT_EQ((UINT)CF_TEXT, sets[0].first);
    // Five letters and the NUL make 6; a block rounded up or given an extra NUL would show here.
    EXPECT_EQ(6u, sets[0].second) << "the block is exactly the announced size";
    EXPECT_FALSE(marker_present()) << "the old contents are gone";
    // Listing the clipboard also yields the formats the system derives from CF_TEXT, so those
    // three are let through and anything else counts as a leftover or an extra set.
    for (const ClipFormat &format : clipboard_contents())
        EXPECT_TRUE(format.format == CF_TEXT || synthesized_from_text(format.format))
            << "unexpected format " << format.format;

    // The history lists the newest entry first, hence "hello" ahead of "before". Two entries also
    // show that the request replaced the clipboard but not the older entry.
    std::vector<std::string> texts = machine_texts(&machine);
    ASSERT_EQ(2u, texts.size());
    EXPECT_EQ(z("hello"), texts[0]);
    EXPECT_EQ(z("before"), texts[1]);
}

/* One request against one configuration: set under a format, or not at all. */
struct TypeRow {
    const char *name;
    const char *sametype;
    const char *types;
    std::string request;
    const char *expect_format; /* null: nothing is set; else a format name */
    std::string expect_bytes;
};

// Leaves out the Clipboard-type line and keeps the rest of the header well formed. The length is
// taken from the body, so z("plain") announces 6 and sends 6, and the missing type is the one
// thing the server has to make up for.
static std::string without_type_line(const std::string &body)
{
    return "SET CLIPBOARD TMXP/0.9\r\nContent-length: " + std::to_string(body.size()) +
           "\r\nUser-Agent: RUZ-Tolmix/0.01 (plugin NIRU; RUZ)\r\n\r\n" + body;
}

// Maps an expected name, not the name in the request: the row that sends "text" expects "TEXT".
// The comparison is case-sensitive, and a name outside these three is registered, so a misspelt
// standard name in a row would quietly become a new format.
static UINT format_by_name(const char *name)
{
    if (strcmp(name, "TEXT") == 0)
        return CF_TEXT;
    if (strcmp(name, "DIB") == 0)
        return CF_DIB;
    if (strcmp(name, "OEM TEXT") == 0)
        return CF_OEMTEXT;
    return RegisterClipboardFormatA(name);
}

TEST_F(ShareServer, TypeRules)
{
    const std::string dib = small_dib();
    const std::string rtf = "{\\rtf1 shared}";
    // Several rows work as pairs that differ in one setting. The same Rich Text Format request is
    // set with SAMETYPE 0 although TYPE lists only TEXT, and is not set with SAMETYPE 1 although
    // TYPE lists it. The same DIB request fails or passes by whether DIB stands in TYPE.
    const TypeRow rows[] = {
        {"DIB is not in TEXT;BITMAP", "1", "TEXT;BITMAP", share_request("DIB", dib), NULL, ""},
        {"DIB listed is set as DIB", "1", "TEXT;BITMAP;DIB", share_request("DIB", dib), "DIB", dib},
        {"lower-case text passes TEXT", "1", "TEXT", share_request("text", z("lower")), "TEXT",
         z("lower")},
        {"no type line means TEXT", "1", "TEXT", without_type_line(z("plain")), "TEXT", z("plain")},
        {"SAMETYPE 0 registers Rich Text Format", "0", "TEXT",
         share_request("Rich Text Format", rtf), "Rich Text Format", rtf},
        {"SAMETYPE 1 passes but never registers", "1", "TEXT;Rich Text Format",
         share_request("Rich Text Format", rtf), NULL, ""},
        {"SAMETYPE 1 with no types drops all", "1", "", share_request("TEXT", z("x")), NULL, ""},
        {"SAMETYPE 0 takes any standard name", "0", "", share_request("OEM TEXT", z("oem")),
         "OEM TEXT", z("oem")},
    };
    for (const TypeRow &row : rows) {
        SCOPED_TRACE(row.name);
        // Settings differ by row, so each row loads a machine of its own on the port that SetUp
        // chose; the set counted below is meant to be that row's only.
        start(
            "share_server_types",
            {{"SAMETYPE", row.sametype}, {"TYPE", row.types}, {"DENYCLIENT", "0"}, {"CLIENT", ""}});
        put_before(&machine);
        PeerSend sent = peer_send(port, row.request);
        ASSERT_TRUE(sent.connected);
        ASSERT_GE(sent.closed_ms, 0);
        // A closed connection does not show that the host has dealt with the clipboard change, so
        // the host is synchronised before anything is read.
        ASSERT_EQ(1, standin_sync(machine.host, 10000));
        std::vector<std::pair<UINT, SIZE_T>> sets = watch_clipboard_sets();
        // No set call does not by itself prove an untouched clipboard, since it could have been
        // emptied without one. The marker and the old text are therefore read as well.
        if (row.expect_format == NULL) {
            EXPECT_EQ(0u, sets.size()) << "expected nothing set";
            EXPECT_TRUE(marker_present()) << "expected the clipboard untouched";
            EXPECT_EQ(z("before"), clipboard_bytes(CF_TEXT));
        } else {
            UINT format = format_by_name(row.expect_format);
            ASSERT_EQ(1u, sets.size());
            EXPECT_EQ(format, sets[0].first) << "expected " << row.expect_format;
            bool present = false;
            // The flag tells a format that is missing from one that is there with no bytes.
            EXPECT_EQ(row.expect_bytes, clipboard_bytes(format, &present));
            EXPECT_TRUE(present);
            EXPECT_FALSE(marker_present());
        }
        // Frees the port for the next row's machine. When an ASSERT leaves the loop early,
        // TearDown does this instead.
        stop_and_check();
    }
}

/* The 128-byte value buffer: 127 bytes of a longer type name count. */
TEST_F(ShareServer, LongTypeValueIsCutTo127Bytes)
{
    // SAMETYPE must be 0 here: under 1 a name that is not a standard format is never registered,
    // and there would be no set to look at.
    start("share_server_long_type", {{"SAMETYPE", "0"}, {"DENYCLIENT", "0"}, {"CLIENT", ""}});
    std::string name(200, 'q');
    PeerSend sent = peer_send(port, share_request(name, "long"));
    ASSERT_GE(sent.closed_ms, 0);
    std::vector<std::pair<UINT, SIZE_T>> sets = watch_clipboard_sets();
    ASSERT_EQ(1u, sets.size());
    // Larger than the 200 characters sent, so a name that was not cut would come back in full and
    // fail; the cut to 127 cannot be the test's own doing. 127 characters and a NUL fill the 128
    // bytes.
    char registered[256] = "";
    GetClipboardFormatNameA(sets[0].first, registered, sizeof registered);
    EXPECT_EQ(std::string(127, 'q'), registered);
}

/* An empty body is accepted and set with a block of 0 bytes. (Wine refuses
 * an empty movable block, so the clipboard then stays empty.) */
TEST_F(ShareServer, ZeroLengthBodyIsSetWithAnEmptyBlock)
{
    start("share_server_empty",
          {{"SAMETYPE", "1"}, {"TYPE", "TEXT"}, {"DENYCLIENT", "0"}, {"CLIENT", ""}});
    put_before(&machine);
    PeerSend sent = peer_send(port, share_request("TEXT", ""));
    ASSERT_GE(sent.closed_ms, 0);
    std::vector<std::pair<UINT, SIZE_T>> sets = watch_clipboard_sets();
    // Read from the recorded call and not from the clipboard, because the system may refuse the
    // empty block. The call with size 0 is what the server is held to.
    ASSERT_EQ(1u, sets.size());
    EXPECT_EQ((UINT)CF_TEXT, sets[0].first);
    EXPECT_EQ(0u, sets[0].second);
    EXPECT_FALSE(marker_present()) << "the request was applied: the clipboard was emptied";
}

struct DenyRow {
    const char *name;
    std::string clients;
    bool admitted;
};

TEST_F(ShareServer, DenyClient)
{
    // Being admitted therefore does not depend on anything answering at the listed port.
    uint16_t nobody = share_free_port(); /* clients' port: nothing listens there */
    const DenyRow rows[] = {
        {"empty client list refuses everyone", "", false},
        {"a dotted entry admits its address", "127.0.0.1:" + std::to_string(nobody), true},
        {"a name admits its first address", "localhost:" + std::to_string(nobody), true},
    };
    for (const DenyRow &row : rows) {
        SCOPED_TRACE(row.name);
        // SAMETYPE is left out, which does not matter here: a TEXT request passes with TYPE=TEXT
        // under 1 and under 0, so the client list alone decides the outcome.
        start("share_server_deny",
              {{"DENYCLIENT", "1"}, {"TYPE", "TEXT"}, {"CLIENT", row.clients}});
        put_before(&machine);
        PeerSend sent = peer_send(port, share_request("TEXT", z("knock")));
        ASSERT_TRUE(sent.connected);
        // A refused peer still connects and is then closed without a word, just as an admitted one
        // is. The two differ only in what happens to the clipboard.
        EXPECT_GE(sent.closed_ms, 0) << "every connection is closed";
        EXPECT_EQ("", sent.received);
        ASSERT_EQ(1, standin_sync(machine.host, 10000));
        if (row.admitted) {
            EXPECT_EQ(z("knock"), clipboard_bytes(CF_TEXT));
        } else {
            EXPECT_EQ(0, watch_counts().clipboard_sets);
            EXPECT_TRUE(marker_present());
        }
        stop_and_check();
    }
}

/* Bad input: each row is dropped without touching the clipboard, and the
 * next peer's request is served. */
struct BadRow {
    const char *name;
    std::string bytes;
    const char *options; /* how the peer sends and ends */
    bool server_closes;  /* the peer waits for the server's close */
};

// Takes the length as text so that rows can pass values no number type would give, such as "four"
// or twenty nines. The empty line is included, so the caller appends the body directly.
static std::string header_with_length(const char *length)
{
    return std::string("SET CLIPBOARD TMXP/0.9\r\nClipboard-type: TEXT\r\nContent-length: ") +
           length + "\r\nUser-Agent: RUZ-Tolmix/0.01 (plugin NIRU; RUZ)\r\n\r\n";
}

static std::string junk(size_t count)
{
    std::string bytes;
    // A fixed seed and unsigned arithmetic, which wraps by definition, give the same bytes on each
    // run, so a failing row can be repeated.
    unsigned state = 12345;
    for (size_t i = 0; i < count; i++) {
        state = state * 1103515245u + 12345u;
        // Uses bits 16 to 23, because the low bits of such a generator repeat after a short cycle.
        char c = (char)(state >> 16);
        bytes += c == '\r' ? '\x0E' : c; /* no CR: no line ends, no empty line */
    }
    return bytes;
}

TEST_F(ShareServer, BadInputIsDroppedAndTheNextPeerServed)
{
    // One machine serves all the rows, so each row also shows that the server survived the ones
    // before it. The limits of 500 ms keep the rows that hold the connection open from slowing the
    // test.
    start("share_server_bad", {{"SAMETYPE", "1"},
                               {"TYPE", "TEXT"},
                               {"DENYCLIENT", "0"},
                               {"CLIENT", ""},
                               {"HEADERTIMEOUT", "500"},
                               {"IDLETIMEOUT", "500"}});
    // 9012 bytes in one header line. The row that uses it goes on with a correct length and body,
    // so the size of the header is the only reason left to drop it.
    const std::string filler = "X-Filler: " + std::string(9000, 'f') + "\r\n";
    // z("abc") is 4 bytes, so a length of 4 fits, 5 leaves the body one short and 3 leaves one
    // byte over. 268435457 is 2^28 + 1, and twenty nines exceed even 64 bits. The rows with "abcd"
    // announce 8 bytes and stop after 4.
    const BadRow rows[] = {
        {"no empty line",
         "SET CLIPBOARD TMXP/0.9\r\nClipboard-type: TEXT\r\nContent-length: 4\r\nabc", "", true},
        {"no Content-length", "SET CLIPBOARD TMXP/0.9\r\nClipboard-type: TEXT\r\n\r\n" + z("abc"),
         "", true},
        {"no space after the colon",
         "SET CLIPBOARD TMXP/0.9\r\nClipboard-type: TEXT\r\nContent-length:4\r\n\r\n" + z("abc"),
         "", true},
        {"negative length", header_with_length("-4"), "", true},
        {"overflowing length", header_with_length("99999999999999999999") + z("abc"), "", true},
        {"non-numeric length", header_with_length("four") + z("abc"), "", true},
        {"length past what a block may hold", header_with_length("268435457") + z("abc"), "", true},
        {"body one byte short", header_with_length("5") + z("abc"), "", true},
        {"body one byte long", header_with_length("3") + z("abc"), "", true},
        {"header past the bound",
         "SET CLIPBOARD TMXP/0.9\r\n" + filler + header_with_length("4") + z("abc"), "", true},
        {"silent peer", "", "end=hold", true},
        {"slow header past its deadline", "SET CLIPBOARD TMXP/0.9\r\n", "end=hold", true},
        {"body pausing past the idle limit", header_with_length("8") + "abcd", "end=hold", true},
        {"peer closing mid-body", header_with_length("8") + "abcd", "end=close", false},
        {"peer resetting mid-body", header_with_length("8") + "abcd", "end=reset", false},
        {"binary junk", junk(3000), "", true},
        {"binary junk past the bound", junk(20000), "", true},
    };
    int index = 0;
    for (const BadRow &row : rows) {
        SCOPED_TRACE(row.name);
        // Taken afresh for each row, because the count and the text carry on from the requests
        // served in earlier rows.
        int sets_before = watch_counts().clipboard_sets;
        std::string before = clipboard_bytes(CF_TEXT);
        PeerSend sent = peer_send(port, row.bytes, row.options);
        ASSERT_TRUE(sent.connected);
        EXPECT_EQ("", sent.received);
        // Where the peer itself closes or resets, there is no server close to wait for, so these
        // checks are skipped. A wrong set in such a row still shows below, where the count may
        // rise by one only.
        if (row.server_closes) {
            EXPECT_GE(sent.closed_ms, 0) << "expected the server to drop the connection";
            EXPECT_EQ(sets_before, watch_counts().clipboard_sets) << "expected nothing set";
            EXPECT_EQ(before, clipboard_bytes(CF_TEXT));
        }
        /* The next peer is served: the one request that changes the clipboard. */
        std::string next = z(("next " + std::to_string(index++)).c_str());
        PeerSend served = peer_send(port, share_request("TEXT", next));
        ASSERT_GE(served.closed_ms, 0);
        // The text carries the row's index ("next 0", "next 1"), so what the previous row left on
        // the clipboard cannot pass for this one.
        EXPECT_EQ(next, clipboard_bytes(CF_TEXT)) << "expected the next peer served";
        EXPECT_EQ(sets_before + 1, watch_counts().clipboard_sets) << "expected one set only";
        ASSERT_EQ(1, standin_sync(machine.host, 10000));
    }
    // No put_before in this test: the history holds the served texts alone, and a bad request that
    // slipped in would make one entry too many.
    std::vector<std::string> texts = machine_texts(&machine);
    EXPECT_EQ((size_t)index, texts.size()) << "one history entry per served request";
}

/* A peer that connects and says nothing holds the listener only until the
 * header deadline: a peer queued behind it is served then. */
TEST_F(ShareServer, SilentPeerDoesNotHoldTheListener)
{
    start("share_server_silent", {{"SAMETYPE", "1"},
                                  {"TYPE", "TEXT"},
                                  {"DENYCLIENT", "0"},
                                  {"CLIENT", ""},
                                  {"HEADERTIMEOUT", "700"}});
    // Runs beside the test, and is ready to wait 15 seconds, far beyond the 700 ms deadline, so it
    // is the server that ends the connection.
    int silent = peer_send_async(port, "", "end=hold wait_ms=15000");
    ASSERT_NE(0, silent);
    // The silent peer must be in place before the second one connects, or the second would be
    // served at once and prove nothing.
    ASSERT_TRUE(peer_sent(silent, 5000));
    PeerSend queued = peer_send(port, share_request("TEXT", z("queued")));
    EXPECT_GE(queued.closed_ms, 0);
    EXPECT_EQ(z("queued"), clipboard_bytes(CF_TEXT));
    PeerSend dropped = peer_wait(silent, 15000);
    EXPECT_TRUE(dropped.answered);
    EXPECT_GE(dropped.closed_ms, 0) << "the silent peer's connection is closed at the deadline";
}
