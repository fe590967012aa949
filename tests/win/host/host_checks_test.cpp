/*
 * The stand-in host's self-checks: each way of breaking the tree that the
 * fixture plug-in can commit is recorded as exactly one violation with a
 * readable text, and a run that keeps to the rules records none.
 */
#include <string.h>

#include "tests/win/helpers/host_test.h"
#include "support/items_win.h"

struct BrokenRule {
    const char *action;   /* fx_do's command line */
    const char *history;  /* the history the call works on */
    int at_shutdown;      /* found only by the end-of-run check */
    const char *expected; /* a part of the violation's text */
};

static const BrokenRule BROKEN_RULES[] = {
    {"leak", "A", 1, "leak: entry 'leaked' (#"},
    {"double-free", "A", 0, "double free of format TEXT (#"},
    {"cycle", "A", 0, "cycle at entry 'A' (#"},
    {"free-linked", "A", 0, "freed item in the tree: entry 'A' (#"},
    {"twice", "A B", 0, "is reachable twice, again through next of folder 'F'"},
    {"foreign", "A", 0, "(not a host item) in next of entry 'A'"},
    {"late-read", "A", 0, "WM_HOST_ITEM_GET_BYTES with freed format TEXT"},
};

TEST_F(HostTest, EachBrokenRuleIsOneViolation)
{
    for (const BrokenRule &row : BROKEN_RULES) {
        SCOPED_TRACE(row.action);
        if (host == NULL) {
            SetUp();
            ASSERT_TRUE(host != NULL);
        }
        ASSERT_EQ(1, standin_set_history(host, row.history));
        ASSERT_EQ(1, standin_set_cmd_line(host, "fx_do", row.action));
        EXPECT_EQ(1, standin_call_tool(host, "fx_do", CALL_USER));
        int after_call = standin_violation_count(host);
        int total = standin_shutdown(host);
        EXPECT_EQ(row.at_shutdown ? 0 : 1, after_call) << violations();
        EXPECT_EQ(1, total) << violations();
        const char *text = standin_violation(host, 0);
        ASSERT_TRUE(text != NULL);
        EXPECT_TRUE(strstr(text, row.expected) != NULL)
            << "expected a violation with \"" << row.expected << "\", got \"" << text << "\"";
        /* Every text says who did it. */
        EXPECT_TRUE(strstr(text, "fx_do (user)") != NULL) << text;
        accept_violations();
        TearDown();
    }
}

TEST_F(HostTest, LeakTextNamesTheItemAndItsCreator)
{
    ASSERT_EQ(1, standin_set_cmd_line(host, "fx_do", "leak"));
    standin_call_tool(host, "fx_do", CALL_USER);
    ASSERT_EQ(1, standin_shutdown(host)) << violations();
    /* The entry is reported, not its format item as well. */
    EXPECT_STREQ("leak: entry 'leaked' (#2) created by fx_do (user) was not freed",
                 standin_violation(host, 0));
    accept_violations();
}

TEST_F(HostTest, DoubleFreeAfterFreeingAChainThroughNext)
{
    /* Freeing the head of a chain frees what follows it through next and
     * what lies under it: a later free of any of them is a double free. */
    HostItem *first = create_item(window, 1, "");
    HostItem *second = create_item(window, 1, "");
    HostItem *format = create_item(window, ITEM_KIND_FORMAT, "TEXT");
    first->next = second;
    second->child = format;
    free_item(window, first);
    EXPECT_EQ(0, standin_violation_count(host)) << violations();
    free_item(window, format);
    free_item(window, second);
    ASSERT_EQ(2, standin_violation_count(host)) << violations();
    EXPECT_TRUE(strstr(standin_violation(host, 0), "double free of format TEXT") != NULL)
        << violations();
    EXPECT_TRUE(strstr(standin_violation(host, 1), "by another thread") != NULL) << violations();
    accept_violations();
}

TEST_F(HostTest, HistoryChangedNoticeRunsTheCheck)
{
    ASSERT_EQ(1, standin_set_history(host, "A"));
    HostItem *top = standin_root(host)->child;
    top->next = top;
    SendMessageA(window, WM_HOST_HISTORY_CHANGED, 0, 0);
    ASSERT_EQ(1, standin_violation_count(host)) << violations();
    EXPECT_TRUE(strstr(standin_violation(host, 0), "after WM_HOST_HISTORY_CHANGED") != NULL)
        << violations();
    /* The same broken link is not reported again at every later check. */
    SendMessageA(window, WM_HOST_HISTORY_CHANGED, 0, 0);
    standin_check(host, 0);
    EXPECT_EQ(1, standin_violation_count(host)) << violations();
    top->next = NULL;
    accept_violations();
}

TEST_F(HostTest, RulesKeptRecordNoViolation)
{
    /* Items made, relinked, freed and put on the clipboard as the tools do. */
    ASSERT_EQ(1, standin_set_history(host, "A B [F: C]"));
    HostItem *root = standin_root(host);
    HostItem *taken = take_first_entry(window);
    ASSERT_TRUE(taken != NULL);
    EXPECT_EQ(1, append_entries(window, taken));
    HostItem *made = standin_make_text_entry(host, "made");
    made->next = root->child;
    root->child = made;
    notify_history_changed(window);
    ASSERT_EQ(1, put_text_on_clipboard(window, "copied", 6));
    ASSERT_EQ(1, standin_sync(host, 5000));
    ASSERT_EQ(1, standin_set_cmd_line(host, "fx_do", "clip again"));
    EXPECT_EQ(1, standin_call_tool(host, "fx_do", CALL_USER));
    EXPECT_EQ("again copied made B [F: C] A", history());
    EXPECT_EQ(0, standin_check(host, 1)) << violations();
    EXPECT_EQ(0, standin_shutdown(host)) << violations();
}
