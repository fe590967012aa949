/*
 * What a received body looks like on a terminal: a text with its control
 * characters escaped, so that a peer cannot drive the user's terminal
 * (move the cursor, set its title, make it answer back), and any other
 * body with every byte that is not printable ASCII escaped. Portable; no
 * platform header.
 */
#ifndef PEER_PEER_TERMINAL_H
#define PEER_PEER_TERMINAL_H

#include <stddef.h>

enum TerminalText {
    TERMINAL_CODE_PAGE_TEXT, /* code page 932 (or any ASCII-compatible code page) */
    TERMINAL_UTF8_TEXT,      /* UTF-8: the C1 controls U+0080 to U+009F escaped too */
    TERMINAL_BYTES           /* not a text */
};

/* The bytes as they are shown: in a text, every C0 control but TAB, LF
 * and a CR just before an LF, and DEL, as "\xNN" (hexadecimal, upper
 * case), and in UTF-8 the C1 controls as "\u00NN"; in bytes every byte
 * outside 0x20 to 0x7E but LF as "\xNN". A backslash stays as it is.
 * Returns a malloc'd buffer (the caller frees) of *out_count bytes, or
 * null when memory runs out. */
char *escape_for_terminal(const char *bytes, size_t count, TerminalText kind, size_t *out_count);

/* A name a peer chose (a type name), for a log line: every byte below 0x20
 * and DEL as "\xNN", the rest kept, cut to out_size - 1 bytes (never
 * inside an escape) and NUL-terminated. Returns the length written. */
size_t escape_name_for_log(const char *name, char *out, size_t out_size);

#endif
