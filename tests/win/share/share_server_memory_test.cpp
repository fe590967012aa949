/*
 * What NIRUShare's server holds in memory under Wine, measured in this
 * process (the server runs in it) by walking its committed private memory
 * and by its pages in use: a peer that announces the largest body and sends
 * little costs little, and a long body received whole costs the body and a
 * constant at any moment up to the hand-over to the clipboard, never a
 * second copy.
 */
#include "tests/win/helpers/share_test_base.h"

#include <psapi.h>

#include <algorithm>

static const uint64_t MiB = 1 << 20;
/* The largest body a request may announce. */
static const uint64_t LARGEST_BODY = 256 * MiB;
/* What the server may hold beside a body's bytes: its 1 MiB buffer for the
 * start of a long body, the connection, and the noise of this process
 * (heap growth, the history entry of a request served in between). */
static const uint64_t CONSTANT = 16 * MiB;

static std::string header_with_length(uint64_t length)
{
    return "SET CLIPBOARD TMXP/0.9\r\nClipboard-type: TEXT\r\nContent-length: " +
           std::to_string(length) + "\r\nUser-Agent: RUZ-Tolmix/0.01 (plugin NIRU; RUZ)\r\n\r\n";
}

/* Bytes of this process's pages in use (its working set). */
static uint64_t pages_in_use(void)
{
    PROCESS_MEMORY_COUNTERS counters;
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return 0;
    return counters.WorkingSetSize;
}

class ShareServerMemory : public ShareTest
{
};

struct LittleSentRow {
    const char *name;
    uint64_t sent;   /* body bytes sent of LARGEST_BODY announced */
    bool block_made; /* past the 1 MiB buffer: the block of the announced length is made */
};

/* A peer announces the largest body, sends a part of it and holds its
 * connection. Below the 1 MiB that a long body is first gathered in, it
 * costs no more than that buffer; past it, the block of the announced
 * length is made (and counted against the bodies in flight) but only the
 * pages written hold memory. A request from another peer lands meanwhile. */
TEST_F(ShareServerMemory, PeerAnnouncingMuchAndSendingLittleCostsLittle)
{
    const LittleSentRow rows[] = {
        {"512 KiB sent", MiB / 2, false},
        {"2 MiB sent", 2 * MiB, true},
    };
    int round = 0;
    for (const LittleSentRow &row : rows) {
        SCOPED_TRACE(row.name);
        start("share_memory_little",
              {{"SAMETYPE", "1"}, {"TYPE", "TEXT"}, {"DENYCLIENT", "0"}, {"CLIENT", ""}});
        uint64_t committed_before = process_committed_bytes();
        uint64_t in_use_before = pages_in_use();
        int holder = peer_send_async(
            port, header_with_length(LARGEST_BODY) + std::string((size_t)row.sent, 'L'),
            "end=hold wait_ms=60000");
        ASSERT_NE(0, holder);
        ASSERT_TRUE(peer_sent(holder, 30000));
        if (row.block_made) {
            ASSERT_TRUE(wait_committed_at_least(committed_before + LARGEST_BODY, 30000))
                << "expected the block of the announced length made";
        }
        /* Served after the holder's bytes were read. */
        std::string text = z(("beside the holder " + std::to_string(round++)).c_str());
        int normal = peer_send_async(port, share_request("TEXT", text));
        EXPECT_TRUE(wait_clipboard_text(text, 10000)) << "expected the other request within 10 s";
        EXPECT_GE(peer_wait(normal, 10000).closed_ms, 0);

        uint64_t committed = process_committed_bytes() - committed_before;
        uint64_t in_use = pages_in_use() - in_use_before;
        if (row.block_made) {
            EXPECT_LE(committed, LARGEST_BODY + CONSTANT) << "expected one block, nothing more";
            EXPECT_LE(in_use, row.sent + CONSTANT) << "expected only the written pages in use";
        } else {
            EXPECT_LE(committed, CONSTANT) << "expected no block of the announced length";
        }
        EXPECT_FALSE(peer_wait(holder, 0).answered) << "expected the holder still connected";
        stop_and_check();
        EXPECT_GE(peer_wait(holder, 15000).closed_ms, 0) << "expected the stop to close the holder";
    }
}

/* A sender of raw sockets on a thread of its own: the header and a long
 * text body, made up as it goes from a small buffer, so that this process
 * holds no copy of it. */
