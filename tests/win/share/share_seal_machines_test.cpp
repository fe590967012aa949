/*
 * Sealed transfers between two machines: this program's Wine prefix and a
 * second one running share_machine.exe, each the other's only client, on
 * loopback. With one passphrase copies travel both ways; with another, or
 * from a machine without one, nothing arrives; a machine without a
 * passphrase given a sealed transfer keeps its clipboard's text. A relay in
 * this program, put between the machines, records what crosses the wire:
 * no plaintext in a sealed transfer (its text in an unsealed one), and a
 * recorded transfer altered in any byte, or replayed, is not taken. A
 * passphrase changed on a running machine (in its settings dialog, or in its
 * settings file and reloaded) stops its copies until it is set back.
 *
 * Whether a transfer was refused is known without waiting on a clock: the
 * receiving server closes a connection only once it has judged (and, when
 * taken, applied) its request, so after the Python peer's or the relay's
 * connection has been closed the receiver's clipboard shows the verdict.
 */
#include <string.h>

#include "share/wire/seal.h"
#include "share/share_resource.h"
#include "tests/win/helpers/share_seal_fixture.h"
#include "tests/win/helpers/share_test_base.h"

static const char PASSPHRASE[] = "one passphrase for the group";

/* A TCP forwarder on a loopback port of its own: each connection made to
 * it is passed on to the target port, one connection at a time, and the
 * bytes the connecting side sent are recorded once the target has closed
 * (judged) it. The target never answers, so only that direction is kept.
 * Told to hold, it records without passing anything on, as an eavesdropper
 * who keeps a transfer from its receiver would. */
struct Relay {
    SOCKET listening = INVALID_SOCKET;
    uint16_t port = 0, target = 0;
    volatile LONG hold = 0;
    HANDLE thread = NULL;
    volatile LONG stop = 0;
    CRITICAL_SECTION lock;
    std::vector<std::string> recorded;
};

/* Waits until the socket can be read or the relay is told to stop. */
static bool relay_readable(Relay *relay, SOCKET socket)
{
    while (!relay->stop) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(socket, &set);
        timeval wait = {0, 100000};
        int ready = select(0, &set, NULL, NULL, &wait);
        if (ready != 0)
            return ready > 0;
    }
    return false;
}

static void relay_one(Relay *relay, SOCKET incoming)
{
    SOCKET outgoing = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(relay->target);
    bool passing = !relay->hold && connect(outgoing, (sockaddr *)&to, sizeof to) == 0;
    std::string bytes;
    std::vector<char> piece(1 << 16);
    /* Everything the sender writes is recorded, even after the target has
     * stopped taking it. */
    while (relay_readable(relay, incoming)) {
        int n = recv(incoming, piece.data(), (int)piece.size(), 0);
        if (n <= 0)
            break;
        bytes.append(piece.data(), (size_t)n);
        for (int sent = 0; passing && sent < n;) {
            int m = send(outgoing, piece.data() + sent, n - sent, 0);
            passing = m > 0;
            sent += m > 0 ? m : 0;
        }
    }
    shutdown(outgoing, SD_SEND);
    while (passing && relay_readable(relay, outgoing) && recv(outgoing, piece.data(), 1, 0) > 0) {
    }
    closesocket(outgoing);
    closesocket(incoming);
    EnterCriticalSection(&relay->lock);
    relay->recorded.push_back(bytes);
    LeaveCriticalSection(&relay->lock);
}

static DWORD WINAPI relay_run(void *argument)
{
    Relay *relay = (Relay *)argument;
    while (relay_readable(relay, relay->listening)) {
        SOCKET incoming = accept(relay->listening, NULL, NULL);
        if (incoming != INVALID_SOCKET)
            relay_one(relay, incoming);
    }
    return 0;
}

static bool relay_start(Relay *relay, uint16_t target)
{
    InitializeCriticalSection(&relay->lock);
    relay->target = target;
    relay->listening = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (bind(relay->listening, (sockaddr *)&address, sizeof address) != 0 ||
        listen(relay->listening, 8) != 0 ||
        getsockname(relay->listening, (sockaddr *)&address, &length) != 0)
        return false;
    relay->port = ntohs(address.sin_port);
    relay->thread = CreateThread(NULL, 0, relay_run, relay, 0, NULL);
    return relay->thread != NULL;
}

