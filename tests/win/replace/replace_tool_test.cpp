/*
 * rep_dic with a command line, through the stand-in host: the dictionary
 * rules on real files and clipboard texts, the result as a new TEXT-only
 * entry, where names resolve, independent runs, and the call types that do
 * nothing.
 */
#include "tests/win/helpers/replace_fixture.h"

#include <string>

#include "tests/win/helpers/test_util.h"

namespace
{

struct RuleCase {
    const char *name;
    const char *dictionary; /* file bytes; dictionary_size when it holds NULs */
    size_t dictionary_size;
    const char *text;
    const char *expected;
};

std::string long_line_dictionary(void)
{
    /* The first line's CR falls on the last byte of the first 256-byte block
     * and its LF on the first of the next. */
    std::string first = std::string(253, 'q') + "\tZ";
    return first + "\r\n" + "Z\tY\r\n";
}

const RuleCase RULE_CASES[] = {
    {"two rules in order", "a\tb\nb\tc\n", 0, "abc", "ccc"},
    {"leftmost, no overlaps", "aa\tx\n", 0, "aaaaa", "xxa"},
    {"no TAB deletes", "foo\n", 0, "afoobfoo", "ab"},
    {"empty line and empty search", "\n\tzzz\n", 0, "abc", "abc"},
    {"further TABs are replacement", "a\tb\tc\n", 0, "xax", "xb\tcx"},
    {"escaped TAB as search", "\\t\t-\n", 0, "a\tb", "a-b"},
    {"CR LF of clipboard text", "\\r\\n\t|\n", 0, "one\r\ntwo\r\n", "one|two|"},
    {"CR LF file", "a\tb\r\nb\tc\r\n", 0, "abc", "ccc"},
    {"lone CR file is one line", "a\tb\rb\tc\r", 0, "abc", "b\rb\tc\rbc"},
    {"last line without LF", "x\ty", 0, "xx", "yy"},
    {"Ctrl-Z ends the file",
     "a\tb\n\x1A"
     "b\tc\n",
     0, "abc", "bbc"},
    {"empty file", "", 0, "abc", "abc"},
    {"empty text stays empty", "a\tb\n", 0, "", ""},
    {"backslash matches a trail byte", "\\\\\t/\n", 0, "\x83\x5C" /* ソ */, "\x83/"},
    {"doubled trail byte", "\x95\x5C\x5C\tH\n" /* 表 */, 0,
     "x\x95\x5C"
     "y",
     "xHy"},
    {"lone backslash dropped", "ab\\\tX\n", 0, "abc", "Xc"},
    {"NUL ends its line's text", "a\0zz\tb\nc\td\n", 11, "abc", "bd"},
    {"backslash N yields N", "\\N\t\\\\\n", 0, "aNb", "a\\b"},
};

} // namespace

TEST_F(ReplaceTest, RulesThroughTheDll)
{
    int row = 0;
    for (const RuleCase &c : RULE_CASES) {
        SCOPED_TRACE(c.name);
        std::string file = "rule" + std::to_string(row++) + ".dic";
        size_t size = c.dictionary_size != 0 ? c.dictionary_size : strlen(c.dictionary);
        write_dictionary(file, std::string(c.dictionary, size));
        copy_text(c.text);
        ASSERT_EQ(1, invoke(file));
        /* A result equal to the newest entry makes no new entry (the host
         * takes it as the same copy again), so the run is waited for. */
        ASSERT_TRUE(wait_workers());
        uint32_t entry_size = 0;
        std::string got = newest_text(&entry_size);
        EXPECT_EQ(test_hex(c.expected), test_hex(got))
            << "entry: expected '" << c.expected << "', got '" << got << "'";
        EXPECT_EQ(strlen(c.expected) + 1, entry_size) << "the new entry's TEXT size";
        EXPECT_EQ(test_hex(c.expected), test_hex(clipboard_text())) << "clipboard";
        std::vector<Handover> given = handovers();
        ASSERT_EQ((size_t)row, given.size()) << "one item handed over per run";
        const Handover &item = given.back();
        EXPECT_EQ((uint32_t)ITEM_KIND_FORMAT, item.kind);
        EXPECT_EQ("TEXT", item.name);
        EXPECT_TRUE(item.alone) << "the item carries TEXT alone";
        EXPECT_EQ(test_hex(std::string(c.expected, strlen(c.expected) + 1)), test_hex(item.bytes))
            << "the item holds the text and its NUL";
    }
}

