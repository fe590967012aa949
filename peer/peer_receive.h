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

enum ReceiveVerdict {
    RECEIVE_ACCEPTED,
    RECEIVE_DROPPED,        /* the request reader dropped it: see the drop reason */
    RECEIVE_HEADER_TIMEOUT, /* no complete header within the header time-out */
    RECEIVE_IDLE_TIMEOUT,   /* the body paused longer than the idle time-out */
    RECEIVE_TYPE_REFUSED,   /* a handle format, or a type not in the list */
    RECEIVE_SEAL_REFUSED    /* not sealed with the passphrase, altered, stale or replayed */
};

struct ReceivedBody {
    char type_name[SHARE_VALUE_BYTES];
    unsigned char *bytes; /* malloc'd, size bytes (null for 0); the caller frees */
    int32_t size;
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

/* 1 when a body of this type is taken: not a handle format, and in the
 * list (ASCII case ignored), DIB also through a BITMAP entry, since a
 * sender's BITMAP entry travels as DIB. */
int type_admitted(const ReceiveRules *rules, const char *type_name);

/* Reads one request from connection (the caller closes it) with the shared
 * request reader: the header within the header time-out of the call, the
 * body with no pause above the idle time-out, then the end of the stream
 * (a failed receive ends it too, and what arrived is judged).
 * On RECEIVE_ACCEPTED *body holds the type and the bytes; on
 * RECEIVE_DROPPED *drop says why; on any other verdict nothing is kept. */
ReceiveVerdict receive_transfer(PeerSocket connection, const ReceiveRules *rules,
                                ReceivedBody *body, RequestDrop *drop);

/* A short text for a verdict (and its drop reason), for the log line. */
const char *receive_verdict_text(ReceiveVerdict verdict, RequestDrop drop);

/* Writes address (network byte order) in dotted form into out (16 bytes). */
void format_ipv4(uint32_t address, char out[16]);

#endif
