/*
 * NIRUShare's transfer benchmark: a text copied on one machine (this
 * program's Wine prefix, a stand-in host with NIRUShare) until it is on the
 * clipboard of the other (share_machine.exe in a second prefix), for 1 KiB,
 * 1 MiB and 32 MiB, against what the two machines cannot do faster, all
 * measured in the same run:
 *
 *   the floor = the sender's GetClipboardData (NIRUShare's own call, timed)
 *             + a socket copy of the same bytes between the two prefixes
 *               (1 MiB receives into a buffer touched beforehand)
 *             + the receiver's open, empty and SetClipboardData of a block
 *               made beforehand;
 *   NIRUShare = from its tool call (its first clipboard open) to the data
 *               on the other clipboard;
 *   for 1 KiB also a raw connect, send and SetClipboardData of the same
 *   bytes (the receiver sets what came), the end seen the same way;
 *   and how long the tool call holds NIRU's thread (first clipboard open
 *   to last close) against GetClipboardData plus one copy of the block
 *   into fresh memory.
 *
 * Prints the medians and the ratios. Runs beside the Python peer
 * (tests/peers/run_with_peer.sh), which starts the second machine.
 * --quick: 1 KiB and 1 MiB, three rounds, for the test command.
 */
#include "tests/bench/share_bench.h"

#include <algorithm>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* NIRUShare's clipboard calls on this machine, timed through its imports:
 * the first open is its tool call, the last close the end of its hold on
 * the host's thread. */
typedef BOOL(WINAPI *OpenClipboardFn)(HWND);
typedef BOOL(WINAPI *CloseClipboardFn)(void);
typedef HANDLE(WINAPI *GetClipboardDataFn)(UINT);
static OpenClipboardFn real_open_clipboard;
static CloseClipboardFn real_close_clipboard;
static GetClipboardDataFn real_get_clipboard_data;
static volatile double tool_called_ms, last_close_ms, get_data_ms;

static BOOL WINAPI timed_open_clipboard(HWND window)
{
    if (tool_called_ms == 0)
        tool_called_ms = counter_ms();
    return real_open_clipboard(window);
}

static BOOL WINAPI timed_close_clipboard(void)
{
    BOOL closed = real_close_clipboard();
    last_close_ms = counter_ms();
    return closed;
}

/* When the send thread connects: the end of what happens on this machine
 * before the first byte can leave. */
typedef int(WINAPI *ConnectFn)(SOCKET, const struct sockaddr *, int);
static ConnectFn real_connect;
static volatile double connect_ms;

static int WINAPI timed_connect(SOCKET s, const struct sockaddr *address, int length)
{
    connect_ms = counter_ms();
    return real_connect(s, address, length);
}

static HANDLE WINAPI timed_get_clipboard_data(UINT format)
{
    double start = counter_ms();
    HANDLE data = real_get_clipboard_data(format);
    get_data_ms += counter_ms() - start;
    return data;
}

struct Round {
    double own;        /* NIRUShare: tool call to the data on the other clipboard */
    double held;       /* the tool call's hold on the host's thread */
    double get;        /* its GetClipboardData */
    double socket;     /* the raw socket copy */
    double set;        /* the receiver's clipboard calls */
    double copy;       /* one copy of the block into fresh memory */
    double raw_send;   /* 1 KiB only: connect, send, set */
    double own_set;    /* NIRUShare's SetClipboardData on the other machine */
    double to_connect; /* its tool call to its send thread's connect */
};

/* The answer to bench_wait_begin: the moment the other clipboard changed
 * (with the size expected), or -1; *set_ms: how long NIRUShare's last
 * SetClipboardData there took. */
static double wait_end(RemoteMachine *remote, double *set_ms = NULL)
{
    std::string line = link_read_line(&remote->link, 130000);
    Fields done = reply_fields(line);
    if (done["found"] != "1" || done["size_ok"] != "1") {
        fprintf(stderr, "share_transfer_bench: %s\n", line.c_str());
        return -1;
    }
    if (set_ms != NULL)
        *set_ms = atof(done["set_ms"].c_str());
    return atof(done["at"].c_str());
}

