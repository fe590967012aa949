/*
 * The item helpers on the stand-in host's real tree: finding, taking,
 * walking, unlinking and appending entries, format data, storing item data,
 * and puts to the clipboard, taken or refused.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "standin/standin.h"
#include "support/items_win.h"
#include "tests/win/helpers/test_util.h"
#include "tests/win/helpers/host_violations.h"

// Each test builds its tree by hand: root->child is the first item, next links neighbours, a
// folder keeps its contents under child, and an entry keeps its formats there. Items made by
// entry() and folder() are loose until a test links them in. Whatever a test takes out of the
// tree, or never hangs in it, it frees itself.
class Items : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        host = standin_start();
        ASSERT_TRUE(host != NULL);
        window = standin_window(host);
        root = standin_root(host);
        ASSERT_TRUE(root != NULL);
        ASSERT_EQ(1, standin_set_history(host, ""));
    }
    void TearDown() override
    {
        // Has to come before the stop, since the violations are read from the host.
        expect_no_host_violations(host);
        standin_stop(host);
    }
    HostItem *entry(const char *name)
    {
        // The name becomes the entry's TEXT with its NUL, so "hello" is stored as 6 bytes; text_of
        // reads it back to identify the entry.
        return standin_make_text_entry(host, name);
    }
    HostItem *folder(const char *title)
    {
        return create_item(window, ITEM_KIND_FOLDER, title);
    }
    /* Links items into one list through next and returns its head. */
    static HostItem *list(std::vector<HostItem *> items)
    {
        // Written as i + 1 < size() because size() - 1 would wrap to a huge number for an empty
        // vector.
        for (size_t i = 0; i + 1 < items.size(); i++)
            items[i]->next = items[i + 1];
        // Ends the list explicitly, so a link the last item may still carry cannot drag other
        // items in.
        if (!items.empty())
            items.back()->next = NULL;
        return items.empty() ? NULL : items[0];
    }
    /* The TEXT of an entry, or "?" when it has none. */
    std::string text_of(HostItem *item)
    {
        // The same word the rows of NthEntryCountsThroughFolders use for "no entry", so a missing
        // entry compares like any other result.
        if (item == NULL)
            return "(null)";
        // Asks the host to find the format instead of walking the children here, so the check does
        // not lean on the helpers under test.
        HostItem *format = (HostItem *)SendMessageA(window, WM_HOST_ITEM_FIND_FORMAT,
                                                    (WPARAM) "TEXT", (LPARAM)item);
        if (format == NULL || format->data == NULL)
            return "?";
        const char *bytes = (const char *)GlobalLock(format->data);
        // Copied while the block is locked; the pointer must not be used after GlobalUnlock. The
        // length comes from the NUL.
        std::string text(bytes);
        GlobalUnlock(format->data);
        return text;
    }
    // Draws the tree as one string, so that a single comparison covers order, nesting and lost
    // items: E1, a folder with two entries, then E2 gives "E1 F(inside after) E2". Only one level
    // of folders is opened.
    std::string top_level()
    {
        std::string names;
        for (HostItem *item = root->child; item != NULL; item = item->next) {
            if (!names.empty())
                names += " ";
            names += item->kind == ITEM_KIND_FOLDER ? "F" : text_of(item);
            if (item->kind == ITEM_KIND_FOLDER) {
                names += "(";
                for (HostItem *inner = item->child; inner != NULL; inner = inner->next)
                    names += (inner == item->child ? "" : " ") + text_of(inner);
                names += ")";
            }
        }
        return names;
    }
    StandinHost *host = NULL;
    HWND window = NULL;
    HostItem *root = NULL;
};

TEST_F(Items, EmptyFolderBeforeTheFirstEntryIsPassedOver)
{
    HostItem *a = folder("A");
    HostItem *e1 = entry("E1");
    // A is empty and stands first, so the search has to step over it to reach E1.
    root->child = list({a, e1, entry("E2")});
    EXPECT_EQ(e1, get_first_entry(window));

    HostItem *slot = NULL;
    EXPECT_EQ(e1, find_first_entry(root, &slot));
    // The slot is the item whose link has to change when E1 is taken out: here A, through its
    // next, and not the root.
    EXPECT_EQ(a, slot) << "the container whose next points at E1";

    HostItem *taken = take_first_entry(window);
    EXPECT_EQ(e1, taken);
    EXPECT_EQ(NULL, taken->next);
    EXPECT_EQ("F() E2", top_level());
    // Once taken, the entry hangs nowhere in the tree and belongs to the caller.
    free_item(window, taken);
}