struct RawSend {
    uint16_t port;
    uint32_t body;
    bool ok;
};

static char body_byte(uint32_t at, uint32_t body)
{
    return at + 1 == body ? '\0' : (char)('a' + at % 26);
}

static bool send_all(SOCKET s, const char *bytes, int count)
{
    while (count > 0) {
        int n = send(s, bytes, count, 0);
        if (n <= 0)
            return false;
        bytes += n;
        count -= n;
    }
    return true;
}

static DWORD WINAPI raw_send(void *argument)
{
    RawSend *job = (RawSend *)argument;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(job->port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = s != INVALID_SOCKET && connect(s, (sockaddr *)&address, sizeof address) == 0;
    std::string header = header_with_length(job->body);
    ok = ok && send_all(s, header.data(), (int)header.size());
    static char piece[64 * 1024];
    for (uint32_t at = 0; ok && at < job->body;) {
        uint32_t count = std::min<uint32_t>(sizeof piece, job->body - at);
        for (uint32_t i = 0; i < count; i++)
            piece[i] = body_byte(at + i, job->body);
        ok = send_all(s, piece, (int)count);
        at += count;
    }
    if (s != INVALID_SOCKET) {
        shutdown(s, SD_SEND);
        char rest[16];
        while (ok && recv(s, rest, sizeof rest, 0) > 0) {
        }
        closesocket(s);
    }
    job->ok = ok;
    return 0;
}

/* The committed memory when the server hands its block to the clipboard,
 * before the clipboard (or the history entry it makes) copies anything. */
typedef HANDLE(WINAPI *SetClipboardFn)(UINT, HANDLE);
static void *chained_set_clipboard;
static volatile LONG handed_over;
static uint64_t committed_at_hand_over;

static HANDLE WINAPI measured_set_clipboard(UINT format, HANDLE data)
{
    committed_at_hand_over = process_committed_bytes();
    InterlockedExchange(&handed_over, 1);
    return ((SetClipboardFn)chained_set_clipboard)(format, data);
}

/* A 32 MiB body: the server's committed memory, sampled while it arrives
 * and taken at the hand-over, stays the body plus a constant. */
TEST_F(ShareServerMemory, LongBodyCostsTheBodyAndAConstant)
{
    start("share_memory_peak",
          {{"SAMETYPE", "1"}, {"TYPE", "TEXT"}, {"DENYCLIENT", "0"}, {"CLIENT", ""}});
    InterlockedExchange(&handed_over, 0);
    ASSERT_EQ(1, standin_hook_import(machine.module, "user32.dll", "SetClipboardData",
                                     (void *)measured_set_clipboard, &chained_set_clipboard));
    RawSend job = {port, (uint32_t)(32 * MiB), false};
    uint64_t before = process_committed_bytes();
    HANDLE sender = CreateThread(NULL, 0, raw_send, &job, 0, NULL);
    ASSERT_NE((HANDLE)NULL, sender);
    uint64_t peak = before;
    DWORD start_ms = GetTickCount();
    while (!InterlockedCompareExchange(&handed_over, 0, 0) && GetTickCount() - start_ms < 60000) {
        uint64_t now = process_committed_bytes();
        /* A walk that the hand-over overtook may have seen the clipboard's
         * own copy: the hand-over's figure stands for it. */
        if (!InterlockedCompareExchange(&handed_over, 0, 0))
            peak = std::max(peak, now);
        Sleep(1);
    }
    ASSERT_TRUE(handed_over) << "expected the body handed to the clipboard";
    peak = std::max(peak, committed_at_hand_over);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(sender, 30000));
    CloseHandle(sender);
    EXPECT_TRUE(job.ok);

    EXPECT_GE(committed_at_hand_over - before, job.body - MiB) << "expected the body's block held";
    EXPECT_LE(peak - before, job.body + CONSTANT) << "expected the body and a constant, no copy";

    std::vector<std::pair<UINT, SIZE_T>> sets = watch_clipboard_sets();
    ASSERT_EQ(1u, sets.size());
    EXPECT_EQ((SIZE_T)job.body, sets[0].second);
    std::string got = clipboard_bytes(CF_TEXT);
    ASSERT_EQ((size_t)job.body, got.size());
    size_t wrong = 0;
    for (uint32_t at = 0; at < job.body; at++)
        wrong += got[at] != body_byte(at, job.body);
    EXPECT_EQ(0u, wrong) << "expected the body as sent";
}