TEST_F(ReplaceTest, LongLinesAcrossBlocks)
{
    struct {
        const char *name;
        std::string dictionary, text, expected;
    } rows[] = {
        {"CR LF split by the block boundary", long_line_dictionary(), std::string(253, 'q'), "Y"},
        {"search of 5000 bytes", std::string(5000, 'k') + "\t!\n", std::string(10001, 'k'), "!!k"},
        {"replacement of 3000 bytes", "m\t" + std::string(3000, 'R') + "\n", "mm",
         std::string(6000, 'R')},
    };
    int row = 0;
    for (auto &r : rows) {
        SCOPED_TRACE(r.name);
        std::string file = "long" + std::to_string(row++) + ".dic";
        write_dictionary(file, r.dictionary);
        copy_text(r.text);
        int before = standin_entry_count(host);
        ASSERT_EQ(1, invoke(file));
        ASSERT_TRUE(wait_entries_above(before));
        std::string got = newest_text();
        EXPECT_EQ(r.expected.size(), got.size());
        EXPECT_TRUE(r.expected == got)
            << "expected " << r.expected.substr(0, 40) << "..., got " << got.substr(0, 40) << "...";
    }
}

/* The sample dictionaries installed beside the DLL, applied by full path. */
TEST_F(ReplaceTest, SampleDictionaries)
{
    struct {
        const char *file;
        std::string text, expected;
    } rows[] = {
        {"fullwidth-to-ascii.dic", test_cp932("ＮＩＲＵ　１２３！＂＃＇（ｘ）＼～￥ｚ"),
         "NIRU 123!\"#'(x)\\~\\z"},
        {"fullwidth-to-ascii.dic", test_cp932("表示ＡＢ"), test_cp932("表示") + "AB"},
        {"crlf-to-lf.dic", "a\r\nb\rc\nd", "a\nb\nc\nd"},
        {"lf-to-crlf.dic", "a\r\nb\rc\nd\n", "a\r\nb\r\nc\r\nd\r\n"},
        {"quotes-to-ascii.dic", test_cp932("“a” ‘b’ c… d―e"), "\"a\" 'b' c... d-e"},
        {"tabs-to-spaces.dic", "a\tb", "a    b"},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(r.file);
        std::string path = test_bin_file(r.file);
        ASSERT_TRUE(test_file_exists(path)) << path << " is not installed";
        copy_text(r.text);
        int before = standin_entry_count(host);
        ASSERT_EQ(1, invoke(path));
        ASSERT_TRUE(wait_entries_above(before));
        EXPECT_EQ(test_hex(r.expected), test_hex(newest_text()));
    }
}

/* Where a name is looked for: joined to the folder when the folder exists,
 * else against the current directory; paths as they are. */
TEST_F(ReplaceTest, NamesResolveAgainstTheFolder)
{
    std::string other = test_make_dir("replace-resolve-other");
    std::string current = test_make_dir("replace-resolve-current");
    std::string table = dir + test_cp932("表"); /* ends in the trail byte 0x5C */
    ASSERT_TRUE(CreateDirectoryA(table.c_str(), NULL));
    std::string plain_file = dir + "not-a-folder.txt";
    ASSERT_TRUE(test_write_file(plain_file, "x"));
    /* Each place holds d.dic with a rule that names the place. */
    ASSERT_TRUE(test_write_file(dir + "d.dic", "t\tfolder"));
    ASSERT_TRUE(test_write_file(other + "d.dic", "t\tpath"));
    ASSERT_TRUE(test_write_file(current + "d.dic", "t\tcurrent"));
    ASSERT_TRUE(test_write_file(table + "\\d.dic", "t\ttable"));
    std::string no_slash = dir.substr(0, dir.size() - 1);

    struct {
        const char *name;
        std::string folder, cmd_line, expected;
    } rows[] = {
        {"relative name, folder with backslash", dir, "d.dic", "folder"},
        {"relative name, folder without backslash", no_slash, "d.dic", "folder"},
        {"folder ending in a trail byte 0x5C", table, "d.dic", "table"},
        {"full path ignores the folder", dir, other + "d.dic", "path"},
        {"rooted path ignores the folder", dir, other.substr(2) + "d.dic", "path"},
        {"empty folder: current directory", "", "d.dic", "current"},
        {"missing folder: current directory", dir + "missing", "d.dic", "current"},
        {"folder that is a file: current directory", plain_file, "d.dic", "current"},
        {"missing file: nothing", dir, "none.dic", ""},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_NO_FATAL_FAILURE(restart_with_folder(r.folder));
        ASSERT_TRUE(SetCurrentDirectoryA(current.c_str()));
        copy_text("t");
        int before = standin_entry_count(host);
        ASSERT_EQ(1, invoke(r.cmd_line));
        ASSERT_TRUE(wait_workers());
        if (r.expected.empty()) {
            EXPECT_EQ(before, standin_entry_count(host)) << "a missing file changes nothing";
        } else {
            ASSERT_GT(standin_entry_count(host), before) << "no result entry";
            EXPECT_EQ(r.expected, newest_text());
        }
        char now[MAX_PATH];
        GetCurrentDirectoryA(sizeof now, now);
        EXPECT_EQ(current.substr(0, current.size() - 1), std::string(now))
            << "the current directory changed";
        SetCurrentDirectoryA(start_directory.c_str());
    }
}

