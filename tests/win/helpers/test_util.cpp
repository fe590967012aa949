/* Helpers shared by the Win32 tests (see test_util.h). */
#include <winsock2.h>

#include "tests/win/helpers/test_util.h"

#include <stdio.h>
#include <string.h>

// Gives tests their file, port, window, clipboard and text-conversion helpers. Folder paths carry
// a trailing backslash throughout, so names are appended directly, and remove_tree relies on this
// when it recurses. Window waiting polls EnumWindows, with a WindowSearch carrying the criteria in
// and the match out. Apart from files, sockets and the clipboard, which are released before
// returning, the helpers share no state.
std::string test_bin_dir(void)
{
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(NULL, path, sizeof path);
    std::string full(path, n);
    size_t slash = full.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".\\") : full.substr(0, slash + 1);
}

std::string test_bin_file(const char *name)
{
    return test_bin_dir() + name;
}

// Empties dir but leaves the folder itself; dir must end in a backslash, or the pattern would
// match siblings sharing its prefix. Failed deletions are passed over.
static void remove_tree(const std::string &dir)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((dir + "*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::string name = found.cFileName;
            // Following these two entries would recurse into the same folder without end or climb
            // into its parent.
            if (name == "." || name == "..")
                continue;
            std::string path = dir + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                remove_tree(path + "\\");
                RemoveDirectoryA(path.c_str());
            } else {
                // DeleteFileA refuses read-only files, so the attribute is cleared first.
                SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(path.c_str());
            }
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
}

std::string test_make_dir(const char *name)
{
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    std::string dir = std::string(temp) + "niru-tests\\";
    // Fails harmlessly when an earlier call already made the shared parent folder.
    CreateDirectoryA(dir.c_str(), NULL);
    dir += name;
    dir += "\\";
    remove_tree(dir);
    CreateDirectoryA(dir.c_str(), NULL);
    return dir;
}

unsigned short test_free_port(void)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    unsigned short port = 0;
    // The zeroed address asks for port 0, so bind lets the system pick one and getsockname reads
    // it back. Any failure leaves port at 0.
    if (s != INVALID_SOCKET && bind(s, (sockaddr *)&address, sizeof address) == 0 &&
        getsockname(s, (sockaddr *)&address, &length) == 0)
        port = ntohs(address.sin_port);
    if (s != INVALID_SOCKET)
        closesocket(s);
    return port;
}

std::string test_read_file(const std::string &path)
{
    FILE *file = fopen(path.c_str(), "rb");
    if (file == NULL)
        return "";
    std::string bytes;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, n);
    fclose(file);
    return bytes;
}

bool test_write_file(const std::string &path, const std::string &bytes)
{
    FILE *file = fopen(path.c_str(), "wb");
    if (file == NULL)
        return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose runs first so the file is closed even after a short write, and an error flushing
    // buffered bytes also gives false.
    return fclose(file) == 0 && ok;
}

bool test_file_exists(const std::string &path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string test_hex(const std::string &bytes)
{
    std::string hex;
    char piece[4];
    for (unsigned char c : bytes) {
        // Two digits, a space and the NUL fill piece exactly; the last space is dropped after the
        // loop.
        snprintf(piece, sizeof piece, "%02X ", c);
        hex += piece;
    }
    if (!hex.empty())
        hex.pop_back();
    return hex;
}

struct WindowSearch {
    const char *class_name;
    const char *caption;
    DWORD thread_id;
    HWND found;
};

// A null or zero criterion is skipped. Class names compare without regard to case, captions
// exactly.
static BOOL CALLBACK match_window(HWND window, LPARAM data)
{
    WindowSearch *search = (WindowSearch *)data;
    char text[512];
    if (search->thread_id != 0 && GetWindowThreadProcessId(window, NULL) != search->thread_id)
        return TRUE;
    if (search->class_name != NULL) {
        GetClassNameA(window, text, sizeof text);
        if (lstrcmpiA(text, search->class_name) != 0)
            return TRUE;
    }
    if (search->caption != NULL) {
        GetWindowTextA(window, text, sizeof text);
        if (lstrcmpA(text, search->caption) != 0)
            return TRUE;
    }
    if (!IsWindowVisible(window))
        return TRUE;
    search->found = window;
    return FALSE;
}

HWND test_wait_window(const char *class_name, const char *caption, DWORD thread_id,
                      DWORD timeout_ms)
{
    DWORD start = GetTickCount();
    for (;;) {
        WindowSearch search = {class_name, caption, thread_id, NULL};
        EnumWindows(match_window, (LPARAM)&search);
        if (search.found != NULL)
            return search.found;
        if (GetTickCount() - start > timeout_ms)
            return NULL;
        Sleep(20);
    }
}

std::string test_clipboard_text(void)
{
    int opened = 0;
    // 200 tries 10 ms apart, since another program may hold the clipboard open for a moment.
    for (int attempt = 0; attempt < 200 && !(opened = OpenClipboard(NULL)); attempt++)
        Sleep(10);
    if (!opened)
        return "(clipboard busy)";
    std::string text = "(none)";
    HANDLE data = GetClipboardData(CF_TEXT);
    const char *bytes = data != NULL ? (const char *)GlobalLock(data) : NULL;
    if (bytes != NULL) {
        // The block may lack a NUL, so its size bounds the scan. The text is copied before
        // closing, as the handle belongs to the clipboard.
        text.assign(bytes, strnlen(bytes, GlobalSize(data)));
        GlobalUnlock(data);
    }
    CloseClipboard();
    return text;
}

std::string test_cp932(const char *utf8)
{
    // A length of -1 makes both conversions count the NUL: "設定" gives 3 wide units, then 5 bytes,
    // and the final resize leaves 4.
    int wide_length = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, NULL, 0);
    std::wstring wide(wide_length, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, &wide[0], wide_length);
    int length = WideCharToMultiByte(932, 0, wide.c_str(), -1, NULL, 0, NULL, NULL);
    std::string bytes(length, '\0');
    WideCharToMultiByte(932, 0, wide.c_str(), -1, &bytes[0], length, NULL, NULL);
    bytes.resize(length > 0 ? length - 1 : 0);
    return bytes;
}

BOOL WINAPI test_no_user_name(LPSTR buffer, LPDWORD size)
{
    (void)buffer;
    (void)size;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
}