TEST_F(Items, TakingEmptiesAFolderFromItsChild)
{
    HostItem *a = folder("A");
    a->child = list({entry("E1"), entry("E2")});
    root->child = list({a, entry("E3")});
    std::vector<std::string> taken;
    // The first round moves A's child on to E2, the second leaves A without a child, and the third
    // has to pass the now empty A and take E3 from behind it.
    for (int i = 0; i < 3; i++) {
        HostItem *item = take_first_entry(window);
        // The name is read before free_item, after which the entry may not be touched.
        taken.push_back(text_of(item));
        EXPECT_EQ(NULL, item->next);
        free_item(window, item);
    }
    EXPECT_EQ((std::vector<std::string>{"E1", "E2", "E3"}), taken);
    EXPECT_EQ("F()", top_level()) << "the emptied folder stays";
    EXPECT_EQ(NULL, take_first_entry(window));
    EXPECT_EQ(NULL, get_first_entry(window));
}

TEST_F(Items, FindFirstEntryOwnSlotRules)
{
    HostItem *e = entry("E");
    HostItem *slot = NULL;
    EXPECT_EQ(e, find_first_entry(e, &slot));
    EXPECT_EQ(NULL, slot) << "the item itself is the entry";
    EXPECT_EQ(NULL, find_first_entry(NULL, &slot));
    HostItem *outer = folder("outer");
    HostItem *inner = folder("inner");
    outer->child = inner;
    inner->child = e;
    // The search goes down through both folders. The entry is inner's child, so inner, not outer,
    // holds the link to it.
    EXPECT_EQ(e, find_first_entry(outer, &slot));
    EXPECT_EQ(inner, slot) << "the deepest container, whose child is the entry";
    // Hands the chain, loose until now, to the host's tree, so the test has nothing left to free.
    root->child = outer;
}

// Passed to record_entry through the walker's untyped pointer. An empty stop_at matches no entry
// of these tests, so the walk runs to its end.
struct WalkLog {
    std::vector<std::string> seen;
    std::string stop_at;
};

// The walker's callback: nonzero goes on, 0 stops. The entry is logged before the comparison, so
// the one named in stop_at is still in the list.
static int record_entry(HostItem *entry, void *data)
{
    WalkLog *log = (WalkLog *)data;
    HostItem *format = entry->child;
    std::string name = "?";
    // Takes the first format that has data; the entries here carry their name there. "?" remains
    // if none does.
    for (; format != NULL; format = format->next) {
        if (format->data != NULL) {
            name = (const char *)GlobalLock(format->data);
            GlobalUnlock(format->data);
            break;
        }
    }
    log->seen.push_back(name);
    return name != log->stop_at;
}

TEST_F(Items, WalkIsDepthFirstAndStopsEverywhere)
{
    // The tree is E1, A(E2, B(E3), E4), E5, so the names are numbered in the order a depth-first
    // walk must meet them.
    HostItem *a = folder("A");
    HostItem *b = folder("B");
    b->child = entry("E3");
    a->child = list({entry("E2"), b, entry("E4")});
    root->child = list({entry("E1"), a, entry("E5")});

    WalkLog all = {{}, ""};
    EXPECT_EQ(1, walk_entries(window, record_entry, &all));
    EXPECT_EQ((std::vector<std::string>{"E1", "E2", "E3", "E4", "E5"}), all.seen);

    // E3 lies two folders deep. Stopping there must end the walk in B, in A and at the top, or E4
    // or E5 would be logged. A walk that was stopped still returns 1.
    WalkLog stopped = {{}, "E3"};
    EXPECT_EQ(1, walk_entries(window, record_entry, &stopped));
    EXPECT_EQ((std::vector<std::string>{"E1", "E2", "E3"}), stopped.seen);

    EXPECT_EQ(0, walk_entries(window, NULL, NULL));
}

TEST_F(Items, AppendHangsAChainAtTheEnd)
{
    HostItem *a = folder("A");
    a->child = entry("inside");
    root->child = list({entry("E1"), a});
    EXPECT_EQ(1, append_entries(window, list({entry("X1"), entry("X2")})));
    EXPECT_EQ("E1 F(inside) X1 X2", top_level()) << "folders are not descended";

    // Sets the old list aside to try the empty tree, where the chain has no last item to follow
    // and must become root->child itself. The detached list is then this test's to free.
    HostItem *old = root->child;
    root->child = NULL;
    EXPECT_EQ(1, append_entries(window, list({entry("Y1"), entry("Y2")})));
    EXPECT_EQ("Y1 Y2", top_level());
    free_item(window, old);
}

