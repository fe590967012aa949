/*
 * Queue mode and concatenation mode through the stand-in host and its real
 * clipboard watch: the order of queued entries, handing back the history
 * (switching off and at shut-down), joins and the entries they pass over,
 * texts that cannot be joined, running out of memory during a join, a put
 * that the clipboard did not take, a host
 * without a history root, and when the sound plays (PlaySoundA observed in
 * the plug-in's imports).
 */
#include "tests/win/helpers/clip_fixture.h"

#include <mmsystem.h>
#include <stdio.h>

#include "support/host_interface_win.h"
#include "support/text_builder.h"
#include "tests/win/helpers/test_util.h"

static HookLog sounds;

static BOOL WINAPI recording_play_sound(LPCSTR sound, HMODULE module, DWORD flags)
{
    char event[300];
    snprintf(event, sizeof event, "%s module=%p flags=%lX", sound != NULL ? sound : "(null)",
             (void *)module, (unsigned long)flags);
    hook_log_add(&sounds, event);
    return TRUE;
}

class ClipModes : public ClipTest
{
  protected:
    void SetUp() override
    {
        ClipTest::SetUp();
        static bool once = false;
        if (!once) {
            hook_log_init(&sounds);
            once = true;
        }
        hook_log_clear(&sounds);
        start_host();
        hook("WINMM.dll", "PlaySoundA", (void *)recording_play_sound);
        set_cmd_line("clip_queue", "queue.wav");
        set_cmd_line("clip_cat", "cat.wav");
    }
    size_t sound_count()
    {
        return hook_log_events(&sounds).size();
    }
};

static const char QUEUE_SOUND[] = "queue.wav module=00000000 flags=22001";
static const char CAT_SOUND[] = "cat.wav module=00000000 flags=22001";

TEST_F(ClipModes, QueueKeepsCopyOrderAndHandsBackTheHistory)
{
    set_history("old1 [F: old2] old3");
    ASSERT_EQ(1, call("clip_queue", CALL_USER));
    EXPECT_EQ("", history()) << "the whole history, folders too, is set aside";
    EXPECT_EQ(1u, sound_count()) << "switching on plays the sound";
    copy_text("A");
    copy_text("B");
    copy_text("C");
    EXPECT_EQ("A B C", history()) << "copying order, oldest first";
    EXPECT_EQ(4u, sound_count()) << "one sound per queued entry";

    ASSERT_EQ(1, call("clip_queue", CALL_USER));
    EXPECT_EQ("A B C old1 [F: old2] old3", history());
    EXPECT_EQ(4u, sound_count()) << "switching off is silent";
    for (const std::string &event : hook_log_events(&sounds))
        EXPECT_EQ(QUEUE_SOUND, event);

    /* (Folding, which runs on every new entry, dissolves the old folder.) */
    copy_text("D");
    EXPECT_EQ("D A B C old1 old2 old3", history()) << "queue mode is off again";
}

TEST_F(ClipModes, QueueOnAnEmptyHistoryAndOffAgainLeavesItEmpty)
{
    ASSERT_EQ(1, call("clip_queue", CALL_USER));
    ASSERT_EQ(1, call("clip_queue", CALL_USER));
    EXPECT_EQ("", history());
}

TEST_F(ClipModes, ShutdownInQueueModeKeepsQueuedThenFormerHistory)
{
    set_history("old1 old2");
    ASSERT_EQ(1, call("clip_queue", CALL_USER));
    copy_text("A");
    copy_text("B");
    ASSERT_EQ(1, call("clip_queue", CALL_SHUTDOWN));
    EXPECT_EQ("A B old1 old2", history());
    /* The mode itself stays on: a further copy still goes to the end. */
    copy_text("C");
    EXPECT_EQ("A B old1 old2 C", history());
    ASSERT_EQ(1, call("clip_queue", CALL_USER));
    EXPECT_EQ("A B old1 old2 C", history()) << "nothing is set aside any more";
}

/* A host that answers WM_HOST_GET_HISTORY without a root. */
static decltype(&SendMessageA) real_send_message;

static LRESULT WINAPI rootless_send_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_HOST_GET_HISTORY)
        return 0;
    return real_send_message(window, message, wparam, lparam);
}

TEST_F(ClipModes, QueueStaysOffWithoutAHistoryRoot)
{
    set_history("old1 old2");
    real_send_message =
        (decltype(&SendMessageA))hook("USER32.dll", "SendMessageA", (void *)rootless_send_message);
    ASSERT_EQ(1, call("clip_queue", CALL_USER));
    hook("USER32.dll", "SendMessageA", (void *)real_send_message);
    EXPECT_EQ(0u, sound_count()) << "nothing was switched on";
    copy_text("A");
    EXPECT_EQ("A old1 old2", history()) << "a new entry is not queued";
    ASSERT_EQ(1, call("clip_queue", CALL_USER));
    EXPECT_EQ("", history()) << "the next call switches on";
    ASSERT_EQ(1, call("clip_queue", CALL_USER));
}

