/* peer_system.h on Windows: the console, WideCharToMultiByte, _popen. */
#include "peer/peer_system.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int peer_stderr_is_terminal(void)
{
    return _isatty(_fileno(stderr));
}

int peer_stdout_is_terminal(void)
{
    /* A console, not any character device (_isatty also says yes for
     * NUL). */
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

int64_t peer_clock_ms(void)
{
    return (int64_t)GetTickCount64();
}

void peer_sleep_ms(int32_t milliseconds)
{
    Sleep((DWORD)(milliseconds > 0 ? milliseconds : 1));
}

void peer_binary_stdio(void)
{
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

/* The characters that other systems' code page 932 tables (and glibc's)
 * give the bytes of another code point: Windows keeps those bytes for the
 * full-width forms. Taken to the Windows forms before the conversion, so
 * that a text converts here as it does in the Linux build. */
static void to_windows_forms(WCHAR *text, int count)
{
    static const WCHAR pairs[][2] = {
        {0x301C, 0xFF5E}, /* wave dash */
        {0x2016, 0x2225}, /* double vertical line */
        {0x2212, 0xFF0D}, /* minus sign */
        {0x00A2, 0xFFE0}, /* cent sign */
        {0x00A3, 0xFFE1}, /* pound sign */
        {0x00AC, 0xFFE2}, /* not sign */
        {0x2014, 0x2015}, /* em dash */
    };
    for (int i = 0; i < count; i++)
        for (size_t p = 0; p < sizeof pairs / sizeof pairs[0]; p++)
            if (text[i] == pairs[p][0])
                text[i] = pairs[p][1];
}

/* 1 when in[0..n) is valid input and, when check_default, converts
 * without the default character. */
static int prefix_clean(UINT from, UINT to, const char *in, size_t n, int check_default)
{
    if (n == 0)
        return 1;
    int w = MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, in, (int)n, NULL, 0);
    if (w == 0)
        return 0;
    if (!check_default)
        return 1;
    WCHAR *wide = (WCHAR *)malloc((size_t)w * sizeof(WCHAR));
    if (wide == NULL)
        return 0;
    MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, in, (int)n, wide, w);
    to_windows_forms(wide, w);
    BOOL hit = FALSE;
    WideCharToMultiByte(to, WC_NO_BEST_FIT_CHARS, wide, w, NULL, 0, NULL, &hit);
    free(wide);
    return !hit;
}

/* About where the first fault lies: the longest clean prefix found by
 * halving (a prefix cut inside a character counts as not clean, so the
 * answer may lie a character early). Used only once a conversion failed. */
static size_t clean_prefix(UINT from, UINT to, const char *in, size_t count, int check_default)
{
    size_t good = 0, bad = count;
    while (bad - good > 1) {
        size_t middle = good + (bad - good) / 2;
        if (prefix_clean(from, to, in, middle, check_default))
            good = middle;
        else
            bad = middle;
    }
    return good;
}

/* Through UTF-16: MultiByteToWideChar with MB_ERR_INVALID_CHARS finds
 * invalid input, WideCharToMultiByte with WC_NO_BEST_FIT_CHARS and the
 * used-default flag finds characters the target cannot hold (without it a
 * best fit would turn them into look-alikes). */
static PeerConvert convert(UINT from, UINT to, const char *in, size_t count, char **out,
                           size_t *out_count, size_t *where)
{
    *out = NULL;
    if (count == 0) {
        *out = (char *)malloc(1);
        *out_count = 0;
        return *out != NULL ? PEER_CONVERT_OK : PEER_CONVERT_NO_MEMORY;
    }
    if (count > 0x7FFFFFFF / 4)
        return PEER_CONVERT_NO_MEMORY;
    int wide_count = MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, in, (int)count, NULL, 0);
    if (wide_count == 0) {
        *where = clean_prefix(from, to, in, count, 0);
        return PEER_CONVERT_INVALID;
    }
    WCHAR *wide = (WCHAR *)malloc((size_t)wide_count * sizeof(WCHAR));
    if (wide == NULL)
        return PEER_CONVERT_NO_MEMORY;
    MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, in, (int)count, wide, wide_count);
    if (to != CP_UTF8)
        to_windows_forms(wide, wide_count);
    BOOL defaulted = FALSE;
    /* The used-default flag is not allowed for UTF-8 as the target. */
    DWORD flags = to == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL *used = to == CP_UTF8 ? NULL : &defaulted;
    int size = WideCharToMultiByte(to, flags, wide, wide_count, NULL, 0, NULL, used);
    char *buffer = size > 0 ? (char *)malloc((size_t)size) : NULL;
    if (buffer == NULL) {
        free(wide);
        return PEER_CONVERT_NO_MEMORY;
    }
    WideCharToMultiByte(to, flags, wide, wide_count, buffer, size, NULL, used);
    free(wide);
    if (defaulted) {
        free(buffer);
        *where = clean_prefix(from, to, in, count, 1);
        return PEER_CONVERT_UNMAPPABLE;
    }
    *out = buffer;
    *out_count = (size_t)size;
    return PEER_CONVERT_OK;
}

PeerConvert peer_utf8_to_cp932(const char *in, size_t count, char **out, size_t *out_count,
                               size_t *where)
{
    return convert(CP_UTF8, 932, in, count, out, out_count, where);
}