/* The connections recorded so far, once at least count of them have been
 * (polled until timeout_ms has passed). */
static std::vector<std::string> relay_recorded(Relay *relay, size_t count, DWORD timeout_ms)
{
    DWORD start = GetTickCount();
    for (;;) {
        EnterCriticalSection(&relay->lock);
        std::vector<std::string> recorded = relay->recorded;
        LeaveCriticalSection(&relay->lock);
        if (recorded.size() >= count || GetTickCount() - start > timeout_ms)
            return recorded;
        Sleep(20);
    }
}

static void relay_stop(Relay *relay)
{
    if (relay->thread != NULL) {
        InterlockedExchange(&relay->stop, 1);
        WaitForSingleObject(relay->thread, 30000);
        CloseHandle(relay->thread);
        relay->thread = NULL;
        DeleteCriticalSection(&relay->lock);
    }
    if (relay->listening != INVALID_SOCKET)
        closesocket(relay->listening);
    relay->listening = INVALID_SOCKET;
}

struct WantedDialog {
    int control;
    const char *caption;
    HWND found;
};

static BOOL CALLBACK wanted_dialog(HWND window, LPARAM data)
{
    WantedDialog *wanted = (WantedDialog *)data;
    char text[64];
    if (!IsWindowVisible(window) || !GetClassNameA(window, text, sizeof text) ||
        strcmp(text, "#32770") != 0)
        return TRUE;
    if (wanted->control != 0 && GetDlgItem(window, wanted->control) == NULL)
        return TRUE;
    GetWindowTextA(window, text, sizeof text);
    if (wanted->caption != NULL && strcmp(text, wanted->caption) != 0)
        return TRUE;
    wanted->found = window;
    return FALSE;
}

/* The header of a recorded request, its empty line included. */
static std::string header_of(const std::string &request)
{
    size_t end = request.find("\r\n\r\n");
    return end == std::string::npos ? request : request.substr(0, end + 4);
}

/* Whether a recorded request shows its text's type in the clear: as the
 * header's type, or laid out as a sealed body holds it inside (its length
 * byte, then the name). */
static bool shows_type(const std::string &request, const std::string &type)
{
    return header_of(request).find(type) != std::string::npos ||
           request.find(std::string(1, (char)type.size()) + type) != std::string::npos;
}

