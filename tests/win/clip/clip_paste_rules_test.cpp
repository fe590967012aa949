/*
 * The paste keys as NIRU's options choose them: the per-window rules with
 * their title and class patterns, the default combination, the waits, the
 * wait for held modifiers, and the input records as SendInput gets them and
 * as the target's thread receives them. Each paste is clip_select 1 of a
 * history holding one entry, P.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/win/helpers/clip_paste_fixture.h"
#include "tests/win/helpers/paste_target.h"
#include "tests/win/helpers/test_util.h"

/* Virtual key / scan code (set 1) of the keys in the tests. */
#define K_ALT "18/56"
#define K_CTRL "17/29"
#define K_SHIFT "16/42"
#define K_WIN "91/91"
#define K_V "86/47"
#define K_INSERT "45/82"
#define K_F5 "116/63"
#define K_F6 "117/64"
#define K_F7 "118/65"

enum { VK_V = 'V' };

/* "keys D17/29 U17/29" as the target logs it: "D17/29/1 U17/29/1" (every
 * record carries the extended flag). Several calls are joined by ", ".
 * Shift has no extended form, and the system hands it on without the flag
 * (Wine does), so Shift is expected as "16/42/0". */
static std::string as_received(const std::string &key_calls)
{
    std::string out;
    size_t at = 0;
    while (at < key_calls.size()) {
        size_t end = key_calls.find(", ", at);
        std::string call =
            key_calls.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? key_calls.size() : end + 2;
        if (call.compare(0, 5, "keys ") != 0)
            continue;
        size_t t = 5;
        while (t < call.size()) {
            size_t space = call.find(' ', t);
            std::string token =
                call.substr(t, space == std::string::npos ? std::string::npos : space - t);
            out += (out.empty() ? "" : " ") + token + (token.substr(1) == K_SHIFT ? "/0" : "/1");
            t = space == std::string::npos ? call.size() : space + 1;
        }
    }
    return out;
}

struct Rule {
    const char *title;
    const char *class_name;
    int32_t modifiers;
    int32_t key;
    uint32_t wait;
};

class PasteRules : public PasteTest
{
  protected:
    void SetUp() override
    {
        PasteTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(1, standin_set_history(host, "P"));
    }
    void TearDown() override
    {
        SetWindowTextA(target, PASTE_TARGET_TITLE);
        PasteTest::TearDown();
    }
    /* Sets the target's caption, the rules and the default, and pastes. */
    void paste_with(const char *title, const std::vector<Rule> &rules, Rule fallback)
    {
        SetWindowTextA(target, title);
        standin_clear_paste_rules(host);
        for (const Rule &r : rules)
            ASSERT_EQ(
                1, standin_add_paste_rule(host, r.title, r.class_name, r.modifiers, r.key, r.wait));
        standin_set_default_paste(host, fallback.modifiers, fallback.key, fallback.wait);
        reset_target();
        call("clip_select", "1");
    }
};

static const Rule CTRL_V = {NULL, NULL, PASTE_MOD_CONTROL, VK_V, 0};
static const Rule NOTHING = {NULL, NULL, 0, 0, 0};

struct RuleCase {
    const char *name;
    const char *title; /* the target's caption */
    std::vector<Rule> rules;
    Rule fallback;
    const char *keys; /* the keys and sleep calls expected */
    const char *text; /* the field's text after the paste */
};