PeerConvert peer_cp932_to_utf8(const char *in, size_t count, char **out, size_t *out_count,
                               size_t *where)
{
    return convert(932, CP_UTF8, in, count, out, out_count, where);
}

FILE *peer_open_command(const char *command)
{
    fflush(stdout);
    /* NOLINTNEXTLINE(cert-env33-c): --exec runs the user's own command line. */
    return _popen(command, "wb");
}

int peer_close_command(FILE *pipe)
{
    return _pclose(pipe);
}

int peer_create_new_file(const char *path, FILE **file)
{
    /* CREATE_NEW fails on any existing name, a link or junction included,
     * and never follows it. */
    HANDLE handle = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
            return 0;
        /* A folder of that name is refused as access denied. */
        if (error == ERROR_ACCESS_DENIED && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES)
            return 0;
        return -1;
    }
    int fd = _open_osfhandle((intptr_t)handle, _O_WRONLY | _O_BINARY);
    *file = fd >= 0 ? _fdopen(fd, "wb") : NULL;
    if (*file == NULL) {
        if (fd >= 0)
            _close(fd);
        else
            CloseHandle(handle);
        DeleteFileA(path);
        return -1;
    }
    return 1;
}

PeerFolderCheck peer_check_folder(const char *path)
{
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
                       error == ERROR_INVALID_NAME || error == ERROR_BAD_NETPATH
                   ? PEER_FOLDER_MISSING
                   : PEER_FOLDER_NOT_WRITABLE;
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return PEER_FOLDER_NOT_FOLDER;
    /* A file made and deleted on close: the folder's access rules decide,
     * which its read-only attribute does not. */
    size_t size = strlen(path) + 64;
    char *probe = (char *)malloc(size);
    if (probe == NULL)
        return PEER_FOLDER_NOT_WRITABLE;
    PeerFolderCheck result = PEER_FOLDER_NOT_WRITABLE;
    for (int attempt = 0; attempt < 100; attempt++) {
        snprintf(probe, size, "%s\\niru-share-check-%lu-%d.tmp", path,
                 (unsigned long)GetCurrentProcessId(), attempt);
        HANDLE handle = CreateFileA(probe, GENERIC_WRITE, 0, NULL, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN, NULL);
        if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS)
            continue;
        if (handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
            DeleteFileA(probe);
            result = PEER_FOLDER_OK;
        }
        break;
    }
    free(probe);
    return result;
}

long peer_read_secret(const char *prompt, char *out, size_t out_size)
{
    HANDLE input = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, NULL,
                               OPEN_EXISTING, 0, NULL);
    HANDLE output =
        CreateFileA("CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
    DWORD mode = 0;
    if (input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode)) {
        if (input != INVALID_HANDLE_VALUE)
            CloseHandle(input);
        if (output != INVALID_HANDLE_VALUE)
            CloseHandle(output);
        return -1;
    }
    DWORD written = 0;
    if (output != INVALID_HANDLE_VALUE)
        WriteConsoleA(output, prompt, (DWORD)strlen(prompt), &written, NULL);
    SetConsoleMode(input, (mode | ENABLE_LINE_INPUT) & ~(DWORD)ENABLE_ECHO_INPUT);
    wchar_t line[1024];
    DWORD count = 0;
    BOOL read = ReadConsoleW(input, line, 1023, &count, NULL);
    SetConsoleMode(input, mode);
    if (output != INVALID_HANDLE_VALUE) {
        WriteConsoleA(output, "\r\n", 2, &written, NULL);
        CloseHandle(output);
    }
    CloseHandle(input);
    while (count > 0 && (line[count - 1] == L'\n' || line[count - 1] == L'\r'))
        count--;
    long length = -1;
    if (read) {
        int bytes = count == 0 ? 0
                               : WideCharToMultiByte(CP_UTF8, 0, line, (int)count, out,
                                                     (int)out_size, NULL, NULL);
        length = count > 0 && bytes <= 0 ? (long)out_size + 1 : bytes;
    }
    SecureZeroMemory(line, sizeof line);
    return length;
}

long peer_take_environment(const char *name, char *out, size_t out_size)
{
    wchar_t wide_name[64];
    if (MultiByteToWideChar(CP_UTF8, 0, name, -1, wide_name, 64) <= 0)
        return -1;
    wchar_t value[1024];
    DWORD count = GetEnvironmentVariableW(wide_name, value, 1024);
    if (count == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND)
        return -1;
    long length;
    if (count >= 1024)
        length = (long)out_size + 1;
    else if (count == 0)
        length = 0;
    else {
        int bytes =
            WideCharToMultiByte(CP_UTF8, 0, value, (int)count, out, (int)out_size, NULL, NULL);
        length = bytes <= 0 ? (long)out_size + 1 : bytes;
    }
    SecureZeroMemory(value, sizeof value);
    /* Out of the C runtime's copy (wiped first: its strings are this
     * process's heap) and out of the process's environment block, which
     * _popen's commands inherit. */
    /* NOLINTNEXTLINE(concurrency-mt-unsafe): read at the start, before any thread. */
    char *narrow = getenv(name);
    if (narrow != NULL)
        SecureZeroMemory(narrow, strlen(narrow));
    char unset[80];
    snprintf(unset, sizeof unset, "%s=", name);
    _putenv(unset);
    SetEnvironmentVariableW(wide_name, NULL);
    return length;
}
