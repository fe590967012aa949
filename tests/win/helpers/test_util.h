/*
 * Small helpers shared by the Win32 tests: where the built files lie, files
 * in the test prefix, a free port, and waiting for windows of other threads.
 */
#ifndef TESTS_WIN_TEST_UTIL_H
#define TESTS_WIN_TEST_UTIL_H

#include <windows.h>

#include <string>

/* The folder of the running test program (the build's bin folder), with a
 * final backslash. */
std::string test_bin_dir(void);

/* Full path of a built file beside the test program ("NIRUClip.dll"). */
std::string test_bin_file(const char *name);

/* A fresh empty folder under the prefix's temporary folder; returns it with
 * a final backslash. */
std::string test_make_dir(const char *name);

/* Whole-file read and write; read gives "" for a missing file. */
std::string test_read_file(const std::string &path);
bool test_write_file(const std::string &path, const std::string &bytes);
bool test_file_exists(const std::string &path);

/* A loopback port that was free a moment ago, or 0. Winsock must have been
 * started. */
unsigned short test_free_port(void);

/* Hex of bytes, for messages ("8A 4B ..."). */
std::string test_hex(const std::string &bytes);

/* Waits up to timeout_ms for a top-level window of that class (null: any)
 * and caption (null: any) owned by thread_id (0: any thread); null on time-out. */
HWND test_wait_window(const char *class_name, const char *caption, DWORD thread_id,
                      DWORD timeout_ms);

/* The clipboard's CF_TEXT up to its NUL (within the block), "(none)" when it
 * holds no text, "(clipboard busy)" when it cannot be opened within 2 s. */
std::string test_clipboard_text(void);

/* UTF-8 to code page 932 bytes, for literals written readably in tests. */
std::string test_cp932(const char *utf8);

/* A GetUserNameA that always fails (ERROR_NOT_ENOUGH_MEMORY), to patch into
 * a plug-in's imports where the fallback settings name is tested. */
BOOL WINAPI test_no_user_name(LPSTR buffer, LPDWORD size);

#endif
