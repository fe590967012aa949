/* NIRUShare's test fixture (see share_fixture.h). */
#include "tests/win/helpers/share_fixture.h"

#include <iphlpapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "support/hex_text.h"
#include "tests/win/helpers/test_util.h"

/* --- line links --- */

static bool winsock_ready(void)
{
    // The flag is set only by a successful WSAStartup, so a failed attempt is repeated on the next
    // call and a successful one is not.
    static bool started = false;
    if (!started) {
        WSADATA data;
        started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    return started;
}

// Takes the port in host byte order. Port 0 is meaningful for a bind: the system then picks a free
// port, which remote_start reads back with getsockname.
static sockaddr_in loopback(uint16_t port)
{
    sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Tries to connect until it works or the time is up, so that a listener still starting is given a
// chance. On failure the link is left as it was. The clock is read only after an attempt, so even
// a timeout of 0 makes one.
bool link_open(LineLink *link, uint16_t port, DWORD timeout_ms)
{
    if (!winsock_ready())
        return false;
    DWORD start = GetTickCount();
    for (;;) {
        // Each round takes a new socket, since one whose connect has failed is not to be used for
        // another attempt.
        SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address = loopback(port);
        if (connect(s, (sockaddr *)&address, sizeof address) == 0) {
            link->socket = s;
            // Bytes left from an earlier connection would otherwise be read as the first reply of
            // this one.
            link->buffer.clear();
            return true;
        }
        closesocket(s);
        // The unsigned difference stays right when the tick counter wraps round to 0.
        if (GetTickCount() - start > timeout_ms)
            return false;
        Sleep(50);
    }
}

// Waits in select first because accept alone would block without a limit. The listening socket
// stays the caller's to close.
bool link_accept(LineLink *link, SOCKET listening, DWORD timeout_ms)
{
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(listening, &readable);
    // Whole seconds and the rest in microseconds: 1500 ms becomes 1 s and 500000 us.
    timeval wait = {(long)(timeout_ms / 1000), (long)(timeout_ms % 1000) * 1000};
    if (select(0, &readable, NULL, NULL, &wait) <= 0)
        return false;
    link->socket = accept(listening, NULL, NULL);
    link->buffer.clear();
    return link->socket != INVALID_SOCKET;
}

// INVALID_SOCKET is the mark of a closed link that link_call and share_peer test for. Setting it
// here also makes a second close do nothing.
void link_close(LineLink *link)
{
    if (link->socket != INVALID_SOCKET)
        closesocket(link->socket);
    link->socket = INVALID_SOCKET;
}

// The line itself must hold no newline, because that is what ends a line for the reader. After
// false, part of the line may already have been sent.
bool link_write_line(LineLink *link, const std::string &line)
{
    std::string out = line + "\n";
    size_t sent = 0;
    while (sent < out.size()) {
        // send may take fewer bytes than offered, so the loop goes on from the first byte not yet
        // taken.
        int n = send(link->socket, out.data() + sent, (int)(out.size() - sent), 0);
        if (n <= 0)
            return false;
        sent += (size_t)n;
    }
    return true;
}

// Returns the next line without its newline. An empty result stands for a timeout, a closed
// connection and an error alike, and an empty line looks the same.
std::string link_read_line(LineLink *link, DWORD timeout_ms)
{
    DWORD start = GetTickCount();
    for (;;) {
        // The buffer is searched before the socket is waited on. If one recv brought "ok\nok
        // id=2\n", the second line is returned by the next call without any wait, even with a
        // timeout of 0.
        size_t end = link->buffer.find('\n');
        if (end != std::string::npos) {
            std::string line = link->buffer.substr(0, end);
            link->buffer.erase(0, end + 1);
            return line;
        }
        DWORD elapsed = GetTickCount() - start;
        if (elapsed >= timeout_ms)
            return "";
        // Only the time still left is given to select, so a line that arrives in many pieces
        // cannot stretch the total wait.
        DWORD left = timeout_ms - elapsed;
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(link->socket, &readable);
        timeval wait = {(long)(left / 1000), (long)(left % 1000) * 1000};
        if (select(0, &readable, NULL, NULL, &wait) <= 0)
            return "";
        char piece[65536];
        int n = recv(link->socket, piece, sizeof piece, 0);
        if (n <= 0)
            return "";
        link->buffer.append(piece, (size_t)n);
    }
}

// One command, one reply line. Replies are matched to commands by order alone, so the wait here
// has to outlast the one named in the command; the callers add 5 seconds or more for that. A null
// or closed link gives "", which reply_fields turns into no fields at all.
std::string link_call(LineLink *link, const std::string &command, DWORD timeout_ms)
{
    if (link == NULL || link->socket == INVALID_SOCKET || !link_write_line(link, command))
        return "";
    return link_read_line(link, timeout_ms);
}

// Splits at spaces. The first word is stored under the empty key, so "ok id=3 port=5000" gives ""
// = "ok", id = "3" and port = "5000". With an empty reply the test for "ok" simply fails.
Fields reply_fields(const std::string &reply)
{
    Fields fields;
    size_t at = 0;
    bool first = true;
    while (at < reply.size()) {
        size_t end = reply.find(' ', at);
        if (end == std::string::npos)
            end = reply.size();
        std::string word = reply.substr(at, end - at);
        if (first)
            fields[""] = word;
        else {
            // Only the first equals sign divides, so a value may contain more of them. A later
            // word without one is dropped, and a repeated name keeps its last value.
            size_t equals = word.find('=');
            if (equals != std::string::npos)
                fields[word.substr(0, equals)] = word.substr(equals + 1);
        }
        first = false;
        at = end + 1;
    }
    return fields;
}

// No bytes are written as "-", so that the field still has a visible value; from_hex turns it back
// into an empty string.
std::string to_hex(const std::string &bytes)
{
    if (bytes.empty())
        return "-";
    // Two digits for each byte and one character more, which the resize below cuts off again: 3
    // bytes take 7 characters here and end as 6.
    std::string hex(bytes.size() * 2 + 1, '\0');
    hex_encode((const unsigned char *)bytes.data(), bytes.size(), &hex[0], hex.size());
    hex.resize(bytes.size() * 2);
    return hex;
}

/* "-" and a missing field are no bytes. Text that is not whole hex digits
 * comes back marked, so that no comparison with expected bytes can pass on
 * it. */
std::string from_hex(const std::string &hex)
{
    if (hex == "-" || hex.empty())
        return std::string();
    std::string bytes(hex.size() / 2, '\0');
    long count = hex_decode(hex.c_str(), (unsigned char *)&bytes[0], bytes.size());
    if (count < 0)
        return "(not hex: " + hex + ")";
    bytes.resize((size_t)count);
    return bytes;
}

/* --- the Python peer --- */

LineLink *share_peer(void)
{
    // One connection is shared by all callers for the life of the process. It is tried once only,
    // so a run without a peer spends the connect timeout a single time and gets null from then on.
    static LineLink link;
    static bool tried = false;
    if (!tried) {
        tried = true;
        const char *port = getenv("SHARE_PEER_PORT");
        if (port == NULL || !link_open(&link, (uint16_t)atoi(port), 10000))
            fprintf(stderr, "share tests: no peer (SHARE_PEER_PORT=%s)\n", port ? port : "unset");
    }
    return link.socket != INVALID_SOCKET ? &link : NULL;
}

// Works on an empty reply too: answered and connected are false, received is empty and closed_ms
// is -1, which sets "not reported" apart from 0 ms.
static PeerSend send_result(const std::string &reply)
{
    PeerSend result;
    Fields fields = reply_fields(reply);
    result.answered = fields[""] == "ok";
    result.connected = fields["connected"] == "1";
    result.received = from_hex(fields.count("received") ? fields["received"] : "-");
    result.closed_ms = fields.count("closed_ms") ? atoi(fields["closed_ms"].c_str()) : -1;
    return result;
}

// Port 8080 with the bytes "AB" and no options gives "send port=8080 data=4142". Options follow
// after a space, in the same name=value form.
static std::string send_command(uint16_t port, const std::string &bytes, const std::string &options)
{
    char head[64];
    snprintf(head, sizeof head, "send port=%u data=", (unsigned)port);
    return head + to_hex(bytes) + (options.empty() ? "" : " " + options);
}

PeerSend peer_send(uint16_t port, const std::string &bytes, const std::string &options)
{
    return send_result(link_call(share_peer(), send_command(port, bytes, options), 60000));
}

// Returns the job id that peer_wait and peer_sent take, or 0 when the peer did not accept the
// command.
int peer_send_async(uint16_t port, const std::string &bytes, const std::string &options)
{
    Fields fields = reply_fields(
        link_call(share_peer(), send_command(port, bytes, options) + " async=1", 10000));
    return fields[""] == "ok" ? atoi(fields["id"].c_str()) : 0;
}

// The reply is read like that of peer_send, so both ways of sending give the same kind of result.
PeerSend peer_wait(int job, DWORD timeout_ms)
{
    char command[64];
    snprintf(command, sizeof command, "wait id=%d timeout_ms=%lu", job, (unsigned long)timeout_ms);
    return send_result(link_call(share_peer(), command, timeout_ms + 5000));
}

bool peer_sent(int job, DWORD timeout_ms)
{
    char command[64];
    snprintf(command, sizeof command, "sent id=%d timeout_ms=%lu", job, (unsigned long)timeout_ms);
    return reply_fields(link_call(share_peer(), command, timeout_ms + 5000))[""] == "ok";
}

PeerListener peer_listen(const char *mode, int rcvbuf)
{
    char command[64];
    snprintf(command, sizeof command, "listen mode=%s rcvbuf=%d", mode, rcvbuf);
    Fields fields = reply_fields(link_call(share_peer(), command, 10000));
    PeerListener listener;
    // On a reply other than ok, id and port keep the values that PeerListener starts with.
    if (fields[""] == "ok") {
        listener.id = atoi(fields["id"].c_str());
        listener.port = (uint16_t)atoi(fields["port"].c_str());
    }
    return listener;
}

bool peer_release(const PeerListener &listener)
{
    char command[64];
    snprintf(command, sizeof command, "release id=%d", listener.id);
    return reply_fields(link_call(share_peer(), command, 10000))[""] == "ok";
}

// A negative head leaves that option out of the command. The number of results follows the count
// in the reply, not the one asked for, so the caller has to check the size; without an answer the
// vector is empty.
std::vector<Capture> peer_captures(const PeerListener &listener, int count, DWORD timeout_ms,
                                   int head)
{
    char command[128];
    snprintf(command, sizeof command, "captured id=%d count=%d timeout_ms=%lu", listener.id, count,
             (unsigned long)timeout_ms);
    std::string line = command;
    if (head >= 0)
        line += " head=" + std::to_string(head);
    Fields fields = reply_fields(link_call(share_peer(), line, timeout_ms + 30000));
    std::vector<Capture> captures;
    int n = atoi(fields["count"].c_str());
    for (int i = 0; i < n; i++) {
        std::string index = std::to_string(i);
        Capture capture;
        // Each capture is spread over three fields with its index at the end: data0, len0, end0,
        // then data1 and so on. The length is taken from the peer's own field and not from the
        // decoded bytes.
        capture.bytes = from_hex(fields["data" + index]);
        capture.length = (size_t)atol(fields["len" + index].c_str());
        capture.end = fields["end" + index];
        captures.push_back(capture);
    }
    return captures;
}

// Returns -1 when the peer did not answer with ok, so that this cannot be mistaken for a listener
// with 0 connections.
int peer_accepted(const PeerListener &listener, int count, DWORD timeout_ms)
{
    char command[96];
    snprintf(command, sizeof command, "accepted id=%d count=%d timeout_ms=%lu", listener.id, count,
             (unsigned long)timeout_ms);
    Fields fields = reply_fields(link_call(share_peer(), command, timeout_ms + 5000));
    return fields[""] == "ok" ? atoi(fields["accepted"].c_str()) : -1;
}

void peer_unlisten(const PeerListener &listener)
{
    char command[48];
    snprintf(command, sizeof command, "unlisten id=%d", listener.id);
    // The reply is of no interest, but it has to be read here, or the next command would take it
    // for its own.
    link_call(share_peer(), command, 10000);
}

/* --- requests and ports --- */

std::string share_request(const std::string &type, const std::string &body)
{
    // Content-length counts the bytes of the body only, after the blank line that ends the head:
    // the body "abc" gives 3. A NUL inside the body is counted and kept.
    return "SET CLIPBOARD TMXP/0.9\r\nClipboard-type: " + type +
           "\r\nContent-length: " + std::to_string(body.size()) +
           "\r\nUser-Agent: RUZ-Tolmix/0.01 (plugin NIRU; RUZ)\r\n\r\n" + body;
}

uint16_t share_free_port(void)
{
    return winsock_ready() ? test_free_port() : 0;
}

// Looks the port up in the system's IPv4 TCP table instead of connecting, so the listener sees no
// extra connection. A listener of any process and on any local address counts.
bool share_is_listening(uint16_t port)
{
    ULONG size = 0;
    // This call only asks for the size. The table can grow before the second call, hence the 4096
    // bytes on top.
    GetTcpTable(NULL, &size, FALSE);
    std::vector<char> buffer(size + 4096);
    size = (ULONG)buffer.size();
    MIB_TCPTABLE *table = (MIB_TCPTABLE *)buffer.data();
    // A table that cannot be read counts as "not listening", so a wait for a port to close would
    // accept it.
    if (GetTcpTable(table, &size, FALSE) != NO_ERROR)
        return false;
    // dwLocalPort holds the port in network byte order in its low 16 bits, so it is cut to 16 bits
    // and then swapped before the comparison.
    for (DWORD i = 0; i < table->dwNumEntries; i++)
        if (table->table[i].dwState == MIB_TCP_STATE_LISTEN &&
            ntohs((u_short)table->table[i].dwLocalPort) == port)
            return true;
    return false;
}

// Serves both directions: listening true waits for the port to open, false for it to close. A
// state already reached returns without a sleep.
bool share_wait_listening(uint16_t port, bool listening, DWORD timeout_ms)
{
    DWORD start = GetTickCount();
    while (share_is_listening(port) != listening) {
        if (GetTickCount() - start > timeout_ms)
            return false;
        Sleep(10);
    }
    return true;
}

/* --- the clipboard --- */

static bool open_clipboard(void)
{
    // Only one window at a time can have the clipboard open, so another program may hold it for a
    // moment. The 200 attempts with 5 ms between them allow for about a second.
    for (int attempt = 0; attempt < 200; attempt++) {
        if (OpenClipboard(NULL))
            return true;
        Sleep(5);
    }
    return false;
}

// Copies the whole memory block. GlobalSize may be larger than the size asked for at allocation,
// so the copy can carry extra bytes at its end. A null or empty block gives an empty string.
static std::string block_bytes(HANDLE data)
{
    SIZE_T size = data != NULL ? GlobalSize(data) : 0;
    const char *bytes = size > 0 ? (const char *)GlobalLock(data) : NULL;
    std::string copy;
    if (bytes != NULL) {
        copy.assign(bytes, size);
        GlobalUnlock(data);
    }
    return copy;
}

// The formats whose clipboard handle is not a plain memory block, such as a bitmap or palette
// handle. GlobalSize and GlobalLock must not be used on these.
static bool handle_format(UINT format)
{
    return format == CF_BITMAP || format == CF_METAFILEPICT || format == CF_PALETTE ||
           format == CF_ENHMETAFILE || format == CF_OWNERDISPLAY || format == CF_DSPBITMAP ||
           format == CF_DSPMETAFILEPICT || format == CF_DSPENHMETAFILE ||
           (format >= CF_GDIOBJFIRST && format <= CF_GDIOBJLAST);
}

// Lists the formats in clipboard order, including those that Windows derives from others. A
// clipboard that cannot be opened gives the same empty list as an empty one.
std::vector<ClipFormat> clipboard_contents(void)
{
    std::vector<ClipFormat> formats;
    if (!open_clipboard())
        return formats;
    UINT format = 0;
    // The enumeration starts from 0 and also ends with 0. It needs the clipboard to stay open, so
    // the data is fetched inside the loop.
    while ((format = EnumClipboardFormats(format)) != 0) {
        ClipFormat entry = {format, ""};
        // Handle formats are still listed, but with empty bytes.
        if (!handle_format(format))
            entry.bytes = block_bytes(GetClipboardData(format));
        formats.push_back(entry);
    }
    CloseClipboard();
    return formats;
}

// Here present tells an empty block from a missing format; it is also false when the clipboard
// could not be opened. The format must be one that holds a memory block, since handle_format is
// not asked.
std::string clipboard_bytes(UINT format, bool *present)
{
    if (present != NULL)
        *present = false;
    if (!open_clipboard())
        return "";
    std::string bytes;
    HANDLE data = IsClipboardFormatAvailable(format) ? GetClipboardData(format) : NULL;
    if (data != NULL) {
        bytes = block_bytes(data);
        if (present != NULL)
            *present = true;
    }
    CloseClipboard();
    return bytes;
}

// Replaces what the clipboard held. A format that fails makes the result false, but the others are
// still put there.
bool clipboard_put(const std::vector<std::pair<UINT, std::string>> &formats)
{
    if (!open_clipboard())
        return false;
    EmptyClipboard();
    bool ok = true;
    for (const auto &format : formats) {
        // SetClipboardData requires memory allocated as moveable, so the block is locked for the
        // copy and unlocked before it is handed over.
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, format.second.size());
        void *to = block != NULL ? GlobalLock(block) : NULL;
        if (to == NULL) {
            ok = false;
            continue;
        }
        memcpy(to, format.second.data(), format.second.size());
        GlobalUnlock(block);
        // After success the block belongs to the system and must not be freed or written to. Only
        // after a failure is it still ours to free.
        if (SetClipboardData(format.first, block) == NULL) {
            GlobalFree(block);
            ok = false;
        }
    }
    CloseClipboard();
    return ok;
}

// Compares the whole block, not the text up to its NUL, so text has to include the closing NUL
// when the block has one.
bool wait_clipboard_text(const std::string &text, DWORD timeout_ms)
{
    DWORD start = GetTickCount();
    for (;;) {
        bool present = false;
        // The call on the left of && is finished before present is read. Without present, an empty
        // text would match a clipboard that has no CF_TEXT at all.
        if (clipboard_bytes(CF_TEXT, &present) == text && present)
            return true;
        if (GetTickCount() - start > timeout_ms)
            return false;
        Sleep(10);
    }
}

// A packed DIB as CF_DIB carries it: 40 bytes of header and 16 of pixels, 56 in all. There is no
// file header, and at 24 bits no colour table stands between the two.
std::string small_dib(void)
{
    BITMAPINFOHEADER header;
    memset(&header, 0, sizeof header);
    header.biSize = sizeof header;
    header.biWidth = 2;
    header.biHeight = 2;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    header.biSizeImage = 16; /* two rows of 6 bytes, each padded to 8 */
    std::string dib((const char *)&header, sizeof header);
    const unsigned char pixels[16] = {0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0, 0,
                                      0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0, 0};
    dib.append((const char *)pixels, sizeof pixels);
    return dib;
}

/* --- this process's memory --- */

uint64_t process_committed_bytes(void)
{
    // Walks the address space from 0, region by region, and adds up the private committed memory.
    // Mapped files and loaded images have other types and stay out of the sum.
    uint64_t committed = 0;
    const char *at = NULL;
    MEMORY_BASIC_INFORMATION region;
    // VirtualQuery fails for an address beyond the user range, and that ends the walk.
    while (VirtualQuery(at, &region, sizeof region) == sizeof region) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE)
            committed += region.RegionSize;
        // The next region starts where this one ends. The check that follows stops the walk if the
        // sum wraps round and would lead back to lower addresses.
        const char *next = (const char *)region.BaseAddress + region.RegionSize;
        if (next <= at)
            break;
        at = next;
    }
    return committed;
}

