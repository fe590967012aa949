/* The request reader's state machine (see request_reader.h). */
#include "share/wire/request_reader.h"

#include <string.h>

void request_reader_init(RequestReader *reader, RequestSink sink)
{
    memset(reader, 0, sizeof *reader);
    reader->phase = REQUEST_PHASE_HEADER;
    reader->drop_reason = REQUEST_DROP_NONE;
    reader->sink = sink;
    reader->announced = -1;
    reader->body_start = -1;
}

static int drop(RequestReader *reader, RequestDrop reason)
{
    reader->phase = REQUEST_PHASE_DROPPED;
    reader->drop_reason = reason;
    reader->room_given = 0;
    return 0;
}

/* Grows the block to hold at least `needed` bytes (needed <= announced).
 * Doubling keeps the sink's calls few (logarithmic in the body's size): a
 * sink that moves its bytes as it grows (the server's heap stage, a plain
 * buffer in the tests) copies in all about as many bytes as it ends with,
 * and one that made the whole block at once only hands the same storage
 * back. The cap
 * at the announced length makes the last size exactly that. */
static int make_room(RequestReader *reader, int32_t needed)
{
    if (needed <= reader->capacity)
        return 1;
    int32_t size = reader->capacity * 2; /* capacity <= SHARE_BODY_MAX: no overflow */
    if (size < REQUEST_GROW_MIN)
        size = REQUEST_GROW_MIN;
    if (size < needed)
        size = needed;
    if (size > reader->announced)
        size = reader->announced;
    unsigned char *storage = NULL;
    if (!reader->sink.resize(reader->sink.context, size, &storage))
        return drop(reader, REQUEST_DROP_NO_MEMORY);
    reader->storage = storage;
    reader->capacity = size;
    return 1;
}

/* The first position from reader->scan on where an empty line begins, or
 * -1 when none does in the bytes gathered so far. A line begins at 0 and
 * after every CR LF, so this finds what find_header(header, length, "\r\n")
 * finds, but looks at every byte once however the stream is cut. */
static int32_t find_empty_line(RequestReader *reader)
{
    const char *h = reader->header;
    for (; reader->scan + 2 <= reader->header_length; reader->scan++) {
        int32_t p = reader->scan;
        int line_start = p == 0 || (p >= 2 && h[p - 2] == '\r' && h[p - 1] == '\n');
        if (line_start && h[p] == '\r' && h[p + 1] == '\n')
            return p;
    }
    return -1;
}

/* The header up to the empty line at `empty` has arrived: read its fields. */
static int judge_header(RequestReader *reader, int32_t empty)
{
    char value[SHARE_VALUE_BYTES];
    if (find_header(reader->header, (size_t)empty, SHARE_LENGTH_FIELD, value, sizeof value) == NULL)
        return drop(reader, REQUEST_DROP_NO_LENGTH);
    int32_t length;
    if (!parse_content_length(value, &length))
        return drop(reader, REQUEST_DROP_BAD_LENGTH);
    reader->announced = length;
    if (find_header(reader->header, (size_t)empty, SHARE_TYPE_FIELD, reader->type_name,
                    sizeof reader->type_name) == NULL)
        memcpy(reader->type_name, SHARE_DEFAULT_TYPE, sizeof SHARE_DEFAULT_TYPE);
    return 1;
}

/* Whether the bytes gathered so far, from `from` on, still agree with the
 * request line; only its first bytes are compared. */
static int request_line_holds(const RequestReader *reader, int32_t from)
{
    static const char line[] = SHARE_REQUEST_LINE;
    int32_t end = reader->header_length < (int32_t)(sizeof line - 1) ? reader->header_length
                                                                     : (int32_t)(sizeof line - 1);
    return from >= end || memcmp(reader->header + from, line + from, (size_t)(end - from)) == 0;
}

