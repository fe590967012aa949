/*
 * The stand-in host's clipboard watch and WM_HOST_ITEM_TO_CLIPBOARD on the
 * real clipboard: a change from another thread becomes one new top entry
 * with its formats and one round of CALL_HISTORY_ADDED calls; a change made
 * inside a tool call is taken up only after the call has returned.
 */
#include <string.h>

#include <string>
#include <thread>

#include "tests/win/helpers/host_test.h"
#include "tests/win/helpers/test_util.h"

// Returns the first count bytes of a global memory block as a string, so that tests can compare
// data with NUL bytes in it. The block is locked just for the copy and stays with its owner. A
// block that cannot be locked gives the text "(unlockable)", which makes the caller's comparison
// fail with something readable. The count is not checked against the block's size, so it must not
// be larger than that.
static std::string block_bytes(HGLOBAL block, size_t count)
{
    const char *bytes = (const char *)GlobalLock(block);
    std::string copy = bytes != NULL ? std::string(bytes, count) : "(unlockable)";
    GlobalUnlock(block);
    return copy;
}

/* Another program copies, as users do: a change made in another process. */
TEST_F(HostTest, CopyFromAnotherProcessBecomesTheTopEntry)
{
    ASSERT_EQ(1, standin_set_history(host, "old"));
    // The program's path is quoted because it may contain spaces; the words after the closing
    // quote are its arguments.
    std::string command = "\"" + test_bin_file("paste_target.exe") + "\" copy elsewhere";
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    ASSERT_TRUE(
        CreateProcessA(NULL, &command[0], NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.hProcess, 10000));
    // Starting at 1 makes a failed GetExitCodeProcess count as a failed copy.
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    ASSERT_EQ(0u, code) << "paste_target.exe could not copy";
    // The process has ended by now, but the host still has to take the change up. History and log
    // are read only after the sync has answered 1.
    ASSERT_EQ(1, standin_sync(host, 5000));
    EXPECT_EQ("elsewhere old", history());
    EXPECT_EQ("added 0x10 items top=elsewhere\n", log());
}

TEST_F(HostTest, CopyFromAnotherThreadBecomesTheTopEntry)
{
    ASSERT_EQ(1, standin_set_history(host, "old"));
    // The three arrays run in parallel, one column per format. The size 6 counts the NUL after
    // "fresh"; the custom format is three raw bytes without one.
    const char *names[] = {"TEXT", "Host Test Format"};
    const void *datas[] = {"fresh", "\x01\x02\x03"};
    const uint32_t sizes[] = {6, 3};
    int copied = 0;
    std::thread other([&] { copied = standin_copy_formats(host, names, datas, sizes, 2); });
    // The thread writes copied through a reference, so it must have ended before the value is
    // read.
    other.join();
    ASSERT_EQ(1, copied);
    ASSERT_EQ(1, standin_sync(host, 5000));

    EXPECT_EQ("fresh old", history());
    EXPECT_EQ("added 0x10 items top=fresh\n", log()) << "one round, after the entry was first";
    EXPECT_EQ(1, standin_tool_call_count(host, "fx_added", CALL_HISTORY_ADDED));

    HostItem *top = standin_root(host)->child;
    HostItem *text =
        (HostItem *)SendMessageA(window, WM_HOST_ITEM_FIND_FORMAT, (WPARAM) "TEXT", (LPARAM)top);
    // The name is given in lower case on purpose: the lookup has to find "Host Test Format"
    // whatever the case.
    HostItem *custom = (HostItem *)SendMessageA(window, WM_HOST_ITEM_FIND_FORMAT,
                                                (WPARAM) "host test format", (LPARAM)top);
    ASSERT_TRUE(text != NULL);
    ASSERT_TRUE(custom != NULL) << "registered formats are kept under their names";
    EXPECT_EQ(6u, text->size);
    // The explicit length 6 keeps the closing NUL in the expected string; a plain literal would
    // stop after five characters.
    EXPECT_EQ(std::string("fresh", 6), block_bytes(text->data, 6));
    EXPECT_EQ(3u, custom->size);
    EXPECT_EQ("\x01\x02\x03", block_bytes(custom->data, 3));
    /* Windows adds the other text formats; they are kept too. */
    char *full = standin_describe_history_full(host);
    EXPECT_TRUE(strstr(full, "UNICODE TEXT:u\"fresh\"") != NULL) << full;
    EXPECT_TRUE(strstr(full, "Host Test Format:#010203") != NULL) << full;
    free(full);
}