bool wait_committed_at_least(uint64_t bytes, DWORD timeout_ms)
{
    DWORD start = GetTickCount();
    for (;;) {
        if (process_committed_bytes() >= bytes)
            return true;
        if (GetTickCount() - start > timeout_ms)
            return false;
        Sleep(10);
    }
}

/* --- an in-process machine --- */

static std::string user_name(void)
{
    char user[260];
    DWORD size = sizeof user;
    // A fixed name stands in when the system gives none, so the settings file always gets a name.
    return GetUserNameA(user, &size) ? std::string(user) : std::string("Marbo");
}

std::string machine_settings_path(const ShareMachine *machine)
{
    // The parts are joined without a separator, so folder has to end with a backslash.
    return machine->folder + user_name() + ".ini";
}

// Gives each machine its own folder with a copy of the DLL and its settings. The settings are
// written before the plug-in is loaded, so they are there when it starts. After a failure past
// standin_start the host is still set, and machine_stop has to be called to end it.
bool machine_start(ShareMachine *machine, const char *name, const SettingsKeys &keys)
{
    machine->folder = test_make_dir(name);
    std::string dll = machine->folder + "NIRUShare.dll";
    if (!CopyFileA(test_bin_file("NIRUShare.dll").c_str(), dll.c_str(), FALSE))
        return false;
    std::string path = machine_settings_path(machine);
    for (const auto &key : keys)
        WritePrivateProfileStringA("NIRUShare", key.first.c_str(), key.second.c_str(),
                                   path.c_str());
    WritePrivateProfileStringA(NULL, NULL, NULL, path.c_str()); /* flush the profile cache */
    machine->host = standin_start();
    if (machine->host == NULL)
        return false;
    if (standin_load_plugin(machine->host, dll.c_str()) != 1)
        return false;
    machine->module = standin_plugin_module(machine->host, "NIRUShare.dll");
    return machine->module != NULL;
}

