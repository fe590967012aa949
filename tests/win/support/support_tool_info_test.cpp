/* Each built plug-in's get_tool_info, loaded as NIRU loads it. */
#include <gtest/gtest.h>

#include <string.h>

#include "support/host_interface_win.h"
#include "tests/win/helpers/test_util.h"

// Loads the built plug-in DLLs and compares the descriptors that get_tool_info fills in with
// tables of expected rows. check_plugin walks one DLL's table from index 0 and then asks for
// indexes past its end; three tests call it with a table and its row count. The other tests cover
// the titles' code page, the end of one command line, and a mutex that must come and go with the
// library.
struct ExpectedRow {
    const char *title_utf8;
    const char *func_name;
    // Null leaves the command line uncompared, whereas "" demands an empty one.
    const char *cmd_line;
    uint32_t call_flags;
};

// A row's position is the index passed to get_tool_info, so order matters: clip_search must stay
// at 6, which a later test asks for directly. The count given to check_plugin must change with the
// table.
static const ExpectedRow CLIP_ROWS[] = {
    {"履歴階層化", "clip_history", "", 0x10},
    {"スタック履歴", "clip_stack", "100", 0x01},
    {"キュー履歴", "clip_queue", "", 0x91},
    {"強制コピー", "clip_copy", "", 0x01},
    {"トレイアイコン変化", "clip_tray", "", 0x50},
    {"URI補完", "clip_uri", "http://", 0x01},
    {"検索エンジン", "clip_search", NULL, 0x01},
    {"クリップボード連結", "clip_cat", "", 0x11},
    {"履歴選択", "clip_select", "1", 0x01},
    {"履歴保存", "clip_save", "TEXT:${16}.txt", 0x01},
};
static const ExpectedRow SHARE_ROWS[] = {
    {"クリップボード共有(&S)", "clipbord_share", "", 0xD0},
};
static const ExpectedRow REPLACE_ROWS[] = {
    {"辞書置き換え", "rep_dic", "", 0x03},
};

static void check_plugin(const char *dll, const ExpectedRow *rows, uint32_t count)
{
    HMODULE module = LoadLibraryA(test_bin_file(dll).c_str());
    ASSERT_TRUE(module != NULL) << dll << ": LoadLibrary failed, error " << GetLastError();
    GetToolInfoFunction get_tool_info =
        (GetToolInfoFunction)(void *)GetProcAddress(module, "get_tool_info");
    ASSERT_TRUE(get_tool_info != NULL) << dll;

    for (uint32_t i = 0; i < count; i++) {
        SCOPED_TRACE(std::string(dll) + " row " + std::to_string(i));
        ToolDescriptor d;
        // The fill is not zero, so a missing NUL or a field padded out with zeros shows up below.
        memset(&d, 0x5A, sizeof d);
        ASSERT_EQ(1, get_tool_info(NULL, i, &d));
        std::string title = test_cp932(rows[i].title_utf8);
        EXPECT_EQ(test_hex(title), test_hex(d.title));
        EXPECT_STREQ(rows[i].func_name, d.func_name);
        if (rows[i].cmd_line != NULL) {
            EXPECT_STREQ(rows[i].cmd_line, d.cmd_line);
        }
        EXPECT_EQ(rows[i].call_flags, d.call_flags);
        /* Nothing outside the four fields changes: the host word and the
         * bytes after each string's NUL keep the fill byte. */
        EXPECT_EQ(0x5A5A5A5Au, d.host_word);
        for (const char *field : {d.title, d.func_name, d.cmd_line}) {
            size_t n = strlen(field);
            // The NUL itself sits at n, so the untouched bytes start one later: for "clip_cat" n
            // is 8 and the check begins at byte 9.
            for (size_t k = n + 1; k < TOOL_TEXT_BYTES; k++)
                ASSERT_EQ(0x5A, (unsigned char)field[k]) << "byte " << k << " of a field";
        }
        /* The tool and, where there is one, its property function are bound by name. */
        EXPECT_TRUE(GetProcAddress(module, d.func_name) != NULL) << d.func_name;
    }
    // The first index past the end, the next one, and the largest signed and unsigned values. A
    // signed comparison would take 0xFFFFFFFF for -1 and let it through. A refused index must also
    // leave the descriptor as it was.
    for (uint32_t index : {count, count + 1, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        ToolDescriptor d;
        memset(&d, 0x33, sizeof d);
        ToolDescriptor before = d;
        EXPECT_EQ(0, get_tool_info(NULL, index, &d)) << dll << " index " << index;
        EXPECT_EQ(0, memcmp(&before, &d, sizeof d)) << dll << " index " << index;
    }
    FreeLibrary(module);
}

TEST(ToolInfo, NIRUClipRows)
{
    check_plugin("NIRUClip.dll", CLIP_ROWS, 10);
}

TEST(ToolInfo, NIRUShareRow)
{
    check_plugin("NIRUShare.dll", SHARE_ROWS, 1);
}

TEST(ToolInfo, NIRUReplaceRow)
{
    check_plugin("NIRUReplace.dll", REPLACE_ROWS, 1);
}

TEST(ToolInfo, TitlesAreCodePage932Bytes)
{
    /* The system's conversion agrees with the bytes written down for two titles. */
    EXPECT_EQ("8E AB 8F 91 92 75 82 AB 8A B7 82 A6", test_hex(test_cp932("辞書置き換え")));
    EXPECT_EQ("25 31 81 60 25 32", test_hex(test_cp932("%1～%2")));
    EXPECT_EQ(932u, GetACP());
}

TEST(ToolInfo, SearchCommandLineEndsInTheQuery)
{
    HMODULE module = LoadLibraryA(test_bin_file("NIRUClip.dll").c_str());
    ASSERT_TRUE(module != NULL);
    GetToolInfoFunction get_tool_info =
        (GetToolInfoFunction)(void *)GetProcAddress(module, "get_tool_info");
    ToolDescriptor d;
    ASSERT_EQ(1, get_tool_info(NULL, 6, &d));
    std::string cmd = d.cmd_line;
    const std::string query = "/search?num=50&lr=lang_ja&q=";
    EXPECT_EQ(0u, cmd.find("http://"));
    ASSERT_GT(cmd.size(), query.size() + 7);
    EXPECT_EQ(query, cmd.substr(cmd.size() - query.size()));
    FreeLibrary(module);
}

/* The paste mutex lives exactly as long as NIRUClip is loaded, so that
 * clip_stack can open it by name. */
TEST(ToolInfo, PasteMutexExistsWhileNIRUClipIsLoaded)
{
    // The tests share one process, so a NIRUClip still loaded by an earlier test would make this
    // fail.
    HANDLE before = OpenMutexA(SYNCHRONIZE, FALSE, "NIRU_Paste");
    ASSERT_TRUE(before == NULL) << "NIRU_Paste exists before the library is loaded";
    HMODULE module = LoadLibraryA(test_bin_file("NIRUClip.dll").c_str());
    ASSERT_TRUE(module != NULL);
    HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, "NIRU_Paste");
    EXPECT_TRUE(mutex != NULL);
    /* Not owned: anyone can take it at once. */
    if (mutex != NULL) {
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mutex, 0));
        ReleaseMutex(mutex);
        // An open handle keeps a named mutex alive, so without this close the check after the
        // unload would still find it.
        CloseHandle(mutex);
    }
    FreeLibrary(module);
    HANDLE after = OpenMutexA(SYNCHRONIZE, FALSE, "NIRU_Paste");
    EXPECT_TRUE(after == NULL) << "NIRU_Paste outlives the library";
    if (after != NULL)
        CloseHandle(after);
}
