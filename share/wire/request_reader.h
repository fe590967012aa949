/*
 * The receiving side of one transfer request, as a state machine fed with
 * the connection's bytes in chunks of any size: it gathers the header up to
 * the empty line, checks the announced length before anything is
 * allocated, stores the body through a sink that grows the block as bytes
 * arrive, and judges the request when the stream has ended. Portable; no
 * Windows header: the socket, the time limits and the global memory block
 * are the caller's.
 *
 * A caller's loop, in outline:
 *
 *     request_reader_init(&reader, sink);
 *     while (reader.phase == REQUEST_PHASE_HEADER && (n = recv(piece)) > 0)
 *         request_reader_feed(&reader, piece, n);
 *     while (reader.phase == REQUEST_PHASE_BODY) {
 *         if ((room = request_reader_room(&reader, 65536, &at)) > 0) {
 *             n = recv into at, at most room bytes;          // straight into the block
 *             if (n <= 0) break;
 *             request_reader_commit(&reader, n);
 *         } else if (reader.phase == REQUEST_PHASE_BODY) {    // body complete: only the end
 *             n = recv(piece); if (n <= 0) break;             // of the stream may follow
 *             request_reader_feed(&reader, piece, n);         // (a byte more drops)
 *         }
 *     }
 *     accepted = request_reader_finish(&reader);
 *
 * The caller stops reading as soon as the phase is REQUEST_PHASE_DROPPED.
 *
 * The stream must begin with the request line that senders write,
 * SHARE_REQUEST_LINE byte for byte: the first byte that differs drops the
 * request at once, so that an HTTP request (a web page can make a browser
 * send one to any address and port) or any other protocol never gets as far
 * as its body. Once the phase is REQUEST_PHASE_BODY, announced and type_name
 * hold the header's fields: a caller may judge the type then, before any
 * body byte is received (request_reader_drop).
 */
#ifndef SHARE_REQUEST_READER_H
#define SHARE_REQUEST_READER_H

#include <stdint.h>

#include "share/wire/protocol.h"

enum {
    /* The header, its empty line included, must end within this many bytes
     * of the stream, or the request is dropped. */
    REQUEST_HEADER_MAX = SHARE_HEADER_MAX,
    /* The least a growing body block grows by, so that a body fed a byte
     * at a time is not reallocated for every byte. */
    REQUEST_GROW_MIN = 4096
};

enum RequestPhase {
    REQUEST_PHASE_HEADER,   /* gathering bytes until the empty line */
    REQUEST_PHASE_BODY,     /* header read, length accepted: storing body bytes */
    REQUEST_PHASE_ACCEPTED, /* judged: exactly the announced bytes arrived */
    REQUEST_PHASE_DROPPED   /* judged: see drop_reason; nothing more is read */
};

enum RequestDrop {
    REQUEST_DROP_NONE,
    REQUEST_DROP_NOT_OUR_REQUEST, /* the stream does not begin with SHARE_REQUEST_LINE */
    REQUEST_DROP_NO_HEADER_END,   /* the stream ended before the empty line */
    REQUEST_DROP_HEADER_TOO_LONG, /* no empty line within REQUEST_HEADER_MAX bytes */
    REQUEST_DROP_NO_LENGTH,       /* no "Content-length: " line in the header */
    REQUEST_DROP_BAD_LENGTH,      /* no digits, negative, or above SHARE_BODY_MAX */
    REQUEST_DROP_NO_MEMORY,       /* the sink could not make the block large enough */
    REQUEST_DROP_BODY_TOO_LONG,   /* a byte beyond the announced length arrived */
    REQUEST_DROP_BODY_TOO_SHORT,  /* the stream ended before the announced length */
    REQUEST_DROP_REFUSED          /* the caller refused it (request_reader_drop) */
};

/* Where the body goes. The announced length is known to the sink from the
 * first call on. The server's sink (server_win.cpp) puts a body of up to
 * SERVER_STAGE_BYTES (1 MiB) straight into one movable block of the
 * announced length, made at the first call; a longer body goes into a heap
 * buffer until that much has arrived, then is copied once into such a
 * block, which takes the rest in place. */
struct RequestSink {
    /* Makes the body block exactly size bytes long, keeping the bytes stored
     * so far, and sets *storage to its first byte (which may move from call
     * to call; null is allowed for size 0, where nothing is stored). Returns
     * 1, or 0 when the memory cannot be had. Called first when the header
     * has been accepted, with the number of body bytes that came with it (0
     * included: the empty block of an empty body), then only with larger
     * sizes, never above the announced length. On acceptance the last size
     * asked for is the announced length. The block stays the caller's in
     * every phase: the reader never frees it. */
    int (*resize)(void *context, int32_t size, unsigned char **storage);
    void *context;
};

/* One request being read. Fields are for reading; only the functions below
 * change them. */
struct RequestReader {
    RequestPhase phase;
    RequestDrop drop_reason;
    RequestSink sink;
    int32_t announced;  /* Content-length; -1 until the header is read */
    int32_t stored;     /* body bytes stored so far */
    int32_t capacity;   /* size of the sink's block; 0 before the first resize */
    int32_t body_start; /* stream offset of the first body byte; -1 until known */
    /* The Clipboard-type value (at most SHARE_TYPE_NAME_MAX bytes), or
     * "TEXT" when the header has none; "" until the header is read. */
    char type_name[SHARE_VALUE_BYTES];
    /* internal */
    unsigned char *storage;
    int32_t room_given;
    int32_t header_length;
    int32_t scan;
    char header[REQUEST_HEADER_MAX];
};

/* Starts reading a request: header phase, nothing stored. */
void request_reader_init(RequestReader *reader, RequestSink sink);

/* Hands the reader the next count bytes of the stream (count 0 or less is
 * nothing). In the header phase they are gathered until the empty line;
 * then the header is judged and the bytes after the empty line are the
 * first body bytes. In the body phase they are stored behind the earlier
 * ones; a chunk that would pass the announced length drops the request
 * without storing any of it. Returns 1 while the request is still being
 * read, 0 once it is dropped or judged. */
int request_reader_feed(RequestReader *reader, const void *bytes, int32_t count);

/* For receiving straight into the block in the body phase: grows the block
 * so that up to want more bytes fit, never past the announced length, and
 * sets *room to where they go. Returns that number of bytes (at most want);
 * 0 outside the body phase, for want of 0 or less, when the body is already
 * complete (read on with request_reader_feed: any further byte drops), or
 * when the sink fails (the request is then dropped). *room is valid until
 * the next call on the reader. */
int32_t request_reader_room(RequestReader *reader, int32_t want, unsigned char **room);

/* Counts count bytes as stored that the caller wrote at *room of the
 * request_reader_room call just before. Returns 1 while the request is
 * still being read; a count below 0 or above that room drops the request
 * (as a body too long) and returns 0. */
int request_reader_commit(RequestReader *reader, int32_t count);

/* Drops the request on the caller's verdict (a type it refuses, a deadline
 * passed): phase REQUEST_PHASE_DROPPED with the given reason; nothing more
 * is read. A request already judged keeps its verdict. */
void request_reader_drop(RequestReader *reader, RequestDrop reason);

/* Judges the request once the stream has ended (the peer closed it, or a
 * receive failed). Returns 1 when accepted: the header was read and exactly
 * the announced number of body bytes arrived, which now fill the sink's
 * block of exactly that size; 0 when dropped. Calling it again gives the
 * same answer. */
int request_reader_finish(RequestReader *reader);

#endif
