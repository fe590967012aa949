/*
 * What niru-share needs of the system besides sockets: the terminal check,
 * a monotonic clock, binary standard streams, text conversion between UTF-8
 * and code page 932, and running the user's command. One implementation per
 * platform, chosen at link time: peer_system_posix.cpp (glibc iconv, popen)
 * and peer_system_win.cpp (WideCharToMultiByte, _popen).
 */
#ifndef PEER_PEER_SYSTEM_H
#define PEER_PEER_SYSTEM_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

/* 1 when standard error is a terminal (progress lines go there). */
int peer_stderr_is_terminal(void);

/* 1 when standard output is a terminal (received text is then shown with
 * its control characters escaped). */
int peer_stdout_is_terminal(void);

/* Milliseconds from an arbitrary start, never going back. */
int64_t peer_clock_ms(void);

/* Waits milliseconds (at least 1). */
void peer_sleep_ms(int32_t milliseconds);

/* Puts standard input and output in binary mode (no newline translation). */
void peer_binary_stdio(void);

enum PeerConvert {
    PEER_CONVERT_OK,
    PEER_CONVERT_INVALID,    /* the input is not valid in its encoding */
    PEER_CONVERT_UNMAPPABLE, /* a character the target cannot hold */
    PEER_CONVERT_NO_MEMORY
};

/* Converts count bytes of UTF-8 into code page 932 as Windows maps it,
 * with the seven characters that other tables put on Windows' bytes taken
 * as Windows' own (the wave dash U+301C as U+FF5E at 81 60, and so for
 * U+2016, U+2212, U+00A2, U+00A3, U+00AC, U+2014), as glibc's table does. On PEER_CONVERT_OK *out
 * is a malloc'd buffer of *out_count bytes (the caller frees; not NUL-terminated); otherwise *out
 * is null and, for INVALID and UNMAPPABLE, *where is the byte offset of the character at fault in
 * the input. No character is ever replaced by a look-alike. */
PeerConvert peer_utf8_to_cp932(const char *in, size_t count, char **out, size_t *out_count,
                               size_t *where);

/* The other way, for received text; same contract. */
PeerConvert peer_cp932_to_utf8(const char *in, size_t count, char **out, size_t *out_count,
                               size_t *where);

/* Runs command through the system's shell with a pipe to its standard
 * input. Returns the stream to write to, or null when it cannot run. */
FILE *peer_open_command(const char *command);

/* Closes the pipe and waits for the command. Returns its exit status (0
 * when it succeeded), or -1 when it could not be waited for or was
 * killed. */
int peer_close_command(FILE *pipe);

/* Creates the file path for writing, only when no file, folder or link of
 * that name exists (a link is never followed, an existing file never
 * opened). Returns 1 with *file open ("wb"), 0 when the name is taken, -1
 * for any other failure (the folder missing or not writable, ...). */
int peer_create_new_file(const char *path, FILE **file);

enum PeerFolderCheck {
    PEER_FOLDER_OK,
    PEER_FOLDER_MISSING,     /* nothing of that name */
    PEER_FOLDER_NOT_FOLDER,  /* a file, not a folder */
    PEER_FOLDER_NOT_WRITABLE /* a folder in which no file can be made */
};

/* Whether new files can be made in the folder path. */
PeerFolderCheck peer_check_folder(const char *path);

/* Shows prompt on the terminal and reads one line from it without echoing
 * it (the line end dropped; UTF-8 on every platform), through the
 * terminal's own descriptor or console handles: no stdio stream holds a
 * copy, and every buffer of its own is wiped. Returns its length (at most
 * out_size bytes are kept; a longer line gives out_size + 1), or -1 when
 * there is no terminal. */
long peer_read_secret(const char *prompt, char *out, size_t out_size);

/* Takes the environment variable name as UTF-8 on every platform (on
 * Windows from the wide environment, not in the ANSI code page, so that a
 * passphrase set there matches the one NIRUShare's dialog stores) and
 * removes it from the environment, so that no program started later (a
 * listen --exec command) inherits it; where the process owns the value's
 * memory it is wiped. Returns its length (at most out_size bytes are kept;
 * a longer value gives out_size + 1), or -1 when it is not set. */
long peer_take_environment(const char *name, char *out, size_t out_size);

#endif