// Returns the number of violations, each also printed, or 0 when no host is running. The texts are
// read between shutdown and stop, while the host still exists. Clearing the pointers makes a
// second call harmless to the host already stopped.
int machine_stop(ShareMachine *machine)
{
    if (machine->host == NULL)
        return 0;
    /* CALL_SHUTDOWN and the end-of-run check; the count covers the whole run. */
    int violations = standin_shutdown(machine->host);
    for (int i = 0; i < violations; i++)
        fprintf(stderr, "stand-in host: %s\n", standin_violation(machine->host, i));
    standin_stop(machine->host);
    machine->host = NULL;
    machine->module = NULL;
    return violations;
}

// Returns one string for each top-level entry, in list order. An entry without TEXT gives an empty
// string instead of being left out, so that index and entry keep in step.
std::vector<std::string> machine_texts(ShareMachine *machine)
{
    std::vector<std::string> texts;
    standin_sync(machine->host, 10000);
    HostItem *root = standin_root(machine->host);
    for (HostItem *entry = root != NULL ? root->child : NULL; entry != NULL; entry = entry->next) {
        std::string text;
        // The message carries plain pointers, which works only because the host window belongs to
        // this process.
        HostItem *found =
            (HostItem *)SendMessageA(standin_window(machine->host), WM_HOST_ITEM_FIND_FORMAT,
                                     (WPARAM) "TEXT", (LPARAM)entry);
        if (found != NULL && found->data != NULL) {
            const char *bytes = (const char *)GlobalLock(found->data);
            if (bytes != NULL) {
                // Takes the item's own size and not that of the memory block, so padding stays
                // out; a NUL within that size stays in.
                text.assign(bytes, found->size);
                GlobalUnlock(found->data);
            }
        }
        texts.push_back(text);
    }
    return texts;
}