/* The result is a new item of its own: the source entry's other formats do
 * not come along. */
TEST_F(ReplaceTest, ResultCarriesOnlyText)
{
    write_dictionary("d.dic", "a\tb\n");
    const char *names[] = {"TEXT", "NIRU test format"};
    const void *datas[] = {"aa", "side data"};
    uint32_t sizes[] = {3, 10};
    ASSERT_EQ(1, standin_copy_formats(host, names, datas, sizes, 2));
    ASSERT_TRUE(wait_entries_above(0));
    UINT side_format = RegisterClipboardFormatA("NIRU test format");
    ASSERT_TRUE(IsClipboardFormatAvailable(side_format));
    ASSERT_EQ(1, invoke("d.dic"));
    ASSERT_TRUE(wait_entries_above(1));
    EXPECT_EQ("bb", newest_text());
    EXPECT_EQ("bb", clipboard_text());
    EXPECT_FALSE(IsClipboardFormatAvailable(side_format)) << "the side format came along";
    HostItem *newest = standin_root(host)->child;
    ASSERT_TRUE(newest != NULL && newest->next != NULL);
    EXPECT_TRUE(SendMessageA(window, WM_HOST_ITEM_FIND_FORMAT, (WPARAM) "NIRU test format",
                             (LPARAM)newest) == 0);
    EXPECT_TRUE(SendMessageA(window, WM_HOST_ITEM_FIND_FORMAT, (WPARAM) "NIRU test format",
                             (LPARAM)newest->next) != 0)
        << "the source entry keeps its formats";
}

TEST_F(ReplaceTest, NothingWithoutText)
{
    write_dictionary("d.dic", "a\tb\n");
    ASSERT_EQ(1, standin_set_history(host, ""));
    ASSERT_EQ(1, invoke("d.dic"));
    ASSERT_TRUE(wait_workers());
    EXPECT_EQ(0, standin_entry_count(host)) << "an empty history gets no entry";

    /* An entry without TEXT: a format of its own only. */
    const char *names[] = {"NIRU test format"};
    const void *datas[] = {"abc"};
    uint32_t sizes[] = {4};
    ASSERT_EQ(1, standin_copy_formats(host, names, datas, sizes, 1));
    ASSERT_TRUE(wait_entries_above(0));
    ASSERT_EQ(1, invoke("d.dic"));
    ASSERT_TRUE(wait_workers());
    EXPECT_EQ(1, standin_entry_count(host)) << "an entry without TEXT gets no result";
}

TEST_F(ReplaceTest, CallUserAltReplacesToo)
{
    write_dictionary("d.dic", "a\tb\n");
    copy_text("aa");
    int before = standin_entry_count(host);
    ASSERT_EQ(1, invoke("d.dic", CALL_USER_ALT));
    ASSERT_TRUE(wait_entries_above(before));
    EXPECT_EQ("bb", newest_text());
}

