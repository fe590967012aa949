/*
 * The sending side of one transfer: the request's header from the shared
 * protocol code, the body, the end of the stream, and the wait for the
 * receiver to close. Portable; sockets through peer_net.h.
 */
#ifndef PEER_PEER_SEND_H
#define PEER_PEER_SEND_H

#include <stddef.h>
#include <stdint.h>

#include "peer/peer_net.h"

struct SendJob {
    const char *type_name;     /* as it goes on the wire */
    const unsigned char *body; /* size bytes; null allowed for 0 */
    int32_t size;
    int32_t idle_timeout_ms; /* the longest wait for the socket to take bytes, or to close */
    int show_progress;       /* draw the progress line on standard error */
};

enum SendResult {
    SEND_DONE,        /* every byte went and the receiver read to the end and closed */
    SEND_BAD_REQUEST, /* the type name cannot go in a header, or the body is too large */
    SEND_FAILED       /* the connection broke or was reset (also after the last byte: the
                       * receiver did not read it all), or a wait ran out */
};

/* Sends job as one request over connection (already connected; the caller
 * closes it): header, body, the end of the stream, then waits up to the
 * idle time-out for the receiver to close its side, which is how a
 * transfer ends (the receiver never answers). A normal close is SEND_DONE;
 * a reset, even after the last byte, is SEND_FAILED. SEND_DONE says that
 * the receiver read everything, not that it took it. On failure error
 * receives a message for the user. */
SendResult send_transfer(PeerSocket connection, const SendJob *job, char *error, size_t error_size);

/* 1 when name is a clipboard format whose data is a handle, not a block of
 * bytes (BITMAP, PALETTE, the metafile formats, OWNER DISPLAY, the private
 * display formats, the private and GDI object ranges): such a format cannot
 * travel, and receivers refuse it. */
int is_handle_format_name(const char *name);

/* 1 for TEXT and OEM TEXT (ASCII case ignored): a code page text whose
 * block ends with a NUL. */
int is_code_page_text_name(const char *name);

#endif
