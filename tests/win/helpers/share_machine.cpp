/*
 * share_machine.exe: the second machine of the two-machine tests and of the
 * transfer benchmark. Run in a Wine prefix of its own (its own wineserver,
 * clipboard and display), it holds a stand-in host with NIRUShare and obeys
 * line commands from the test program in the other prefix, which it
 * reaches at 127.0.0.1 on the port given as its first argument:
 *
 *   start keys=HEX [passphrase=HEX]
 *                        settings "KEY=value" lines; loads, CALL_STARTUP,
 *                        waits until its server listens (port=P in keys);
 *                        a passphrase is stored protected for this prefix's user
 *   copy text=HEX        copies a text (NUL added) and waits for the host
 *   texts                the TEXT of every history entry: count=N tI=HEX
 *   seq                  the clipboard's sequence number: seq=N
 *   waitclip seq=S size=N timeout_ms=T
 *                        waits until the sequence number has moved past S
 *                        and TEXT is on the clipboard (found=0|1, at=the
 *                        moment in ms of the performance counter, which
 *                        processes on one machine share), then checks that
 *                        it holds N bytes (size_ok=0|1); set_ms: how long
 *                        NIRUShare's SetClipboardData call took
 *   clear                empties the history (the benchmark's memory)
 *   rawlisten size=N [set=1]
 *                        a plain Winsock receiver for one connection: port=P;
 *                        it receives 1 MiB at a time into a buffer of N bytes
 *                        (at most 4 MiB, filled round) touched beforehand, the
 *                        fastest this machine allows
 *                        and, with set=1, puts what came on the clipboard
 *                        (open, empty, set, close) when the stream has ended
 *   rawwait timeout_ms=T bytes the receiver got until the sender's end: bytes=N,
 *                        at=the moment that end arrived
 *   rawset size=N        times the clipboard calls of a receiver for a block of
 *                        N bytes made and filled beforehand: set_ms
 *   stop                 CALL_SHUTDOWN, unload: violations=N
 *   quit
 */
#include "tests/win/helpers/share_fixture.h"
#include "tests/win/helpers/share_seal_fixture.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct RawReceiver {
    SOCKET listening = INVALID_SOCKET;
    HANDLE thread = NULL;
    char *buffer = NULL; /* VirtualAlloc'd, buffer_size bytes */
    size_t buffer_size = 0;
    bool set = false;
    size_t bytes = 0;
    double ended_ms = 0;
};

static std::string ms_text(double ms)
{
    char text[32];
    snprintf(text, sizeof text, "%.3f", ms);
    return text;
}

/* Opens the clipboard, empties it and sets the block as TEXT. */
static bool set_clipboard_block(HGLOBAL block)
{
    if (!OpenClipboard(NULL))
        return false;
    EmptyClipboard();
    bool set = SetClipboardData(CF_TEXT, block) != NULL;
    CloseClipboard();
    return set;
}

/* A movable block of size bytes filled with text, every page touched. */
static HGLOBAL filled_block(const char *bytes, size_t size)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    void *at = block != NULL ? GlobalLock(block) : NULL;
    if (at == NULL)
        return NULL;
    memcpy(at, bytes, size);
    GlobalUnlock(block);
    return block;
}

static DWORD WINAPI raw_receive(void *argument)
{
    RawReceiver *raw = (RawReceiver *)argument;
    SOCKET connection = accept(raw->listening, NULL, NULL);
    if (connection == INVALID_SOCKET)
        return 0;
    size_t at = 0;
    for (;;) {
        size_t room = raw->buffer_size - at;
        int n = recv(connection, raw->buffer + at, room < (1 << 20) ? (int)room : 1 << 20, 0);
        if (n <= 0)
            break;
        raw->bytes += (size_t)n;
        at += (size_t)n;
        if (at == raw->buffer_size)
            at = 0; /* only the count matters past the buffer */
    }
    if (raw->set && raw->bytes <= raw->buffer_size) {
        HGLOBAL block = filled_block(raw->buffer, raw->bytes);
        if (block != NULL && !set_clipboard_block(block))
            GlobalFree(block);
    }
    raw->ended_ms = counter_ms();
    closesocket(connection);
    return 0;
}

static SettingsKeys keys_from(const std::string &text, uint16_t *port)
{
    SettingsKeys keys;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        size_t equals = line.find('=');
        if (equals != std::string::npos) {
            keys.push_back({line.substr(0, equals), line.substr(equals + 1)});
            if (line.substr(0, equals) == "SERVERPORT")
                *port = (uint16_t)atoi(line.c_str() + equals + 1);
        }
        at = end + 1;
    }
    return keys;
}

static bool clip_text_size(size_t size)
{
    if (!OpenClipboard(NULL))
        return false;
    HANDLE data = GetClipboardData(CF_TEXT);
    bool found = data != NULL && GlobalSize(data) == size;
    CloseClipboard();
    return found;
}

