/*
 * NIRUShare's transfer benchmark: a 32 MiB text copied on one machine (this
 * program's Wine prefix, a stand-in host with NIRUShare) until it is on the
 * clipboard of the other (share_machine.exe in a second prefix), against a
 * raw Winsock copy of the same bytes between the same two processes, in the
 * same run. Prints the medians: the whole way from the copy (both
 * stand-in hosts' clipboard work included), NIRUShare's own part (from its
 * tool call, seen as its first clipboard open, to the data on the other
 * clipboard), and the raw copy; and the ratios to the raw copy.
 *
 * Runs beside the Python peer (tests/peers/run_with_peer.sh), which starts
 * the second machine. --quick: 1 MiB, one round, for the test command.
 */
#include "tests/win/share_fixture.h"

#include <algorithm>
#include <stdio.h>
#include <string.h>

/* The performance counter in ms: one clock for every process of the machine
 * (the second machine reports its moments on it). */
static double now_ms(void)
{
    static LARGE_INTEGER frequency;
    if (frequency.QuadPart == 0)
        QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return (double)counter.QuadPart * 1000.0 / (double)frequency.QuadPart;
}

static double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

/* When NIRUShare first opens the clipboard after a copy: its tool call. */
typedef BOOL(WINAPI *OpenClipboardFn)(HWND);
static OpenClipboardFn real_open_clipboard;
static volatile double tool_called_ms;

static BOOL WINAPI timed_open_clipboard(HWND window)
{
    if (tool_called_ms == 0)
        tool_called_ms = now_ms();
    return real_open_clipboard(window);
}

/* How long NIRUShare's GetClipboardData calls take: Wine hands the data
 * over from its server. */
typedef HANDLE(WINAPI *GetClipboardDataFn)(UINT);
static GetClipboardDataFn real_get_clipboard_data;
static double get_data_ms;

static HANDLE WINAPI timed_get_clipboard_data(UINT format)
{
    double start = now_ms();
    HANDLE data = real_get_clipboard_data(format);
    get_data_ms += now_ms() - start;
    return data;
}

struct Timing {
    double whole;    /* copy to the data on the other clipboard */
    double own;      /* NIRUShare's tool call to the same */
    double platform; /* of that, Wine's clipboard calls: get on A, set on B */
};

/* The copy on this machine until the other's clipboard holds it. */
static Timing shared_copy(ShareMachine *local, RemoteMachine *remote, const std::string &text)
{
    Timing timing = {-1, -1, -1};
    Fields seq = reply_fields(remote_call(remote, "seq"));
    std::string wait = "waitclip seq=" + seq["seq"] + " size=" + std::to_string(text.size() + 1) +
                       " timeout_ms=120000";
    if (!link_write_line(&remote->link, wait))
        return timing;
    tool_called_ms = 0;
    get_data_ms = 0;
    double start = now_ms();
    if (standin_copy_text(local->host, text.c_str()) != 1)
        return timing;
    std::string line = link_read_line(&remote->link, 130000);
    Fields done = reply_fields(line);
    double end = atof(done["at"].c_str());
    standin_sync(local->host, 60000);
    remote_call(remote, "sync", 60000);
    /* Both histories emptied: a 32-bit process holds only a few such copies. */
    standin_set_history(local->host, "");
    remote_call(remote, "clear", 60000);
    if (done["found"] != "1" || done["size_ok"] != "1" || tool_called_ms == 0) {
        fprintf(stderr, "share_transfer_bench: %s\n", line.c_str());
        return timing;
    }
    timing.whole = end - start;
    timing.own = end - tool_called_ms;
    timing.platform = get_data_ms + atof(done["set_ms"].c_str());
    return timing;
}

/* The same bytes through a plain socket, connect to the receiver's end. */
static double raw_copy(RemoteMachine *remote, const std::string &text)
{
    Fields listening = reply_fields(remote_call(remote, "rawlisten"));
    if (listening[""] != "ok")
        return -1;
    double start = now_ms();
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons((u_short)atoi(listening["port"].c_str()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, (sockaddr *)&address, sizeof address) != 0) {
        closesocket(s);
        return -1;
    }
    size_t total = text.size() + 1, sent = 0;
    while (sent < total) {
        size_t piece = std::min<size_t>(total - sent, 1 << 20);
        int n = send(s, text.c_str() + sent, (int)piece, 0);
        if (n <= 0)
            break;
        sent += (size_t)n;
    }
    shutdown(s, SD_BOTH);
    closesocket(s);
    Fields done = reply_fields(remote_call(remote, "rawwait timeout_ms=120000", 130000));
    double took = atof(done["at"].c_str()) - start;
    return done["bytes"] == std::to_string(total) ? took : -1;
}