/* The copy on this machine until the other's clipboard holds it. */
static bool shared_copy(ShareMachine *local, RemoteMachine *remote, const std::string &text,
                        Round *round)
{
    if (!bench_wait_begin(remote, text.size() + 1))
        return false;
    tool_called_ms = 0;
    connect_ms = 0;
    last_close_ms = 0;
    get_data_ms = 0;
    if (standin_copy_text(local->host, text.c_str()) != 1)
        return false;
    double end = wait_end(remote, &round->own_set);
    bench_forget(local, remote);
    if (end < 0 || tool_called_ms == 0)
        return false;
    round->own = end - tool_called_ms;
    round->held = last_close_ms - tool_called_ms;
    round->to_connect = connect_ms - tool_called_ms;
    round->get = get_data_ms;
    return true;
}

/* The same bytes through a plain socket, from the connect to the end of
 * the stream on the other machine, or (set) to its clipboard holding them. */
static double raw_copy(RemoteMachine *remote, const std::string &text, bool set)
{
    size_t total = text.size() + 1;
    Fields listening = reply_fields(remote_call(
        remote, "rawlisten size=" + std::to_string(total) + (set ? " set=1" : ""), 60000));
    if (listening[""] != "ok" || (set && !bench_wait_begin(remote, total))) {
        fprintf(stderr, "share_transfer_bench: rawlisten: %s\n", listening[""].c_str());
        return -1;
    }
    double start = counter_ms();
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons((u_short)atoi(listening["port"].c_str()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, (sockaddr *)&address, sizeof address) != 0) {
        closesocket(s);
        return -1;
    }
    size_t sent = 0;
    while (sent < total) {
        size_t piece = std::min<size_t>(total - sent, 1 << 20);
        int n = send(s, text.c_str() + sent, (int)piece, 0);
        if (n <= 0)
            break;
        sent += (size_t)n;
    }
    shutdown(s, SD_BOTH);
    closesocket(s);
    double end = set ? wait_end(remote) : 0;
    Fields done = reply_fields(remote_call(remote, "rawwait timeout_ms=120000", 130000));
    if (done["bytes"] != std::to_string(total) || end < 0)
        return -1;
    return (set ? end : atof(done["at"].c_str())) - start;
}

/* One copy of the bytes into fresh memory, as the sender makes it. */
static double fresh_copy(const std::string &text)
{
    double start = counter_ms();
    char *copy = (char *)malloc(text.size() + 1);
    if (copy == NULL)
        return -1;
    memcpy(copy, text.c_str(), text.size() + 1);
    double took = counter_ms() - start;
    volatile char last = copy[text.size()];
    (void)last;
    free(copy);
    return took;
}

struct Size {
    size_t bytes;
    const char *name;
    int rounds;
};