TEST_F(PasteRules, ChooseTheCombinationsByTitleAndClass)
{
    const std::string long_title(300, 'a');
    const std::string q255(255, '?'), q256(256, '?');
    const std::string one_kanji = test_cp932("一"); /* 88 EA */
    static const char *const CTRL_V_KEYS = "keys D" K_CTRL " D" K_V " U" K_V " U" K_CTRL;
    static const char *const SHIFT_INSERT_KEYS =
        "keys D" K_SHIFT " D" K_INSERT " U" K_INSERT " U" K_SHIFT;
    const RuleCase cases[] = {
        {"no rules: the default", "Paste target", {}, CTRL_V, CTRL_V_KEYS, "P"},
        {"empty patterns apply to every window",
         "Paste target",
         {{"", NULL, PASTE_MOD_SHIFT, VK_INSERT, 0}},
         CTRL_V,
         SHIFT_INSERT_KEYS,
         "P"},
        {"two applying rules, in order, and no default",
         "Paste target",
         {{"Paste*", NULL, 0, VK_F5, 0}, {NULL, "niru?astetarget", PASTE_MOD_CONTROL, VK_V, 0}},
         {NULL, NULL, PASTE_MOD_SHIFT, VK_INSERT, 0},
         "keys D" K_F5 " U" K_F5 ", keys D" K_CTRL " D" K_V " U" K_V " U" K_CTRL,
         "P"},
        {"a rule for another title is passed over",
         "Paste target",
         {{"Other*", NULL, 0, VK_F5, 0}},
         CTRL_V,
         CTRL_V_KEYS,
         "P"},
        {"a rule for another class is passed over",
         "Paste target",
         {{"Paste target", "Edit", 0, VK_F5, 0}},
         CTRL_V,
         CTRL_V_KEYS,
         "P"},
        {"an applying rule without keys is passed over",
         "Paste target",
         {{"*", "*", 0, 0, 0}},
         CTRL_V,
         CTRL_V_KEYS,
         "P"},
        {"anchored at the end",
         "Paste target",
         {{"Paste", NULL, 0, VK_F5, 0}},
         CTRL_V,
         CTRL_V_KEYS,
         "P"},
        {"anchored at the start",
         "Paste target",
         {{"target", NULL, 0, VK_F5, 0}, {"*target", NULL, 0, VK_F6, 0}},
         CTRL_V,
         "keys D" K_F6 " U" K_F6,
         ""},
        {"ASCII letters folded in title and class",
         "Paste target",
         {{"PASTE T?RGET", "NIRUPASTETARGET", PASTE_MOD_SHIFT, VK_INSERT, 0}},
         CTRL_V,
         SHIFT_INSERT_KEYS,
         "P"},
        {"one ? is one byte of a double-byte title",
         one_kanji.c_str(),
         {{"?", NULL, 0, VK_F5, 0}, {"??", NULL, 0, VK_F6, 0}},
         CTRL_V,
         "keys D" K_F6 " U" K_F6,
         ""},
        {"only the first 255 bytes of the title take part",
         long_title.c_str(),
         {{q256.c_str(), NULL, 0, VK_F5, 0}, {q255.c_str(), NULL, 0, VK_F6, 0}},
         CTRL_V,
         "keys D" K_F6 " U" K_F6,
         ""},
        {"Alt and Shift: released in the order of the presses",
         "Paste target",
         {{NULL, NULL, PASTE_MOD_ALT | PASTE_MOD_SHIFT, VK_INSERT, 0}},
         CTRL_V,
         "keys D" K_ALT " D" K_SHIFT " D" K_INSERT " U" K_INSERT " U" K_ALT " U" K_SHIFT,
         ""},
        {"all four modifiers; bits above 0x8 ignored",
         "Paste target",
         {{NULL, NULL, 0xFF, VK_F7, 0}},
         CTRL_V,
         "keys D" K_ALT " D" K_CTRL " D" K_SHIFT " D" K_WIN " D" K_F7 " U" K_F7 " U" K_ALT
         " U" K_CTRL " U" K_SHIFT " U" K_WIN,
         ""},
        {"modifiers without a key",
         "Paste target",
         {{NULL, NULL, PASTE_MOD_SHIFT, 0, 0}},
         CTRL_V,
         "keys D" K_SHIFT " U" K_SHIFT,
         ""},
        {"each rule's wait before its own keys",
         "Paste target",
         {{NULL, NULL, 0, VK_F5, 40}, {NULL, NULL, 0, VK_F6, 0}, {NULL, NULL, 0, VK_F7, 25}},
         CTRL_V,
         "sleep 40, keys D" K_F5 " U" K_F5 ", keys D" K_F6 " U" K_F6 ", sleep 25, keys D" K_F7
         " U" K_F7,
         ""},
        {"the default's wait before its keys",
         "Paste target",
         {{"Other", NULL, 0, VK_F5, 70}},
         {NULL, NULL, PASTE_MOD_CONTROL, VK_V, 30},
         "sleep 30, keys D" K_CTRL " D" K_V " U" K_V " U" K_CTRL,
         "P"},
        {"a default without keys only waits",
         "Paste target",
         {},
         {NULL, NULL, 0, 0, 30},
         "sleep 30",
         ""},
    };
    for (const RuleCase &c : cases) {
        SCOPED_TRACE(c.name);
        paste_with(c.title, c.rules, c.fallback);
        EXPECT_EQ(c.keys, key_calls());
        std::string received = as_received(c.keys);
        EXPECT_EQ(received, wait_target_log(received));
        EXPECT_EQ(c.text, wait_target_text(c.text));
    }
}

/* NIRU's options are asked for on every paste, so a change shows at the
 * next one; without an option block the paste is Ctrl+V. */
