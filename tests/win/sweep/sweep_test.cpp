/*
 * The allocation-failure sweep over every tool of the three plug-ins: each
 * scenario runs with its 1st, 2nd, ... faultable call failing (all of them
 * with NIRU_SWEEP_FULL=1, a spread of them otherwise), and every run must
 * leave the history intact and end cleanly (sweep_driver.h). Each run is
 * printed: which call failed ("+": it and every later one) and what the
 * history then was.
 */
#include <gtest/gtest.h>
#include <winsock2.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "tests/win/helpers/share_fixture.h"
#include "tests/win/helpers/share_seal_fixture.h"
#include "tests/win/helpers/sweep_driver.h"
#include "tests/win/helpers/test_util.h"

enum { SHORT_LIMIT = 24 };

static void expect_clean_sweep(const SweepScenario &scenario)
{
    /* NIRU_SWEEP_ONLY=NAME runs only the scenario of that name (a crash of
     * the plug-in ends the whole program, and with it the sweep). */
    const char *only = getenv("NIRU_SWEEP_ONLY");
    if (only != NULL && only[0] != '\0' && strcmp(scenario.name, only) != 0)
        return;
    SCOPED_TRACE(scenario.name);
    SweepReport report = run_sweep(scenario, SHORT_LIMIT);
    ASSERT_FALSE(report.runs.empty());
    EXPECT_TRUE(report.runs[0].clean) << "the run without a fault: " << report.runs[0].outcome;
    EXPECT_GT(report.calls, 0) << "the scenario makes no call that can fail";
    printf("sweep %s: %d faultable calls, %d runs, reference %s\n", scenario.name, report.calls,
           (int)report.runs.size() - 1, report.reference.c_str());
    for (size_t i = 1; i < report.runs.size(); i++) {
        const SweepRun &run = report.runs[i];
        printf("  %3d%s %-48s %s%s%s\n", run.nth, run.every_after ? "+" : " ", run.fault.c_str(),
               run.outcome.c_str(), run.boxes.empty() ? "" : "; ", run.boxes.c_str());
        EXPECT_TRUE(run.clean) << "call " << run.nth << (run.every_after ? " and later" : "")
                               << " (" << run.fault << ") failing: " << run.outcome;
    }
    fflush(stdout);
}

static std::string sweep_dir(const char *name)
{
    return test_make_dir((std::string("sweep-") + name).c_str());
}

/* A copy and at once the host's shut-down, both with the faults armed:
 * CALL_SHUTDOWN (which alone makes no call that can fail) then meets what
 * the faulted tools of the copy left (the run's own shut-down sends
 * nothing more). */
static int copy_then_shut_down(StandinHost *host, const char *text)
{
    int copied = standin_copy_text(host, text) && standin_sync(host, 10000);
    standin_shutdown(host);
    return copied;
}

TEST(AllocationSweep, EveryNiruClipTool)
{
    std::string save_dir = sweep_dir("clip-save");
    std::string save_settings = "[clip_save]\r\nSaveFolder=" + save_dir + "\r\n";
    /* Twelve entries: folding makes folders of the older ones. */
    const char *twelve = "E1 E2 E3 E4 E5 E6 E7 E8 E9 E10 E11 E12";
    const SweepScenario SCENARIOS[] = {
        {"clip_history",
         "NIRUClip.dll",
         "",
         twelve,
         {},
         {"clip_history", CALL_HISTORY_ADDED, NULL}},
        {"clip_stack", "NIRUClip.dll", "", "A B C", {}, {"clip_stack", CALL_USER, "0"}},
        {"clip_queue on", "NIRUClip.dll", "", "A B C", {}, {"clip_queue", CALL_USER, NULL}},
        /* Switched off, the queue hands the history back. */
        {"clip_queue off",
         "NIRUClip.dll",
         "",
         "A B C",
         {{"clip_queue", CALL_USER, NULL}, {NULL, CALL_HISTORY_ADDED, "D"}},
         {"clip_queue", CALL_USER, NULL}},
        {"clip_queue copy, then shut-down",
         "NIRUClip.dll",
         "",
         "A B C",
         {{"clip_queue", CALL_USER, NULL}, {NULL, CALL_HISTORY_ADDED, "D"}},
         {NULL, CALL_SHUTDOWN, "E", copy_then_shut_down, true}},
        {"clip_queue copy",
         "NIRUClip.dll",
         "",
         "A B C",
         {{"clip_queue", CALL_USER, NULL}},
         {NULL, CALL_HISTORY_ADDED, "D"}},
        {"clip_stack in queue",
         "NIRUClip.dll",
         "",
         "A B C",
         {{"clip_queue", CALL_USER, NULL}, {NULL, CALL_HISTORY_ADDED, "D"}},
         {"clip_stack", CALL_USER, "0"}},
        {"clip_copy", "NIRUClip.dll", "", "A", {}, {"clip_copy", CALL_USER, NULL}},
        {"clip_tray", "NIRUClip.dll", "", "A", {}, {"clip_tray", CALL_HISTORY_ADDED, NULL}},
        {"clip_uri", "NIRUClip.dll", "", "www.example.com/a", {}, {"clip_uri", CALL_USER, NULL}},
        {"clip_search", "NIRUClip.dll", "", "word", {}, {"clip_search", CALL_USER, NULL}},
        /* Text from a program that leaves out the NUL: the tools' own copy
         * with one (LocalAlloc). */
        {"clip_search, text without its NUL",
         "NIRUClip.dll",
         "",
         "{TEXT:#776F7264}",
         {},
         {"clip_search", CALL_USER, NULL}},
        {"clip_cat",
         "NIRUClip.dll",
         "",
         "A",
         {{"clip_cat", CALL_USER, NULL}, {NULL, CALL_HISTORY_ADDED, "B"}},
         {NULL, CALL_HISTORY_ADDED, "C"}},
        {"clip_select", "NIRUClip.dll", "", "A B C", {}, {"clip_select", CALL_USER, "2"}},
        {"clip_save",
         "NIRUClip.dll",
         save_settings,
         "A",
         {},
         {"clip_save", CALL_USER, "TEXT:saved.txt"},
         0,
         save_dir},
    };
    for (const SweepScenario &scenario : SCENARIOS)
        expect_clean_sweep(scenario);
}