std::string machine_newest_text(ShareMachine *machine)
{
    std::vector<std::string> texts = machine_texts(machine);
    // An empty result means either no entries or a first entry without TEXT.
    return texts.empty() ? std::string() : texts[0];
}

/* --- the second machine --- */

static std::string hex_text(const char *text)
{
    // In hex, a path with spaces or commas cannot break up the command, where spaces divide the
    // words and commas the arguments. Null and "" both become "-".
    return to_hex(std::string(text != NULL ? text : ""));
}

// Opens a port, has the peer spawn the runner with that port among its arguments, and waits for
// the connection back. Returns false at once when one of the three variables or the peer is
// missing.
bool remote_start(RemoteMachine *remote, const char *name, DWORD timeout_ms)
{
    const char *prefix = getenv("SHARE_SECOND_PREFIX");
    const char *agent = getenv("SHARE_AGENT");
    const char *runner = getenv("SHARE_SECOND_MACHINE");
    if (prefix == NULL || agent == NULL || runner == NULL || share_peer() == NULL)
        return false;
    SOCKET listening = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = loopback(0);
    int length = sizeof address;
    // The port listens before the spawn, so the new process cannot connect too early. Bound to
    // port 0, it gets its real number from the system, and getsockname reads it.
    if (bind(listening, (sockaddr *)&address, sizeof address) != 0 || listen(listening, 1) != 0 ||
        getsockname(listening, (sockaddr *)&address, &length) != 0) {
        closesocket(listening);
        return false;
    }
    std::string port = std::to_string(ntohs(address.sin_port));
    std::string command = "spawn argv=" + hex_text(runner) + "," + hex_text(prefix) + "," +
                          hex_text(agent) + "," + hex_text(port.c_str()) + "," + hex_text(name);
    Fields fields = reply_fields(link_call(share_peer(), command, 10000));
    bool ok = fields[""] == "ok";
    if (ok) {
        // Kept before the wait for the connection, so that remote_end can still reap the child
        // when none arrives.
        remote->child = atoi(fields["id"].c_str());
        ok = link_accept(&remote->link, listening, timeout_ms);
    }
    // Only one connection is wanted, so the listening socket goes in either case; the accepted one
    // is a socket of its own.
    closesocket(listening);
    return ok;
}