TEST_F(Items, FormatSizeAndBytesOfTheNewestEntry)
{
    root->child = list({entry("hello"), entry("older")});
    EXPECT_EQ(6u, get_format_size(window, "TEXT"));
    char *bytes = (char *)get_format_bytes(window, "TEXT");
    ASSERT_TRUE(bytes != NULL);
    EXPECT_EQ(0, memcmp(bytes, "hello", 6));
    // The bytes are a copy that the caller owns and releases with LocalFree.
    LocalFree(bytes);
    EXPECT_EQ(0u, get_format_size(window, "DIB"));
    EXPECT_EQ(NULL, get_format_bytes(window, "DIB"));

    HostItem *old = root->child;
    // With no entry at all the answers must match those for a missing format: size 0 and a null
    // pointer.
    root->child = NULL;
    EXPECT_EQ(0u, get_format_size(window, "TEXT"));
    EXPECT_EQ(NULL, get_format_bytes(window, "TEXT"));
    EXPECT_EQ(NULL, take_first_entry(window));
    free_item(window, old);
}

TEST_F(Items, TextToClipboardCarriesItsNul)
{
    // The length 3 leaves the NUL out, yet the block below must hold 4 bytes: the helper adds the
    // NUL.
    ASSERT_EQ(1, put_text_on_clipboard(window, "abc", 3));
    ASSERT_EQ(1, standin_sync(host, 5000));
    ASSERT_TRUE(OpenClipboard(NULL));
    // The handle stays the clipboard's, so it is locked and unlocked but not freed.
    HANDLE data = GetClipboardData(CF_TEXT);
    ASSERT_TRUE(data != NULL);
    EXPECT_EQ(4u, (unsigned)GlobalSize(data));
    EXPECT_EQ(0, memcmp(GlobalLock(data), "abc", 4));
    GlobalUnlock(data);
    CloseClipboard();
    /* The change came back as the newest entry. */
    EXPECT_EQ("abc", text_of(get_first_entry(window)));
}

TEST_F(Items, NullArgumentsDoNothing)
{
    EXPECT_EQ(0, set_item_data(window, NULL, "x", 1));
    EXPECT_EQ(0, free_item(window, NULL));
    EXPECT_EQ(0, notify_history_changed(NULL));
    EXPECT_EQ(1, notify_history_changed(window));
    HostItem *item = create_item(window, ITEM_KIND_FORMAT, "TEXT");
    ASSERT_TRUE(item != NULL);
    // Here the length does count the NUL: "xy" is 3 bytes, and the item's size is exactly what was
    // passed.
    EXPECT_EQ(1, set_item_data(window, item, "xy", 3));
    EXPECT_EQ(3u, item->size);
    free_item(window, item);
}

TEST_F(Items, NthEntryCountsThroughFolders)
{
    HostItem *b = folder("B");
    b->child = entry("E3");
    HostItem *a = folder("A");
    a->child = list({entry("E2"), b, entry("E4")});
    // Numbers start at 1 and count entries only. A, B and the empty folder take no number, so E5
    // is 5; 6, 0 and -1 find nothing.
    root->child = list({entry("E1"), a, folder("empty"), entry("E5")});
    static const struct {
        int32_t number;
        const char *entry; /* "(null)": none */
    } rows[] = {{1, "E1"}, {2, "E2"},     {3, "E3"},     {4, "E4"},
                {5, "E5"}, {6, "(null)"}, {0, "(null)"}, {-1, "(null)"}};
    for (const auto &row : rows)
        EXPECT_EQ(row.entry, text_of(get_nth_entry(window, row.number))) << "number " << row.number;
}

TEST_F(Items, UnlinkedEntryGoesBackWhereItWas)
{
    HostItem *inside = entry("inside");
    HostItem *a = folder("A");
    a->child = list({inside, entry("after")});
    HostItem *e1 = entry("E1");
    HostItem *e2 = entry("E2");
    // The three entries cover the three kinds of link: E1 hangs on the root's child, "inside" on a
    // folder's child, and E2 on the next of the folder before it.
    root->child = list({e1, a, e2});
    static const struct {
        const char *name;
        const char *without;
    } rows[] = {
        {"E1", "F(inside after) E2"},
        {"inside", "E1 F(after) E2"},
        {"E2", "E1 F(inside after)"},
    };
    // Runs parallel to rows: items[i] is the entry that rows[i] names, so the two and the loop's
    // bound must change together.
    HostItem *items[] = {e1, inside, e2};
    for (size_t i = 0; i < 3; i++) {
        SCOPED_TRACE(rows[i].name);
        // The result is the address of the very link that pointed at the entry. It is good for
        // relinking only while the items around it stay as they are.
        HostItem **place = unlink_entry(window, items[i]);
        ASSERT_TRUE(place != NULL);
        EXPECT_EQ(NULL, items[i]->next);
        EXPECT_EQ(rows[i].without, top_level());
        // Must also restore the entry's own next, which unlinking cleared; otherwise what followed
        // it would be missing from the string below.
        relink_entry(place, items[i]);
        EXPECT_EQ("E1 F(inside after) E2", top_level());
    }
    HostItem *loose = entry("loose");
    EXPECT_EQ(NULL, unlink_entry(window, loose)) << "not in the tree";
    EXPECT_EQ(NULL, unlink_entry(window, NULL));
    free_item(window, loose);
}

