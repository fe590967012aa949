/*
 * The strict switches of the stand-in host, each shown on the fixture
 * plug-in breaking the rule it enforces (and keeping to it): unloading
 * without waiting, the tree churn, refused clipboard puts, fault injection
 * and the Windows rules that Wine does not check.
 */
#include <string.h>

#include <string>

#include "tests/win/helpers/host_test.h"
#include "tests/win/helpers/test_util.h"

// Tells whether part occurs anywhere in text; used on logs and violation texts, where the rest of
// the wording does not matter.
static bool contains(const std::string &text, const char *part)
{
    return text.find(part) != std::string::npos;
}

// Gives the event by which the fixture's worker reports that it is done, or null if it cannot be
// made. An event left from an earlier run may still be set, so it is reset. Call this before the
// tool call, or the reset could wipe out the worker's signal. The caller closes the handle.
static HANDLE worker_done_event(void)
{
    HANDLE done = CreateEventA(NULL, TRUE, FALSE, "host_fixture_worker_done");
    if (done != NULL)
        ResetEvent(done);
    return done;
}

// Unloads the plug-in while a thread it started is asleep, then watches twice: once during the
// sleep and once past its end. A thread that holds its module must pass both watches.
TEST_F(HostTest, UnloadAtOnceCatchesCodeThatRunsAfterIt)
{
    struct UnloadRow {
        const char *action;
        const char *while_asleep; /* a part of the violation seen while it sleeps; null: none */
        const char *when_woken;   /* and once it has returned; null: none */
    };
    static const UnloadRow ROWS[] = {
        /* Sleeps past the unload (seen running while its module is gone),
         * then returns into code that is gone (caught there). The sleep is
         * long against the first watch so that a loaded machine, slow
         * between the call and the unload, still finds it asleep. */
        {"sleeper 4000", "still runs after host_fixture.dll was unloaded",
         "code of host_fixture.dll ran after it was unloaded"},
        /* Holds the module until it ends: its code stays. */
        {"held-sleeper 400", NULL, NULL},
    };
    for (const UnloadRow &row : ROWS) {
        SCOPED_TRACE(row.action);
        // The first row runs on the host that was set up for the test; a later row starts a new
        // one when the TearDown at the end of the loop has left none.
        if (host == NULL) {
            SetUp();
            ASSERT_TRUE(host != NULL);
        }
        standin_set_unload_at_once(host, 1);
        ASSERT_EQ(1, standin_set_cmd_line(host, "fx_do", row.action));
        EXPECT_EQ(1, standin_call_tool(host, "fx_do", CALL_USER));
        // Shows that the thread exists before the unload; without it the watches below would have
        // nothing to see.
        EXPECT_TRUE(contains(log(), "sleeper started")) << log();
        EXPECT_EQ(0, standin_shutdown(host)) << violations();
        ASSERT_EQ(1, standin_unload_plugin(host, "host_fixture.dll"));
        // A second unload finds no such plug-in any more and answers 0.
        EXPECT_EQ(0, standin_unload_plugin(host, "host_fixture.dll")) << "unloaded once";
        EXPECT_EQ(-1, standin_call_tool(host, "fx_do", CALL_USER)) << "its tools are unbound";
        /* While the thread sleeps, then long enough for it to end either way. */
        int asleep = standin_check_unloaded(host, 400);
        std::string seen_asleep = violations();
        int woken = standin_check_unloaded(host, 6000);
        std::string all = violations();
        if (row.while_asleep == NULL) {
            // The thread's own hold kept the code loaded while it slept. Once it has ended the
            // module must be gone, or the hold has leaked.
            EXPECT_EQ(0, asleep + woken) << all;
            EXPECT_EQ(NULL, GetModuleHandleA("host_fixture.dll")) << "gone once the thread ended";
        } else {
            EXPECT_EQ(1, asleep) << seen_asleep;
            EXPECT_TRUE(contains(seen_asleep, row.while_asleep)) << seen_asleep;
            EXPECT_EQ(1, woken) << all;
            EXPECT_TRUE(contains(all, row.when_woken)) << all;
        }
        accept_violations();
        TearDown();
    }
}