std::string remote_call(RemoteMachine *remote, const std::string &command, DWORD timeout_ms)
{
    return link_call(&remote->link, command, timeout_ms);
}

// Returns the violations reported for "stop", or -1 when there is no such report. The link is
// closed before the child is reaped. Link and child are handled apart, so this also cleans up
// after a remote_start that got only as far as the spawn.
int remote_end(RemoteMachine *remote)
{
    int violations = -1;
    if (remote->link.socket != INVALID_SOCKET) {
        Fields fields = reply_fields(remote_call(remote, "stop"));
        if (fields[""] == "ok")
            violations = atoi(fields["violations"].c_str());
        remote_call(remote, "quit", 10000);
        link_close(&remote->link);
    }
    if (remote->child != 0) {
        link_call(share_peer(), "reap id=" + std::to_string(remote->child) + " timeout_ms=20000",
                  40000);
        remote->child = 0;
    }
    return violations;
}

// One "key=value" line for each setting, the whole then in hex so that it fits in one word of a
// command. No settings give "-".
std::string remote_keys(const SettingsKeys &keys)
{
    std::string text;
    for (const auto &key : keys)
        text += key.first + "=" + key.second + "\n";
    return to_hex(text);
}

// The texts come as t0, t1 and so on. Without an answer the count reads as 0 and the list is
// empty, just as with an empty history.
std::vector<std::string> remote_texts(RemoteMachine *remote)
{
    Fields fields = reply_fields(remote_call(remote, "texts"));
    std::vector<std::string> texts;
    int count = atoi(fields["count"].c_str());
    for (int i = 0; i < count; i++)
        texts.push_back(from_hex(fields["t" + std::to_string(i)]));
    return texts;
}