static bool measure(ShareMachine *local, RemoteMachine *remote, const Size &size)
{
    std::vector<Round> rounds;
    std::string text(size.bytes - 1, 'a');
    for (int r = 0; r < size.rounds; r++) {
        /* Other bytes every round, in the same string: no new large block. */
        for (size_t i = 0; i < text.size(); i += 4096)
            text[i] = (char)('A' + (i / 4096 + (size_t)r) % 26);
        Round round = {};
        if (!shared_copy(local, remote, text, &round)) {
            fprintf(stderr, "share_transfer_bench: %s round %d: no data on B\n", size.name, r);
            return false;
        }
        round.socket = raw_copy(remote, text, false);
        Fields set =
            reply_fields(remote_call(remote, "rawset size=" + std::to_string(size.bytes), 60000));
        round.set = set[""] == "ok" ? atof(set["set_ms"].c_str()) : -1;
        round.copy = fresh_copy(text);
        round.raw_send = size.bytes <= 4096 ? raw_copy(remote, text, true) : 0;
        remote_call(remote, "clear", 60000);
        if (round.socket < 0 || round.set < 0 || round.copy < 0 || round.raw_send < 0) {
            fprintf(stderr,
                    "share_transfer_bench: %s round %d failed (socket %.1f, set %.1f, copy %.1f, "
                    "raw %.1f)\n",
                    size.name, r, round.socket, round.set, round.copy, round.raw_send);
            return false;
        }
        rounds.push_back(round);
    }
    std::vector<double> own, held, get, socket_copy, set, copy, raw_send, own_set, to_connect;
    for (const Round &r : rounds) {
        own.push_back(r.own);
        held.push_back(r.held);
        get.push_back(r.get);
        socket_copy.push_back(r.socket);
        set.push_back(r.set);
        copy.push_back(r.copy);
        raw_send.push_back(r.raw_send);
        own_set.push_back(r.own_set);
        to_connect.push_back(r.to_connect);
    }
    double g = median_of(get), so = median_of(socket_copy), st = median_of(set), o = median_of(own);
    double floor = g + so + st;
    printf("%s (%d rounds, medians):\n", size.name, size.rounds);
    printf("  floor %9.2f ms = GetClipboardData %.2f + socket copy %.2f + clipboard set %.2f\n",
           floor, g, so, st);
    printf("  NIRUShare, tool call to the other clipboard %9.2f ms   ratio to the floor %.2f\n", o,
           o / floor);
    double between = o - g - median_of(own_set);
    printf("    of which its GetClipboardData %.2f, its SetClipboardData on B %.2f, the way "
           "between %.2f (socket copy %.2f: ratio %.2f)\n",
           g, median_of(own_set), between, so, between / so);
    printf("    its tool call to its send thread's connect %.2f\n", median_of(to_connect));
    if (size.bytes <= 4096) {
        double raw = median_of(raw_send);
        printf("  raw connect, send and SetClipboardData  %9.2f ms   ratio %.2f\n", raw, o / raw);
    }
    double h = median_of(held), c = median_of(copy);
    printf("  NIRU's thread held %.2f ms; GetClipboardData + one copy %.2f ms (copy %.2f)   "
           "ratio %.2f\n",
           h, g + c, c, h / (g + c));
    return true;
}

int main(int argc, char **argv)
{
    bool quick = argc > 1 && strcmp(argv[1], "--quick") == 0;
    const Size quick_sizes[] = {{1024, "1 KiB", 3}, {1u << 20, "1 MiB", 3}};
    const Size full_sizes[] = {
        {32u << 20, "32 MiB", 5}, {1u << 20, "1 MiB", 11}, {1024, "1 KiB", 21}};
    /* The largest first, while the 32-bit address spaces are in one piece. */
    const Size *sizes = quick ? quick_sizes : full_sizes;
    size_t size_count = quick ? 2 : 3;
    /* SHARE_BENCH_LARGE_ONLY=1: the 32 MiB rounds alone. */
    const char *large_only = getenv("SHARE_BENCH_LARGE_ONLY");
    if (!quick && large_only != NULL && strcmp(large_only, "1") == 0) {
        size_count = 1;
    }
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
    SettingsKeys a, b;
    bench_machine_keys(local_port, remote_port, &a, &b);
    ShareMachine local;
    int status = 1;
    if (remote_call(&remote, "start keys=" + remote_keys(b), 60000) != "ok" ||
        !machine_start(&local, "share_bench_a", a)) {
        fprintf(stderr, "share_transfer_bench: a machine did not start\n");
    } else {
        standin_startup(local.host);
        standin_hook_import(local.module, "USER32.dll", "OpenClipboard",
                            (void *)timed_open_clipboard, (void **)&real_open_clipboard);
        standin_hook_import(local.module, "USER32.dll", "CloseClipboard",
                            (void *)timed_close_clipboard, (void **)&real_close_clipboard);
        standin_hook_import(local.module, "WS2_32.dll", "connect", (void *)timed_connect,
                            (void **)&real_connect);
        standin_hook_import(local.module, "USER32.dll", "GetClipboardData",
                            (void *)timed_get_clipboard_data, (void **)&real_get_clipboard_data);
        printf("share_transfer_bench: a text copied on A until it is on B's clipboard\n");
        status = 0;
        for (size_t i = 0; i < size_count && status == 0; i++)
            if (!measure(&local, &remote, sizes[i]))
                status = 1;
        machine_stop(&local);
    }
    remote_end(&remote);
    return status;
}