TEST_F(HostTest, EveryChangeIsOneEntryInOrder)
{
    for (const char *text : {"one", "two", "three"}) {
        ASSERT_EQ(1, standin_copy_text(host, text));
        // The sync belongs inside the loop: the host takes up one text before the next replaces it
        // on the clipboard.
        ASSERT_EQ(1, standin_sync(host, 5000));
    }
    EXPECT_EQ("three two one", history());
    EXPECT_EQ("added 0x10 items top=one\nadded 0x10 items top=two\nadded 0x10 items top=three\n",
              log());
}

/* By default the same copy twice is two entries. Skipping repeats, a change
 * holding what the newest entry holds adds nothing and calls no tool; the
 * same text again after another one is a new entry. */
TEST_F(HostTest, RepeatOfTheNewestEntryIsAnEntryUnlessRepeatsAreSkipped)
{
    // The four copies are one, one, two, one, and the history lists the newest first. With skip 0
    // that gives four entries and four calls. With skip 1 the second "one" equals the newest entry
    // and is dropped; the last one follows "two" and counts again, which leaves three.
    static const struct {
        int skip;
        const char *history;
        int calls;
    } modes[] = {{0, "one two one one", 4}, {1, "one two one", 3}};
    for (const auto &mode : modes) {
        SCOPED_TRACE(mode.skip);
        // Emptying the history also lets the second mode start afresh: its first "one" is a new
        // entry although the clipboard still holds "one" from the first mode.
        ASSERT_EQ(1, standin_set_history(host, ""));
        // The host's call count runs on across both modes, so the difference is compared: the
        // first mode adds 4, the second 3.
        int calls_before = standin_tool_call_count(host, "fx_added", CALL_HISTORY_ADDED);
        standin_set_skip_repeats(host, mode.skip);
        for (const char *text : {"one", "one", "two", "one"}) {
            ASSERT_EQ(1, standin_copy_text(host, text));
            ASSERT_EQ(1, standin_sync(host, 5000));
        }
        EXPECT_EQ(mode.history, history());
        EXPECT_EQ(mode.calls,
                  standin_tool_call_count(host, "fx_added", CALL_HISTORY_ADDED) - calls_before);
    }
}

TEST_F(HostTest, ChangeMadeInsideACallIsTakenUpAfterItReturns)
{
    /* clip-pump runs a message loop inside the call: the change still waits. */
    for (const char *action : {"clip new", "clip-pump new"}) {
        SCOPED_TRACE(action);
        ASSERT_EQ(1, standin_set_history(host, "old"));
        clear_log();
        ASSERT_EQ(1, standin_set_cmd_line(host, "fx_do", action));
        EXPECT_EQ(1, standin_call_tool(host, "fx_do", CALL_USER));
        // The order of the lines is the point. The fixture still sees "old" on top and no added
        // call while it runs, and the CALL_HISTORY_ADDED line follows. No sync is needed here, as
        // the change has been taken up by the time standin_call_tool returns.
        EXPECT_EQ(std::string("do 0x01 items cmd=") + action +
                      "\ninside top=old added=0\nadded 0x10 items top=new\n",
                  log());
        EXPECT_EQ("new old", history());
    }
}