// With the churn on, the host frees the entries after the call while a worker of that call may
// still hold pointers to them. Reading through such a pointer is recorded as a violation; working
// on a copy taken during the call is not.
TEST_F(HostTest, TreeChurnFreesWhatAWorkerStillHolds)
{
    struct ChurnRow {
        const char *action;
        int churn;
        const char *expected; /* a part of a violation; null: none */
    };
    // The first two rows differ just in the churn: the same worker goes unnoticed without it, as
    // the entries it reads are still there.
    static const ChurnRow ROWS[] = {
        {"worker-read", 1, "WM_HOST_ITEM_FIND_FORMAT with freed entry 'A'"},
        {"worker-read", 0, NULL},
        /* The worker took a copy of the text during the call. */
        {"worker-copy", 1, NULL},
    };
    for (const ChurnRow &row : ROWS) {
        SCOPED_TRACE(std::string(row.action) + (row.churn ? " with churn" : " without"));
        if (host == NULL) {
            SetUp();
            ASSERT_TRUE(host != NULL);
        }
        // Made before the call so that the worker's signal cannot come too early.
        HANDLE done = worker_done_event();
        ASSERT_TRUE(done != NULL);
        ASSERT_EQ(1, standin_set_history(host, "A B"));
        standin_set_tree_churn(host, row.churn);
        ASSERT_EQ(1, standin_set_cmd_line(host, "fx_do", row.action));
        EXPECT_EQ(1, standin_call_tool(host, "fx_do", CALL_USER));
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(done, 5000));
        // The signal comes from inside the worker, so its thread may still be running then. The
        // tree and the violations are read after it has ended.
        ASSERT_EQ(1, standin_wait_plugin_threads(host, 5000));
        CloseHandle(done);
        EXPECT_EQ(row.churn, standin_churn_count(host));
        /* The user deleted A and B; a new copy came. */
        EXPECT_EQ(row.churn ? "\"churn 1\"" : "A B", history());
        std::string all = violations();
        if (row.expected == NULL) {
            EXPECT_EQ(0, standin_violation_count(host)) << all;
        } else {
            // The text names the item and also who freed it, in one of two wordings.
            EXPECT_TRUE(contains(all, row.expected)) << all;
            EXPECT_TRUE(contains(all, "freed by the tree churn") ||
                        contains(all, "by another thread"))
                << all;
        }
        accept_violations();
        TearDown();
    }
}

TEST_F(HostTest, TreeChurnWaitsForAWorkerOfTheCall)
{
    /* A call that starts no thread leaves the tree alone. */
    ASSERT_EQ(1, standin_set_history(host, "A B"));
    standin_set_tree_churn(host, 1);
    // The default command line starts no worker, so the churn does not happen although it is
    // switched on.
    EXPECT_EQ(1, standin_call_tool(host, "fx_do", CALL_USER));
    EXPECT_EQ(0, standin_churn_count(host));
    EXPECT_EQ("A B", history());
}

// A put can be refused in two ways: with the answer 0, or with the answer 1 although the clipboard
// has not changed. The second shows why a plug-in cannot rely on the answer alone. Both must leave
// clipboard and history as they were.
TEST_F(HostTest, RefusedPutChangesNothing)
{
    for (int answer = 0; answer <= 1; answer++) {
        SCOPED_TRACE(answer);
        if (host == NULL) {
            SetUp();
            ASSERT_TRUE(host != NULL);
        }
        ASSERT_EQ(1, standin_set_history(host, "A"));
        ASSERT_EQ(1, standin_copy_text(host, "outside"));
        ASSERT_EQ(1, standin_sync(host, 5000));
        // The copy above has logged its own added call, which is not part of what is compared
        // below.
        clear_log();
        // One put is refused, so the second call's put goes through without switching anything
        // back.
        standin_refuse_puts(host, 1, answer);
        ASSERT_EQ(1, standin_set_cmd_line(host, "fx_do", "put refused"));
        EXPECT_EQ(1, standin_call_tool(host, "fx_do", CALL_USER));
        ASSERT_EQ(1, standin_set_cmd_line(host, "fx_do", "put taken"));
        EXPECT_EQ(1, standin_call_tool(host, "fx_do", CALL_USER));
        // In the round with answer 1 the first put reads "answer=1 changed=no" and the second
        // "answer=1 changed=yes". Only the second is followed by an added call.
        EXPECT_EQ("do 0x01 items cmd=put refused\nput answer=" + std::to_string(answer) +
                      " changed=no\ndo 0x01 items cmd=put taken\nput answer=1 changed=yes\n"
                      "added 0x10 items top=taken\n",
                  log());
        EXPECT_EQ(1, standin_refused_put_count(host));
        EXPECT_EQ("taken outside A", history()) << "the refused put made no entry";
        EXPECT_EQ("taken", test_clipboard_text());
        TearDown();
    }
}

