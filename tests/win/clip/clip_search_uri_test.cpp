/*
 * Web search and URI completion through the stand-in host: every address
 * that clip_search hands to the shell is caught by the prefix's http
 * handler (url_recorder.exe, which logs to NIRU_URL_LOG); clip_uri's
 * completions are read back from the clipboard and the history.
 */
#include "tests/win/helpers/clip_fixture.h"

#include <algorithm>

#include "support/host_interface_win.h"
#include "tests/win/helpers/test_util.h"

// Each address is opened by a separate process, so a test sees a search only through the log file
// that those processes write.
class ClipSearch : public ClipTest
{
  protected:
    void SetUp() override
    {
        ClipTest::SetUp();
        // A process takes over its parent's environment when it is created, so the variable has to
        // be set before the first address is opened. The file name is appended directly, which
        // needs a folder name ending in a separator.
        log = test_make_dir("url-log") + "urls.log";
        SetEnvironmentVariableA("NIRU_URL_LOG", log.c_str());
        start_host();
    }
    // Returns only lines already ended by CR LF: "a\r\nb" gives just "a", so an address still
    // being written is not counted. A log with no complete line gives an empty list.
    std::vector<std::string> logged()
    {
        std::vector<std::string> lines;
        std::string text = test_read_file(log);
        size_t at = 0, end;
        while ((end = text.find("\r\n", at)) != std::string::npos) {
            lines.push_back(text.substr(at, end - at));
            at = end + 2;
        }
        return lines;
    }
    /* Runs clip_search on text, then a sentinel search that must come last,
     * and returns the addresses of the first run in order of arrival. */
    std::vector<std::string> search(const std::string &text, size_t expected)
    {
        // Lines of an earlier search would otherwise count towards this one.
        DeleteFileA(log.c_str());
        copy_text(text);
        EXPECT_EQ(1, call("clip_search", CALL_USER));
        DWORD start = GetTickCount();
        // The sentinel may start only after the expected addresses are in, since separate
        // processes can overtake each other. Running out of time is no failure here; the caller's
        // comparison shows what is missing. With expected 0 the loop ends at once.
        while (logged().size() < expected && GetTickCount() - start < 30000)
            Sleep(50);
        copy_text("sentinel");
        EXPECT_EQ(1, call("clip_search", CALL_USER));
        std::vector<std::string> lines;
        start = GetTickCount();
        for (;;) {
            lines = logged();
            // Only the last line is tested, so the searched text itself must not contain
            // "sentinel".
            if (!lines.empty() && lines.back().find("sentinel") != std::string::npos)
                break;
            if (GetTickCount() - start > 30000) {
                // ASSERT macros need a void function, so the failure is recorded and the lines so
                // far are returned by hand.
                ADD_FAILURE() << "the sentinel address never arrived: " << join_lines(lines);
                return lines;
            }
            Sleep(50);
        }
        lines.pop_back();
        return lines;
    }
    std::string log;
};

struct SearchRow {
    const char *name;
    std::string text;
    std::vector<std::string> encoded; /* what follows the prefix, line by line */
};

