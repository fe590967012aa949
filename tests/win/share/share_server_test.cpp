/*
 * NIRUShare's server under Wine, fed by the Python peer over loopback: a
 * TEXT request becomes the clipboard's only format and a new history entry,
 * the type rules of SAMETYPE and TYPE, DENYCLIENT, and bad input of every
 * kind, each of which leaves the clipboard untouched while the server goes
 * on to serve the next peer.
 */
#include <string.h>

#include <algorithm>

#include "share/client_addresses_win.h"
#include "tests/share_refused_requests.h"
#include "tests/win/helpers/share_test_base.h"

/* A clipboard with a text and a registered format, so that "untouched" and
 * "the only format" can both be seen. */
static UINT marker_format(void)
{
    return RegisterClipboardFormatA("NIRUShare Test Marker");
}

static void put_before(ShareMachine *machine)
{
    ASSERT_TRUE(clipboard_put({{CF_TEXT, z("before")}, {marker_format(), "marker"}}));
    ASSERT_EQ(1, standin_sync(machine->host, 10000));
}

static bool marker_present(void)
{
    bool present = false;
    clipboard_bytes(marker_format(), &present);
    return present;
}

/* Formats that the system itself derives from a text. */
static bool synthesized_from_text(UINT format)
{
    return format == CF_OEMTEXT || format == CF_UNICODETEXT || format == CF_LOCALE;
}

/* The clipboard's formats, in its own order. */
static std::vector<UINT> format_list(void)
{
    std::vector<UINT> formats;
    for (const ClipFormat &format : clipboard_contents())
        formats.push_back(format.format);
    return formats;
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
    std::vector<std::pair<UINT, SIZE_T>> sets = watch_clipboard_sets();
    ASSERT_EQ(1u, sets.size());
    EXPECT_EQ((UINT)CF_TEXT, sets[0].first);
    EXPECT_EQ(6u, sets[0].second) << "the block is exactly the announced size";
    EXPECT_FALSE(marker_present()) << "the old contents are gone";
    for (const ClipFormat &format : clipboard_contents())
        EXPECT_TRUE(format.format == CF_TEXT || synthesized_from_text(format.format))
            << "unexpected format " << format.format;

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

static std::string without_type_line(const std::string &body)
{
    return "SET CLIPBOARD TMXP/0.9\r\nContent-length: " + std::to_string(body.size()) +
           "\r\nUser-Agent: RUZ-Tolmix/0.01 (plugin NIRU; RUZ)\r\n\r\n" + body;
}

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
    const TypeRow rows[] = {
        /* BITMAP is sent as DIB, so it admits a DIB that comes in. */
        {"DIB is admitted by BITMAP", "1", "TEXT;BITMAP", share_request("DIB", dib), "DIB", dib},
        {"DIB is admitted by bitmap", "1", "TEXT;bitmap", share_request("DIB", dib), "DIB", dib},
        {"DIB is not in TEXT", "1", "TEXT", share_request("DIB", dib), NULL, ""},
        {"DIB listed is set as DIB", "1", "TEXT;DIB", share_request("DIB", dib), "DIB", dib},
        /* Raw bytes cannot be a GDI or metafile handle: refused before the
         * clipboard is touched, listed or not. */
        {"BITMAP bytes", "1", "TEXT;BITMAP", share_request("BITMAP", dib), NULL, ""},
        {"bitmap bytes, any type accepted", "0", "", share_request("bitmap", dib), NULL, ""},
        {"PALETTE bytes", "0", "", share_request("PALETTE", "pal"), NULL, ""},
        {"METAFILE PICTURE bytes", "0", "", share_request("METAFILE PICTURE", "mfp"), NULL, ""},
        {"ENHANCED METAFILE bytes", "1", "TEXT;ENHANCED METAFILE",
         share_request("ENHANCED METAFILE", "emf"), NULL, ""},
        {"PRIVATE BITMAP bytes", "0", "", share_request("PRIVATE BITMAP", dib), NULL, ""},
        {"GDI OBJECT FIRST bytes", "0", "", share_request("GDI OBJECT FIRST", "gdi"), NULL, ""},
        {"OWNER DISPLAY bytes", "0", "", share_request("OWNER DISPLAY", "own"), NULL, ""},
        {"PRIVATE FIRST bytes", "0", "", share_request("PRIVATE FIRST", "prv"), NULL, ""},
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
        start(
            "share_server_types",
            {{"SAMETYPE", row.sametype}, {"TYPE", row.types}, {"DENYCLIENT", "0"}, {"CLIENT", ""}});
        put_before(&machine);
        std::vector<UINT> formats_before = format_list();
        PeerSend sent = peer_send(port, row.request);
        ASSERT_TRUE(sent.connected);
        ASSERT_GE(sent.closed_ms, 0);
        ASSERT_EQ(1, standin_sync(machine.host, 10000));
        std::vector<std::pair<UINT, SIZE_T>> sets = watch_clipboard_sets();
        if (row.expect_format == NULL) {
            EXPECT_EQ(0u, sets.size()) << "expected nothing set";
            EXPECT_EQ(formats_before, format_list())
                << "expected the clipboard's formats unchanged";
            EXPECT_TRUE(marker_present()) << "expected the clipboard untouched";
            EXPECT_EQ(z("before"), clipboard_bytes(CF_TEXT));
        } else {
            UINT format = format_by_name(row.expect_format);
            EXPECT_EQ(1u, sets.size());
            if (sets.size() != 1) {
                stop_and_check();
                continue;
            }
            EXPECT_EQ(format, sets[0].first) << "expected " << row.expect_format;
            bool present = false;
            EXPECT_EQ(row.expect_bytes, clipboard_bytes(format, &present));
            EXPECT_TRUE(present);
            EXPECT_FALSE(marker_present());
        }
        stop_and_check();
    }
}