static int feed_header(RequestReader *reader, const unsigned char *bytes, int32_t count)
{
    int32_t before = reader->header_length;
    int32_t taken = REQUEST_HEADER_MAX - reader->header_length;
    if (taken > count)
        taken = count;
    memcpy(reader->header + reader->header_length, bytes, (size_t)taken);
    reader->header_length += taken;
    if (!request_line_holds(reader, before))
        return drop(reader, REQUEST_DROP_NOT_OUR_REQUEST);

    int32_t empty = find_empty_line(reader);
    if (empty < 0) {
        if (reader->header_length == REQUEST_HEADER_MAX)
            return drop(reader, REQUEST_DROP_HEADER_TOO_LONG);
        return 1;
    }
    int32_t start = empty + 2;
    reader->body_start = start;
    if (!judge_header(reader, empty))
        return 0;

    /* The first body bytes: those gathered behind the empty line, then the
     * rest of this chunk. The block is made just large enough for them. */
    int32_t gathered = reader->header_length - start;
    int32_t rest = count - taken;
    if (gathered > reader->announced || rest > reader->announced - gathered)
        return drop(reader, REQUEST_DROP_BODY_TOO_LONG);
    unsigned char *storage = NULL;
    if (!reader->sink.resize(reader->sink.context, gathered + rest, &storage))
        return drop(reader, REQUEST_DROP_NO_MEMORY);
    reader->storage = storage;
    reader->capacity = gathered + rest;
    if (gathered > 0)
        memcpy(storage, reader->header + start, (size_t)gathered);
    if (rest > 0)
        memcpy(storage + gathered, bytes + taken, (size_t)rest);
    reader->stored = gathered + rest;
    reader->phase = REQUEST_PHASE_BODY;
    return 1;
}

static int feed_body(RequestReader *reader, const unsigned char *bytes, int32_t count)
{
    if (count > reader->announced - reader->stored)
        return drop(reader, REQUEST_DROP_BODY_TOO_LONG);
    if (!make_room(reader, reader->stored + count))
        return 0;
    memcpy(reader->storage + reader->stored, bytes, (size_t)count);
    reader->stored += count;
    return 1;
}

int request_reader_feed(RequestReader *reader, const void *bytes, int32_t count)
{
    reader->room_given = 0;
    if (reader->phase != REQUEST_PHASE_HEADER && reader->phase != REQUEST_PHASE_BODY)
        return 0;
    if (count <= 0 || bytes == NULL)
        return 1;
    const unsigned char *b = (const unsigned char *)bytes;
    if (reader->phase == REQUEST_PHASE_HEADER)
        return feed_header(reader, b, count);
    return feed_body(reader, b, count);
}

int32_t request_reader_room(RequestReader *reader, int32_t want, unsigned char **room)
{
    reader->room_given = 0;
    *room = NULL;
    if (reader->phase != REQUEST_PHASE_BODY || want <= 0)
        return 0;
    int32_t remaining = reader->announced - reader->stored;
    int32_t count = want < remaining ? want : remaining;
    if (count == 0 || !make_room(reader, reader->stored + count))
        return 0;
    *room = reader->storage + reader->stored;
    reader->room_given = count;
    return count;
}

int request_reader_commit(RequestReader *reader, int32_t count)
{
    if (reader->phase != REQUEST_PHASE_BODY)
        return 0;
    if (count < 0 || count > reader->room_given)
        return drop(reader, REQUEST_DROP_BODY_TOO_LONG);
    reader->stored += count;
    reader->room_given = 0;
    return 1;
}

void request_reader_drop(RequestReader *reader, RequestDrop reason)
{
    if (reader->phase == REQUEST_PHASE_HEADER || reader->phase == REQUEST_PHASE_BODY)
        drop(reader, reason);
}

int request_reader_finish(RequestReader *reader)
{
    reader->room_given = 0;
    if (reader->phase == REQUEST_PHASE_HEADER)
        drop(reader, REQUEST_DROP_NO_HEADER_END);
    else if (reader->phase == REQUEST_PHASE_BODY) {
        if (reader->stored == reader->announced)
            reader->phase = REQUEST_PHASE_ACCEPTED;
        else
            drop(reader, REQUEST_DROP_BODY_TOO_SHORT);
    }
    return reader->phase == REQUEST_PHASE_ACCEPTED;
}