int main(int argc, char **argv)
{
    bool quick = argc > 1 && strcmp(argv[1], "--quick") == 0;
    size_t size = quick ? (1u << 20) : (32u << 20);
    int rounds = quick ? 1 : 5;
    if (share_peer() == NULL) {
        fprintf(stderr, "share_transfer_bench: the peer is not running\n");
        return 1;
    }
    RemoteMachine remote;
    if (!remote_start(&remote, "share_bench_b", 120000)) {
        fprintf(stderr, "share_transfer_bench: the second machine did not start\n");
        return 1;
    }
    uint16_t local_port = share_free_port(), remote_port = share_free_port();
    SettingsKeys b = {{"SERVERPORT", std::to_string(remote_port)},
                      {"SERVERADDRESS", "127.0.0.1"},
                      {"TYPE", "TEXT"},
                      {"DENYCLIENT", "0"},
                      {"CLIENT", ""}};
    ShareMachine local;
    SettingsKeys a = {{"SERVERPORT", std::to_string(local_port)},
                      {"SERVERADDRESS", "127.0.0.1"},
                      {"TYPE", "TEXT"},
                      {"CLIENT", "127.0.0.1:" + std::to_string(remote_port)}};
    int status = 1;
    if (remote_call(&remote, "start keys=" + remote_keys(b), 60000) != "ok" ||
        !machine_start(&local, "share_bench_a", a)) {
        fprintf(stderr, "share_transfer_bench: a machine did not start\n");
    } else {
        standin_startup(local.host);
        standin_hook_import(local.module, "USER32.dll", "OpenClipboard",
                            (void *)timed_open_clipboard, (void **)&real_open_clipboard);
        standin_hook_import(local.module, "USER32.dll", "GetClipboardData",
                            (void *)timed_get_clipboard_data, (void **)&real_get_clipboard_data);
        std::vector<double> whole, own, platform, raw;
        for (int round = 0; round < rounds; round++) {
            std::string text(size - 1, (char)('a' + round % 26));
            for (size_t i = 0; i < text.size(); i += 4096)
                text[i] = (char)('A' + (i / 4096 + (size_t)round) % 26);
            Timing s = shared_copy(&local, &remote, text);
            double r = raw_copy(&remote, text);
            if (s.whole < 0 || r < 0) {
                fprintf(stderr, "share_transfer_bench: round %d failed (shared %.1f, raw %.1f)\n",
                        round, s.whole, r);
                break;
            }
            whole.push_back(s.whole);
            own.push_back(s.own);
            platform.push_back(s.platform);
            raw.push_back(r);
        }
        if ((int)raw.size() == rounds) {
            double mib = (double)size / (1024.0 * 1024.0);
            double w = median(whole), o = median(own), p = median(platform), r = median(raw);
            printf("share_transfer_bench: %.0f MiB text, %d rounds, medians\n", mib, rounds);
            printf("  copy on A to the data on B's clipboard:           %8.1f ms  %7.1f MiB/s\n", w,
                   mib * 1000.0 / w);
            printf("  NIRUShare's tool call on A to the same:           %8.1f ms  %7.1f MiB/s\n", o,
                   mib * 1000.0 / o);
            printf("    of which Wine's GetClipboardData (A), SetClipboardData (B): %6.1f ms\n", p);
            printf("  raw Winsock loopback copy, A to B:                %8.1f ms  %7.1f MiB/s\n", r,
                   mib * 1000.0 / r);
            printf("  ratio to the raw copy: NIRUShare's part %.2f (%.2f without Wine's two "
                   "clipboard calls), whole way %.2f\n",
                   o / r, (o - p) / r, w / r);
            status = 0;
        }
        machine_stop(&local);
    }
    remote_end(&remote);
    return status;
}
