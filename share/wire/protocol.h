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
    SHARE_BODY_MAX = 0x10000000,

    /* The receiving policy's numbers, which NIRUShare's listener and
     * niru-share's listen both keep (share/receive_core.h applies them). */
    /* The port a receiver listens on unless set otherwise. */
    SHARE_DEFAULT_PORT = 10000,
    /* Connections served at once; more wait in the system's backlog until
     * one ends. Enough that a few silent or slow peers leave room for the
     * others, few enough that the bodies in flight stay bounded. */
    SHARE_MAX_CONNECTIONS = 8,
    /* Of those, the most one peer address holds: half, so that one address
     * (a let-in machine gone wrong, or one whose address is forged) can
     * never keep every other sender out, while a sender whose transfers
     * overlap still has room for several at once. */
    SHARE_ADDRESS_CONNECTIONS = 4,
    /* The header, its empty line included, must end within this many bytes
     * of the stream. The sender's header is at most 1024 bytes (about 250
     * in practice); eight times that leaves room for other senders' extra
     * lines while a peer cannot make a receiver gather more than this
     * before a single field is looked at. */
    SHARE_HEADER_MAX = 8192,
    /* The header must be complete within this time of the accept: a sender
     * writes it in one piece right after connecting, so 20 s is ample even
     * for a loaded machine. */
    SHARE_HEADER_TIMEOUT_MS = 20000,
    /* The longest pause between two pieces of a body: a large transfer on
     * a slow link keeps moving, only silence counts. */
    SHARE_IDLE_TIMEOUT_MS = 30000,
    /* Once the idle limit has passed since the header, a body must keep an
     * average of at least this many bytes a second: a peer may pause, but
     * not trickle for ever (1 MiB takes at most about a minute more). */
    SHARE_MIN_RATE = 16384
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