// Lets the nth call of a chain fail, for n from 1 up to one more than the chain has steps. This is
// the usual way to walk through every failure path: raise n until a run ends without a fault.
TEST_F(HostTest, NthCallFailsForEveryKind)
{
    // The order is that of the calls in the fixture's chain, so entry nth - 1 is the call that
    // fails in round nth.
    static const char *const FAILED_AT[] = {
        "malloc",       "calloc",      "realloc", "GlobalAlloc",  "LocalAlloc",
        "VirtualAlloc", "CreateFileA", "fopen",   "CreateThread", "WM_HOST_ITEM_CREATE",
    };
    const int steps = (int)(sizeof FAILED_AT / sizeof FAILED_AT[0]);
    ASSERT_EQ(1, standin_set_cmd_line(host, "fx_do", "alloc-chain"));
    // There are 10 steps, so the loop runs to 11, and in that last round no fault fires.
    for (int nth = 1; nth <= steps + 1; nth++) {
        SCOPED_TRACE(nth);
        clear_log();
        // Arming again starts the counts afresh, so call numbers in a round begin at 1. The last
        // argument 0 lets the calls after the nth succeed.
        standin_fail_nth(host, STANDIN_FAULT_ALL, nth, 0);
        EXPECT_EQ(1, standin_call_tool(host, "fx_do", CALL_USER));
        // From round 10 on the chain gets past CreateThread, so a thread may still be running when
        // the call returns. It must end before the next round.
        ASSERT_EQ(1, standin_wait_plugin_threads(host, 5000));
        if (nth <= steps) {
            // The line break belongs to the searched text: it makes sure that the name ends there
            // and is not the beginning of a longer one.
            EXPECT_TRUE(contains(
                log(), (std::string("chain failed at ") + FAILED_AT[nth - 1] + "\n").c_str()))
                << log();
            EXPECT_EQ(1, standin_faults_fired(host));
            EXPECT_EQ(nth, standin_fault_calls(host)) << "the chain stops at the failure";
            const char *first = standin_first_fault(host);
            // Only the beginning is compared, because details such as the caller and the call
            // number follow the name.
            EXPECT_TRUE(strncmp(first, FAILED_AT[nth - 1], strlen(FAILED_AT[nth - 1])) == 0)
                << first;
        } else {
            /* The nth call never came: the run was complete. */
            EXPECT_TRUE(contains(log(), "chain done")) << log();
            EXPECT_EQ(0, standin_faults_fired(host));
            EXPECT_EQ(steps, standin_fault_calls(host));
            EXPECT_STREQ("", standin_first_fault(host));
        }
    }
    /* Only the armed kinds count and fail; every_after fails the rest. */
    clear_log();
    // With just file calls armed, the memory calls before it are not counted: CreateFileA is step
    // 7 of the chain but call 1 here.
    standin_fail_nth(host, STANDIN_FAULT_FILE, 1, 0);
    EXPECT_EQ(1, standin_call_tool(host, "fx_do", CALL_USER));
    EXPECT_TRUE(contains(log(), "chain failed at CreateFileA")) << log();
    EXPECT_EQ(1, standin_fault_calls(host));
    clear_log();
    // malloc and calloc are of the same kind, so the second call counted is calloc, and the chain
    // stops there.
    standin_fail_nth(host, STANDIN_FAULT_MALLOC, 2, 1);
    EXPECT_EQ(1, standin_call_tool(host, "fx_do", CALL_USER));
    EXPECT_TRUE(contains(log(), "chain failed at calloc")) << log();
    clear_log();
    // An empty set of kinds switches the faults off, and nothing is counted any more.
    standin_fail_nth(host, 0, 0, 0);
    EXPECT_EQ(1, standin_call_tool(host, "fx_do", CALL_USER));
    EXPECT_TRUE(contains(log(), "chain done")) << log();
    EXPECT_EQ(0, standin_fault_calls(host)) << "disarmed";
    EXPECT_EQ(1, standin_wait_plugin_threads(host, 5000));
}

