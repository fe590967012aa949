/* Where listen writes: files made new in a folder, never over or through
 * a name already there (a file, a link to a file outside, a dangling link,
 * a folder); the folder checked before listen starts; UNICODE TEXT written
 * as UTF-8; and what a terminal is shown of a body. */
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "peer/peer_args.h"
#include "peer/peer_output.h"
#include "peer/peer_system.h"
#include "peer/peer_terminal.h"

// Gives an empty string when the path can't be opened, so a comparison with expected text also
// fails if the file was never made. It follows links, as any plain open does.
static std::string read_all(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The stream is a temporary: it is flushed and closed at the end of the statement, so the bytes
// are in the file before the next step of a test looks at it.
static void put(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Leaves out "." and ".." by passing over names that begin with two dots, but keeps one such as
// ".x", so a hidden file left behind is counted too. A folder that can't be opened gives an empty
// list.
static std::vector<std::string> names_in(const std::string &folder)
{
    std::vector<std::string> names;
    DIR *dir = opendir(folder.c_str());
    for (struct dirent *entry; dir != NULL && (entry = readdir(dir)) != NULL;)
        if (entry->d_name[0] != '.' || (entry->d_name[1] != '\0' && entry->d_name[1] != '.'))
            names.push_back(entry->d_name);
    if (dir != NULL)
        closedir(dir);
    return names;
}

// Each test gets a fresh folder inside a fresh top, so that it can put link targets and plain
// files beside the folder and still have all of it removed together. The words and the pointers to
// them are members because args is parsed from them and used after listen_args has returned.
class PeerOutputFolder : public ::testing::Test
{
  protected:
    std::string top;
    std::string folder;
    std::vector<std::string> words;
    std::vector<char *> argv;
    PeerArgs args;

    void SetUp() override
    {
        // An array, not a pointer to a literal: mkdtemp writes the name it chose over the X's.
        char pattern[] = "/tmp/peer-output-test-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        top = pattern;
        folder = top + "/in";
        ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
    }
    void TearDown() override
    {
        std::string command = "rm -rf '" + top + "'";
        EXPECT_EQ(0, system(command.c_str()));
    }
    void listen_args(std::vector<std::string> options)
    {
        words = {"niru-share", "listen", "--folder", folder};
        words.insert(words.end(), options.begin(), options.end());
        // The pointers are taken only once words is complete, since adding a word could move the
        // strings. A second call in the same test replaces words, so the old pointers must go as
        // well.
        argv.clear();
        for (std::string &word : words)
            argv.push_back(&word[0]);
        ASSERT_EQ(1, parse_peer_args((int)argv.size(), argv.data(), &args)) << args.error;
    }
    // Passes the body's size along with its bytes, so NULs inside a body reach write_body. The
    // message buffer is copied out on success and on failure.
    int write(int32_t *sequence, const char *type, const std::string &body, std::string *error)
    {
        char text[320] = "";
        int ok = write_body(&args, sequence, type, (const unsigned char *)body.data(),
                            (int32_t)body.size(), text, sizeof text);
        *error = text;
        return ok;
    }
};

TEST_F(PeerOutputFolder, NoNameThereIsFollowedOrOverwritten)
{
    listen_args({});
    put(top + "/outside", "outside");
    put(folder + "/000001-TEXT.txt", "old");
    // Numbers 1 to 4 are each taken in a different way: a file, a link to an existing file, a link
    // to nothing and a folder. A write that starts at 1 must pass them all, land on 5 and leave
    // the sequence at 6.
    ASSERT_EQ(0, symlink((top + "/outside").c_str(), (folder + "/000002-TEXT.txt").c_str()));
    ASSERT_EQ(
        0, symlink((top + "/made-through-a-link").c_str(), (folder + "/000003-TEXT.txt").c_str()));
    ASSERT_EQ(0, mkdir((folder + "/000004-TEXT.txt").c_str(), 0700));

    int32_t sequence = 1;
    std::string error;
    ASSERT_EQ(1, write(&sequence, "TEXT", std::string("new\0", 4), &error)) << error;
    EXPECT_EQ(6, sequence);
    EXPECT_EQ("new", read_all(folder + "/000005-TEXT.txt"));
    ASSERT_EQ(1, write(&sequence, "TEXT", std::string("next\0", 5), &error)) << error;
    EXPECT_EQ("next", read_all(folder + "/000006-TEXT.txt"));

    EXPECT_EQ("old", read_all(folder + "/000001-TEXT.txt"));
    EXPECT_EQ("outside", read_all(top + "/outside")) << "a link was written through";
    struct stat info;
    // An open that creates files would make the dangling link's target if it followed the link, so
    // the target's own path is looked up and must not exist.
    EXPECT_NE(0, lstat((top + "/made-through-a-link").c_str(), &info))
        << "a dangling link was followed";
    // The four names placed beforehand and the two files written.
    EXPECT_EQ(6u, names_in(folder).size());
}

TEST_F(PeerOutputFolder, TheFolderGoneAfterTheStart)
{
    listen_args({});
    // The arguments were parsed while the folder still existed, so the failure has to come from
    // the write itself, as an error naming the folder.
    ASSERT_EQ(0, rmdir(folder.c_str()));
    int32_t sequence = 1;
    std::string error;
    EXPECT_EQ(0, write(&sequence, "TEXT", "x", &error));
    EXPECT_NE(std::string::npos, error.find("cannot write a new file in " + folder)) << error;
}

TEST_F(PeerOutputFolder, CheckedBeforeListening)
{
    put(top + "/a-file", "x");
    struct Row {
        std::string folder;
        int ok;
        std::string message;
    };
    // A path below a missing folder and a path below a plain file both count as no such folder;
    // only a path that is itself a file is told apart.
    std::vector<Row> rows = {
        {folder, 1, ""},
        {top + "/missing", 0, "--folder " + top + "/missing: no such folder"},
        {top + "/missing/deeper", 0, "no such folder"},
        {top + "/a-file", 0, "--folder " + top + "/a-file: not a folder"},
        {top + "/a-file/x", 0, "no such folder"},
    };
    /* A folder where even root can make no file. */
    struct stat info;
    // The row is added only where the system has such a folder.
    if (stat("/sys", &info) == 0 && S_ISDIR(info.st_mode))
        rows.push_back({"/sys", 0, "--folder /sys: no file can be made in it"});
    for (const Row &row : rows) {
        SCOPED_TRACE(row.folder);
        char error[320] = "";
        EXPECT_EQ(row.ok, check_output_folder(row.folder.c_str(), error, sizeof error));
        EXPECT_NE(nullptr, strstr(error, row.message.c_str())) << error;
    }
    EXPECT_TRUE(names_in(folder).empty()) << "the check left a file behind";
}

TEST_F(PeerOutputFolder, UnicodeTextAsUtf8)
{
    listen_args({"--utf8"});
    int32_t sequence = 1;
    std::string error;
    /* "é😀", its NUL unit, then bytes past it. */
    const std::string body("\xE9\x00\x3D\xD8\x00\xDE\x00\x00j\x00", 10);
    // E9 00 is U+00E9, or C3 A9 in UTF-8. The units D83D DE00 are a surrogate pair for U+1F600, or
    // F0 9F 98 80. The NUL unit ends the text, so the j after it isn't written.
    ASSERT_EQ(1, write(&sequence, "UNICODE TEXT", body, &error)) << error;
    EXPECT_EQ("\xC3\xA9\xF0\x9F\x98\x80", read_all(folder + "/000001-UNICODE_TEXT.txt"));
    // The bytes are the unit DC00, a low surrogate with no high one before it, hence an error at
    // byte 0.
    EXPECT_EQ(0, write(&sequence, "UNICODE TEXT", std::string("\x00\xDC", 2), &error));
    EXPECT_NE(std::string::npos, error.find("not UTF-16LE (byte 0)")) << error;

    listen_args({"--utf8", "--raw"});
    // Back to 1, which the first write took, so this one lands on 000002: the refused body left no
    // file under that name.
    sequence = 1;
    ASSERT_EQ(1, write(&sequence, "UNICODE TEXT", body, &error)) << error;
    EXPECT_EQ(std::string("\xC3\xA9\xF0\x9F\x98\x80\0j", 8),
              read_all(folder + "/000002-UNICODE_TEXT.txt"))
        << "raw: the NUL and what follows it too";

    listen_args({});
    ASSERT_EQ(1, write(&sequence, "UNICODE TEXT", body, &error)) << error;
    EXPECT_EQ(body, read_all(folder + "/000003-UNICODE_TEXT.bin")) << "without --utf8, as it came";
}

// The result tells three cases apart: 1 for a file made and opened, 0 for a name already taken, -1
// for another failure, here a missing folder.
TEST(PeerOutput, CreateNewFile)
{
    char pattern[] = "/tmp/peer-create-test-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    std::string folder = pattern;
    FILE *file = NULL;
    EXPECT_EQ(1, peer_create_new_file((folder + "/a").c_str(), &file));
    ASSERT_NE(nullptr, file);
    fclose(file);
    EXPECT_EQ(0, peer_create_new_file((folder + "/a").c_str(), &file)) << "the name is taken";
    EXPECT_EQ(-1, peer_create_new_file((folder + "/none/a").c_str(), &file));
    unlink((folder + "/a").c_str());
    rmdir(folder.c_str());
}

TEST(PeerOutput, WhatATerminalIsShown)
{
    struct Row {
        const char *name;
        std::string bytes;
        TerminalText kind;
        std::string shown;
    };
    const Row rows[] = {
        {"plain text", "abc def", TERMINAL_CODE_PAGE_TEXT, "abc def"},
        {"lines and tabs", "a\tb\nc\r\nd", TERMINAL_CODE_PAGE_TEXT, "a\tb\nc\r\nd"},
        {"an escape sequence", "\x1B]0;title\x07x", TERMINAL_CODE_PAGE_TEXT, "\\x1B]0;title\\x07x"},
        {"a CR that overwrites the line", "safe\rrm -rf", TERMINAL_CODE_PAGE_TEXT,
         "safe\\x0Drm -rf"},
        {"a CR at the end", "a\r", TERMINAL_CODE_PAGE_TEXT, "a\\x0D"},
        {"backspace and DEL", "a\x08\x7F", TERMINAL_CODE_PAGE_TEXT, "a\\x08\\x7F"},
        {"double-byte characters kept", "\x93\xFA\x96\x7B", TERMINAL_CODE_PAGE_TEXT,
         "\x93\xFA\x96\x7B"},
        {"a NUL", std::string("a\0b", 3), TERMINAL_CODE_PAGE_TEXT, "a\\x00b"},
        {"UTF-8 kept", "\xE6\x97\xA5 \xC3\xA9", TERMINAL_UTF8_TEXT, "\xE6\x97\xA5 \xC3\xA9"},
        {"a C1 CSI in UTF-8",
         "\xC2\x9B"
         "31m",
         TERMINAL_UTF8_TEXT, "\\u009B31m"},
        {"C1 edges", "\xC2\x80\xC2\x9F\xC2\xA0", TERMINAL_UTF8_TEXT, "\\u0080\\u009F\xC2\xA0"},
        {"a C2 at the end", "a\xC2", TERMINAL_UTF8_TEXT, "a\xC2"},
        {"bytes", std::string("BM\x00\xFF\n\t", 6), TERMINAL_BYTES, "BM\\x00\\xFF\n\\x09"},
        {"empty", "", TERMINAL_BYTES, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Starts at a length that no row has, so the call must set it.
        size_t count = 999;
        char *shown = escape_for_terminal(row.bytes.data(), row.bytes.size(), row.kind, &count);
        ASSERT_NE(nullptr, shown);
        EXPECT_EQ(row.shown, std::string(shown, count));
        free(shown);
    }
}

TEST(PeerOutput, ATypeNameInTheLog)
{
    struct Row {
        std::string name;
        size_t size;
        std::string logged;
    };
    // The size includes the closing NUL. With 6, "abc" leaves room for two more characters, but
    // \x1B needs four, so the name ends before it. A tab, kept in a body's text, is escaped here.
    const Row rows[] = {
        {"Rich Text Format", 64, "Rich Text Format"},
        {"a\x1B[2Jb\x7F", 64, "a\\x1B[2Jb\\x7F"},
        {"\x83\x65\tx", 64, "\x83\x65\\x09x"},
        {"abc\x1B", 6, "abc"}, /* never cut inside an escape */
        {"abcdef", 4, "abc"},
    };
    for (const Row &row : rows) {
        char out[64];
        size_t length = escape_name_for_log(row.name.c_str(), out, row.size);
        EXPECT_EQ(row.logged, out);
        EXPECT_EQ(row.logged.size(), length);
    }
}
