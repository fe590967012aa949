/*
 * The clipboard transfer request: one header of CR LF-terminated text lines,
 * an empty line, then the body's raw bytes. This file formats the sender's
 * header, finds header fields the way the receiver reads them, and checks
 * an announced body length. Portable; no Windows header.
 */
#ifndef SHARE_PROTOCOL_H
#define SHARE_PROTOCOL_H

#include <stddef.h>
#include <stdint.h>

#define SHARE_REQUEST_LINE "SET CLIPBOARD TMXP/0.9\r\n"
#define SHARE_TYPE_FIELD "Clipboard-type: "
#define SHARE_LENGTH_FIELD "Content-length: "
#define SHARE_AGENT_FIELD "User-Agent: "
#define SHARE_USER_AGENT "RUZ-Tolmix/0.01 (plugin NIRU; RUZ)"
/* Looked up as a header name, CR LF matches the empty line that ends the
 * header; the position after it is the first body byte. */
#define SHARE_HEADER_END "\r\n"
/* The type of a request without a Clipboard-type line. */
#define SHARE_DEFAULT_TYPE "TEXT"

enum {
    /* The sender's header buffer; the longest header it can format is
     * about 250 bytes. */
    SHARE_HEADER_BYTES = 1024,
    /* Type names are handled in 128-byte buffers on both sides. */
    SHARE_TYPE_NAME_MAX = 127,
    /* The receiver reads every header value into this many bytes: at most
     * 127 bytes of a value count. */
    SHARE_VALUE_BYTES = 128,
    /* The largest body a receiver takes: 256 MiB. The block has to live in
     * the 2 GiB address space of a 32-bit host that its code, heaps and DLLs
     * already cut into pieces, and the data needs that room twice, since the
     * history application copies every clipboard change it records. 256 MiB
     * still holds an uncompressed 32-bit bitmap of about 8000 x 8000 pixels,
     * well past what a clipboard carries in practice. */
    SHARE_BODY_MAX = 0x10000000
};

/* Writes the sender's header for a body of body_size bytes of type
 * type_name into out:
 *   "SET CLIPBOARD TMXP/0.9\r\nClipboard-type: <type>\r\n"
 *   "Content-length: <size>\r\nUser-Agent: RUZ-Tolmix/0.01 (plugin NIRU; RUZ)\r\n\r\n"
 * with the size in signed decimal without leading zeros, NUL-terminated.
 * Returns the header's length in bytes (without the NUL), or 0 when nothing
 * is to be sent: type_name null, longer than SHARE_TYPE_NAME_MAX bytes or
 * holding a CR or LF (which would split the header line), body_size
 * negative, or out too small for header and NUL (out is then "" when
 * out_size is at least 1). */
int32_t format_request_header(const char *type_name, int32_t body_size, char *out, size_t out_size);

/* Finds the first line of bytes[0..length) that begins with name, compared
 * without regard to the case of ASCII letters; lines begin at bytes[0] and
 * after every CR LF. A name that would run past length does not match.
 * Returns the address just after the name in that line, or null when no
 * line matches. On a match, when value is not null and value_size is at
 * least 1, value receives the rest of the line up to (not including) the
 * next CR LF, or up to length when none follows, cut to value_size - 1
 * bytes and NUL-terminated; without a match value is left untouched. */
const char *find_header(const char *bytes, size_t length, const char *name, char *value,
                        size_t value_size);

/* Reads a Content-length value as the announced body size: leading white
 * space and one sign allowed, decimal digits up to the first other byte.
 * Returns 1 and the size in *length when it is 0 to SHARE_BODY_MAX; 0 (and
 * *length untouched) for null, no digits, a negative number or one above
 * SHARE_BODY_MAX, however many digits it has. */
int parse_content_length(const char *value, int32_t *length);

#endif