// The item messages are sent by the test itself, without a tool call. They can fail all the same,
// and the fault's text then says "from the host" in place of a plug-in.
TEST_F(HostTest, HostItemFaultsAnswerZero)
{
    standin_fail_nth(host, STANDIN_FAULT_HOST_ITEMS, 1, 0);
    EXPECT_EQ(NULL,
              (void *)SendMessageA(window, WM_HOST_ITEM_CREATE, ITEM_KIND_FORMAT, (LPARAM) "TEXT"));
    EXPECT_STREQ("WM_HOST_ITEM_CREATE from the host (call 1)", standin_first_fault(host));
    // The fault armed above has already fired, so building this history is not disturbed by it.
    ASSERT_EQ(1, standin_set_history(host, "A"));
    HostItem *format = (HostItem *)SendMessageA(window, WM_HOST_ITEM_FIND_FORMAT, (WPARAM) "TEXT",
                                                (LPARAM)standin_root(host)->child);
    ASSERT_TRUE(format != NULL);
    // Armed again just before the message under test, so that it is call 1 of the new count.
    standin_fail_nth(host, STANDIN_FAULT_HOST_ITEMS, 1, 0);
    uint32_t count = 0;
    EXPECT_EQ(NULL,
              (void *)SendMessageA(window, WM_HOST_ITEM_GET_BYTES, (WPARAM)&count, (LPARAM)format));
    void *copy =
        (void *)SendMessageA(window, WM_HOST_ITEM_GET_BYTES, (WPARAM)&count, (LPARAM)format);
    EXPECT_TRUE(copy != NULL) << "only the nth call fails";
    // The bytes were handed over as a LocalAlloc block, which the caller has to free.
    LocalFree(copy);
    EXPECT_STREQ("WM_HOST_ITEM_GET_BYTES from the host (call 1)", standin_first_fault(host));
    standin_fail_nth(host, 0, 0, 0);
}