TEST_F(HostTest, ItemToClipboardPutsCopiesOfItsFormats)
{
    ASSERT_EQ(1, standin_set_history(host, "{TEXT:\"abc\", Host Test Format:#0102}"));
    HostItem *entry = standin_root(host)->child;
    // Remembered so that the test can tell later that the put handed out a copy and not the item's
    // own block.
    HGLOBAL before = entry->child->data;
    ASSERT_EQ(1, SendMessageA(window, WM_HOST_ITEM_TO_CLIPBOARD, 0, (LPARAM)entry));
    ASSERT_EQ(1, standin_sync(host, 5000));

    // Opened after the sync, when the host is done with the change; a clipboard held open here
    // would keep others from opening it.
    ASSERT_TRUE(OpenClipboard(NULL));
    HANDLE text = GetClipboardData(CF_TEXT);
    // Registering a name that exists already gives back its number, so this finds the format the
    // host put.
    HANDLE custom = GetClipboardData(RegisterClipboardFormatA("Host Test Format"));
    ASSERT_TRUE(text != NULL);
    ASSERT_TRUE(custom != NULL);
    EXPECT_EQ(4u, (unsigned)GlobalSize(text));
    EXPECT_EQ(std::string("abc", 4), block_bytes(text, 4));
    EXPECT_EQ(2u, (unsigned)GlobalSize(custom));
    EXPECT_EQ("\x01\x02", block_bytes(custom, 2));
    // The handles from GetClipboardData belong to the clipboard: they are read before it is closed
    // and not freed here.
    CloseClipboard();

    /* The item keeps its own block and stays where it was; the change came
     * back as a new entry above it. */
    EXPECT_EQ(before, entry->child->data);
    EXPECT_EQ(entry, standin_root(host)->child->next);
    EXPECT_EQ("abc abc", history());
    EXPECT_EQ("added 0x10 items top=abc\n", log());

    /* A format item alone puts only its format. */
    HostItem *only = entry->child->next;
    ASSERT_EQ(1, SendMessageA(window, WM_HOST_ITEM_TO_CLIPBOARD, 0, (LPARAM)only));
    ASSERT_EQ(1, standin_sync(host, 5000));
    char *full = standin_describe_history_full(host);
    // 25 is the length of the expected beginning with its closing blank, so the comparison covers
    // the whole first entry and ignores the older ones.
    EXPECT_EQ(0, strncmp(full, "{Host Test Format:#0102} ", 25)) << full;
    free(full);
}

TEST_F(HostTest, NothingToPutLeavesTheClipboardAlone)
{
    ASSERT_EQ(1, standin_copy_text(host, "kept"));
    ASSERT_EQ(1, standin_sync(host, 5000));
    // Two items with nothing to put: an entry whose format has no data, and an empty folder.
    // Replacing the history does not touch the clipboard, which still holds "kept".
    ASSERT_EQ(1, standin_set_history(host, "{TEXT:none} [F:]"));
    HostItem *root = standin_root(host);
    EXPECT_EQ(0, SendMessageA(window, WM_HOST_ITEM_TO_CLIPBOARD, 0, (LPARAM)root->child));
    EXPECT_EQ(0, SendMessageA(window, WM_HOST_ITEM_TO_CLIPBOARD, 0, (LPARAM)root->child->next));
    // Nothing should arrive, but a change made by mistake would show up as a new entry after this
    // sync.
    ASSERT_EQ(1, standin_sync(host, 5000));
    EXPECT_EQ("{TEXT:none} [F:]", history());
    ASSERT_TRUE(OpenClipboard(NULL));
    HANDLE text = GetClipboardData(CF_TEXT);
    EXPECT_EQ(std::string("kept", 5), text != NULL ? block_bytes(text, 5) : "");
    CloseClipboard();
}

TEST_F(HostTest, BitmapIsKeptAsItsDib)
{
    HDC screen = GetDC(NULL);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 4, 4);
    ReleaseDC(NULL, screen);
    ASSERT_TRUE(bitmap != NULL);
    ASSERT_TRUE(OpenClipboard(NULL));
    EmptyClipboard();
    // Once this succeeds the system owns the bitmap, so the test must not delete it.
    ASSERT_TRUE(SetClipboardData(CF_BITMAP, bitmap) != NULL);
    CloseClipboard();
    ASSERT_EQ(1, standin_sync(host, 5000));

    HostItem *top = standin_root(host)->child;
    ASSERT_TRUE(top != NULL);
    HostItem *dib =
        (HostItem *)SendMessageA(window, WM_HOST_ITEM_FIND_FORMAT, (WPARAM) "DIB", (LPARAM)top);
    HostItem *handle =
        (HostItem *)SendMessageA(window, WM_HOST_ITEM_FIND_FORMAT, (WPARAM) "BITMAP", (LPARAM)top);
    ASSERT_TRUE(dib != NULL) << "the DIB that Windows makes from the bitmap is kept";
    // 40 bytes is the size of a BITMAPINFOHEADER; the pixels come on top of that.
    EXPECT_GE(dib->size, 40u) << "at least its header";
    EXPECT_EQ(NULL, handle) << "a GDI handle is no memory block";
}