TEST_F(ClipModes, CatJoinsEachCopyToThePreviousText)
{
    set_history("def");
    ASSERT_EQ(1, call("clip_cat", CALL_USER));
    EXPECT_EQ(1u, sound_count()) << "switching on plays the sound";
    copy_text("abc");
    EXPECT_EQ("defabc", clipboard_text());
    /* The joined text came back as an entry after the tool returned and
     * was passed over, not joined again. */
    EXPECT_EQ("defabc def", history());
    copy_text("ghi");
    EXPECT_EQ("defabcghi", clipboard_text());
    EXPECT_EQ("defabcghi defabc def", history());
    EXPECT_EQ(3u, sound_count()) << "one sound per join";

    ASSERT_EQ(1, call("clip_cat", CALL_USER));
    EXPECT_EQ(3u, sound_count()) << "switching off is silent";
    for (const std::string &event : hook_log_events(&sounds))
        EXPECT_EQ(CAT_SOUND, event);
    copy_text("x");
    EXPECT_EQ("x", clipboard_text());
    EXPECT_EQ("x defabcghi defabc def", history()) << "off: no join";
}

TEST_F(ClipModes, CatLeavesTextsWithoutAPreviousTextUnjoined)
{
    ASSERT_EQ(1, call("clip_cat", CALL_USER));
    copy_text("abc");
    EXPECT_EQ("abc", history()) << "empty history: the copy stays as it came";
    copy_text("x");
    EXPECT_EQ("abcx abc", history());

    /* A picture changes nothing but plays the sound. */
    size_t sounds_before = sound_count();
    copy_formats("DIB", std::string(40, '\x01'));
    EXPECT_EQ(sounds_before + 1, sound_count());
    EXPECT_EQ("(none)", clipboard_text()) << "no text was put on the clipboard";
    EXPECT_EQ(3, standin_entry_count(host));
    /* The picture is the previous entry now: a text has nothing to join to. */
    copy_text("t");
    EXPECT_EQ("t", clipboard_text());
    EXPECT_EQ(4, standin_entry_count(host));
    copy_text("u");
    EXPECT_EQ("tu", clipboard_text());
    EXPECT_EQ(0u, history().find("tu t ")) << history();
    ASSERT_EQ(1, call("clip_cat", CALL_USER));
}

/* Memory that runs out during a join. */
static decltype(&GlobalAlloc) real_global_alloc;
static LONG fail_global_alloc;

static HGLOBAL WINAPI failing_global_alloc(UINT flags, SIZE_T bytes)
{
    if (fail_global_alloc)
        return NULL;
    return real_global_alloc(flags, bytes);
}

/* Fails the n-th allocation of a text builder chunk. */
static void *(__cdecl *real_malloc)(size_t);
static LONG chunk_calls, fail_chunk_call;

static void *__cdecl failing_malloc(size_t bytes)
{
    if (bytes == sizeof(TextChunk) && InterlockedIncrement(&chunk_calls) == fail_chunk_call)
        return NULL;
    return real_malloc(bytes);
}

TEST_F(ClipModes, CatOutOfMemoryKeepsTheNewEntryAndTheClipboard)
{
    std::string long_text(600, 'p'); /* three chunks of the text builder */
    set_history(long_text.c_str());
    ASSERT_EQ(1, call("clip_cat", CALL_USER));

    /* A chunk of the builder that cannot be had: no partial text. */
    real_malloc = (void *(__cdecl *)(size_t))hook("msvcrt.dll", "malloc", (void *)failing_malloc);
    chunk_calls = 0;
    fail_chunk_call = 2;
    copy_text("def");
    fail_chunk_call = 0;
    EXPECT_GE(chunk_calls, 2) << "the join reached its second chunk";
    EXPECT_EQ("def", clipboard_text());
    EXPECT_EQ("def " + long_text, history()) << "the new entry stays";

    /* No block for the joined text: nothing empty goes to the clipboard. */
    real_global_alloc =
        (decltype(&GlobalAlloc))hook("KERNEL32.dll", "GlobalAlloc", (void *)failing_global_alloc);
    fail_global_alloc = 1;
    copy_text("abc");
    fail_global_alloc = 0;
    EXPECT_EQ("abc", clipboard_text());
    EXPECT_EQ("abc def " + long_text, history());

    /* Neither left a skip flag behind: the next copy joins. */
    copy_text("g");
    EXPECT_EQ("abcg", clipboard_text());
    EXPECT_EQ("abcg abc def " + long_text, history());
    ASSERT_EQ(1, call("clip_cat", CALL_USER));
}

/* A put the clipboard did not take (another program holding it open) is
 * seen whatever the host answers: the user's copy stays in the history, no
 * skip flag waits for an entry that will not come, and the next copy is
 * joined as usual. */
TEST_F(ClipModes, CatPutThatDidNotHappenKeepsTheCopyAndTheNextJoin)
{
    for (int answer = 0; answer <= 1; answer++) {
        SCOPED_TRACE(answer);
        set_history("def");
        ASSERT_EQ(1, call("clip_cat", CALL_USER));
        int refused_before = standin_refused_put_count(host);
        standin_refuse_puts(host, 1, answer);
        copy_text("abc");
        EXPECT_EQ(refused_before + 1, standin_refused_put_count(host)) << "the join was tried";
        EXPECT_EQ("abc def", history()) << "the user's copy was lost";
        EXPECT_EQ("abc", clipboard_text());
        copy_text("ghi");
        EXPECT_EQ("abcghi", clipboard_text());
        EXPECT_EQ("abcghi abc def", history()) << "the next copy was passed over";
        ASSERT_EQ(1, call("clip_cat", CALL_USER));
    }
}
