/*
 * clip_stack and clip_select as the user sees them: entries pasted into the
 * field of paste_target.exe by real key input, in stack order, in queue
 * order and by number, the history and the clipboard they leave, the wait
 * after a paste, and the paste mutex between two callers.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/win/helpers/clip_paste_fixture.h"

static const char *const CTRL_V = "keys D17/29 D86/47 U86/47 U17/29";
static const char *const CTRL_V_RECEIVED = "D17/29/1 D86/47/1 U86/47/1 U17/29/1";

static std::vector<std::string> words(const std::string &text)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t space = text.find(' ', at);
        if (space == std::string::npos)
            space = text.size();
        if (space > at)
            out.push_back(text.substr(at, space - at));
        at = space + 1;
    }
    return out;
}

class PasteTools : public PasteTest
{
  protected:
    /* History C, B, A with C on the clipboard, as three copies leave it. */
    void copy_c_b_a()
    {
        ASSERT_EQ(1, standin_set_history(host, ""));
        copy_text(host, "A");
        copy_text(host, "B");
        copy_text(host, "C");
        ASSERT_EQ("C B A", history());
    }
    /* One press of clip_stack in stack order on a flat history: the newest
     * entry is pasted, the one after it goes back to the clipboard (NIRU
     * then records that change as an entry of its own), and the pasted one
     * is freed once the put took effect. */
    void expect_stack_press()
    {
        std::vector<std::string> before = words(history());
        ASSERT_GE(before.size(), 2u);
        reset_target();
        call("clip_stack", "100");
        EXPECT_EQ(before[0], wait_target_text(before[0]));
        EXPECT_EQ(std::string("lock, ") + CTRL_V + ", wait 100, clip " + before[1] + ", free " +
                      before[0] + ", changed, unlock",
                  call_list());
        EXPECT_EQ(before[1], clipboard_text());
    }
};

/* NIRU records the change to B as an entry of its own; a history that
 * skips repeats of its newest entry makes none, and the presses go down
 * the whole history. */
TEST_F(PasteTools, StackPastesTheNewestAndOffersTheNext)
{
    static const struct {
        int skip_repeats;
        const char *after_first;
        const char *after_second;
    } modes[] = {{0, "B B A", "B B A"}, {1, "B A", "A"}};
    for (const auto &mode : modes) {
        SCOPED_TRACE(mode.skip_repeats);
        standin_set_skip_repeats(host, mode.skip_repeats);
        copy_c_b_a();
        expect_stack_press();
        EXPECT_EQ(mode.after_first, history());
        expect_stack_press();
        EXPECT_EQ(mode.after_second, history());
    }
}

/* As NIRU calls it: on the thread of the host's window, which owns the
 * clipboard after the first press. The target reads the clipboard during
 * the wait after the keys, and that must not stall on the owner. */
TEST_F(PasteTools, StackOnTheHostThreadPastesEveryPress)
{
    /* So that each press takes a different entry. */
    standin_set_skip_repeats(host, 1);
    copy_text(host, "A");
    copy_text(host, "B");
    copy_text(host, "C");
    copy_text(host, "D");
    std::string pasted;
    for (int press = 1; press <= 4; press++) {
        SCOPED_TRACE(press);
        std::string newest = words(history())[0];
        ASSERT_EQ(1, standin_call_tool(host, "clip_stack", CALL_USER));
        pasted += newest;
        EXPECT_EQ(pasted, wait_target_text(pasted));
    }
    /* Each press took one entry off, newest first. */
    EXPECT_EQ("DCBA", pasted);
    EXPECT_EQ("", history());
}

/* Queue order as NIRU calls it: the entry recorded for each press's
 * clipboard change is taken up after clip_stack has returned, and is still
 * the one the skip flag discards. */
