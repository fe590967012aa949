/*
 * The save tool through the stand-in host: file names from the template
 * with the plug-in's clock fixed (GetLocalTime hooked), the bytes written,
 * an existing file overwritten, the temporary name and its fall-back, and
 * both failure messages found and read on screen.
 */
#include "tests/win/helpers/clip_fixture.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "support/host_interface_win.h"
#include "support/text_builder.h"
#include "tests/win/helpers/support_notice.h"
#include "tests/win/helpers/test_util.h"

/* 5 March 2003, 09:07:02 */
static void WINAPI fixed_local_time(LPSYSTEMTIME now)
{
    memset(now, 0, sizeof *now);
    now->wYear = 2003;
    now->wMonth = 3;
    now->wDay = 5;
    now->wHour = 9;
    now->wMinute = 7;
    now->wSecond = 2;
}

static const char SAVE_FAILED[] = "保存に失敗しました";
static const char CREATE_FAILED[] = "ファイル作成に失敗しました";

class ClipSave : public ClipTest
{
  protected:
    /* Starts the host with SaveFolder set to a fresh folder. */
    void start_with_folder(const char *name)
    {
        folder = test_make_dir(name);
        write_settings("[clip_save]\r\nSaveFolder=" + folder + "\r\n");
        start_host();
        hook("KERNEL32.dll", "GetLocalTime", (void *)fixed_local_time);
    }
    /* Files of the save folder, "name=hex of bytes", in name order. */
    std::vector<std::string> files_in(const std::string &dir)
    {
        std::vector<std::string> files;
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((dir + "*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE)
            return files;
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                files.push_back(std::string(found.cFileName) + "=" +
                                test_hex(test_read_file(dir + found.cFileName)));
        } while (FindNextFileA(search, &found));
        FindClose(search);
        std::sort(files.begin(), files.end());
        return files;
    }
    /* Runs clip_save with cmd_line, expecting a message box with that text
     * (UTF-8) and caption (bytes); reads it, presses OK. */
    void save_expecting_message(const char *cmd_line, const char *text, const std::string &caption)
    {
        set_cmd_line("clip_save", cmd_line);
        ASSERT_EQ(1, standin_call_tool_async(host, "clip_save", CALL_USER));
        HWND box = test_wait_window("#32770", caption.c_str(), 0, 10000);
        ASSERT_TRUE(box != NULL) << "no message box captioned " << utf8_of_cp932(caption);
        EXPECT_EQ(window, GetWindow(box, GW_OWNER)) << "owned by NIRU's window";
        std::string shown;
        HWND button = NULL;
        for (HWND child = GetWindow(box, GW_CHILD); child != NULL;
             child = GetWindow(child, GW_HWNDNEXT)) {
            char class_name[64], child_text[512];
            GetClassNameA(child, class_name, sizeof class_name);
            GetWindowTextA(child, child_text, sizeof child_text);
            if (lstrcmpiA(class_name, "Static") == 0 && child_text[0] != '\0')
                shown = child_text;
            if (lstrcmpiA(class_name, "Button") == 0) {
                EXPECT_EQ(IDOK, GetDlgCtrlID(child)) << "OK button only";
                button = child;
            }
        }
        EXPECT_EQ(text, utf8_of_cp932(shown));
        ASSERT_TRUE(button != NULL);
        PostMessageA(button, BM_CLICK, 0, 0);
        int result = 0;
        ASSERT_EQ(1, standin_wait_call(host, 10000, &result));
        EXPECT_EQ(1, result);
    }
    std::string folder;
};

struct SaveRow {
    const char *cmd_line;
    const char *history; /* the newest entry first */
    const char *file;    /* expected name in the folder */
    std::string bytes;   /* expected contents */
};

TEST_F(ClipSave, NamesFromTheTemplate)
{
    start_with_folder("save-names");
    const SaveRow rows[] = {
        {"TEXT:${16}.txt", "Hello", "Hello .txt", std::string("Hello\0", 6)},
        {"TEXT:${16}.txt", "\"a:b/c?d\\\\e\"", "a b c d e .txt", std::string("a:b/c?d\\e\0", 10)},
        {"TEXT:log_${Y}${M}${D}_${h}${m}${s}.txt", "x", "log_20030305_090702.txt",
         std::string("x\0", 2)},
        {"TEXT:$$${x}$", "y", "$${x}$", std::string("y\0", 2)},
        {"TEXT:${4}.bin", "{TEXT: #4142}", "AB.bin", "AB"},
        {"TEXT:${0}x", "z", "x", std::string("z\0", 2)},
        {"TEXT:${}y", "z", "y", std::string("z\0", 2)},
        {"TEXT:${12.txt", "w", "${12.txt", std::string("w\0", 2)},
        {"TEXT:empty.txt", "{DIB: #0102}", "empty.txt", ""},
    };
    for (const SaveRow &row : rows) {
        SCOPED_TRACE(row.cmd_line);
        set_history(row.history);
        set_cmd_line("clip_save", row.cmd_line);
        ASSERT_EQ(1, call("clip_save", CALL_USER));
        std::string path = folder + row.file;
        EXPECT_TRUE(test_file_exists(path))
            << "expected " << path << ", got " << join_lines(files_in(folder));
        EXPECT_EQ(test_hex(row.bytes), test_hex(test_read_file(path)));
        DeleteFileA(path.c_str());
    }
}

TEST_F(ClipSave, LongFormatNamesAndDigitRunsStayInTheirBuffers)
{
    start_with_folder("save-long");
    set_history("{TEXT: #4142}");
    /* 300 digits of value 4: capped at the data's size. */
    std::string cmd = "TEXT:${" + std::string(299, '0') + "4}.bin";
    set_cmd_line("clip_save", cmd.c_str());
    ASSERT_EQ(1, call("clip_save", CALL_USER));
    EXPECT_EQ(test_hex("AB"), test_hex(test_read_file(folder + "AB.bin")));
    cmd = "TEXT:${" + std::string(300, '9') + "}.big";
    set_cmd_line("clip_save", cmd.c_str());
    ASSERT_EQ(1, call("clip_save", CALL_USER));
    EXPECT_EQ(test_hex("AB"), test_hex(test_read_file(folder + "AB.big")));
    /* A format name of 400 bytes names no format of the entry: empty file. */
    cmd = std::string(400, 'F') + ":long.txt";
    set_cmd_line("clip_save", cmd.c_str());
    ASSERT_EQ(1, call("clip_save", CALL_USER));
    EXPECT_TRUE(test_file_exists(folder + "long.txt"));
    EXPECT_EQ("", test_read_file(folder + "long.txt"));
}

TEST_F(ClipSave, OverwritesAnExistingFile)
{
    start_with_folder("save-overwrite");
    ASSERT_TRUE(test_write_file(folder + "Hi .txt", "an older and longer content"));
    set_history("Hi");
    ASSERT_EQ(1, call("clip_save", CALL_USER));
    EXPECT_EQ(test_hex(std::string("Hi\0", 3)), test_hex(test_read_file(folder + "Hi .txt")));
}

TEST_F(ClipSave, TemporaryNameInTheFolderOrTheCurrentDirectory)
{
    start_with_folder("save-temp");
    set_history("tmp");
    set_cmd_line("clip_save", "TEXT");
    ASSERT_EQ(1, call("clip_save", CALL_USER));
    std::vector<std::string> files = files_in(folder);
    ASSERT_EQ(1u, files.size()) << join_lines(files);
    EXPECT_EQ(0u, files[0].find("TMP")) << files[0];
    EXPECT_NE(std::string::npos, files[0].find(".tmp=" + test_hex(std::string("tmp\0", 4))))
        << files[0];
    stop_host();

    /* A save folder that does not exist: the current directory. */
    std::string current = test_make_dir("save-temp-current");
    char before[MAX_PATH];
    GetCurrentDirectoryA(sizeof before, before);
    ASSERT_TRUE(SetCurrentDirectoryA(current.c_str()));
    write_settings("[clip_save]\r\nSaveFolder=" + folder + "missing\\\r\n");
    start_host();
    set_history("cur");
    set_cmd_line("clip_save", "TEXT");
    ASSERT_EQ(1, call("clip_save", CALL_USER));
    SetCurrentDirectoryA(before);
    files = files_in(current);
    ASSERT_EQ(1u, files.size()) << join_lines(files);
    EXPECT_NE(std::string::npos, files[0].find(".tmp=" + test_hex(std::string("cur\0", 4))))
        << files[0];
}

static UINT WINAPI failing_temp_name(LPCSTR, LPCSTR, UINT, LPSTR)
{
    return 0;
}

/* The host as it answers when it cannot copy an item's data: the size is
 * stored, no copy comes. */
static decltype(&SendMessageA) real_send_message;
static LRESULT WINAPI send_without_copies(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    LRESULT result = real_send_message(window, message, wparam, lparam);
    if (message != WM_HOST_ITEM_GET_BYTES)
        return result;
    LocalFree((HLOCAL)result);
    return 0;
}

TEST_F(ClipSave, FailureMessagesNameTheFormatOrThePath)
{
    start_with_folder("save-messages");
    /* No entry at all. */
    save_expecting_message("TEXT:x.txt", SAVE_FAILED, "TEXT");
    /* The format is there, but no copy of its data can be had. */
    set_history("a");
    real_send_message =
        (decltype(&SendMessageA))hook("USER32.dll", "SendMessageA", (void *)send_without_copies);
    save_expecting_message("TEXT:x.txt", SAVE_FAILED, "TEXT");
    hook("USER32.dll", "SendMessageA", (void *)real_send_message);
    /* The path is the folder itself. */
    set_history("a");
    save_expecting_message("TEXT:", CREATE_FAILED, folder);
    /* No temporary name anywhere: the message names the save folder. */
    hook("KERNEL32.dll", "GetTempFileNameA", (void *)failing_temp_name);
    save_expecting_message("TEXT", CREATE_FAILED, folder);
    EXPECT_TRUE(files_in(folder).empty()) << join_lines(files_in(folder));
}

/* The C library as it answers when the disk fills: fwrite takes half the
 * bytes, or fclose fails to flush them. */
static decltype(&fwrite) real_fwrite;
static decltype(&fclose) real_fclose;
static size_t __cdecl short_fwrite(const void *bytes, size_t size, size_t count, FILE *file)
{
    size_t written = real_fwrite(bytes, size, count / 2, file);
    return written;
}
static int __cdecl failing_fclose(FILE *file)
{
    real_fclose(file);
    return EOF;
}

TEST_F(ClipSave, AWriteThatFailsIsToldAndLeavesNoFile)
{
    start_with_folder("save-write");
    static const struct {
        const char *name;
        const char *function;
        void *replacement;
    } rows[] = {
        {"fwrite short", "fwrite", (void *)short_fwrite},
        {"fclose fails", "fclose", (void *)failing_fclose},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        set_history("\"some text\"");
        void *real = hook("msvcrt.dll", row.function, row.replacement);
        ASSERT_TRUE(real != NULL);
        if (row.replacement == (void *)short_fwrite)
            real_fwrite = (decltype(&fwrite))real;
        else
            real_fclose = (decltype(&fclose))real;
        save_expecting_message("TEXT:out.txt", SAVE_FAILED, folder + "out.txt");
        hook("msvcrt.dll", row.function, real);
        EXPECT_TRUE(files_in(folder).empty()) << join_lines(files_in(folder));
    }
    /* Unhooked, the same save writes the file and shows nothing. */
    set_history("\"some text\"");
    set_cmd_line("clip_save", "TEXT:out.txt");
    ASSERT_EQ(1, call("clip_save", CALL_USER));
    EXPECT_EQ(test_hex(std::string("some text\0", 10)),
              test_hex(test_read_file(folder + "out.txt")));
}

/* The folder and the template make a path of 258 bytes, the folder alone
 * 250: the name crosses from the text builder's first chunk into its
 * second. Whichever allocation of the save fails, the second chunk's
 * among them, the file is the whole name or there is none and the user is
 * told: never a file under the name cut where the chunk was lost ("name.t"
 * for "name.txt"). */
TEST_F(ClipSave, AFailedAllocationNeverSavesUnderANameWithAGap)
{
    std::string dir = test_make_dir("save-gap");
    std::string long_folder = dir;
    if ((250 - long_folder.size()) % 2 != 0)
        long_folder += "x\\..\\";
    while (long_folder.size() < 250)
        long_folder += ".\\";
    ASSERT_EQ(250u, long_folder.size());
    ASSERT_GT(long_folder.size() + strlen("name.txt"), (size_t)TEXT_CHUNK_BYTES);
    write_settings("[clip_save]\r\nSaveFolder=" + long_folder + "\r\n");
    start_host();
    set_cmd_line("clip_save", "TEXT:name.txt");

    /* Without a fault: the whole name, counting the allocations on the way. */
    set_history("\"some text\"");
    standin_fail_nth(host, STANDIN_FAULT_MALLOC, 0x7FFFFFFF, 0);
    ASSERT_EQ(1, call("clip_save", CALL_USER));
    int calls = standin_fault_calls(host);
    standin_fail_nth(host, 0, 0, 0);
    ASSERT_EQ(std::vector<std::string>{"name.txt=" + test_hex(std::string("some text\0", 10))},
              files_in(dir));
    ASSERT_GE(calls, 2) << "the name's two chunks are allocated";
    DeleteFileA((dir + "name.txt").c_str());

    int unsaved = 0;
    for (int nth = 1; nth <= calls; nth++) {
        SCOPED_TRACE("malloc " + std::to_string(nth) + " of " + std::to_string(calls) + " fails");
        set_history("\"some text\"");
        standin_fail_nth(host, STANDIN_FAULT_MALLOC, nth, 0);
        ASSERT_EQ(1, standin_call_tool_async(host, "clip_save", CALL_USER));
        std::string told;
        int result = 0;
        for (int waited = 0; !standin_wait_call(host, 100, &result); waited += 100) {
            ShownBox box = test_wait_box_owned_by(window, NULL, 100);
            if (box.window != NULL) {
                told = utf8_of_cp932(box.text);
                PostMessageA(box.window, WM_COMMAND, IDOK, 0);
            }
            ASSERT_LT(waited, 20000) << "clip_save did not return";
        }
        EXPECT_EQ(1, standin_faults_fired(host));
        standin_fail_nth(host, 0, 0, 0);
        std::vector<std::string> files = files_in(dir);
        if (files.empty()) {
            unsaved++;
            EXPECT_EQ(CREATE_FAILED, told) << "a save that made no file says so";
        } else {
            EXPECT_EQ(
                std::vector<std::string>{"name.txt=" + test_hex(std::string("some text\0", 10))},
                files);
            DeleteFileA((dir + "name.txt").c_str());
        }
    }
    EXPECT_GE(unsaved, 1) << "no failed allocation reached the name";
}
