/*
 * The receiving side of niru-share: which peers and types it lets in, and
 * one transfer read from a connection with the shared request reader under
 * the receiver's deadlines. Portable; sockets through peer_net.h.
 */
#ifndef PEER_PEER_RECEIVE_H
#define PEER_PEER_RECEIVE_H

#include <stdint.h>

#include "peer/peer_args.h"
#include "peer/peer_net.h"
#include "share/protocol.h"
#include "share/request_reader.h"
#include "share/seal.h"

struct ReceiveRules {
    uint32_t allow[PEER_LIST_MAX]; /* IPv4 addresses, network byte order */
    int32_t allow_count;
    int allow_any;
    char **types; /* names as parse_type_list gives them */
    int32_t type_count;
    int32_t header_timeout_ms; /* from the accept until the header's empty line */
    int32_t idle_timeout_ms;   /* the longest pause while the body arrives */
    int show_progress;
    /* With a passphrase: only sealed transfers that open are taken, and
     * the type rules apply to the type inside. Null: sealed ones are
     * refused. */
    SealKeyring *seal;
    SealReplayCache *replay;
};

enum {
    /* Connections served at once, as NIRUShare's server serves them: a
     * silent or slow peer leaves room for the others. */
    RECEIVE_MAX_CONNECTIONS = 8,
    /* Once the idle time-out has passed since the header, a body must keep
     * an average of at least this many bytes a second (NIRUShare's rule): a
     * peer may pause, not trickle for ever. */
    RECEIVE_MIN_RATE = 16384
};

enum ReceiveVerdict {
    RECEIVE_PENDING, /* still being read */
    RECEIVE_ACCEPTED,
    RECEIVE_DROPPED,        /* the request reader dropped it: see the drop reason */
    RECEIVE_HEADER_TIMEOUT, /* no complete header within the header time-out */
    RECEIVE_IDLE_TIMEOUT,   /* the body paused longer than the idle time-out */
    RECEIVE_TOO_SLOW,       /* the body arrived below RECEIVE_MIN_RATE */
    RECEIVE_TYPE_REFUSED,   /* a handle format, or a type not in the list */
    RECEIVE_SEAL_REFUSED    /* not sealed with the passphrase, altered, stale or replayed */
};

struct ReceivedBody {
    char type_name[SHARE_VALUE_BYTES];
    unsigned char *bytes; /* malloc'd, size bytes (null for 0); the caller frees */
    int32_t size;
};

/* The body's memory: a malloc'd block grown by doubling, never past the
 * announced length. */
struct ReceiveSink {
    const RequestReader *reader;
    unsigned char *bytes;
    int32_t allocated;
};

/* One connection being read. Fields are for reading; only the functions
 * below change them. */
struct ReceiveConnection {
    PeerSocket socket;
    uint32_t from; /* the peer's address, network byte order */
    RequestReader *reader;
    ReceiveSink sink;
    ReceiveVerdict verdict;
    int64_t accepted_at; /* ms, peer_clock_ms */
    int64_t last_byte_at;
    int64_t body_at; /* when the header was complete; -1 before */
    int64_t progress_drawn;
    uint64_t accepted_clock; /* the wall clock at the accept, for a sealed body's timestamp */
    /* A sealed body once opened: its real type, and its data moved to the
     * start of the sink's bytes. */
    int opened;
    int32_t opened_size;
    char opened_type[SHARE_VALUE_BYTES];
};

/* Fills rules from the listen command line: --allow names resolved once
 * (a name that does not resolve is an error), 127.0.0.1 alone without
 * --allow, --type lists split like NIRUShare's TYPE setting ("TEXT;DIB"
 * without --type). Returns 1, or 0 with a message in error. free_rules
 * releases the type list. */
int make_receive_rules(const PeerArgs *args, ReceiveRules *rules, char *error, size_t error_size);
void free_rules(ReceiveRules *rules);

/* 1 when a connection from address (network byte order) is let in. */
int address_allowed(const ReceiveRules *rules, uint32_t address);

/* 1 when a body of this type is taken: a format that takes a memory block
 * (no handle format), and admitted by the list as NIRUShare's TYPE admits
 * it (ASCII case ignored, DIB also through a BITMAP entry, since a
 * sender's BITMAP entry travels as DIB). Registered format names are taken
 * when listed: the peer writes bytes and registers nothing. */
int type_admitted(const ReceiveRules *rules, const char *type_name);

/* Starts reading a request from socket (accepted at now_ms; the caller
 * closes the socket). Returns 1, or 0 when memory runs out. */
int receive_start(ReceiveConnection *c, PeerSocket socket, uint32_t from, int64_t now_ms);

/* Reads what the socket has now (call it when it is readable: one
 * receive). The type is judged as soon as the header is complete, before a
 * body byte is stored. Returns the verdict: RECEIVE_PENDING while the
 * request is still being read. */
ReceiveVerdict receive_step(ReceiveConnection *c, const ReceiveRules *rules, int64_t now_ms);

/* Judges the deadlines at now_ms: the header within the header time-out of
 * the accept, no pause in the body longer than the idle time-out, and the
 * RECEIVE_MIN_RATE average once the idle time-out has passed since the
 * header. Returns the verdict (RECEIVE_PENDING while none has passed). */
ReceiveVerdict receive_check_deadlines(ReceiveConnection *c, const ReceiveRules *rules,
                                       int64_t now_ms);

/* The milliseconds from now_ms until the next deadline of c (at least 1). */
int32_t receive_next_deadline(const ReceiveConnection *c, const ReceiveRules *rules,
                              int64_t now_ms);

/* Hands over an accepted body (*body owns it then) or, for any other
 * verdict, the drop reason in *drop; frees the rest. c is then finished
 * with (its socket is still the caller's). */
void receive_finish(ReceiveConnection *c, ReceivedBody *body, RequestDrop *drop);

/* One request read from connection to its verdict with the calls above,
 * waiting on the socket itself: the header within the header time-out of
 * the call, then the body. On RECEIVE_ACCEPTED *body holds the type and
 * the bytes; on RECEIVE_DROPPED *drop says why; on any other verdict
 * nothing is kept. The caller closes the connection. */
ReceiveVerdict receive_transfer(PeerSocket connection, const ReceiveRules *rules,
                                ReceivedBody *body, RequestDrop *drop);

/* A short text for a verdict (and its drop reason), for the log line. */
const char *receive_verdict_text(ReceiveVerdict verdict, RequestDrop drop);

/* Writes address (network byte order) in dotted form into out (16 bytes). */
void format_ipv4(uint32_t address, char out[16]);

#endif