TEST_F(PasteTools, QueueOnTheHostThreadPastesInCopyingOrder)
{
    for (int skip_repeats : {0, 1}) {
        SCOPED_TRACE(skip_repeats);
        standin_set_skip_repeats(host, skip_repeats);
        ASSERT_EQ(1, standin_set_history(host, ""));
        reset_target();
        ASSERT_EQ(1, standin_call_tool(host, "clip_queue", CALL_USER));
        copy_text(host, "A");
        copy_text(host, "B");
        copy_text(host, "C");
        ASSERT_EQ("A B C", history());
        static const struct {
            const char *pasted;
            const char *left;
        } presses[] = {{"A", "B C"}, {"AB", "C"}, {"ABC", ""}};
        for (const auto &p : presses) {
            ASSERT_EQ(1, standin_call_tool(host, "clip_stack", CALL_USER));
            EXPECT_EQ(p.pasted, wait_target_text(p.pasted));
            EXPECT_EQ(p.left, history());
        }
        copy_text(host, "D");
        EXPECT_EQ("D", history());
        ASSERT_EQ(1, standin_call_tool(host, "clip_queue", CALL_USER));
    }
}

TEST_F(PasteTools, StackWaitComesFromTheCommandLine)
{
    static const struct {
        const char *cmd_line;
        const char *wait; /* the wait between keys and take, or "" */
    } cases[] = {
        {"0", ""},  /* no pause at all */
        {"-5", ""}, /* a negative wait is no wait, not an endless one */
        {"-2147483648", ""},
        {"abc", ""},
        {"", ""},
        {"  250ms", "wait 250, "},
        {"+120", "wait 120, "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cmd_line);
        ASSERT_EQ(1, standin_set_history(host, "Y X"));
        reset_target();
        call("clip_stack", c.cmd_line);
        EXPECT_EQ(std::string("lock, ") + CTRL_V + ", " + c.wait +
                      "clip X, free Y, changed, unlock",
                  call_list());
        /* The keys arrive before the next row resets the target. */
        EXPECT_EQ(CTRL_V_RECEIVED, wait_target_log(CTRL_V_RECEIVED));
    }
}

TEST_F(PasteTools, StackOnAnEmptyHistoryOnlySendsTheKeys)
{
    call("clip_stack", "100");
    EXPECT_EQ(std::string("lock, ") + CTRL_V + ", wait 100, changed, unlock", call_list());
    EXPECT_EQ(CTRL_V_RECEIVED, wait_target_log(CTRL_V_RECEIVED));
    EXPECT_EQ("", history());
}

/* Queue mode: entries copied A, B, C are pasted A, B, C; the entries NIRU
 * records when clip_stack puts them on the clipboard are discarded; a press
 * on the empty queue pastes nothing and leaves the next copy alone. */
TEST_F(PasteTools, QueuePastesInCopyingOrder)
{
    /* The same whether or not the history skips repeats of its newest entry. */
    for (int skip_repeats : {0, 1}) {
        SCOPED_TRACE(skip_repeats);
        standin_set_skip_repeats(host, skip_repeats);
        ASSERT_EQ(1, standin_set_history(host, "Old2 Old1"));
        call("clip_queue", "");
        ASSERT_EQ("", history());
        copy_text(host, "A");
        copy_text(host, "B");
        copy_text(host, "C");
        ASSERT_EQ("A B C", history());

        static const struct {
            const char *entry;
            const char *left;
        } presses[] = {{"A", "B C"}, {"B", "C"}, {"C", ""}};
        for (const auto &p : presses) {
            SCOPED_TRACE(p.entry);
            reset_target();
            call("clip_stack", "100");
            EXPECT_EQ(p.entry, wait_target_text(p.entry));
            /* First to the clipboard, then pasted. */
            EXPECT_EQ(std::string("lock, clip ") + p.entry + ", free " + p.entry + ", " + CTRL_V +
                          ", wait 100, changed, unlock",
                      call_list());
            EXPECT_EQ(p.entry, clipboard_text());
            EXPECT_EQ(p.left, history());
        }

        reset_target();
        call("clip_stack", "100");
        EXPECT_EQ("lock, changed, unlock", call_list());
        EXPECT_EQ("", target_log());
        copy_text(host, "D");
        EXPECT_EQ("D", history()) << "the copy after a press on the empty queue was swallowed";
        copy_text(host, "E");
        EXPECT_EQ("D E", history());

        call("clip_queue", "");
        EXPECT_EQ("D E Old2 Old1", history());
    }
}

/* Two equal entries queued one after the other: putting the second back on
 * the clipboard repeats the first entry, of which a history that skips
 * repeats makes no entry. The skip flag must then not swallow the user's
 * next copy. */