/* NIRUClip unloaded at the worst moment: right after a call that started
 * threads (its own tray animation, winmm's thread that plays a sound), with
 * those threads held back until the unload is done, as a loaded machine
 * may hold them. No code that went with the unload may run then: the
 * plug-in's threads hold its module from before they start, and winmm,
 * which only NIRUClip had loaded here, must stay while its sound thread
 * plays. Each row is run a few times: a fault shows at its first run, the
 * rounds keep a lucky ordering from passing it. */
TEST(AllocationSweep, NiruClipUnloadedAtTheWorstMoment)
{
    struct Row {
        const char *name;
        const char *history;
        const char *switch_on; /* a tool called with CALL_USER before, or null */
        const char *tool;
        uint32_t call_type;
        bool holds_history; /* queue mode on: the history held aside */
    };
    const Row ROWS[] = {
        {"clip_cat switched on: a sound", "A", NULL, "clip_cat", CALL_USER, false},
        {"clip_queue switched on: a sound and the tray", "A B C", NULL, "clip_queue", CALL_USER,
         true},
        {"clip_queue queueing a new entry: a sound", "A B", "clip_queue", "clip_queue",
         CALL_HISTORY_ADDED, true},
        {"clip_tray at start-up: the tray", "A", NULL, "clip_tray", CALL_STARTUP, false},
        {"clip_tray on a new entry: an animation", "A", NULL, "clip_tray", CALL_HISTORY_ADDED,
         false},
    };
    enum { ROUNDS = 3 };
    for (const Row &row : ROWS) {
        for (int round = 1; round <= ROUNDS; round++) {
            SCOPED_TRACE(std::string(row.name) + ", round " + std::to_string(round));
            StandinHost *host = standin_start();
            ASSERT_TRUE(host != NULL);
            ASSERT_GT(standin_load_plugin(host, test_bin_file("NIRUClip.dll").c_str()), 0);
            ASSERT_TRUE(standin_set_history(host, row.history));
            if (row.switch_on != NULL) {
                EXPECT_EQ(1, standin_call_tool(host, row.switch_on, CALL_USER));
            }
            /* Its threads end before the unload: only the row's call counts. */
            EXPECT_TRUE(standin_wait_plugin_threads(host, 5000));
            EXPECT_EQ(1, standin_call_and_unload(host, row.tool, row.call_type));
            EXPECT_EQ(0, standin_check_unloaded(host, 500));
            /* Unloaded without CALL_SHUTDOWN, queue mode never handed back
             * what it held aside: those entries are the one leak expected. */
            int violations = standin_shutdown(host);
            for (int i = 0; i < violations; i++) {
                std::string text = standin_violation(host, i);
                if (!(row.holds_history && text.compare(0, 6, "leak: ") == 0))
                    ADD_FAILURE() << "host check: " << text;
            }
            standin_stop(host);
        }
    }
}

static unsigned short free_port(void)
{
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return 0;
    unsigned short port = test_free_port();
    WSACleanup();
    return port;
}

/* The port NIRUShare's server listens on in the scenarios, and the
 * passphrase of the sealed one. */
static unsigned short server_port;
static const char SWEEP_PASSPHRASE[] = "the sweep's passphrase";