// A row breaks its rule in one of three places: in a tool call, while the DLL is attached or while
// it is detached. For the last two the fixture's DllMain is told what to do through an environment
// variable.
TEST_F(HostTest, WindowsRulesBrokenByThePluginAreViolations)
{
    struct RuleRow {
        const char *variable; /* the fixture's DllMain reads it; null: a tool call */
        const char *what;     /* its value, or fx_do's command line */
        const char *expected; /* a part of the violation; null: none */
    };
    // The rows without an expected text are the allowed neighbours of the broken rules, such as
    // destroying an icon of its own. They show that the checks do not report too much.
    static const RuleRow ROWS[] = {
        {"HOST_FIXTURE_DETACH", "wait", "WaitForSingleObject inside DllMain (detach)"},
        {"HOST_FIXTURE_DETACH", "poll", NULL},
        {"HOST_FIXTURE_DETACH", "wsacleanup", "WSACleanup inside DllMain (detach)"},
        {"HOST_FIXTURE_DETACH", "freelibrary", "FreeLibrary inside DllMain (detach)"},
        {"HOST_FIXTURE_DETACH", "thread", "a thread started inside DllMain (detach)"},
        {"HOST_FIXTURE_ATTACH", "thread", "a thread started inside DllMain (attach)"},
        {NULL, "shared-icon", "DestroyIcon on a shared icon"},
        {NULL, "stock-icon", "DestroyIcon on a shared icon"},
        {NULL, "shared-file-icon", "LR_SHARED | LR_LOADFROMFILE"},
        {NULL, "own-icon", NULL},
    };
    for (const RuleRow &row : ROWS) {
        SCOPED_TRACE(std::string(row.variable != NULL ? row.variable : "fx_do") + "=" + row.what);
        if (host == NULL) {
            SetUp();
            ASSERT_TRUE(host != NULL);
        }
        if (row.variable == NULL) {
            ASSERT_EQ(1, standin_set_cmd_line(host, "fx_do", row.what));
            EXPECT_EQ(1, standin_call_tool(host, "fx_do", CALL_USER));
        } else if (strcmp(row.variable, "HOST_FIXTURE_ATTACH") == 0) {
            /* A fresh attach: the fixture is unloaded and loaded again. */
            ASSERT_EQ(1, standin_unload_plugin(host, "host_fixture.dll"));
            // DllMain runs during the load, so the variable must be set before it. It is removed
            // right afterwards so that later loads and unloads do not act on it.
            SetEnvironmentVariableA(row.variable, row.what);
            EXPECT_EQ(3, standin_load_plugin(host, test_bin_file("host_fixture.dll").c_str()));
            SetEnvironmentVariableA(row.variable, NULL);
            // The old module handle went with the unload, so the fixture's handle has to be
            // fetched again.
            fixture = standin_plugin_module(host, "host_fixture.dll");
            /* The thread started there ends before the fixture is unloaded. */
            Sleep(500);
        } else {
            // The detach runs inside the unload, so here the variable is set around that call.
            SetEnvironmentVariableA(row.variable, row.what);
            EXPECT_EQ(1, standin_unload_plugin(host, "host_fixture.dll"));
            SetEnvironmentVariableA(row.variable, NULL);
        }
        std::string all = violations();
        if (row.expected == NULL) {
            EXPECT_EQ(0, standin_violation_count(host)) << all;
        } else {
            // Exactly one: a broken rule must not be reported a second time by another check.
            EXPECT_EQ(1, standin_violation_count(host)) << all;
            EXPECT_TRUE(contains(all, row.expected)) << all;
            EXPECT_TRUE(contains(all, "host_fixture.dll")) << all;
        }
        accept_violations();
        TearDown();
    }
}

// The same two puts as in the refusal test, but with the refusal made by the fault counter. The
// plug-in gets the answer 0, and the fault is on record with its call number.
TEST_F(HostTest, HostPutFaultRefusesThePut)
{
    ASSERT_EQ(1, standin_set_history(host, "A"));
    ASSERT_EQ(1, standin_copy_text(host, "outside"));
    ASSERT_EQ(1, standin_sync(host, 5000));
    // Drops the added call of the copy above, so that the log compared below begins with the first
    // put.
    clear_log();
    /* Only puts count: the first fails as a held clipboard would make it,
     * the second goes through. */
    standin_fail_nth(host, STANDIN_FAULT_HOST_PUT, 1, 0);
    ASSERT_EQ(1, standin_set_cmd_line(host, "fx_do", "put refused"));
    EXPECT_EQ(1, standin_call_tool(host, "fx_do", CALL_USER));
    EXPECT_STREQ("WM_HOST_ITEM_TO_CLIPBOARD from the host (call 1)", standin_first_fault(host));
    ASSERT_EQ(1, standin_set_cmd_line(host, "fx_do", "put taken"));
    EXPECT_EQ(1, standin_call_tool(host, "fx_do", CALL_USER));
    // Both puts were counted but one fault fired: the second was call 2, past the armed number.
    EXPECT_EQ(2, standin_fault_calls(host));
    EXPECT_EQ(1, standin_faults_fired(host));
    // Switched off once its counters have been read, so that nothing after this can fail by a
    // fault.
    standin_fail_nth(host, 0, 0, 0);
    EXPECT_EQ("do 0x01 items cmd=put refused\nput answer=0 changed=no\n"
              "do 0x01 items cmd=put taken\nput answer=1 changed=yes\n"
              "added 0x10 items top=taken\n",
              log());
    // "outside" is the entry of the copy made at the start; the put that went through stands above
    // it.
    EXPECT_EQ("taken outside A", history()) << "the failed put made no entry";
    EXPECT_EQ("taken", test_clipboard_text());
}
