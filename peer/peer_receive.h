/*
 * The receiving side of niru-share: the listen command line made into the
 * receiving policy (share/receive_core.h, the one NIRUShare keeps too), and
 * the socket loop around it: non-blocking sockets, each kept with its
 * core slot, waited on together. Portable; sockets through peer_net.h.
 */
#ifndef PEER_PEER_RECEIVE_H
#define PEER_PEER_RECEIVE_H

#include <stdint.h>

#include "peer/peer_args.h"
#include "peer/peer_net.h"
#include "share/wire/protocol.h"
#include "share/wire/receive_core.h"
#include "share/wire/request_reader.h"
#include "share/wire/seal.h"

/* The listen command line as the core reads it: the policy, and the
 * address and type lists it points to. */
struct ReceiveRules {
    uint32_t allow[PEER_LIST_MAX]; /* IPv4 addresses, network byte order */
    char **types;                  /* names as parse_type_list gives them */
    int show_progress;
    /* allow_any, allow_count, type_count, the time-outs, and the keyring and
     * replay memory with a passphrase (null: sealed transfers refused);
     * receive_policy fills in the rest. */
    ReceivePolicy policy;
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

/* Makes rules->policy agree with the other fields and returns it. */
const ReceivePolicy *receive_policy(ReceiveRules *rules);

/* 1 when a connection from address (network byte order) is let in. */
int address_allowed(ReceiveRules *rules, uint32_t address);

/* 1 when a body of this type is taken: a format that takes a memory block
 * (no handle format), and admitted by the list as NIRUShare's TYPE admits
 * it (ASCII case ignored, DIB also through a BITMAP entry, since a
 * sender's BITMAP entry travels as DIB). Registered format names are taken
 * when listed: the peer writes bytes and registers nothing. */
int type_admitted(ReceiveRules *rules, const char *type_name);

/* Hands an accepted body to the program (*body is the callee's to free
 * then); from is the peer's dotted address. Returns 1, or 0 when the
 * output failed (listen's status then says so, and it goes on). */
typedef int (*ReceiveDeliver)(void *context, ReceivedBody *body, const char *from);

/* Serves listener (made non-blocking here) with rules: up to
 * SHARE_MAX_CONNECTIONS connections at once, each on its own deadlines,
 * derivations of new salts' keys on threads of their own, until count
 * bodies have been taken (0: for ever). Logs each refusal to standard
 * error. Returns 1 when count was reached with every output done, 0 when
 * an output failed, -1 with a message in error when waiting failed. */
int receive_listen(PeerSocket listener, ReceiveRules *rules, int32_t count, ReceiveDeliver deliver,
                   void *context, char *error, size_t error_size);

/* One request read from connection (already let in) to its verdict, on the
 * same core: the header within the header time-out of the call, then the
 * body. On RECEIVE_ACCEPTED *body holds the type and the bytes; on
 * RECEIVE_DROPPED *drop says why; on any other verdict nothing is kept.
 * The caller closes the connection. */
ReceiveVerdict receive_transfer(PeerSocket connection, ReceiveRules *rules, ReceivedBody *body,
                                RequestDrop *drop);

/* Writes address (network byte order) in dotted form into out (16 bytes). */
void format_ipv4(uint32_t address, char out[16]);

#endif