class ShareSealMachines : public ShareTwoMachinesTest
{
  protected:
    ShareSealMachines() : ShareTwoMachinesTest("share_seal_machine_b")
    {
    }
    void TearDown() override
    {
        /* The machines first: a relay would otherwise hold up their sends. */
        ShareTwoMachinesTest::TearDown();
        relay_stop(&to_b);
        relay_stop(&to_a);
    }
    /* Starts B, then A, each the other's client; an empty passphrase
     * leaves a machine without one. With relayed, each sends through a
     * relay to the other (to_b, to_a). */
    void start_both(const std::string &a_passphrase, const std::string &b_passphrase,
                    const char *b_sametype = "1", bool relayed = false)
    {
        uint16_t a_client = remote_port, b_client = port;
        if (relayed) {
            ASSERT_TRUE(relay_start(&to_b, remote_port));
            ASSERT_TRUE(relay_start(&to_a, port));
            a_client = to_b.port;
            b_client = to_a.port;
        }
        SettingsKeys b = {{"TYPE", "TEXT"},
                          {"SAMETYPE", b_sametype},
                          {"DENYCLIENT", "1"},
                          {"SERVERPORT", std::to_string(remote_port)},
                          {"SERVERADDRESS", "127.0.0.1"},
                          {"CLIENT", "127.0.0.1:" + std::to_string(b_client)}};
        std::string command = "start keys=" + remote_keys(b);
        if (!b_passphrase.empty())
            command += " passphrase=" + to_hex(b_passphrase);
        ASSERT_EQ("ok", remote_call(&remote, command, 60000));
        SettingsKeys a = {{"TYPE", "TEXT"},
                          {"SAMETYPE", "1"},
                          {"DENYCLIENT", "1"},
                          {"CLIENT", "127.0.0.1:" + std::to_string(a_client)}};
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

    /* B's clipboard sequence number. */
    std::string remote_seq()
    {
        return reply_fields(remote_call(&remote, "seq"))["seq"];
    }
    /* A copy of size bytes (NUL included) on A, its bytes made of the
     * letter and the position, until B's clipboard holds that many bytes;
     * returns the text. */
    std::string copy_large(size_t size, char letter)
    {
        std::string text(size - 1, letter);
        for (size_t i = 0; i + 8 < text.size(); i += 4096)
            memcpy(&text[i], std::to_string(1000000 + i / 4096).c_str(), 7);
        std::string seq = remote_seq();
        copy(text);
        Fields done = reply_fields(remote_call(
            &remote, "waitclip seq=" + seq + " size=" + std::to_string(size) + " timeout_ms=60000",
            70000));
        EXPECT_EQ("1", done["found"]) << "the large copy reached B";
        EXPECT_EQ("1", done["size_ok"]);
        return text;
    }
    /* Sets A's passphrase in its settings file, then has A load its
     * settings again and restart its server with them (start-up's reload)
     * while it runs on. */
    void set_a_passphrase_in_file(const std::string &passphrase)
    {
        std::string stored = seal_protected(passphrase);
        ASSERT_NE("", stored);
        ASSERT_TRUE(WritePrivateProfileStringA("NIRUShare", "PASSPHRASE", stored.c_str(),
                                               machine_settings_path(&machine).c_str()));
        standin_startup(machine.host);
        ASSERT_TRUE(share_wait_listening(port, true, 10000));
    }
    /* Sets A's passphrase as a user does while A runs: the settings dialog
     * opened through the property function, its passphrase button, both
     * fields of the passphrase dialog, OK there, OK in the settings dialog,
     * OK in the notice that the settings were saved. The dialogs run on the
     * host's thread; they are driven with the commands their buttons send. */
    void set_a_passphrase_in_dialog(const std::string &passphrase)
    {
        DWORD thread = GetWindowThreadProcessId(standin_window(machine.host), NULL);
        ASSERT_EQ(1, standin_call_property_async(machine.host, "clipbord_share"));
        HWND settings = wait_dialog(thread, IDC_SHARE_PASSPHRASE, NULL);
        ASSERT_TRUE(settings != NULL) << "the settings dialog did not open";
        press(settings, IDC_SHARE_PASSPHRASE);
        HWND asked = wait_dialog(thread, IDC_PASSPHRASE_FIRST, NULL);
        ASSERT_TRUE(asked != NULL) << "the passphrase dialog did not open";
        std::wstring wide(passphrase.size() + 1, L'\0');
        int chars = MultiByteToWideChar(CP_UTF8, 0, passphrase.data(), (int)passphrase.size(),
                                        &wide[0], (int)wide.size());
        ASSERT_GT(chars, 0);
        wide.resize((size_t)chars);
        ASSERT_TRUE(SetDlgItemTextW(asked, IDC_PASSPHRASE_FIRST, wide.c_str()));
        ASSERT_TRUE(SetDlgItemTextW(asked, IDC_PASSPHRASE_REPEAT, wide.c_str()));
        press(asked, IDOK);
        ASSERT_TRUE(wait_gone(asked)) << "the passphrase dialog stayed open";
        press(settings, IDOK);
        ASSERT_TRUE(wait_gone(settings)) << "the settings dialog stayed open";
        HWND saved = wait_dialog(thread, 0, "NIRUShare");
        ASSERT_TRUE(saved != NULL) << "no notice that the settings were saved";
        press(saved, IDOK);
        int result = 0;
        ASSERT_EQ(1, standin_wait_call(machine.host, 20000, &result)) << "the property call ran on";
    }
    /* A visible dialog of the thread that has the control (0: any) and the
     * caption (null: any), waited for. */
    static HWND wait_dialog(DWORD thread, int control, const char *caption)
    {
        WantedDialog wanted = {control, caption, NULL};
        DWORD start = GetTickCount();
        while (wanted.found == NULL && GetTickCount() - start < 20000) {
            EnumThreadWindows(thread, wanted_dialog, (LPARAM)&wanted);
            if (wanted.found == NULL)
                Sleep(50);
        }
        return wanted.found;
    }
    void set_a_passphrase(bool in_dialog, const std::string &passphrase)
    {
        if (in_dialog)
            set_a_passphrase_in_dialog(passphrase);
        else
            set_a_passphrase_in_file(passphrase);
    }
    /* What a click on the dialog's button sends it. */
    static void press(HWND dialog, int button)
    {
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                     (LPARAM)GetDlgItem(dialog, button));
    }
    static bool wait_gone(HWND window)
    {
        DWORD start = GetTickCount();
        while (IsWindow(window) && IsWindowVisible(window) && GetTickCount() - start < 20000)
            Sleep(50);
        return !IsWindow(window) || !IsWindowVisible(window);
    }

