/* The receiving side of niru-share (see peer_receive.h). */
#include "peer/peer_receive.h"
#include "peer/peer_progress.h"
#include "peer/peer_seal.h"
#include "peer/peer_send.h"
#include "peer/peer_system.h"
#include "share/format_table.h"
#include "share/share_lists.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { HEADER_PIECE = 4096, BODY_PIECE = 64 * 1024 };

void format_ipv4(uint32_t address, char out[16])
{
    const unsigned char *b = (const unsigned char *)&address;
    snprintf(out, 16, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
}

int make_receive_rules(const PeerArgs *args, ReceiveRules *rules, char *error, size_t error_size)
{
    memset(rules, 0, sizeof *rules);
    rules->allow_any = args->allow_any;
    rules->header_timeout_ms = args->header_timeout_ms;
    rules->idle_timeout_ms = args->idle_timeout_ms;
    if (args->allow_count == 0 && !args->allow_any) {
        const unsigned char loopback[4] = {127, 0, 0, 1};
        memcpy(&rules->allow[0], loopback, 4);
        rules->allow_count = 1;
    }
    for (int32_t i = 0; i < args->allow_count; i++) {
        if (!peer_resolve_ipv4(args->allow[i], &rules->allow[rules->allow_count])) {
            snprintf(error, error_size, "--allow %.100s: no such host", args->allow[i]);
            return 0;
        }
        rules->allow_count++;
    }
    /* Each --type value is a list of its own; together they make one. */
    size_t length = 1;
    for (int32_t i = 0; i < args->type_count; i++)
        length += strlen(args->types[i]) + 1;
    char *joined = (char *)malloc(length);
    if (joined == NULL) {
        snprintf(error, error_size, "out of memory");
        return 0;
    }
    joined[0] = '\0';
    for (int32_t i = 0; i < args->type_count; i++) {
        strcat(joined, args->types[i]);
        strcat(joined, ";");
    }
    int parsed = parse_type_list(args->type_count > 0 ? joined : "TEXT;DIB", &rules->types,
                                 &rules->type_count);
    free(joined);
    if (!parsed || rules->type_count == 0) {
        snprintf(error, error_size, parsed ? "--type lists no format" : "out of memory");
        return 0;
    }
    for (int32_t i = 0; i < rules->type_count; i++) {
        if (strlen(rules->types[i]) > SHARE_TYPE_NAME_MAX) {
            snprintf(error, error_size, "--type: a name is longer than %d bytes",
                     SHARE_TYPE_NAME_MAX);
            return 0;
        }
    }
    return 1;
}

void free_rules(ReceiveRules *rules)
{
    free_string_list(rules->types, rules->type_count);
    rules->types = NULL;
    rules->type_count = 0;
}

int address_allowed(const ReceiveRules *rules, uint32_t address)
{
    if (rules->allow_any)
        return 1;
    for (int32_t i = 0; i < rules->allow_count; i++)
        if (rules->allow[i] == address)
            return 1;
    return 0;
}

int type_admitted(const ReceiveRules *rules, const char *type_name)
{
    if (is_handle_format_name(type_name) || is_sealed_type(type_name))
        return 0;
    /* An entry BITMAP admits a received DIB, as in NIRUShare. */
    return type_list_admits(rules->types, rules->type_count, type_name);
}

/* The body in a malloc'd block that grows by doubling (never past the
 * announced length), so that a large body is moved a few times at most. */
struct HeapSink {
    const RequestReader *reader;
    unsigned char *bytes;
    int32_t allocated;
};

static int resize_heap(void *context, int32_t size, unsigned char **storage)
{
    HeapSink *sink = (HeapSink *)context;
    if (size > sink->allocated) {
        int64_t grown = (int64_t)sink->allocated * 2;
        if (grown < size)
            grown = size;
        if (grown > sink->reader->announced)
            grown = sink->reader->announced;
        unsigned char *moved = (unsigned char *)realloc(sink->bytes, (size_t)grown);
        if (moved == NULL)
            return 0;
        sink->bytes = moved;
        sink->allocated = (int32_t)grown;
    }
    *storage = sink->bytes;
    return 1;
}

static void draw_progress(int64_t done, int64_t total)
{
    char line[96];
    format_progress("received", done, total, line, sizeof line);
    fprintf(stderr, "\r%s\033[K%s", line, done >= total ? "\n" : "");
    fflush(stderr);
}

ReceiveVerdict receive_transfer(PeerSocket connection, const ReceiveRules *rules,
                                ReceivedBody *body, RequestDrop *drop)
{
    memset(body, 0, sizeof *body);
    *drop = REQUEST_DROP_NONE;
    /* The clock at the accept: a sealed body's timestamp is judged there. */
    uint64_t accepted_at = seal_crypto_now();
    RequestReader *reader = (RequestReader *)malloc(sizeof *reader);
    if (reader == NULL) {
        *drop = REQUEST_DROP_NO_MEMORY;
        return RECEIVE_DROPPED;
    }
    HeapSink sink = {reader, NULL, 0};
    RequestSink request_sink = {resize_heap, &sink};
    request_reader_init(reader, request_sink);
    ReceiveVerdict verdict = RECEIVE_ACCEPTED;
    int ended = 0;

    char piece[HEADER_PIECE];
    int64_t start = peer_clock_ms();
    while (reader->phase == REQUEST_PHASE_HEADER && !ended) {
        int64_t left = rules->header_timeout_ms - (peer_clock_ms() - start);
        if (left <= 0 || peer_wait_readable(connection, (int32_t)left) <= 0) {
            verdict = RECEIVE_HEADER_TIMEOUT;
            break;
        }
        /* A failed receive ends the stream, as the peer's close does: the
         * reader then judges what arrived. */
        int32_t n = peer_recv(connection, piece, sizeof piece);
        if (n <= 0)
            ended = 1;
        else
            request_reader_feed(reader, piece, n);
    }
    int64_t last_drawn = -1;
    while (verdict == RECEIVE_ACCEPTED && reader->phase == REQUEST_PHASE_BODY && !ended) {
        if (peer_wait_readable(connection, rules->idle_timeout_ms) <= 0) {
            verdict = RECEIVE_IDLE_TIMEOUT;
            break;
        }
        unsigned char *room;
        int32_t count = request_reader_room(reader, BODY_PIECE, &room);
        int32_t n;
        if (count > 0) {
            n = peer_recv(connection, room, count);
            if (n > 0)
                request_reader_commit(reader, n);
        } else if (reader->phase == REQUEST_PHASE_BODY) {
            /* The body is complete: only the end of the stream may follow. */
            n = peer_recv(connection, piece, sizeof piece);
            if (n > 0)
                request_reader_feed(reader, piece, n);
        } else {
            break;
        }
        if (n <= 0)
            ended = 1;
        int64_t now = peer_clock_ms();
        if (rules->show_progress && reader->announced > 0 &&
            progress_due(reader->announced, reader->stored, now, last_drawn)) {
            draw_progress(reader->stored, reader->announced);
            last_drawn = now;
        }
    }
    if (verdict == RECEIVE_ACCEPTED && !request_reader_finish(reader)) {
        verdict = RECEIVE_DROPPED;
        *drop = reader->drop_reason;
    }
    /* A sealed body is opened in place; its real type and data take the
     * place of the request's. */
    char type_name[SHARE_VALUE_BYTES];
    snprintf(type_name, sizeof type_name, "%s", reader->type_name);
    int32_t size = reader->announced;
    if (verdict == RECEIVE_ACCEPTED && rules->seal != NULL &&
        (!is_sealed_type(type_name) || peer_open_body(rules->seal, rules->replay, sink.bytes, &size,
                                                      type_name, accepted_at) != SEAL_OPENED))
        verdict = RECEIVE_SEAL_REFUSED;
    if (verdict == RECEIVE_ACCEPTED && !type_admitted(rules, type_name))
        verdict = RECEIVE_TYPE_REFUSED;
    if (verdict == RECEIVE_ACCEPTED) {
        snprintf(body->type_name, sizeof body->type_name, "%s", type_name);
        body->bytes = sink.bytes;
        body->size = size;
    } else {
        free(sink.bytes);
    }
    free(reader);
    return verdict;
}

const char *receive_verdict_text(ReceiveVerdict verdict, RequestDrop drop)
{
    switch (verdict) {
    case RECEIVE_ACCEPTED:
        return "accepted";
    case RECEIVE_HEADER_TIMEOUT:
        return "no complete header in time";
    case RECEIVE_IDLE_TIMEOUT:
        return "the body stopped arriving";
    case RECEIVE_TYPE_REFUSED:
        return "type not accepted";
    case RECEIVE_SEAL_REFUSED:
        return "not sealed with this passphrase, altered, stale or a replay";
    case RECEIVE_DROPPED:
        break;
    }
    switch (drop) {
    case REQUEST_DROP_NO_HEADER_END:
        return "the stream ended inside the header";
    case REQUEST_DROP_HEADER_TOO_LONG:
        return "header too long";
    case REQUEST_DROP_NO_LENGTH:
        return "no Content-length";
    case REQUEST_DROP_BAD_LENGTH:
        return "bad Content-length";
    case REQUEST_DROP_NO_MEMORY:
        return "out of memory";
    case REQUEST_DROP_BODY_TOO_LONG:
        return "more bytes than announced";
    case REQUEST_DROP_BODY_TOO_SHORT:
        return "fewer bytes than announced";
    default:
        return "dropped";
    }
}