TEST_F(ReplaceTest, OtherCallTypesDoNothing)
{
    write_dictionary("d.dic", "a\tb\n");
    copy_text("aa");
    const uint32_t types[] = {CALL_HISTORY_ADDED, CALL_STARTUP, CALL_SHUTDOWN};
    for (uint32_t type : types) {
        SCOPED_TRACE(type);
        int before = standin_entry_count(host);
        for (const char *cmd_line : {"d.dic", ""})
            EXPECT_EQ(1, invoke(cmd_line, type));
        EXPECT_EQ(0, threads_started()) << "no worker is started";
        EXPECT_EQ(1, standin_sync(host, 5000));
        EXPECT_EQ(before, standin_entry_count(host));
        EXPECT_EQ(0, dialog_count()) << "no picker opens";
    }
}

/* One run held back at its file while a second one finishes: two threads,
 * each with the text it found and its own dictionary. */
TEST_F(ReplaceTest, TwoNamedRunsAreIndependent)
{
    write_dictionary("slow.dic", "a\t1\n");
    write_dictionary("fast.dic", "b\t2\n");
    copy_text("abc");
    int before = standin_entry_count(host);
    hold_open("slow.dic");
    ASSERT_EQ(1, invoke("slow.dic"));
    ASSERT_TRUE(wait_until([&] { return open_is_held(); }, 5000)) << "slow.dic was not opened";
    ASSERT_EQ(1, invoke("fast.dic"));
    ASSERT_TRUE(wait_entries_above(before)) << "the second run waited for the first";
    EXPECT_EQ("a2c", newest_text());
    EXPECT_TRUE(open_is_held()) << "the first run is still at its file";
    release_open();
    ASSERT_TRUE(wait_entries_above(before + 1));
    EXPECT_EQ("1bc", newest_text()) << "the first run works on the text it found";
    EXPECT_EQ(2, threads_started());
}

/* Many runs at once, and a picker listing the folder meanwhile, leave the
 * current directory where it was: names are resolved without switching it.
 * (Results that reach the clipboard in quick succession may make fewer
 * entries; the items handed over are counted.) */
TEST_F(ReplaceTest, OverlappingRunsKeepTheCurrentDirectory)
{
    write_dictionary("d.dic", "x\ty\n");
    copy_text("x");
    int before = standin_entry_count(host);
    for (int i = 0; i < 4; i++)
        ASSERT_EQ(1, invoke("d.dic"));
    ASSERT_EQ(1, invoke(""));
    for (int i = 0; i < 4; i++)
        ASSERT_EQ(1, invoke("d.dic"));
    HWND picker = wait_dialog();
    ASSERT_TRUE(picker != NULL);
    PostMessageA(picker, WM_CLOSE, 0, 0);
    ASSERT_TRUE(wait_workers());
    EXPECT_EQ(8u, handovers().size());
    EXPECT_GT(standin_entry_count(host), before);
    EXPECT_EQ("y", newest_text());
    char now[MAX_PATH];
    GetCurrentDirectoryA(sizeof now, now);
    EXPECT_EQ(start_directory, std::string(now));
}

/* NIRU may change its tree as soon as rep_dic has returned (here: the
 * entries are deleted and a new copy arrives before the worker is heard
 * from): the run works on the text the entry had when the tool was called,
 * and touches no entry of the tree. */
TEST_F(ReplaceTest, RunWorksOnTheTextOfTheCallWhileTheHistoryChanges)
{
    write_dictionary("t.dic", "a\t1\nchurn\tX\n");
    copy_text("abc");
    standin_set_tree_churn(host, 1);
    ASSERT_EQ(1, invoke("t.dic"));
    ASSERT_TRUE(wait_workers());
    EXPECT_GE(standin_churn_count(host), 1) << "the tree did not change under the worker";
    ASSERT_EQ(1u, handovers().size());
    EXPECT_EQ(std::string("1bc\0", 4), handovers()[0].bytes);
}

static volatile LONG key_messages_posted;
static decltype(&PostMessageA) real_post_message;

static BOOL WINAPI counting_post_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message >= WM_KEYFIRST && message <= WM_KEYLAST)
        InterlockedIncrement(&key_messages_posted);
    return real_post_message(window, message, wparam, lparam);
}

/* The put of the result does not happen (another program holds the
 * clipboard open), whether the host then answers 0 or 1: the history stays
 * as it was, the clipboard keeps the user's copy and no keys go anywhere. */