TEST_F(PasteRules, OptionsAreReadOnEveryPaste)
{
    static const char *const CTRL_V_KEYS = "keys D" K_CTRL " D" K_V " U" K_V " U" K_CTRL;
    static const char *const SHIFT_INSERT_KEYS =
        "keys D" K_SHIFT " D" K_INSERT " U" K_INSERT " U" K_SHIFT;
    int asked = standin_message_count(host, WM_HOST_GET_OPTIONS);
    paste_with(PASTE_TARGET_TITLE, {}, CTRL_V);
    EXPECT_EQ(CTRL_V_KEYS, key_calls());
    EXPECT_EQ(asked + 1, standin_message_count(host, WM_HOST_GET_OPTIONS));
    EXPECT_EQ("P", wait_target_text("P"));

    paste_with(PASTE_TARGET_TITLE, {}, {NULL, NULL, PASTE_MOD_SHIFT, VK_INSERT, 0});
    EXPECT_EQ(SHIFT_INSERT_KEYS, key_calls());
    EXPECT_EQ(asked + 2, standin_message_count(host, WM_HOST_GET_OPTIONS));
    EXPECT_EQ("P", wait_target_text("P"));

    /* No block: Ctrl+V, whatever the default and the rules were. */
    standin_set_options_null(host, 1);
    paste_with(PASTE_TARGET_TITLE, {{NULL, NULL, 0, VK_F5, 0}},
               {NULL, NULL, PASTE_MOD_SHIFT, VK_INSERT, 50});
    EXPECT_EQ(CTRL_V_KEYS, key_calls());
    EXPECT_EQ(as_received(CTRL_V_KEYS), wait_target_log(as_received(CTRL_V_KEYS)));
    EXPECT_EQ("P", wait_target_text("P"));
    standin_set_options_null(host, 0);
}

/* Injects one key transition of the user's own, as a keyboard would. */
static void user_key(WORD vk, bool down)
{
    INPUT input;
    memset(&input, 0, sizeof input);
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.wScan = (WORD)MapVirtualKeyA(vk, 0);
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    ASSERT_EQ(1u, SendInput(1, &input, sizeof input));
}

/* With a modifier still down (say from the hot key that started the tool)
 * nothing is sent until it is released; Alt, Ctrl and Shift are tested in
 * that order, 100 ms apart, and the Windows keys not at all. */
TEST_F(PasteRules, HeldModifierDelaysTheKeys)
{
    static const struct {
        WORD vk;
        const char *token;
    } held[] = {{VK_CONTROL, K_CTRL}, {VK_SHIFT, K_SHIFT}, {VK_MENU, K_ALT}};
    for (const auto &h : held) {
        SCOPED_TRACE(h.token);
        standin_set_default_paste(host, PASTE_MOD_CONTROL, VK_V, 0);
        reset_target();
        user_key(h.vk, true);
        std::thread paste([this] { call("clip_select", "1"); });
        /* The tool is waiting: a few polls and no keys. */
        DWORD start = GetTickCount();
        while (poll_sleeps() < 3 && GetTickCount() - start < 5000)
            Sleep(20);
        EXPECT_GE(poll_sleeps(), 3);
        EXPECT_EQ(std::string::npos, key_calls().find("keys")) << key_calls();
        user_key(h.vk, false);
        paste.join();

        std::string keys = key_calls();
        EXPECT_EQ("keys D" K_CTRL " D" K_V " U" K_V " U" K_CTRL, keys.substr(keys.rfind("keys")));
        /* The user's press and release (no extended flag) come first. */
        std::string user = std::string("D") + h.token + "/0 U" + h.token + "/0 ";
        std::string expected = user + as_received("keys D" K_CTRL " D" K_V " U" K_V " U" K_CTRL);
        EXPECT_EQ(expected, wait_target_log(expected));
        EXPECT_EQ("P", wait_target_text("P"));

        /* Rounds of tests Alt, Ctrl, Shift, each ended by the first key found
         * down and followed by a 100 ms sleep, until a round finds all three
         * up. The Windows keys are never asked for. */
        std::vector<int> polls = polled_keys();
        ASSERT_FALSE(polls.empty());
        int rounds = 0;
        for (size_t i = 0; i < polls.size(); i++) {
            int before = i > 0 ? polls[i - 1] : 0;
            if (polls[i] == VK_MENU)
                rounds++;
            else if (polls[i] == VK_CONTROL)
                EXPECT_EQ(VK_MENU, before) << "poll " << i;
            else if (polls[i] == VK_SHIFT)
                EXPECT_EQ(VK_CONTROL, before) << "poll " << i;
            else
                ADD_FAILURE() << "poll " << i << " asked for key " << polls[i];
        }
        EXPECT_EQ(VK_MENU, polls[0]);
        EXPECT_EQ(rounds - 1, poll_sleeps());
        EXPECT_EQ(VK_SHIFT, polls.back());
    }
}