TEST_F(PasteTools, QueueOfEqualNeighboursKeepsTheNextCopy)
{
    /* The same whether or not the history skips repeats of its newest entry. */
    for (int skip_repeats : {0, 1}) {
        SCOPED_TRACE(skip_repeats);
        standin_set_skip_repeats(host, skip_repeats);
        ASSERT_EQ(1, standin_set_history(host, ""));
        call("clip_queue", "");
        copy_text(host, "Z");
        copy_text(host, "X");
        copy_text(host, "X");
        ASSERT_EQ("Z X X", history());
        for (const char *entry : {"Z", "X"}) {
            SCOPED_TRACE(entry);
            reset_target();
            call("clip_stack", "100");
            EXPECT_EQ(entry, wait_target_text(entry));
        }
        EXPECT_EQ("X", history());
        copy_text(host, "Q");
        EXPECT_EQ("X Q", history()) << "the copy after the press was swallowed";
        for (const char *entry : {"X", "Q"}) {
            SCOPED_TRACE(entry);
            reset_target();
            call("clip_stack", "100");
            EXPECT_EQ(entry, wait_target_text(entry));
        }
        EXPECT_EQ("", history());
        call("clip_queue", "");
    }
}

/* A queued entry without data puts nothing on the clipboard, so no entry
 * of clip_stack's comes back: the user's next copy is queued. */
TEST_F(PasteTools, QueuedEntryWithoutDataKeepsTheNextCopy)
{
    call("clip_queue", "");
    ASSERT_EQ(1, standin_set_history(host, "{TEXT:none} X"));
    call("clip_stack", "0");
    EXPECT_EQ("X", history());
    copy_text(host, "Q");
    EXPECT_EQ("X Q", history()) << "the copy after the press was swallowed";
    call("clip_queue", "");
}

TEST_F(PasteTools, SelectPastesTheNthEntryOfTheWalk)
{
    static const struct {
        const char *cmd_line;
        const char *entry;
    } cases[] = {
        {"1", "E1"},   /* the default: the newest */
        {"2", "E2"},   /* the first inside the folder */
        {"3", "E3"},   /* the second inside it */
        {" +4", "E4"}, /* white space and sign */
        {"5x", "E5"},  /* digits up to the first other byte */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cmd_line);
        ASSERT_EQ(1, standin_set_history(host, "E1 [F: E2 E3] E4 E5"));
        reset_target();
        call("clip_select", c.cmd_line);
        EXPECT_EQ(c.entry, wait_target_text(c.entry));
        /* The entry goes to the clipboard and is pasted; the tool frees and
         * reshapes nothing. */
        EXPECT_EQ(std::string("clip ") + c.entry + ", " + CTRL_V, call_list());
        EXPECT_EQ(c.entry, clipboard_text());
    }

    /* In a flat history the entries stay where they are: NIRU only adds
     * the entry it records for the clipboard change on top. */
    ASSERT_EQ(1, standin_set_history(host, "E1 E2 E3 E4"));
    reset_target();
    call("clip_select", "3");
    EXPECT_EQ("E3", wait_target_text("E3"));
    EXPECT_EQ("E3 E1 E2 E3 E4", history());
}

TEST_F(PasteTools, SelectWithoutSuchAnEntryPastesNothing)
{
    static const char *const cmd_lines[] = {"0", "-1", "-2147483649", "abc",
                                            "",  "6",  "99999999999"};
    const char *notation = "E1 [F: E2 E3] E4 E5";
    for (const char *cmd_line : cmd_lines) {
        SCOPED_TRACE(cmd_line);
        ASSERT_EQ(1, standin_set_history(host, notation));
        std::string before = history();
        copy_text(host, "(before)");
        ASSERT_EQ(1, standin_set_history(host, notation));
        reset_target();
        call("clip_select", cmd_line);
        EXPECT_EQ("", call_list());
        EXPECT_EQ("(before)", clipboard_text());
        EXPECT_EQ(before, history());
    }
}

TEST_F(PasteTools, OnlyTheUserStartsThem)
{
    static const uint32_t other_calls[] = {CALL_USER_ALT, CALL_HISTORY_ADDED, CALL_STARTUP,
                                           CALL_SHUTDOWN};
    for (const char *tool : {"clip_stack", "clip_select"}) {
        for (uint32_t call_type : other_calls) {
            SCOPED_TRACE(std::string(tool) + " " + std::to_string(call_type));
            ASSERT_EQ(1, standin_set_history(host, "E1 E2"));
            reset_target();
            EXPECT_EQ(1, call(tool, "1", call_type));
            EXPECT_EQ("", call_list());
            EXPECT_EQ("E1 E2", history());
        }
    }
}