/* The 128-byte value buffer: 127 bytes of a longer type name count. */
TEST_F(ShareServer, LongTypeValueIsCutTo127Bytes)
{
    start("share_server_long_type", {{"SAMETYPE", "0"}, {"DENYCLIENT", "0"}, {"CLIENT", ""}});
    std::string name(200, 'q');
    PeerSend sent = peer_send(port, share_request(name, "long"));
    ASSERT_GE(sent.closed_ms, 0);
    std::vector<std::pair<UINT, SIZE_T>> sets = watch_clipboard_sets();
    ASSERT_EQ(1u, sets.size());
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
    uint16_t nobody = share_free_port(); /* clients' port: nothing listens there */
    const DenyRow rows[] = {
        {"empty client list refuses everyone", "", false},
        {"a dotted entry admits its address", "127.0.0.1:" + std::to_string(nobody), true},
        {"a name admits its first address", "localhost:" + std::to_string(nobody), true},
    };
    for (const DenyRow &row : rows) {
        SCOPED_TRACE(row.name);
        start("share_server_deny",
              {{"DENYCLIENT", "1"}, {"TYPE", "TEXT"}, {"CLIENT", row.clients}});
        put_before(&machine);
        PeerSend sent = peer_send(port, share_request("TEXT", z("knock")));
        ASSERT_TRUE(sent.connected);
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

static std::string header_with_length(const char *length)
{
    return std::string("SET CLIPBOARD TMXP/0.9\r\nClipboard-type: TEXT\r\nContent-length: ") +
           length + "\r\nUser-Agent: RUZ-Tolmix/0.01 (plugin NIRU; RUZ)\r\n\r\n";
}

TEST_F(ShareServer, BadInputIsDroppedAndTheNextPeerServed)
{
    start("share_server_bad", {{"SAMETYPE", "1"},
                               {"TYPE", "TEXT"},
                               {"DENYCLIENT", "0"},
                               {"CLIENT", ""},
                               {"HEADERTIMEOUT", "500"},
                               {"IDLETIMEOUT", "500"}});
    const std::string filler = "X-Filler: " + std::string(9000, 'f') + "\r\n";
    std::string trickle_options = "pieces=" + std::to_string(header_with_length("40").size());
    for (int i = 0; i < 40; i++)
        trickle_options += ",1";
    trickle_options += " gap_ms=100";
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
        /* Never a pause of the idle limit, but far below the least rate. */
        {"body trickling below the rate", header_with_length("40") + std::string(40, 't'),
         trickle_options.c_str(), true},
        {"peer closing mid-body", header_with_length("8") + "abcd", "end=close", false},
        {"peer resetting mid-body", header_with_length("8") + "abcd", "end=reset", false},
        /* Only the request line that senders write opens a request: a web
         * page can make a browser send this to any port. */
        {"HTTP POST",
         "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\nContent-length: 5\r\n"
         "Clipboard-type: TEXT\r\n\r\n" +
             z("evil"),
         "", true},
        {"another request line",
         "PUT CLIPBOARD TMXP/0.9\r\nClipboard-type: TEXT\r\nContent-length: 5\r\n\r\n" + z("evil"),
         "", true},
        {"request line without its CR",
         "SET CLIPBOARD TMXP/0.9\n" + header_with_length("5").substr(24) + z("evil"), "", true},
        {"binary junk", refused_junk(3000), "", true},
        {"binary junk past the bound", refused_junk(20000), "", true},
    };
    int index = 0;
    for (const BadRow &row : rows) {
        SCOPED_TRACE(row.name);
        /* The next peer's is the one request that changes the clipboard. */
        refused_then_next_served(row.bytes, row.options, row.server_closes, &index);
        if (HasFatalFailure())
            return;
    }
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
    int silent = peer_send_async(port, "", "end=hold wait_ms=15000");
    ASSERT_NE(0, silent);
    ASSERT_TRUE(peer_sent(silent, 5000));
    PeerSend queued = peer_send(port, share_request("TEXT", z("queued")));
    EXPECT_GE(queued.closed_ms, 0);
    EXPECT_EQ(z("queued"), clipboard_bytes(CF_TEXT));
    PeerSend dropped = peer_wait(silent, 15000);
    EXPECT_TRUE(dropped.answered);
    EXPECT_GE(dropped.closed_ms, 0) << "the silent peer's connection is closed at the deadline";
}

/* Another peer's request lands while one peer holds a connection open
 * without finishing it, with the default deadlines (which are far longer
 * than the 10 s a request may wait here). */
TEST_F(ShareServer, OnePeerDoesNotHoldTheOthers)
{
    std::string trickled_body = share_request("TEXT", z(std::string(64, 't').c_str()));
    std::string trickle_pieces;
    for (int i = 0; i < 200; i++)
        trickle_pieces += (i ? ",1" : "1");
    const uint64_t largest_body = 268435456;
    const struct {
        const char *name;
        std::string bytes;
        std::string options;
        bool makes_its_block; /* wait until the holder's block of the largest body is made */
    } holders[] = {
        {"a silent peer", "", "end=hold wait_ms=30000", false},
        {"a peer trickling its header", trickled_body,
         "pieces=" + trickle_pieces + " gap_ms=200 end=hold wait_ms=60000", false},
        {"a peer trickling its body", trickled_body,
         "pieces=" + std::to_string(trickled_body.size() - 60) + "," +
             trickle_pieces.substr(0, 2 * 59 - 1) + " gap_ms=500 end=hold wait_ms=60000",
         false},
        /* Past the 1 MiB that a long body is first gathered in: its block,
         * of the whole announced length, is made and counts against what
         * the bodies in flight may hold together. */
        {"a peer announcing the largest body and sending 2 MiB of it",
         header_with_length(std::to_string(largest_body).c_str()) + std::string(2 << 20, 'L'),
         "end=hold wait_ms=60000", true},
    };
    int round = 0;
    for (const auto &holder : holders) {
        SCOPED_TRACE(holder.name);
        start("share_server_hold",
              {{"SAMETYPE", "1"}, {"TYPE", "TEXT"}, {"DENYCLIENT", "0"}, {"CLIENT", ""}});
        uint64_t committed_before = process_committed_bytes();
        int job = peer_send_async(port, holder.bytes, holder.options);
        ASSERT_NE(0, job);
        if (holder.makes_its_block) {
            ASSERT_TRUE(peer_sent(job, 30000));
            ASSERT_TRUE(wait_committed_at_least(committed_before + largest_body * 3 / 4, 30000))
                << "expected the holder's block made";
        } else {
            Sleep(300); /* the holder is connected and under way */
        }
        std::string text = z(("served beside it " + std::to_string(round++)).c_str());
        int normal = peer_send_async(port, share_request("TEXT", text));
        EXPECT_TRUE(wait_clipboard_text(text, 10000)) << "expected the other request within 10 s";
        EXPECT_GE(peer_wait(normal, 10000).closed_ms, 0);
        EXPECT_FALSE(peer_wait(job, 0).answered) << "expected the holder still connected";
        stop_and_check(); /* closes the holder's connection */
        PeerSend held = peer_wait(job, 15000);
        EXPECT_TRUE(held.answered);
        EXPECT_GE(held.closed_ms, 0) << "expected the holder's connection closed by the stop";
    }
}

/* Name lookups that take lookup_delay_ms each (SLOW_LOOKUP_MS: as with a
 * name server that does not answer), counted. */
static const DWORD SLOW_LOOKUP_MS = 1500;
static void *real_gethostbyname, *real_gethostbyaddr;
static volatile LONG lookups;
static volatile LONG lookup_delay_ms;

typedef struct hostent *(WINAPI *ByNameFn)(const char *);
typedef struct hostent *(WINAPI *ByAddrFn)(const char *, int, int);

static struct hostent *WINAPI slow_gethostbyname(const char *name)
{
    InterlockedIncrement(&lookups);
    Sleep((DWORD)lookup_delay_ms);
    return ((ByNameFn)real_gethostbyname)(name);
}

static struct hostent *WINAPI slow_gethostbyaddr(const char *address, int length, int type)
{
    InterlockedIncrement(&lookups);
    Sleep((DWORD)lookup_delay_ms);
    return ((ByAddrFn)real_gethostbyaddr)(address, length, type);
}

/* Makes the machine's lookups slow (or only counted, with a delay of 0);
 * before CALL_STARTUP. */
static void slow_lookups(ShareMachine *machine, DWORD delay_ms = SLOW_LOOKUP_MS)
{
    InterlockedExchange(&lookups, 0);
    InterlockedExchange(&lookup_delay_ms, (LONG)delay_ms);
    ASSERT_EQ(1, standin_hook_import(machine->module, "ws2_32.dll", "gethostbyname",
                                     (void *)slow_gethostbyname, &real_gethostbyname));
    /* Reverse lookups are made nowhere: the module need not import them. */
    standin_hook_import(machine->module, "ws2_32.dll", "gethostbyaddr", (void *)slow_gethostbyaddr,
                        &real_gethostbyaddr);
}

/* Thirty connections from an address that is no client are refused
 * without a lookup, while a name among the client entries is still being
 * looked up; a listed address behind them is served at once. */
TEST_F(ShareServer, RefusedPeersWaitForNoLookup)
{
    uint16_t nobody = share_free_port();
    start("share_server_refused",
          {{"SAMETYPE", "1"},
           {"TYPE", "TEXT"},
           {"DENYCLIENT", "1"},
           {"CLIENT", "nowhere.invalid;127.0.0.1:" + std::to_string(nobody)}},
          false);
    ASSERT_NO_FATAL_FAILURE(slow_lookups(&machine));
    standin_startup(machine.host);
    ASSERT_TRUE(share_wait_listening(port, true, 5000));
    put_before(&machine);
    std::vector<int> refused;
    for (int i = 0; i < 30; i++) {
        int job = peer_send_async(port, share_request("TEXT", z("refused")),
                                  "src=127.0.0.2 end=hold wait_ms=20000");
        ASSERT_NE(0, job);
        refused.push_back(job);
    }
    for (int job : refused)
        ASSERT_TRUE(peer_sent(job, 10000));
    PeerSend listed = peer_send(port, share_request("TEXT", z("listed")));
    EXPECT_GE(listed.closed_ms, 0);
    EXPECT_TRUE(wait_clipboard_text(z("listed"), 3000)) << "expected the listed address served";
    int closed = 0;
    for (int job : refused)
        closed += peer_wait(job, 20000).closed_ms >= 0;
    EXPECT_EQ(30, closed) << "every refused connection is closed";
    ASSERT_EQ(1u, watch_clipboard_sets().size()) << "only the listed address's request is set";
    EXPECT_EQ(1, lookups) << "expected one lookup: the name's, once";
}

/* A lookup that takes long holds neither the stop nor a send: stopping
 * while the names are being looked up and a send waits for its address
 * ends at once, and nothing is terminated. */
TEST_F(ShareServer, SlowLookupHoldsNoStop)
{
    start("share_server_slow_lookup",
          {{"TYPE", "TEXT"}, {"DENYCLIENT", "1"}, {"CLIENT", "nowhere.invalid"}}, false);
    ASSERT_NO_FATAL_FAILURE(slow_lookups(&machine));
    standin_startup(machine.host);
    ASSERT_TRUE(share_wait_listening(port, true, 5000));
    copy("waits for its address");
    DWORD start_ms = GetTickCount();
    EXPECT_EQ(1, standin_call_tool_items(machine.host, "clipbord_share", CALL_SHUTDOWN, 1));
    EXPECT_LT(GetTickCount() - start_ms, SLOW_LOOKUP_MS) << "expected the stop not to wait";
    EXPECT_EQ(0, watch_counts().threads_terminated);
    EXPECT_TRUE(watch_threads_ended(3 * SLOW_LOOKUP_MS)) << "expected the lookup to end by itself";
    EXPECT_EQ(1, lookups) << "one lookup, on the resolver's thread";
}

/* The machine's clock, moved on at will, so that a test sees the names'
 * addresses grow old without waiting for it. */
static void *real_get_tick_count;
static volatile LONG clock_ahead_ms;

typedef DWORD(WINAPI *TickFn)(void);

static DWORD WINAPI ahead_get_tick_count(void)
{
    return ((TickFn)real_get_tick_count)() + (DWORD)clock_ahead_ms;
}

static void movable_clock(ShareMachine *machine)
{
    InterlockedExchange(&clock_ahead_ms, 0);
    ASSERT_EQ(1, standin_hook_import(machine->module, "kernel32.dll", "GetTickCount",
                                     (void *)ahead_get_tick_count, &real_get_tick_count));
}

struct SendLookupRow {
    const char *name;
    const char *host; /* the client entry's host */
    LONG lookups;     /* expected in all */
};

/* Sends to a client entry: a name is looked up when the server starts and
 * not again for the sends within SHARE_RESOLVE_INTERVAL_MS; the first send
 * after that starts one more lookup, and the next sends none. A dotted
 * address is never looked up. The machine's clock is moved past the
 * interval only while nothing is in flight. */
TEST_F(ShareServer, SendsLookANameUpOncePerInterval)
{
    const SendLookupRow rows[] = {
        {"a name", "localhost", 2},
        {"a dotted address", "127.0.0.1", 0},
    };
    for (const SendLookupRow &row : rows) {
        SCOPED_TRACE(row.name);
        PeerListener client = peer_listen("capture");
        ASSERT_NE(0, client.id);
        start("share_server_send_lookups",
              {{"TYPE", "TEXT"},
               {"DENYCLIENT", "0"},
               {"CLIENT", std::string(row.host) + ":" + std::to_string(client.port)}},
              false);
        ASSERT_NO_FATAL_FAILURE(slow_lookups(&machine, 0));
        ASSERT_NO_FATAL_FAILURE(movable_clock(&machine));
        standin_startup(machine.host);
        ASSERT_TRUE(share_wait_listening(port, true, 5000));
        const char *texts[] = {"first", "second", "third", "after the interval", "and again"};
        for (int i = 0; i < 5; i++) {
            if (i == 3)
                InterlockedExchange(&clock_ahead_ms, SHARE_RESOLVE_INTERVAL_MS + 1000);
            int first_thread = watch_counts().threads_created;
            copy(texts[i]);
            std::vector<Capture> got = peer_captures(client, i + 1, 20000);
            ASSERT_EQ((size_t)i + 1, got.size());
            EXPECT_EQ(share_request("TEXT", z(texts[i])), got[(size_t)i].bytes);
            /* The lookup a send started has ended. The first copy starts
             * the client's sender, which stays for the copies after it. */
            if (i == 0)
                EXPECT_EQ(first_thread + 1, watch_counts().threads_created) << "the sender";
            else
                ASSERT_TRUE(watch_threads_ended_from(first_thread, 20000));
            if (i == 2) {
                EXPECT_EQ(row.lookups > 0 ? 1 : 0, lookups) << "within the interval";
            }
        }
        EXPECT_EQ(row.lookups, lookups);
        stop_and_check();
        peer_unlisten(client);
    }
}

/* Holds the clipboard open on a thread of its own for a moment, as another
 * program would. */
static DWORD WINAPI hold_clipboard(void *argument)
{
    HANDLE opened = (HANDLE)argument;
    if (!OpenClipboard(NULL))
        return 1;
    SetEvent(opened);
    Sleep(400);
    CloseClipboard();
    return 0;
}

/* Two requests at the same moment while the clipboard is busy: both wait
 * for it and both are set, one after the other. */
TEST_F(ShareServer, BusyClipboardIsWaitedFor)
{
    start("share_server_busy",
          {{"SAMETYPE", "1"}, {"TYPE", "TEXT"}, {"DENYCLIENT", "0"}, {"CLIENT", ""}});
    HANDLE opened = CreateEventA(NULL, TRUE, FALSE, NULL);
    HANDLE holder = CreateThread(NULL, 0, hold_clipboard, opened, 0, NULL);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(opened, 5000));
    int first = peer_send_async(port, share_request("TEXT", z("first of two")));
    int second = peer_send_async(port, share_request("TEXT", z("second of the two")));
    EXPECT_GE(peer_wait(first, 10000).closed_ms, 0);
    EXPECT_GE(peer_wait(second, 10000).closed_ms, 0);
    WaitForSingleObject(holder, 5000);
    CloseHandle(holder);
    CloseHandle(opened);
    std::vector<std::pair<UINT, SIZE_T>> sets = watch_clipboard_sets();
    ASSERT_EQ(2u, sets.size()) << "expected both requests set";
    std::vector<SIZE_T> sizes = {sets[0].second, sets[1].second};
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(z("first of two").size(), sizes[0]);
    EXPECT_EQ(z("second of the two").size(), sizes[1]);
    std::string last = clipboard_bytes(CF_TEXT);
    EXPECT_TRUE(last == z("first of two") || last == z("second of the two"));
}