// Asks at least once, whatever the timeout. An empty history never matches here, not even an empty
// text.
bool remote_wait_newest(RemoteMachine *remote, const std::string &text, DWORD timeout_ms)
{
    DWORD start = GetTickCount();
    do {
        std::vector<std::string> texts = remote_texts(remote);
        if (!texts.empty() && texts[0] == text)
            return true;
        Sleep(20);
    } while (GetTickCount() - start < timeout_ms);
    return false;
}

// Unlike remote_wait_newest, an empty text matches an empty history here, because
// machine_newest_text gives "" for it.
bool machine_wait_newest(ShareMachine *machine, const std::string &text, DWORD timeout_ms)
{
    DWORD start = GetTickCount();
    do {
        if (machine_newest_text(machine) == text)
            return true;
        Sleep(20);
    } while (GetTickCount() - start < timeout_ms);
    return false;
}

/* --- time --- */

double counter_ms(void)
{
    // Only the difference of two results means anything. At 10000000 ticks a second, 25000 ticks
    // are 2.5 ms. The arithmetic is done in double, which keeps the fraction and avoids an integer
    // overflow.
    LARGE_INTEGER frequency, counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return (double)counter.QuadPart * 1000.0 / (double)frequency.QuadPart;
}

// Sorts its own copy, so the caller's order is kept. For an even count it takes the upper of the
// two middle values: 1, 2, 3, 4 gives 3.
double median_of(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

/* --- the watch on the plug-in --- */

namespace
{

// What the replaced imports record about the plug-in. Its threads write here while the test reads,
// so the records are touched only under lock. The real_ pointers lead to the functions that the
// replacements pass each call on to.
struct Watch {
    CRITICAL_SECTION lock;
    bool lock_ready = false;
    HMODULE module = NULL;
    // Duplicated handles that belong to the watch; the next watch_install closes them.
    std::vector<HANDLE> threads;
    std::vector<DWORD> thread_ids; /* of threads, in the same order */
    std::vector<DWORD> exited_ids; /* threads that ended through their own exit */
    int started = 0;
    int cleaned = 0;
    // True while open, false once closed. Closed sockets keep their entry, so that a second close
    // of the same number can be recognised.
    std::map<SOCKET, bool> open_sockets;
    int opened = 0;
    int bad_closes = 0;
    std::vector<std::pair<UINT, SIZE_T>> sets;
    double last_set_ms = 0;
    void *real_create_thread = NULL;
    void *real_exit_thread = NULL;
    void *real_startup = NULL;
    void *real_cleanup = NULL;
    void *real_socket = NULL;
    void *real_accept = NULL;
    void *real_closesocket = NULL;
    void *real_set_clipboard = NULL;
};

Watch watch;

// Holds the lock for the length of a scope. The lock exists only after the first watch_install, so
// that has to come before every other use of the watch.
struct Locked {
    Locked()
    {
        EnterCriticalSection(&watch.lock);
    }
    ~Locked()
    {
        LeaveCriticalSection(&watch.lock);
    }
};

typedef HANDLE(WINAPI *CreateThreadFn)(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE,
                                       LPVOID, DWORD, LPDWORD);
typedef void(WINAPI *ExitThreadFn)(HMODULE, DWORD);
typedef int(WINAPI *StartupFn)(WORD, LPWSADATA);
typedef int(WINAPI *CleanupFn)(void);
typedef SOCKET(WINAPI *SocketFn)(int, int, int);
typedef SOCKET(WINAPI *AcceptFn)(SOCKET, sockaddr *, int *);
typedef int(WINAPI *CloseFn)(SOCKET);
typedef HANDLE(WINAPI *SetClipboardFn)(UINT, HANDLE);

HANDLE WINAPI watch_create_thread(LPSECURITY_ATTRIBUTES security, SIZE_T stack,
                                  LPTHREAD_START_ROUTINE start, LPVOID argument, DWORD flags,
                                  LPDWORD id)
{
    DWORD own_id = 0;
    // The caller may pass null for the id, but the watch needs it to match the thread with its
    // exit later.
    if (id == NULL)
        id = &own_id;
    HANDLE thread =
        ((CreateThreadFn)watch.real_create_thread)(security, stack, start, argument, flags, id);
    // The plug-in may close its own handle at any time, so the watch waits on a duplicate. A
    // thread whose handle could not be duplicated is not recorded.
    HANDLE copy = NULL;
    if (thread != NULL)
        DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &copy, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
    Locked locked;
    if (copy != NULL) {
        watch.threads.push_back(copy);
        watch.thread_ids.push_back(*id);
    }
    return thread;
}

/* The plug-in's threads end through FreeLibraryAndExitThread
 * (end_plugin_thread): a thread seen to have ended without passing here was
 * ended from outside. */
void WINAPI watch_exit_thread(HMODULE module, DWORD code)
{
    {
        // The inner scope releases the lock before the real call. That call does not return, so a
        // lock held across it would never be released and every later record would hang.
        Locked locked;
        watch.exited_ids.push_back(GetCurrentThreadId());
    }
    ((ExitThreadFn)watch.real_exit_thread)(module, code);
}

int WINAPI watch_startup(WORD version, LPWSADATA data)
{
    int result = ((StartupFn)watch.real_startup)(version, data);
    Locked locked;
    // Only successful starts count, because only these need a WSACleanup. The cleanup side counts
    // each call, whatever its result.
    if (result == 0)
        watch.started++;
    return result;
}

int WINAPI watch_cleanup(void)
{
    {
        Locked locked;
        watch.cleaned++;
    }
    return ((CleanupFn)watch.real_cleanup)();
}

// Called for new sockets from both socket and accept. A number used before simply becomes open
// again, while opened goes on counting.
void note_socket(SOCKET s)
{
    if (s == INVALID_SOCKET)
        return;
    Locked locked;
    watch.opened++;
    watch.open_sockets[s] = true;
}

SOCKET WINAPI watch_socket(int family, int type, int protocol)
{
    SOCKET s = ((SocketFn)watch.real_socket)(family, type, protocol);
    note_socket(s);
    return s;
}

SOCKET WINAPI watch_accept(SOCKET listening, sockaddr *address, int *length)
{
    // accept can block for long, so the lock is taken only afterwards, in note_socket. Held during
    // the wait, it would stop every other watched call.
    SOCKET s = ((AcceptFn)watch.real_accept)(listening, address, length);
    note_socket(s);
    return s;
}

int WINAPI watch_closesocket(SOCKET s)
{
    {
        /* Marked before the call: once closed, the number may be handed out
         * again to another thread's new socket. */
        Locked locked;
        // A close is bad when the number was never recorded or is already marked closed. A socket
        // opened before the hooks were in place would count as bad too.
        auto found = watch.open_sockets.find(s);
        if (found == watch.open_sockets.end() || !found->second)
            watch.bad_closes++;
        else
            found->second = false;
    }
    return ((CloseFn)watch.real_closesocket)(s);
}

HANDLE WINAPI watch_set_clipboard(UINT format, HANDLE data)
{
    // Read before the call, because on success the block passes to the system.
    SIZE_T size = data != NULL ? GlobalSize(data) : 0;
    {
        Locked locked;
        watch.sets.push_back(std::make_pair(format, size));
    }
    double start = counter_ms();
    HANDLE result = ((SetClipboardFn)watch.real_set_clipboard)(format, data);
    double took = counter_ms() - start;
    // The time is stored only after the real call returns, whereas the entry in sets appears
    // before it. A reader that sees a new entry may therefore still get the time of the previous
    // call.
    Locked locked;
    watch.last_set_ms = took;
    return result;
}

} // namespace

// Starts a new record and then redirects the module's imports. The order matters: the counts are
// cleared before the hooks go in, so no call made through them is lost. Handles given out by
// watch_thread end here.
bool watch_install(HMODULE module)
{
    if (!watch.lock_ready) {
        InitializeCriticalSection(&watch.lock);
        watch.lock_ready = true;
    }
    {
        Locked locked;
        for (HANDLE thread : watch.threads)
            CloseHandle(thread);
        watch.threads.clear();
        watch.thread_ids.clear();
        watch.exited_ids.clear();
        watch.started = watch.cleaned = watch.opened = watch.bad_closes = 0;
        watch.open_sockets.clear();
        watch.sets.clear();
        watch.module = module;
    }
    struct Patch {
        const char *dll;
        const char *name;
        void *replacement;
        void **original;
    } patches[] = {
        {"KERNEL32.dll", "CreateThread", (void *)watch_create_thread, &watch.real_create_thread},
        {"KERNEL32.dll", "FreeLibraryAndExitThread", (void *)watch_exit_thread,
         &watch.real_exit_thread},
        {"WS2_32.dll", "WSAStartup", (void *)watch_startup, &watch.real_startup},
        {"WS2_32.dll", "WSACleanup", (void *)watch_cleanup, &watch.real_cleanup},
        {"WS2_32.dll", "socket", (void *)watch_socket, &watch.real_socket},
        {"WS2_32.dll", "accept", (void *)watch_accept, &watch.real_accept},
        {"WS2_32.dll", "closesocket", (void *)watch_closesocket, &watch.real_closesocket},
        {"USER32.dll", "SetClipboardData", (void *)watch_set_clipboard, &watch.real_set_clipboard},
    };
    bool ok = true;
    // The hook call stands to the left of &&, so the remaining imports are still hooked after one
    // has failed; the result is true only if all succeeded.
    for (const Patch &patch : patches)
        ok = standin_hook_import(module, patch.dll, patch.name, patch.replacement,
                                 patch.original) == 1 &&
             ok;
    return ok;
}

WatchCounts watch_counts(void)
{
    Locked locked;
    WatchCounts counts;
    counts.threads_created = (int)watch.threads.size();
    counts.threads_terminated = 0;
    // A wait of 0 ms only asks whether the thread has ended. One that has ended without its id in
    // exited_ids did not pass through watch_exit_thread and counts as terminated.
    for (size_t i = 0; i < watch.threads.size(); i++)
        if (WaitForSingleObject(watch.threads[i], 0) == WAIT_OBJECT_0 &&
            std::find(watch.exited_ids.begin(), watch.exited_ids.end(), watch.thread_ids[i]) ==
                watch.exited_ids.end())
            counts.threads_terminated++;
    counts.winsock_started = watch.started;
    counts.winsock_cleaned = watch.cleaned;
    counts.sockets_opened = watch.opened;
    counts.sockets_open_now = 0;
    for (const auto &s : watch.open_sockets)
        counts.sockets_open_now += s.second ? 1 : 0;
    counts.bad_closes = watch.bad_closes;
    counts.clipboard_sets = (int)watch.sets.size();
    return counts;
}

bool watch_threads_ended(DWORD timeout_ms)
{
    return watch_threads_ended_from(0, timeout_ms);
}

// Waits for the threads from index first on, in the order they were recorded: with five threads,
// first = 2 waits for the last three. An index at or past the end returns true at once; it must
// not be negative. Threads started after the copy was taken are not waited for.
bool watch_threads_ended_from(int first, DWORD timeout_ms)
{
    std::vector<HANDLE> threads;
    {
        // Only the copying is done under the lock. A thread about to end needs the lock in
        // watch_exit_thread, so waiting with it held would keep that thread from ending.
        Locked locked;
        if (first < (int)watch.threads.size())
            threads.assign(watch.threads.begin() + first, watch.threads.end());
    }
    DWORD start = GetTickCount();
    for (HANDLE thread : threads) {
        DWORD elapsed = GetTickCount() - start;
        // All threads share one deadline: with 1000 ms in total and 700 used by the first, the
        // second gets 300. Once it has passed, a thread that has already ended still counts.
        DWORD left = elapsed < timeout_ms ? timeout_ms - elapsed : 0;
        if (WaitForSingleObject(thread, left) != WAIT_OBJECT_0)
            return false;
    }
    return true;
}

// The handle stays the property of the watch: the caller must not close it and may use it only
// until the next watch_install. An index out of range gives null.
HANDLE watch_thread(int n)
{
    Locked locked;
    return n >= 0 && n < (int)watch.threads.size() ? watch.threads[(size_t)n] : NULL;
}

double watch_last_set_ms(void)
{
    Locked locked;
    return watch.last_set_ms;
}

std::vector<std::pair<UINT, SIZE_T>> watch_clipboard_sets(void)
{
    Locked locked;
    // Returns a copy made under the lock, so the caller can go through it while the plug-in adds
    // more.
    return watch.sets;
}
