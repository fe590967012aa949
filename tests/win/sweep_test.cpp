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

#include <string>

#include "tests/win/sweep_driver.h"
#include "tests/win/test_util.h"

// Runs tables of plug-in scenarios through run_sweep and turns each report into gtest results and
// printed lines. The three tests differ in the files, folders or ports they prepare, then put
// those values into settings text and hand each table row to the same checking helper. That helper
// judges the run without a fault first, since the runs with faults are compared by eye with its
// reference. Setup has to come before the tables, because the rows copy the settings strings.
enum { SHORT_LIMIT = 24 };

static void expect_clean_sweep(const SweepScenario &scenario)
{
    // Tables hold several scenarios, so this adds the scenario's name to any failure reported
    // below.
    SCOPED_TRACE(scenario.name);
    SweepReport report = run_sweep(scenario, SHORT_LIMIT);
    // Guards runs[0] below. A fatal assertion leaves only this helper, so the calling test still
    // goes on to its next scenario.
    ASSERT_FALSE(report.runs.empty());
    EXPECT_TRUE(report.runs[0].clean) << "the run without a fault: " << report.runs[0].outcome;
    // With zero calls the loop below could pass without any failure having been tried.
    EXPECT_GT(report.calls, 0) << "the scenario makes no call that can fail";
    printf("sweep %s: %d faultable calls, %d runs, reference %s\n", scenario.name, report.calls,
           (int)report.runs.size() - 1, report.reference.c_str());
    // Starts at 1 because run 0 is the one without a fault; the printed count subtracts it too, so
    // 25 reports are shown as 24 runs.
    for (size_t i = 1; i < report.runs.size(); i++) {
        const SweepRun &run = report.runs[i];
        printf("  %3d%s %-48s %s%s%s\n", run.nth, run.every_after ? "+" : " ", run.fault.c_str(),
               run.outcome.c_str(), run.boxes.empty() ? "" : "; ", run.boxes.c_str());
        // Non-fatal, so one unclean run does not hide the results of those after it.
        EXPECT_TRUE(run.clean) << "call " << run.nth << (run.every_after ? " and later" : "")
                               << " (" << run.fault << ") failing: " << run.outcome;
    }
    // Pushes the lines out now; buffered text would be lost if a later scenario ended the process.
    fflush(stdout);
}

// Prefixes the folder name, so "clip-save" becomes "sweep-clip-save".
static std::string sweep_dir(const char *name)
{
    return test_make_dir((std::string("sweep-") + name).c_str());
}

TEST(AllocationSweep, EveryNiruClipTool)
{
    std::string save_dir = sweep_dir("clip-save");
    // The folder appears here and again as the last field of the clip_save row; both must name the
    // same one.
    std::string save_settings = "[clip_save]\r\nSaveFolder=" + save_dir + "\r\n";
    /* Twelve entries: folding makes folders of the older ones. */
    const char *twelve = "E1 E2 E3 E4 E5 E6 E7 E8 E9 E10 E11 E12";
    // The inner call list brings the tool into the needed state before the last call. "clip_queue
    // copy", for instance, first calls clip_queue, then adds "D" with no tool named.
    const SweepScenario SCENARIOS[] = {
        {"clip_history",
         "NIRUClip.dll",
         "",
         twelve,
         {},
         {"clip_history", CALL_HISTORY_ADDED, NULL}},
        {"clip_stack", "NIRUClip.dll", "", "A B C", {}, {"clip_stack", CALL_USER, "0"}},
        {"clip_queue on", "NIRUClip.dll", "", "A B C", {}, {"clip_queue", CALL_USER, NULL}},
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

// Asks the system for an unused loopback TCP port and returns its number in host byte order, or 0
// if Winsock does not start or the bind fails.
static unsigned short free_port(void)
{
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return 0;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // Zeroing leaves sin_port at 0, which makes bind choose a port; getsockname then reads back
    // which one.
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    unsigned short port = 0;
    if (bind(s, (sockaddr *)&address, sizeof address) == 0 &&
        getsockname(s, (sockaddr *)&address, &length) == 0)
        port = ntohs(address.sin_port);
    // Released before returning, so that the number can be bound again by the code under test.
    closesocket(s);
    WSACleanup();
    return port;
}

TEST(AllocationSweep, NiruShareTool)
{
    unsigned short server = free_port(), closed = free_port();
    ASSERT_NE(0, server);
    // The test opens no listener on the CLIENT port.
    std::string settings = "[NIRUShare]\r\nSERVERPORT=" + std::to_string(server) +
                           "\r\nCLIENT=127.0.0.1:" + std::to_string(closed) +
                           "\r\nDENYCLIENT=0\r\nTYPE=TEXT\r\n";
    // Startup is swept by itself first; the second row makes it an earlier call, so that the last
    // call is the new entry "sent".
    const SweepScenario SCENARIOS[] = {
        {"clipbord_share startup",
         "NIRUShare.dll",
         settings,
         "A",
         {},
         {"clipbord_share", CALL_STARTUP, NULL},
         300},
        {"clipbord_share send",
         "NIRUShare.dll",
         settings,
         "",
         {{"clipbord_share", CALL_STARTUP, NULL}},
         {NULL, CALL_HISTORY_ADDED, "sent"},
         300},
    };
    for (const SweepScenario &scenario : SCENARIOS)
        expect_clean_sweep(scenario);
}

TEST(AllocationSweep, NiruReplaceTool)
{
    std::string dir = sweep_dir("replace");
    // The name is appended directly, so dir must end in a separator for the file to land in
    // DictFolder. Its single line pairs A with Z, and the history text "xAx" contains an A.
    ASSERT_TRUE(test_write_file(dir + "sweep.dic", "A\tZ\r\n"));
    std::string settings = "[rep_dic]\r\nDictFolder=" + dir + "\r\n";
    const SweepScenario SCENARIOS[] = {
        {"rep_dic", "NIRUReplace.dll", settings, "xAx B", {}, {"rep_dic", CALL_USER, "sweep.dic"}},
    };
    for (const SweepScenario &scenario : SCENARIOS)
        expect_clean_sweep(scenario);
}
