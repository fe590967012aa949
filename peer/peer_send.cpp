/* The sending side of one transfer (see peer_send.h). */
#include "peer/peer_send.h"
#include "peer/peer_progress.h"
#include "peer/peer_sent.h"
#include "peer/peer_system.h"
#include "share/wire/transfer_formats.h"
#include "support/ascii_case.h"
#include "share/wire/protocol.h"

#include <stdio.h>
#include <string.h>

enum { SEND_PIECE = 64 * 1024 };

int is_handle_format_name(const char *name)
{
    uint32_t number = lookup_standard_format(name);
    return number != 0 && !format_takes_memory_block(number);
}

int is_code_page_text_name(const char *name)
{
    return ascii_equal_nocase_text(name, "TEXT") || ascii_equal_nocase_text(name, "OEM TEXT");
}

static void draw_progress(const char *verb, int64_t done, int64_t total)
{
    char line[96];
    format_progress(verb, done, total, line, sizeof line);
    fprintf(stderr, "\r%s\033[K", line);
    if (done >= total)
        fputc('\n', stderr);
    fflush(stderr);
}

/* All count bytes, each wait bounded by the idle time-out. */
static int send_all(PeerSocket connection, const unsigned char *bytes, int32_t count,
                    const SendJob *job, int32_t *sent)
{
    int64_t last_drawn = -1;
    *sent = 0;
    while (*sent < count) {
        int32_t piece = count - *sent < SEND_PIECE ? count - *sent : SEND_PIECE;
        int32_t n = peer_send_some(connection, bytes + *sent, piece, job->idle_timeout_ms);
        if (n <= 0)
            return 0;
        *sent += n;
        int64_t now = peer_clock_ms();
        if (job->show_progress && progress_due(count, *sent, now, last_drawn)) {
            draw_progress("sent", *sent, count);
            last_drawn = now;
        }
    }
    return 1;
}

/* The receiver's close has been read: done once every byte is also
 * acknowledged (peer_sent.h), failed on the reset that bytes reaching a
 * receiver that closed early cause. */
static SendResult wait_acknowledged(PeerSocket connection, const SendJob *job, char *error,
                                    size_t error_size)
{
    int64_t until = peer_clock_ms() + job->idle_timeout_ms;
    for (;;) {
        int acknowledged = peer_sent_acknowledged(connection);
        if (acknowledged > 0)
            return SEND_DONE;
        if (acknowledged < 0) {
            snprintf(error, error_size,
                     "the receiver reset the connection without reading the whole transfer: it "
                     "did not take it");
            return SEND_FAILED;
        }
        if (peer_clock_ms() >= until) {
            snprintf(error, error_size,
                     "the receiver closed the connection but did not acknowledge the transfer "
                     "within %ld ms",
                     (long)job->idle_timeout_ms);
            return SEND_FAILED;
        }
        peer_sleep_ms(10);
    }
}

SendResult send_transfer(PeerSocket connection, const SendJob *job, char *error, size_t error_size)
{
    char header[SHARE_HEADER_BYTES];
    int32_t length = format_request_header(job->type_name, job->size, header, sizeof header);
    if (length == 0 || job->size > SHARE_BODY_MAX) {
        snprintf(error, error_size, "cannot send type '%.60s' with %ld bytes", job->type_name,
                 (long)job->size);
        return SEND_BAD_REQUEST;
    }
    int32_t sent;
    if (!send_all(connection, (const unsigned char *)header, length, job, &sent)) {
        snprintf(error, error_size, "the connection broke while the header was sent: %s",
                 peer_net_error_text());
        return SEND_FAILED;
    }
    if (job->size > 0 && !send_all(connection, job->body, job->size, job, &sent)) {
        if (job->show_progress && job->size >= PEER_PROGRESS_MIN_BYTES)
            fputc('\n', stderr);
        snprintf(error, error_size,
                 "the connection broke after %ld of %ld body bytes (%s); the receiver "
                 "may have refused the transfer",
                 (long)sent, (long)job->size, peer_net_error_text());
        return SEND_FAILED;
    }
    if (!peer_shutdown_send(connection)) {
        snprintf(error, error_size, "cannot end the stream: %s", peer_net_error_text());
        return SEND_FAILED;
    }
    /* The receiver judges the request at the end of the stream and then
     * closes. A normal close (the end of its stream) comes only once it has
     * read everything, our end included; a close with our bytes still
     * unread resets the connection instead, so a reset here means the
     * transfer was not taken, even though every byte went. */
    for (;;) {
        int ready = peer_wait_readable(connection, job->idle_timeout_ms);
        if (ready == 0) {
            snprintf(error, error_size, "the receiver did not close the connection within %ld ms",
                     (long)job->idle_timeout_ms);
            return SEND_FAILED;
        }
        char answer[256];
        int32_t n = ready > 0 ? peer_recv(connection, answer, sizeof answer) : -1;
        if (n == 0)
            return wait_acknowledged(connection, job, error, error_size);
        if (n < 0) {
            snprintf(error, error_size,
                     "the receiver reset the connection without reading the whole transfer "
                     "(%s): it did not take it",
                     peer_net_error_text());
            return SEND_FAILED;
        }
        /* Bytes back: no receiver answers; read on to the close. */
    }
}