    Relay to_b, to_a;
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
    /* Relayed, so that the end of A's send is seen: its sender stays. */
    start_both(PASSPHRASE, "another passphrase", "1", true);
    copy("from A");
    ASSERT_EQ(1u, relay_recorded(&to_b, 1, 15000).size()) << "A's send has ended";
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
    start_both(PASSPHRASE, "", "0", true);
    ASSERT_EQ("ok", remote_call(&remote, "copy text=" + to_hex("B's own text")));
    copy("sealed on A");
    ASSERT_EQ(1u, relay_recorded(&to_b, 1, 15000).size()) << "A's send has ended";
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

/* What the relay between A and B recorded of A's copies: a small text and
 * one of 32 MiB (the benchmark's), each checked to have arrived. */
struct RecordedCopy {
    std::string text; /* NUL included */
    std::string request;
};

class ShareSealRecorded : public ShareSealMachines
{
  protected:
    std::vector<RecordedCopy> record_copies(const std::string &passphrase)
    {
        start_both(passphrase, passphrase, "1", true);
        std::vector<RecordedCopy> copies;
        if (HasFatalFailure())
            return copies;
        copy("a small text for the wire");
        EXPECT_TRUE(remote_wait_newest(&remote, z("a small text for the wire"), 15000));
        std::string large = copy_large(32u << 20, 'q');
        std::vector<std::string> recorded = relay_recorded(&to_b, 2, 60000);
        EXPECT_EQ(2u, recorded.size()) << "A's two sends, recorded";
        if (recorded.size() == 2) {
            copies.push_back({z("a small text for the wire"), recorded[0]});
            copies.push_back({large + std::string(1, '\0'), recorded[1]});
        }
        return copies;
    }
    /* Pieces of the text whose presence would show it in the clear: all
     * of a small one, the start, middle and end of a large one. */
    static std::vector<std::string> pieces_of(const std::string &text)
    {
        if (text.size() <= 64)
            return {text.substr(0, text.size() - 1)};
        return {text.substr(0, 64), text.substr(text.size() / 2, 64),
                text.substr(text.size() - 65, 64)};
    }
};

TEST_F(ShareSealRecorded, ASealedTransferShowsNeitherItsTextNorItsType)
{
    std::vector<RecordedCopy> copies = record_copies(PASSPHRASE);
    ASSERT_EQ(2u, copies.size());
    for (const RecordedCopy &copied : copies) {
        SCOPED_TRACE(std::to_string(copied.text.size()) + " bytes");
        EXPECT_NE(std::string::npos,
                  header_of(copied.request).find("\r\nClipboard-type: " SEAL_TYPE_NAME "\r\n"));
        EXPECT_FALSE(shows_type(copied.request, "TEXT"));
        for (const std::string &piece : pieces_of(copied.text))
            EXPECT_EQ(std::string::npos, copied.request.find(piece)) << "plaintext on the wire";
        std::string type, data;
        ASSERT_TRUE(seal_open_request(PASSPHRASE, copied.request, &type, &data))
            << "what was recorded is the transfer itself";
        EXPECT_EQ("TEXT", type);
        EXPECT_TRUE(data == copied.text);
    }
}

TEST_F(ShareSealRecorded, AnUnsealedTransferShowsBoth)
{
    /* The same recording without a passphrase: the checks above see the
     * text when it is there. */
    std::vector<RecordedCopy> copies = record_copies("");
    ASSERT_EQ(2u, copies.size());
    for (const RecordedCopy &copied : copies) {
        SCOPED_TRACE(std::to_string(copied.text.size()) + " bytes");
        EXPECT_NE(std::string::npos,
                  header_of(copied.request).find("\r\nClipboard-type: TEXT\r\n"));
        EXPECT_TRUE(shows_type(copied.request, "TEXT"));
        for (const std::string &piece : pieces_of(copied.text))
            EXPECT_NE(std::string::npos, copied.request.find(piece));
        std::string type, data;
        EXPECT_FALSE(seal_open_request(PASSPHRASE, copied.request, &type, &data));
    }
}

TEST_F(ShareSealMachines, ARecordedTransferAlteredAnywhereOrReplayedIsNotTaken)
{
    /* A's transfer recorded and kept from B, so that B has not taken it:
     * whatever refuses an altered copy, it is not the replay memory. */
    start_both(PASSPHRASE, PASSPHRASE, "1", true);
    InterlockedExchange(&to_b.hold, 1);
    copy("recorded on its way to B");
    std::vector<std::string> recorded = relay_recorded(&to_b, 1, 15000);
    ASSERT_EQ(1u, recorded.size());
    const std::string request = recorded[0];
    const size_t body = header_of(request).size();
    ASSERT_GT(request.size(), body + SEAL_BODY_MIN);
    const size_t agent = request.find("\r\nUser-Agent: ");
    ASSERT_NE(std::string::npos, agent);
    const size_t agent_end = request.find("\r\n", agent + 2);

    /* Byte positions of each kind, every byte of the header that is read
     * (all but the User-Agent line and the line end before it, below). */
    struct Kind {
        const char *what;
        std::vector<size_t> positions;
    };
    std::vector<Kind> kinds = {{"request line", {}},
                               {"header names", {}},
                               {"type value", {}},
                               {"length value", {}},
                               {"line ends, the empty line's included", {}},
                               {"body: version, salt, timestamp, ciphertext", {}},
                               {"body: nonce", {}},
                               {"body: tag, the last byte included", {}}};
    for (size_t at = 0; at < strlen(SHARE_REQUEST_LINE); at++)
        kinds[0].positions.push_back(at);
    int field_kind = 2;
    for (const char *field : {"\r\nClipboard-type: ", "\r\nContent-length: "}) {
        size_t name = request.find(field) + 2, value = name + strlen(field) - 2;
        for (size_t at = name; at < value; at++)
            kinds[1].positions.push_back(at);
        for (size_t at = value; request[at] != '\r'; at++)
            kinds[field_kind].positions.push_back(at);
        field_kind++;
    }
    for (size_t at = strlen(SHARE_REQUEST_LINE); at < body; at++)
        if ((request[at] == '\r' || request[at] == '\n') && (at < agent || at >= agent_end))
            kinds[4].positions.push_back(at);
    const size_t tag = request.size() - SEAL_TAG_BYTES;
    kinds[5].positions = {body,
                          body + SEAL_OFFSET_SALT,
                          body + SEAL_OFFSET_NONCE - 1,
                          body + SEAL_OFFSET_TIMESTAMP,
                          body + SEAL_HEADER_BYTES - 1,
                          body + SEAL_HEADER_BYTES,
                          (body + SEAL_HEADER_BYTES + tag) / 2,
                          tag - 1};
    for (size_t i = 0; i < SEAL_NONCE_BYTES; i++)
        kinds[6].positions.push_back(body + SEAL_OFFSET_NONCE + i);
    for (size_t at = tag; at < request.size(); at++)
        kinds[7].positions.push_back(at);

    const std::string seq = remote_seq();
    for (const Kind &kind : kinds) {
        SCOPED_TRACE(kind.what);
        ASSERT_FALSE(kind.positions.empty());
        for (size_t at : kind.positions)
            for (char mask : {(char)0x01, (char)0x80}) {
                std::string altered = request;
                altered[at] = (char)(altered[at] ^ mask);
                judged(remote_port, altered);
                ASSERT_EQ(seq, remote_seq()) << "byte " << at << " (body from " << body << ") xor "
                                             << (int)(unsigned char)mask << " taken";
            }
    }
    EXPECT_EQ((std::vector<std::string>{}), remote_texts(&remote));
    judged(remote_port, request);
    ASSERT_TRUE(remote_wait_newest(&remote, z("recorded on its way to B"), 10000))
        << "the transfer as it was sent is taken";
    const std::string taken = remote_seq();
    judged(remote_port, request);
    EXPECT_EQ(taken, remote_seq()) << "the recorded transfer replayed";

    /* What the seal does not cover and no receiver reads: a fresh transfer
     * with another User-Agent, without one, with a line more, or with the
     * line end before User-Agent altered (which makes that line part of the
     * length's value, read as the same number) is taken as it is. */
    InterlockedExchange(&to_b.hold, 0);
    struct Row {
        const char *what;
        std::string (*alter)(std::string);
    };
    const Row rows[] = {
        {"another agent",
         [](std::string r) {
             r[r.find("User-Agent: ") + strlen("User-Agent: ")] ^= 0x01;
             return r;
         }},
        {"no agent, a line more",
         [](std::string r) {
             size_t line = r.find("User-Agent: ");
             return r.replace(line, r.find("\r\n", line) + 2 - line, "X-Other: 1\r\n");
         }},
        {"the line end before the agent",
         [](std::string r) {
             r[r.find("\r\nUser-Agent: ") + 1] ^= 0x01;
             return r;
         }},
    };
    std::vector<std::string> texts = remote_texts(&remote);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        judged(remote_port, row.alter(seal_request(PASSPHRASE, "TEXT", z(row.what))));
        ASSERT_TRUE(remote_wait_newest(&remote, z(row.what), 10000));
        texts.insert(texts.begin(), z(row.what));
    }
    EXPECT_EQ(texts, remote_texts(&remote));
}