/* Another machine's request: sent whole, then the end of the stream; the
 * server closing the connection says it has judged (and, when it took it,
 * applied) the request; then the host takes the clipboard change up. */
static int deliver(StandinHost *host, const std::string &request)
{
    LineLink link;
    if (request.empty() || !link_open(&link, server_port, 10000))
        return 0;
    int sent = 0;
    while (sent < (int)request.size()) {
        int n = send(link.socket, request.data() + sent, (int)request.size() - sent, 0);
        if (n <= 0)
            break;
        sent += n;
    }
    shutdown(link.socket, SD_SEND);
    DWORD timeout = 10000;
    setsockopt(link.socket, SOL_SOCKET, SO_RCVTIMEO, (const char *)&timeout, sizeof timeout);
    char byte;
    while (recv(link.socket, &byte, 1, 0) > 0) {
    }
    link_close(&link);
    standin_sync(host, 10000);
    return 1;
}

/* The server listening: its thread has made what it needs before the
 * faults are armed. */
static int wait_for_server(StandinHost *host, const char *text)
{
    (void)host;
    (void)text;
    return share_wait_listening(server_port, true, 10000);
}

static int deliver_text(StandinHost *host, const char *text)
{
    return deliver(host, share_request("TEXT", std::string(text, strlen(text) + 1)));
}

static int deliver_sealed_text(StandinHost *host, const char *text)
{
    return deliver(host,
                   seal_request(SWEEP_PASSPHRASE, "TEXT", std::string(text, strlen(text) + 1)));
}

TEST(AllocationSweep, NiruShareTool)
{
    server_port = free_port();
    unsigned short closed = free_port();
    ASSERT_NE(0, server_port);
    std::string settings = "[NIRUShare]\r\nSERVERPORT=" + std::to_string(server_port) +
                           "\r\nCLIENT=127.0.0.1:" + std::to_string(closed) +
                           "\r\nDENYCLIENT=0\r\nTYPE=TEXT\r\n";
    std::string passphrase = seal_protected(SWEEP_PASSPHRASE);
    ASSERT_FALSE(passphrase.empty());
    std::string sealed = settings + "PASSPHRASE=" + passphrase + "\r\n";
    /* A client by name: its address is looked up on a thread of its own. */
    std::string named = "[NIRUShare]\r\nSERVERPORT=" + std::to_string(server_port) +
                        "\r\nCLIENT=localhost:" + std::to_string(closed) +
                        "\r\nDENYCLIENT=0\r\nTYPE=TEXT\r\n";
    const SweepStep startup = {"clipbord_share", CALL_STARTUP, NULL};
    const SweepStep listening = {NULL, 0, NULL, wait_for_server};
    const SweepScenario SCENARIOS[] = {
        {"clipbord_share startup", "NIRUShare.dll", settings, "A", {}, startup, 300},
        {"clipbord_share startup, a client by name", "NIRUShare.dll", named, "A", {}, startup, 300},
        {"clipbord_share send",
         "NIRUShare.dll",
         settings,
         "",
         {startup, listening},
         {NULL, CALL_HISTORY_ADDED, "sent"},
         300},
        /* The server's work: one request received and set on the clipboard. */
        {"clipbord_share receive",
         "NIRUShare.dll",
         settings,
         "A",
         {startup, listening},
         {NULL, 0, "received", deliver_text},
         300},
        /* Sealed: the body opened in place and its block made smaller. */
        {"clipbord_share sealed receive",
         "NIRUShare.dll",
         sealed,
         "A",
         {startup, listening},
         {NULL, 0, "opened", deliver_sealed_text},
         300},
        {"clipbord_share send, then shut-down",
         "NIRUShare.dll",
         settings,
         "A",
         {startup, listening},
         {NULL, CALL_SHUTDOWN, "sent", copy_then_shut_down, true},
         300},
    };
    for (const SweepScenario &scenario : SCENARIOS)
        expect_clean_sweep(scenario);
}

TEST(AllocationSweep, NiruReplaceTool)
{
    std::string dir = sweep_dir("replace");
    ASSERT_TRUE(test_write_file(dir + "sweep.dic", "A\tZ\r\n"));
    std::string settings = "[rep_dic]\r\nDictFolder=" + dir + "\r\n";
    const SweepScenario SCENARIOS[] = {
        {"rep_dic", "NIRUReplace.dll", settings, "xAx B", {}, {"rep_dic", CALL_USER, "sweep.dic"}},
        /* No dictionary named: the picker, answered with the name and Enter. */
        {"rep_dic picker",
         "NIRUReplace.dll",
         settings,
         "xAx B",
         {},
         {"rep_dic", CALL_USER, ""},
         0,
         "",
         "sweep.dic"},
    };
    for (const SweepScenario &scenario : SCENARIOS)
        expect_clean_sweep(scenario);
}