/* Two presses on two threads at once: the second waits for the first to
 * have pasted, waited and changed the clipboard, so the target gets C and
 * then B and no call of one comes between the other's lock and unlock. */
TEST_F(PasteTools, PasteMutexKeepsTwoStacksApart)
{
    copy_c_b_a();
    HANDLE go = CreateEventA(NULL, TRUE, FALSE, NULL);
    auto press = [this, go] {
        register_tool_thread();
        WaitForSingleObject(go, 10000);
        call("clip_stack", "200");
    };
    std::thread first(press), second(press);
    Sleep(50); /* both threads at the start line */
    SetEvent(go);
    first.join();
    second.join();
    CloseHandle(go);

    EXPECT_EQ("CB", wait_target_text("CB"));
    std::vector<NotedCall> noted = calls();
    ASSERT_FALSE(noted.empty());
    int switches = 0;
    for (size_t i = 1; i < noted.size(); i++)
        switches += noted[i].thread != noted[i - 1].thread;
    EXPECT_EQ(1, switches) << call_list();
    /* Each thread's own calls: one whole press each. */
    std::string one, two;
    for (const NotedCall &c : noted)
        (c.thread == noted[0].thread ? one : two) += (c.what + ", ");
    EXPECT_EQ(std::string("lock, ") + CTRL_V + ", wait 200, clip B, free C, changed, unlock, ",
              one);
    EXPECT_EQ(std::string("lock, ") + CTRL_V + ", wait 200, clip ",
              two.substr(0, two.find("clip ") + 5));
    EXPECT_NE(std::string::npos, two.find(", free B, changed, unlock, ")) << two;
    EXPECT_EQ(clipboard_text(), words(history())[0]);
}

/* A put that the clipboard did not take (another program holding it open),
 * whatever the host answers: nothing in the history changes and no keys go
 * out that would paste what the clipboard still holds. */
TEST_F(PasteTools, PutsThatDidNotHappenChangeNothingAndSendNoKeys)
{
    for (int answer = 0; answer <= 1; answer++) {
        SCOPED_TRACE(answer);

        /* clip_select: no paste of the old clipboard. */
        ASSERT_EQ(1, standin_set_history(host, "E1 E2 E3"));
        copy_text(host, "(before)");
        ASSERT_EQ(1, standin_set_history(host, "E1 E2 E3"));
        reset_target();
        standin_refuse_puts(host, 1, answer);
        call("clip_select", "2");
        EXPECT_EQ("clip E2", call_list()) << "select";
        EXPECT_EQ("(before)", clipboard_text());
        EXPECT_EQ("E1 E2 E3", history());

        /* clip_stack in queue order: the queued entry stays queued, the
         * flag is not left armed against the user's next copy. */
        call("clip_queue", "");
        copy_text(host, "A");
        copy_text(host, "B");
        ASSERT_EQ("A B", history());
        reset_target();
        standin_refuse_puts(host, 1, answer);
        call("clip_stack", "0");
        EXPECT_EQ("lock, clip A, changed, unlock", call_list()) << "queue order";
        EXPECT_EQ("A B", history()) << "the queued entry was lost";
        copy_text(host, "D");
        EXPECT_EQ("A B D", history()) << "the copy after the press was swallowed";
        reset_target();
        call("clip_stack", "0");
        EXPECT_EQ("A", wait_target_text("A")) << "the next press pastes the kept entry";
        EXPECT_EQ("B D", history());
        call("clip_queue", "");

        /* clip_stack in stack order: the keys paste the newest entry, which
         * stays while the clipboard still holds it. */
        ASSERT_EQ(1, standin_set_history(host, ""));
        copy_text(host, "Y");
        copy_text(host, "X");
        reset_target();
        standin_refuse_puts(host, 1, answer);
        call("clip_stack", "0");
        EXPECT_EQ("X", wait_target_text("X"));
        EXPECT_EQ(std::string("lock, ") + CTRL_V + ", clip Y, changed, unlock", call_list())
            << "stack order";
        EXPECT_EQ("X Y", history()) << "the pasted entry went while the clipboard kept it";
        EXPECT_EQ("X", clipboard_text());
    }
}