TEST_F(ReplaceTest, ResultPutThatDidNotHappenChangesNothing)
{
    write_dictionary("d.dic", "a\tb\n");
    void *original = NULL;
    ASSERT_EQ(1, standin_hook_import(module, "USER32.dll", "PostMessageA",
                                     (void *)counting_post_message, &original));
    real_post_message = (decltype(&PostMessageA))original;
    InterlockedExchange(&key_messages_posted, 0);
    const struct {
        int answer;
        const char *copied;
    } rows[] = {{0, "aa, answered 0"}, {1, "aa, answered 1"}};
    int refused = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.answer);
        copy_text(row.copied);
        int before = standin_entry_count(host);
        standin_refuse_puts(host, 1, row.answer);
        ASSERT_EQ(1, invoke("d.dic"));
        ASSERT_TRUE(wait_workers());
        EXPECT_EQ(++refused, standin_refused_put_count(host)) << "the result was not handed over";
        EXPECT_EQ(before, standin_entry_count(host));
        EXPECT_EQ(row.copied, newest_text());
        EXPECT_EQ(row.copied, clipboard_text());
    }
    EXPECT_EQ(2u, handovers().size());
    EXPECT_EQ(0, InterlockedCompareExchange(&key_messages_posted, 0, 0));

    /* The next put happens again. */
    int before = standin_entry_count(host);
    ASSERT_EQ(1, invoke("d.dic"));
    ASSERT_TRUE(wait_entries_above(before));
    EXPECT_EQ("bb, bnswered 1", newest_text());
}

/* A dictionary saved as UTF-8 with its mark (Notepad's default) is read as
 * UTF-8 and converted; a line that code page 932 cannot hold gives no rule,
 * and one notice, owned by NIRU's window, names the first such line. A file
 * without the mark is read as it always was. */
TEST_F(ReplaceTest, Utf8DictionaryWithItsMark)
{
    const std::string bom = "\xEF\xBB\xBF";
    struct {
        const char *name;
        std::string dictionary, text, expected;
        const char *first_skipped; /* null: no notice */
    } rows[] = {
        {"Japanese rules, two lines skipped", bom + "表示\tＡ\r\n♥\tx\r\n😀\ty\r\na\tb\r\n",
         test_cp932("表示a"), test_cp932("Ａb"), "2"},
        {"no best-fit stand-in for a missing character", bom + "x\ty\r\ncafé\tCAFE\r\n", "xcafe",
         "ycafe", "2"},
        {"every line held, 表 and ソ written as they are", bom + "ｱ\tア\n表ソ\t\\t\n",
         test_cp932("ｱ表ソ"), test_cp932("ア") + "\t", NULL},
        {"no mark: the UTF-8 bytes as they are", "表示\tX\r\n", test_cp932("表示"),
         test_cp932("表示"), NULL},
    };
    take_down_message_boxes(true);
    int row = 0;
    for (auto &r : rows) {
        SCOPED_TRACE(r.name);
        std::string file = "utf8-" + std::to_string(row++) + ".dic";
        write_dictionary(file, r.dictionary);
        copy_text(r.text);
        size_t before = notices().size();
        ASSERT_EQ(1, invoke(file));
        ASSERT_TRUE(wait_workers());
        EXPECT_EQ(test_hex(r.expected), test_hex(newest_text()));
        std::vector<Notice> shown = notices();
        ASSERT_EQ(before + (r.first_skipped != NULL ? 1 : 0), shown.size());
        if (r.first_skipped == NULL)
            continue;
        const Notice &notice = shown.back();
        EXPECT_EQ(window, notice.owner);
        EXPECT_EQ("NIRUReplace", notice.caption);
        EXPECT_EQ((UINT)MB_OK, notice.type & MB_TYPEMASK);
        std::string line = test_cp932("辞書の ") + r.first_skipped + test_cp932(" 行目");
        EXPECT_EQ(0u, notice.text.find(line)) << notice.text;
        EXPECT_NE(std::string::npos, notice.text.find(file)) << "the file is named";
        /* One notice for the run, which says how many more lines were left out. */
        EXPECT_EQ(strcmp(r.first_skipped, "2") == 0 && row == 1,
                  notice.text.find(test_cp932("ほかにも同じ理由で 1 行")) != std::string::npos)
            << notice.text;
    }
}