TEST_F(ShareSealMachines, APassphraseChangedOnARunningMachineStopsItsCopiesUntilSetBack)
{
    start_both(PASSPHRASE, PASSPHRASE, "1", true);
    copy("before any change");
    ASSERT_TRUE(remote_wait_newest(&remote, z("before any change"), 15000));
    struct Way {
        const char *what;
        bool dialog;
    };
    const Way ways[] = {{"in the dialog", true}, {"in the file", false}};
    for (const Way &way : ways) {
        SCOPED_TRACE(way.what);
        const std::string what = way.what;
        std::vector<std::string> on_a = machine_texts(&machine), on_b = remote_texts(&remote);

        set_a_passphrase(way.dialog, "a passphrase changed on A alone");
        ASSERT_FALSE(HasFatalFailure());
        size_t to_b_seen = relay_recorded(&to_b, 0, 0).size();
        copy("A, changed " + what);
        ASSERT_EQ(to_b_seen + 1, relay_recorded(&to_b, to_b_seen + 1, 15000).size())
            << "A's send was judged by B";
        size_t to_a_seen = relay_recorded(&to_a, 0, 0).size();
        ASSERT_EQ("ok", remote_call(&remote, "copy text=" + to_hex("B, A changed " + what)));
        ASSERT_EQ(to_a_seen + 1, relay_recorded(&to_a, to_a_seen + 1, 15000).size())
            << "B's send was judged by A";
        on_a.insert(on_a.begin(), z(("A, changed " + what).c_str()));
        on_b.insert(on_b.begin(), z(("B, A changed " + what).c_str()));
        EXPECT_EQ(on_b, remote_texts(&remote)) << "A's copy did not reach B";
        EXPECT_EQ(on_a, machine_texts(&machine)) << "B's copy did not reach A";

        set_a_passphrase(way.dialog, PASSPHRASE);
        ASSERT_FALSE(HasFatalFailure());
        copy("A, set back " + what);
        ASSERT_TRUE(remote_wait_newest(&remote, z(("A, set back " + what).c_str()), 15000))
            << "A's copies reach B again";
        ASSERT_EQ("ok", remote_call(&remote, "copy text=" + to_hex("B, A set back " + what)));
        ASSERT_TRUE(machine_wait_newest(&machine, z(("B, A set back " + what).c_str()), 15000))
            << "B's copies reach A again";
    }
}