TEST_F(Items, EntryFormatCopiesComeFromTheHostWithTheirSize)
{
    HostItem *older = entry("older");
    // The entry asked for is the second, so a copy taken from the newest one would read "hello"
    // and fail.
    root->child = list({entry("hello"), older});
    uint32_t size = 99;
    char *bytes = (char *)copy_entry_format(window, older, "TEXT", &size);
    ASSERT_TRUE(bytes != NULL);
    EXPECT_EQ(6u, size);
    EXPECT_EQ(0, memcmp(bytes, "older", 6));
    LocalFree(bytes);
    // Reset to a value no result has, so the 0 below proves that a miss writes the size and does
    // not merely leave it alone.
    size = 99;
    EXPECT_EQ(NULL, copy_entry_format(window, older, "DIB", &size));
    EXPECT_EQ(0u, size);
    EXPECT_EQ(NULL, copy_entry_format(window, NULL, "TEXT", &size));
    EXPECT_EQ(1, entry_has_data(older));
    // The check accepts a format item as well as a whole entry; a format item that was never given
    // data counts as empty.
    EXPECT_EQ(1, entry_has_data(find_format_item(window, older, "TEXT")));
    HostItem *empty = create_item(window, ITEM_KIND_FORMAT, "TEXT");
    EXPECT_EQ(0, entry_has_data(empty));
    free_item(window, empty);
}

static LPVOID WINAPI failing_global_lock(HGLOBAL)
{
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return NULL;
}

static HGLOBAL WINAPI failing_global_alloc(UINT, SIZE_T)
{
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return NULL;
}

/* A block that cannot be had, or had but not locked, holds none of the
 * bytes: the item is left without data, the caller is told, and no text
 * goes to the clipboard (which keeps what it held). */
TEST_F(Items, ItemDataThatCouldNotBeStoredIsReported)
{
    static const struct {
        const char *function;
        void *replacement;
    } rows[] = {
        {"GlobalAlloc", (void *)failing_global_alloc},
        {"GlobalLock", (void *)failing_global_lock},
    };
    // The helpers are linked into the test program, so it is the program's own import table that
    // has to be changed.
    HMODULE self = GetModuleHandleA(NULL);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.function);
        HostItem *item = create_item(window, ITEM_KIND_FORMAT, "TEXT");
        ASSERT_TRUE(item != NULL);
        // Windows raises this number when the clipboard's contents change, so an equal number
        // later proves that nothing was emptied or set.
        DWORD sequence = GetClipboardSequenceNumber();
        void *real = NULL;
        // Keeps the real function in "real"; without it the import could not be put back.
        ASSERT_EQ(1,
                  standin_hook_import(self, "kernel32.dll", row.function, row.replacement, &real));
        int stored = set_item_data(window, item, "xyz", 4);
        int put = put_text_on_clipboard(window, "abc", 3);
        // Restored before any check or free_item runs, since those may need the real function; the
        // two results are kept in variables for that reason.
        standin_hook_import(self, "kernel32.dll", row.function, real, NULL);
        EXPECT_EQ(0, stored);
        // In the GlobalLock row the block was allocated and then could not be filled, so the item
        // must not keep it.
        EXPECT_EQ(NULL, item->data);
        EXPECT_EQ(0u, item->size);
        EXPECT_EQ(0, put);
        EXPECT_EQ(sequence, GetClipboardSequenceNumber()) << "the clipboard was changed";
        free_item(window, item);
    }
}

TEST_F(Items, PutsTellWhetherTheClipboardTookThem)
{
    for (int answer = 0; answer <= 1; answer++) {
        SCOPED_TRACE(answer);
        // One put is refused, so the first call must return 0 and the second succeed. The outcome
        // must be the same for both values of answer.
        standin_refuse_puts(host, 1, answer);
        EXPECT_EQ(0, put_text_on_clipboard(window, "refused", 7));
        EXPECT_EQ(1, put_text_on_clipboard(window, "taken", 5));
        ASSERT_EQ(1, standin_sync(host, 5000));
        // The newest entry is "taken": the refused text did not end up ahead of it in the history.
        EXPECT_EQ("taken", text_of(get_first_entry(window)));
    }
    EXPECT_EQ(0, put_on_clipboard(window, NULL));
}