TEST_F(ClipSearch, EachLineIsOneAddress)
{
    const char prefix[] = "http://search.test/search?q=";
    set_cmd_line("clip_search", prefix);
    // Lines split at LF and lose one CR before it; any other CR is data, so "c\r" at the very end
    // becomes "c%0D". Empty lines open nothing. A space turns into +, so a real + must become %2B.
    // In the last row the 41h after 83h is expected as %41, not as A.
    const SearchRow rows[] = {
        {"CR LF lines", "abc\r\n\r\ndef\r\n", {"abc", "def"}},
        {"a CR inside a line", "a\rb\r\nc\r", {"a%0Db", "c%0D"}},
        {"only line feeds", "\n\n\n", {}},
        {"final line feed", "last\n", {"last"}},
        {"kept bytes, plus, percent forms",
         "a b\n1+1\n3.5-inch_x*y\na/b?c=d\n~%",
         {"a+b", "1%2B1", "3.5-inch_x*y", "a%2Fb%3Fc%3Dd", "%7E%25"}},
        {"double-byte characters",
         "\x83\x41\n\x93\x8C\x8B\x9E\n\x81\x81x",
         {"%83%41", "%93%8C%8B%9E", "%81%81%78"}},
    };
    for (const SearchRow &row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> expected;
        for (const std::string &line : row.encoded)
            expected.push_back(prefix + line);
        std::vector<std::string> got = search(row.text, expected.size());
        /* One recorder process per address: they may finish in any order. */
        std::sort(expected.begin(), expected.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(join_lines(expected), join_lines(got));
    }
}

TEST_F(ClipSearch, DefaultCommandLineSearchesTheWeb)
{
    // No command line is set here, so the tool's default one supplies the prefix.
    std::vector<std::string> got = search("NIRU clip", 1);
    ASSERT_EQ(1u, got.size()) << join_lines(got);
    EXPECT_EQ("http://www.google.co.jp/search?num=50&lr=lang_ja&q=NIRU+clip", got[0]);
}

TEST_F(ClipSearch, OnlyUserCallsWithACommandLineSearch)
{
    copy_text("nothing");
    DeleteFileA(log.c_str());
    // This call has a command line but the wrong call type; the next has the right type but an
    // empty command line. Both still return 1.
    EXPECT_EQ(1, call("clip_search", CALL_HISTORY_ADDED));
    set_cmd_line("clip_search", "");
    EXPECT_EQ(1, call("clip_search", CALL_USER));
    set_cmd_line("clip_search", "http://search.test/?q=");
    std::vector<std::string> got = search("x", 1);
    EXPECT_EQ("http://search.test/?q=x", join_lines(got)) << "nothing before the sentinel";
}

// Completions go to the clipboard, so no log is needed here.
class ClipUri : public ClipTest
{
  protected:
    void SetUp() override
    {
        ClipTest::SetUp();
        start_host();
    }
};

struct UriRow {
    const char *cmd_line;
    uint32_t call_type;
    const char *text;
    const char *clipboard; /* null: nothing completed, no new entry */
};

TEST_F(ClipUri, CompletesCutOffAddresses)
{
    // The rows fix what may stand before a cut-off address: with one letter missing a single space
    // is enough ("see ttp:"), with two missing one space is not ("see tp:"), but two spaces or CR
    // LF are. Only the first address in a text is completed, and case matters.
    const UriRow rows[] = {
        {"http://", CALL_USER, "ttp://x/y", "http://x/y"},
        {"http://", CALL_USER, "see ttp://x/y now", "see http://x/y now"},
        {"http://", CALL_USER, "see tp://x/y", NULL},
        {"http://", CALL_USER, "x  tp://a", "x  http://a"},
        {"http://", CALL_USER, "abc\r\ntp://x", "abc\r\nhttp://x"},
        {"http://", CALL_USER, "ttp://a,ttp://b", "http://a,ttp://b"},
        {"http://", CALL_USER, "http://a", NULL},
        {"http://", CALL_USER, "TTP://a", NULL},
        {"http://", CALL_HISTORY_ADDED, "//server/share", "http://server/share"},
        {"http://", CALL_STARTUP, "ttp://x", NULL},
        {"h", CALL_USER, "ttp://x", NULL},
        {"ftp://", CALL_USER, "tp://host/f", "ftp://host/f"},
    };
    for (const UriRow &row : rows) {
        SCOPED_TRACE(row.text);
        set_cmd_line("clip_uri", row.cmd_line);
        set_history("");
        copy_text(row.text);
        // Counted after the copy, so that the copied text's own entry is not taken for a
        // completion.
        int entries_before = standin_entry_count(host);
        ASSERT_EQ(1, call("clip_uri", row.call_type));
        if (row.clipboard == NULL) {
            EXPECT_EQ(row.text, clipboard_text()) << "nothing completed";
            // Equal text alone could not tell an untouched clipboard from one given the same text
            // again.
            EXPECT_EQ(entries_before, standin_entry_count(host));
        } else {
            EXPECT_EQ(row.clipboard, clipboard_text());
            EXPECT_EQ(entries_before + 1, standin_entry_count(host))
                << "the completion came back as a new entry";
        }
    }
}

TEST_F(ClipUri, ItsOwnResultCompletesNoFurther)
{
    copy_text("ttp://x/y");
    ASSERT_EQ(1, call("clip_uri", CALL_USER));
    ASSERT_EQ("http://x/y", clipboard_text());
    int entries = standin_entry_count(host);
    ASSERT_EQ(1, call("clip_uri", CALL_HISTORY_ADDED));
    EXPECT_EQ(entries, standin_entry_count(host));
    EXPECT_EQ("http://x/y", clipboard_text());
}

/* Text from another program need not end with a NUL: the completion reads
 * the entry's bytes up to their end and no further. */
TEST_F(ClipUri, TextWithoutItsNulIsReadToItsEnd)
{
    // The # form gives the entry exactly these seven bytes.
    set_history("{TEXT:#7474703A2F2F78}"); /* "ttp://x", no NUL */
    ASSERT_EQ(1, call("clip_uri", CALL_USER));
    EXPECT_EQ("http://x", clipboard_text());
}
