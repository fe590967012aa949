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

/* As NIRUShare's server: the whole header bound in one receive at most, the body
 * straight into its block a mebibyte at a time at most. */
enum { HEADER_PIECE = 8192, BODY_PIECE = 1 << 20 };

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
    uint32_t standard = lookup_standard_format(type_name);
    if ((standard != 0 && !format_takes_memory_block(standard)) || is_sealed_type(type_name))
        return 0;
    return type_list_admits(rules->types, rules->type_count, type_name);
}

static int resize_heap(void *context, int32_t size, unsigned char **storage)
{
    ReceiveSink *sink = (ReceiveSink *)context;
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

int receive_start(ReceiveConnection *c, PeerSocket socket, uint32_t from, int64_t now_ms)
{
    memset(c, 0, sizeof *c);
    c->reader = (RequestReader *)malloc(sizeof *c->reader);
    if (c->reader == NULL)
        return 0;
    c->socket = socket;
    c->from = from;
    c->sink.reader = c->reader;
    c->verdict = RECEIVE_PENDING;
    c->accepted_at = c->last_byte_at = now_ms;
    c->accepted_clock = seal_crypto_now();
    c->body_at = -1;
    c->progress_drawn = -1;
    RequestSink sink = {resize_heap, &c->sink};
    request_reader_init(c->reader, sink);
    return 1;
}

/* The verdict once the stream has ended (or the reader dropped it). */
static ReceiveVerdict judge(ReceiveConnection *c, const ReceiveRules *rules)
{
    c->verdict = request_reader_finish(c->reader) ? RECEIVE_ACCEPTED : RECEIVE_DROPPED;
    if (c->verdict != RECEIVE_ACCEPTED || rules->seal == NULL)
        return c->verdict;
    /* With a passphrase: opened in place, then the real type is judged. */
    c->opened_size = c->reader->announced;
    if (peer_open_body(rules->seal, rules->replay, c->sink.bytes, &c->opened_size, c->opened_type,
                       c->accepted_clock) != SEAL_OPENED)
        c->verdict = RECEIVE_SEAL_REFUSED;
    else if (!type_admitted(rules, c->opened_type))
        c->verdict = RECEIVE_TYPE_REFUSED;
    else
        c->opened = 1;
    return c->verdict;
}

/* The header's type: with a passphrase the sealed one only (the real type
 * is judged once opened), else the type rules. */
static int header_type_admitted(const ReceiveRules *rules, const char *type_name)
{
    return rules->seal != NULL ? is_sealed_type(type_name) : type_admitted(rules, type_name);
}

ReceiveVerdict receive_step(ReceiveConnection *c, const ReceiveRules *rules, int64_t now_ms)
{
    if (c->verdict != RECEIVE_PENDING)
        return c->verdict;
    RequestReader *reader = c->reader;
    char piece[HEADER_PIECE];
    int32_t n;
    int into_body = 0;
    if (reader->phase == REQUEST_PHASE_HEADER) {
        n = peer_recv(c->socket, piece, sizeof piece);
    } else if (reader->phase == REQUEST_PHASE_BODY) {
        unsigned char *room;
        int32_t count = request_reader_room(reader, BODY_PIECE, &room);
        if (count > 0) {
            n = peer_recv(c->socket, room, count);
            into_body = 1;
        } else if (reader->phase == REQUEST_PHASE_BODY) {
            /* The body is complete: only the end of the stream may follow. */
            n = peer_recv(c->socket, piece, 64);
        } else {
            return judge(c, rules); /* the sink failed */
        }
    } else {
        return judge(c, rules);
    }
    /* A failed receive ends the stream, as the peer's close does: the
     * reader then judges what arrived. */
    if (n <= 0)
        return judge(c, rules);
    c->last_byte_at = now_ms;
    if (into_body)
        request_reader_commit(reader, n);
    else
        request_reader_feed(reader, piece, n);
    if (reader->phase == REQUEST_PHASE_DROPPED)
        return judge(c, rules);
    if (reader->phase == REQUEST_PHASE_BODY && c->body_at < 0) {
        c->body_at = now_ms;
        if (!header_type_admitted(rules, reader->type_name)) {
            request_reader_drop(reader, REQUEST_DROP_REFUSED);
            c->verdict = rules->seal != NULL ? RECEIVE_SEAL_REFUSED : RECEIVE_TYPE_REFUSED;
            return c->verdict;
        }
    }
    if (rules->show_progress && reader->announced > 0 &&
        progress_due(reader->announced, reader->stored, now_ms, c->progress_drawn)) {
        draw_progress(reader->stored, reader->announced);
        c->progress_drawn = now_ms;
    }
    return RECEIVE_PENDING;
}

/* When the connection's next deadline falls, in peer_clock_ms time. */
static int64_t deadline_at(const ReceiveConnection *c, const ReceiveRules *rules)
{
    if (c->body_at < 0)
        return c->accepted_at + rules->header_timeout_ms;
    int64_t idle = c->last_byte_at + rules->idle_timeout_ms;
    /* The rate: the idle limit, plus a second for every RECEIVE_MIN_RATE
     * bytes stored, from the header on. */
    int64_t rate =
        c->body_at + rules->idle_timeout_ms + (int64_t)c->reader->stored * 1000 / RECEIVE_MIN_RATE;
    return idle < rate ? idle : rate;
}

ReceiveVerdict receive_check_deadlines(ReceiveConnection *c, const ReceiveRules *rules,
                                       int64_t now_ms)
{
    if (c->verdict != RECEIVE_PENDING || now_ms < deadline_at(c, rules))
        return c->verdict;
    if (c->body_at < 0)
        c->verdict = RECEIVE_HEADER_TIMEOUT;
    else if (now_ms >= c->last_byte_at + rules->idle_timeout_ms)
        c->verdict = RECEIVE_IDLE_TIMEOUT;
    else
        c->verdict = RECEIVE_TOO_SLOW;
    return c->verdict;
}

int32_t receive_next_deadline(const ReceiveConnection *c, const ReceiveRules *rules, int64_t now_ms)
{
    int64_t left = deadline_at(c, rules) - now_ms;
    if (left < 1)
        return 1;
    return left > INT32_MAX ? INT32_MAX : (int32_t)left;
}

void receive_finish(ReceiveConnection *c, ReceivedBody *body, RequestDrop *drop)
{
    memset(body, 0, sizeof *body);
    *drop = REQUEST_DROP_NONE;
    if (c->reader == NULL) {
        *drop = REQUEST_DROP_NO_MEMORY;
        return;
    }
    if (c->verdict == RECEIVE_ACCEPTED) {
        snprintf(body->type_name, sizeof body->type_name, "%s",
                 c->opened ? c->opened_type : c->reader->type_name);
        body->bytes = c->sink.bytes;
        body->size = c->opened ? c->opened_size : c->reader->announced;
    } else {
        if (c->verdict == RECEIVE_DROPPED)
            *drop = c->reader->drop_reason;
        free(c->sink.bytes);
    }
    /* A progress line left unfinished gets its line end. */
    if (c->progress_drawn >= 0 && c->reader->stored < c->reader->announced)
        fputc('\n', stderr);
    c->sink.bytes = NULL;
    free(c->reader);
    c->reader = NULL;
}

ReceiveVerdict receive_transfer(PeerSocket connection, const ReceiveRules *rules,
                                ReceivedBody *body, RequestDrop *drop)
{
    ReceiveConnection c;
    if (!receive_start(&c, connection, 0, peer_clock_ms())) {
        memset(body, 0, sizeof *body);
        *drop = REQUEST_DROP_NO_MEMORY;
        return RECEIVE_DROPPED;
    }
    ReceiveVerdict verdict = RECEIVE_PENDING;
    while (verdict == RECEIVE_PENDING) {
        int64_t now = peer_clock_ms();
        int ready = peer_wait_readable(connection, receive_next_deadline(&c, rules, now));
        now = peer_clock_ms();
        if (ready > 0)
            verdict = receive_step(&c, rules, now);
        else if (ready < 0)
            verdict = judge(&c, rules);
        if (verdict == RECEIVE_PENDING)
            verdict = receive_check_deadlines(&c, rules, now);
    }
    receive_finish(&c, body, drop);
    return verdict;
}

const char *receive_verdict_text(ReceiveVerdict verdict, RequestDrop drop)
{
    switch (verdict) {
    case RECEIVE_PENDING:
        return "still being read";
    case RECEIVE_ACCEPTED:
        return "accepted";
    case RECEIVE_TOO_SLOW:
        return "the body arrived too slowly";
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
    case REQUEST_DROP_NOT_OUR_REQUEST:
        return "not a clipboard request";
    default:
        return "dropped";
    }
}