static std::string handle(const std::string &line, ShareMachine *machine, RawReceiver *raw,
                          const char *name)
{
    size_t space = line.find(' ');
    std::string op = line.substr(0, space);
    Fields args = reply_fields(line);
    if (op == "start") {
        uint16_t port = 0;
        SettingsKeys keys = keys_from(from_hex(args["keys"]), &port);
        if (!args["passphrase"].empty())
            keys.push_back({"PASSPHRASE", seal_protected(from_hex(args["passphrase"]))});
        if (!machine_start(machine, name, keys) || !watch_install(machine->module))
            return "error machine did not start";
        standin_startup(machine->host);
        if (port != 0 && !share_wait_listening(port, true, 10000))
            return "error server not listening";
        return "ok";
    }
    if (op == "copy") {
        std::string text = from_hex(args["text"]);
        if (standin_copy_text(machine->host, text.c_str()) != 1)
            return "error copy failed";
        return standin_sync(machine->host, 30000) == 1 ? "ok" : "error sync timed out";
    }
    if (op == "texts") {
        std::vector<std::string> texts = machine_texts(machine);
        std::string reply = "ok count=" + std::to_string(texts.size());
        for (size_t i = 0; i < texts.size(); i++)
            reply += " t" + std::to_string(i) + "=" + to_hex(texts[i]);
        return reply;
    }
    if (op == "sync")
        return standin_sync(machine->host, 30000) == 1 ? "ok" : "error sync timed out";
    if (op == "seq")
        return "ok seq=" + std::to_string(GetClipboardSequenceNumber());
    if (op == "waitclip") {
        DWORD seq = (DWORD)strtoul(args["seq"].c_str(), NULL, 10);
        size_t size = (size_t)strtoul(args["size"].c_str(), NULL, 10);
        DWORD timeout = (DWORD)strtoul(args["timeout_ms"].c_str(), NULL, 10);
        DWORD start = GetTickCount();
        bool found = false;
        double found_ms = 0;
        while (!found && GetTickCount() - start < timeout) {
            /* Neither opens the clipboard: the server is not held up. */
            if (GetClipboardSequenceNumber() != seq && IsClipboardFormatAvailable(CF_TEXT)) {
                found = true;
                found_ms = counter_ms();
            } else {
                Sleep(1);
            }
        }
        bool size_ok = false;
        for (int attempt = 0; found && !size_ok && attempt < 200; attempt++) {
            size_ok = clip_text_size(size);
            if (!size_ok)
                Sleep(10);
        }
        return "ok found=" + std::string(found ? "1" : "0") +
               " size_ok=" + std::string(size_ok ? "1" : "0") + " at=" + ms_text(found_ms) +
               " set_ms=" + ms_text(watch_last_set_ms());
    }
    if (op == "rawset") {
        size_t size = (size_t)strtoul(args["size"].c_str(), NULL, 10);
        HGLOBAL block = size > 0 ? GlobalAlloc(GMEM_MOVEABLE, size) : NULL;
        char *bytes = block != NULL ? (char *)GlobalLock(block) : NULL;
        if (bytes == NULL)
            return "error no block";
        memset(bytes, 'r', size - 1);
        bytes[size - 1] = '\0';
        GlobalUnlock(block);
        double start = counter_ms();
        if (block == NULL || !set_clipboard_block(block))
            return "error set failed";
        double took = counter_ms() - start;
        standin_sync(machine->host, 30000);
        return "ok set_ms=" + ms_text(took);
    }
    if (op == "rawlisten") {
        size_t size = (size_t)strtoul(args["size"].c_str(), NULL, 10);
        /* At most 4 MiB, received round: a 32-bit process that holds a few
         * large clipboard copies has no room for many more. */
        raw->buffer_size = size == 0 ? 1 : size < (4u << 20) ? size : 4u << 20;
        raw->buffer = (char *)VirtualAlloc(NULL, raw->buffer_size, MEM_COMMIT, PAGE_READWRITE);
        if (raw->buffer == NULL)
            return "error no buffer";
        memset(raw->buffer, 'x', raw->buffer_size); /* every page touched */
        raw->set = args["set"] == "1";
        raw->listening = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof address;
        if (bind(raw->listening, (sockaddr *)&address, sizeof address) != 0 ||
            listen(raw->listening, 1) != 0 ||
            getsockname(raw->listening, (sockaddr *)&address, &length) != 0)
            return "error raw listen";
        raw->bytes = 0;
        raw->thread = CreateThread(NULL, 0, raw_receive, raw, 0, NULL);
        return "ok port=" + std::to_string(ntohs(address.sin_port));
    }
    if (op == "rawwait") {
        DWORD timeout = (DWORD)strtoul(args["timeout_ms"].c_str(), NULL, 10);
        if (raw->thread == NULL || WaitForSingleObject(raw->thread, timeout) != WAIT_OBJECT_0)
            return "error raw receive not done";
        CloseHandle(raw->thread);
        raw->thread = NULL;
        VirtualFree(raw->buffer, 0, MEM_RELEASE); /* the address space back for the next round */
        raw->buffer = NULL;
        closesocket(raw->listening);
        return "ok bytes=" + std::to_string(raw->bytes) + " at=" + ms_text(raw->ended_ms);
    }
    if (op == "clear")
        return standin_set_history(machine->host, "") == 1 ? "ok" : "error clear failed";
    if (op == "stop")
        return "ok violations=" + std::to_string(machine_stop(machine));
    return "error unknown command " + op;
}

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: share_machine PORT NAME\n");
        return 2;
    }
    LineLink control;
    if (!link_open(&control, (uint16_t)atoi(argv[1]), 60000)) {
        fprintf(stderr, "share_machine: no control connection\n");
        return 1;
    }
    ShareMachine machine;
    RawReceiver raw;
    for (;;) {
        std::string line = link_read_line(&control, 600000);
        if (line.empty() || line == "quit") {
            link_write_line(&control, "ok");
            break;
        }
        if (!link_write_line(&control, handle(line, &machine, &raw, argv[2])))
            break;
    }
    machine_stop(&machine);
    link_close(&control);
    return 0;
}
