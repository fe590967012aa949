/* Fuzzes the request reader. The input's first byte: its low four bits say
 * how many of the following bytes describe the chunks; bit 6 makes the sink
 * refuse blocks above 64 bytes; bit 7 asks for the request line and a
 * padding line in front of the stream, whose length one more byte gives, so
 * that the rest lands
 * around the header bound (inputs of a few KiB would not reach it
 * otherwise). The rest is the stream. Each chunk byte gives a chunk length
 * ((b & 0x7F) + 1, or 65536 for 0x7F) and, by its top bit, whether body
 * bytes go through room/commit straight into the block or through feed; the
 * lengths repeat until the stream is used up.
 *
 * Checked: the block only grows, never past the announced length; no byte
 * is stored outside it (the sink's block is exact, so the sanitizer sees
 * any overrun); and verdict, type and body agree with a reading of the
 * whole stream at once through find_header: dropped at once when the
 * stream does not begin with the request line (as far as it goes), else
 * accepted exactly when the empty line ends within the header bound, the length is valid and the
 * rest of the stream is exactly that long (a refusing sink may only turn an acceptance into a drop
 * for want of memory). */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "share/wire/request_reader.h"

struct FuzzSink {
    unsigned char *block;
    int32_t size;
    int32_t calls;
    int32_t most; /* larger blocks are refused */
};

static int fuzz_resize(void *context, int32_t size, unsigned char **storage)
{
    FuzzSink *sink = (FuzzSink *)context;
    if (size < sink->size || (sink->calls > 0 && size == sink->size))
        abort();
    if (size > sink->most)
        return 0;
    unsigned char *block = (unsigned char *)malloc((size_t)size);
    if (block == NULL && size > 0)
        return 0;
    if (sink->size > 0) {
        /* NOLINTNEXTLINE(clang-analyzer-core.NonNullParamChecker): size > sink->size > 0 here. */
        memcpy(block, sink->block, (size_t)sink->size);
    }
    free(sink->block);
    sink->block = block;
    sink->size = size;
    sink->calls++;
    *storage = block;
    return 1;
}

/* The verdict from the whole stream, by find_header alone. */
struct Expected {
    int accepted;
    int32_t body_start;
    int32_t announced;
    char type[SHARE_VALUE_BYTES];
    int foreign; /* not our request line */
};

static Expected read_whole(const char *stream, size_t size)
{
    Expected e;
    e.accepted = 0;
    e.body_start = -1;
    e.announced = -1;
    e.type[0] = '\0';
    e.foreign = 0;
    static const char line[] = SHARE_REQUEST_LINE;
    size_t compared = size < sizeof line - 1 ? size : sizeof line - 1;
    if (memcmp(stream, line, compared) != 0) {
        e.foreign = 1;
        return e;
    }
    size_t bounded = size < REQUEST_HEADER_MAX ? size : REQUEST_HEADER_MAX;
    const char *end = find_header(stream, bounded, SHARE_HEADER_END, NULL, 0);
    if (end == NULL)
        return e;
    e.body_start = (int32_t)(end - stream);
    size_t header = (size_t)e.body_start - 2;
    char value[SHARE_VALUE_BYTES];
    int32_t length;
    if (find_header(stream, header, SHARE_LENGTH_FIELD, value, sizeof value) == NULL ||
        !parse_content_length(value, &length))
        return e;
    e.announced = length;
    if (find_header(stream, header, SHARE_TYPE_FIELD, e.type, sizeof e.type) == NULL)
        strcpy(e.type, SHARE_DEFAULT_TYPE);
    e.accepted = size - (size_t)e.body_start == (size_t)length;
    return e;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    size_t at = 1;
    size_t pad = 0;
    if ((data[0] & 0x80) && at < size)
        pad = REQUEST_HEADER_MAX - 160 + data[at++];
    size_t plan_count = data[0] & 0x0F;
    if (plan_count > size - at)
        plan_count = size - at;
    const uint8_t *plan = data + at;
    at += plan_count;

    /* The request line, then "X-Pad: ", filler and CR LF: pad bytes in all. */
    size_t stream_size = pad + (size - at);
    char *stream = (char *)malloc(stream_size + 1);
    if (pad > 0) {
        static const char line[] = SHARE_REQUEST_LINE "X-Pad: ";
        memcpy(stream, line, sizeof line - 1);
        memset(stream + sizeof line - 1, 'p', pad - (sizeof line - 1) - 2);
        memcpy(stream + pad - 2, "\r\n", 2);
    }
    memcpy(stream + pad, data + at, size - at);

    FuzzSink sink = {NULL, 0, 0, (data[0] & 0x40) ? 64 : INT32_MAX};
    RequestReader *reader = (RequestReader *)malloc(sizeof(RequestReader));
    request_reader_init(reader, RequestSink{fuzz_resize, &sink});

    at = 0;
    for (size_t step = 0; at < stream_size && reader->phase != REQUEST_PHASE_DROPPED; step++) {
        uint8_t b = plan_count > 0 ? plan[step % plan_count] : 0x7F;
        size_t length = (b & 0x7F) == 0x7F ? 65536 : (size_t)(b & 0x7F) + 1;
        if (length > stream_size - at)
            length = stream_size - at;
        const char *piece = stream + at;
        int32_t left = (int32_t)length;
        while ((b & 0x80) && reader->phase == REQUEST_PHASE_BODY && left > 0) {
            unsigned char *room;
            int32_t count = request_reader_room(reader, left, &room);
            if (count == 0)
                break;
            if (count > left || reader->stored + count > reader->announced)
                abort();
            memcpy(room, piece, (size_t)count);
            request_reader_commit(reader, count);
            piece += count;
            left -= count;
        }
        request_reader_feed(reader, piece, left);
        at += length;
        if (reader->phase == REQUEST_PHASE_BODY &&
            (reader->stored > reader->announced || reader->capacity > reader->announced ||
             reader->capacity != sink.size))
            abort();
    }
    int accepted = request_reader_finish(reader);

    Expected e = read_whole(stream, stream_size);
    /* A refused block may drop what would be accepted, nothing else. */
    if (accepted != e.accepted && !(e.accepted && reader->drop_reason == REQUEST_DROP_NO_MEMORY))
        abort();
    if (reader->drop_reason == REQUEST_DROP_NO_MEMORY && sink.most == INT32_MAX)
        abort();
    if (reader->body_start != e.body_start)
        abort();
    if (e.foreign != (reader->drop_reason == REQUEST_DROP_NOT_OUR_REQUEST))
        abort();
    if (e.body_start < 0 && !e.foreign &&
        reader->drop_reason != (stream_size >= REQUEST_HEADER_MAX ? REQUEST_DROP_HEADER_TOO_LONG
                                                                  : REQUEST_DROP_NO_HEADER_END))
        abort();
    if (accepted) {
        if (reader->announced != e.announced || reader->stored != e.announced ||
            sink.size != e.announced || strcmp(reader->type_name, e.type) != 0 ||
            (e.announced > 0 &&
             memcmp(sink.block, stream + e.body_start, (size_t)e.announced) != 0))
            abort();
    }
    free(sink.block);
    free(reader);
    free(stream);
    return 0;
}
