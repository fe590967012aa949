/*
 * The receiving policy of clipboard sharing, once, for NIRUShare's listener
 * and niru-share's listen: which connections are let in and how many each
 * address holds, the request reader per connection, the deadlines (header,
 * idle, least rate), the verdict at the end of the stream, the admission of
 * the type, and the opening of sealed bodies with their keys and replay
 * memory. Portable; no I/O and no clock of its own: a program's socket loop
 * hands it connections, bytes, the end of each stream and the time, and
 * acts on what it answers (read more, wait, derive a key, drop, take this
 * body of this type).
 *
 * A loop, in outline (slot numbers are the loop's own indices too, so that
 * a socket's readiness stays with its slot):
 *
 *     receive_core_init(core, &policy, sinks);
 *     for (;;) {
 *         wait on the listener (when receive_core_free_slots) and on every
 *           slot whose action is RECEIVE_ACT_READ, at most
 *           receive_core_next_deadline;
 *         for each readable slot i:
 *             n = recv into receive_core_room(core, i, want, &at);
 *             receive_core_received(core, i, n, now);  // n <= 0: the end
 *         a connection: i = receive_core_connect(core, address, now, wall);
 *             i < 0: close it unread;
 *         receive_core_tick(core, now);
 *         for each slot, by receive_core_action: DERIVE (start it off this
 *           thread, receive_core_key later), DROP (close), TAKE (use the
 *           body, close); then receive_core_release.
 *     }
 */
#ifndef SHARE_RECEIVE_CORE_H
#define SHARE_RECEIVE_CORE_H

#include <stdint.h>

#include "share/protocol.h"
#include "share/request_reader.h"
#include "share/seal.h"

enum {
    /* Derivations of keys for salts never met, per peer address: one at a
     * time (others of that address wait their turn) and at most this many
     * within RECEIVE_DERIVE_WINDOW_MS. A group member needs one per sender
     * start, so as many as the keys a receiver keeps (a whole group behind
     * one address restarting at once) are ample; a peer sending forged
     * salts gets no more work than that out of the receiver. */
    RECEIVE_DERIVES_PER_ADDRESS = SEAL_KEY_CACHE,
    RECEIVE_DERIVE_WINDOW_MS = 60000,
    /* Addresses whose derivations are counted: the latest ones. */
    RECEIVE_DERIVE_ADDRESSES = 16,
    /* Keys derived lately whose tag has not (yet) verified, kept apart from
     * the keyring's: a derived key is right for its salt whatever the body
     * was, so altered copies under one salt cost one derivation, while
     * forged salts can push out only each other here, never a key of the
     * keyring. */
    RECEIVE_TRIED_KEYS = 4,
    /* A header piece: the whole header bound in one receive at most. */
    RECEIVE_HEADER_PIECE = SHARE_HEADER_MAX,
    /* Format names that a receiver registers on behalf of peers, at most,
     * until its process ends (for NIRUShare, until NIRU restarts).
     * Registered names live in one table of about 16,000 entries shared by
     * every program of the logon session until it ends; a peer must not be
     * able to fill it. Names already known to Windows are set all the
     * same. */
    RECEIVE_REGISTERED_NAMES_MAX = 256
};

enum ReceiveVerdict {
    RECEIVE_PENDING, /* still being read */
    RECEIVE_ACCEPTED,
    RECEIVE_DROPPED,        /* the request reader dropped it: see the drop reason */
    RECEIVE_HEADER_TIMEOUT, /* no complete header within the header time-out */
    RECEIVE_IDLE_TIMEOUT,   /* the body paused longer than the idle time-out */
    RECEIVE_TOO_SLOW,       /* the body arrived below SHARE_MIN_RATE */
    RECEIVE_TYPE_REFUSED,   /* a handle format, or a type the rules refuse */
    RECEIVE_SEAL_REFUSED,   /* not sealed with the passphrase, altered, stale, replayed, own */
    RECEIVE_NOT_ALLOWED,    /* the address is not let in */
    RECEIVE_ADDRESS_FULL    /* the address holds SHARE_ADDRESS_CONNECTIONS already */
};

/* How the type of a request is admitted. */
enum ReceiveTypeRule {
    RECEIVE_TYPES_LISTED,          /* in the list (niru-share: registered names too) */
    RECEIVE_TYPES_LISTED_STANDARD, /* in the list and a standard name (SAMETYPE=1) */
    RECEIVE_TYPES_ANY              /* any (SAMETYPE=0) */
};

/* The rules a receiver keeps; the caller's, read at every call (the
 * address list may change between calls, as names are resolved). */
struct ReceivePolicy {
    int allow_any;
    const uint32_t *allow; /* IPv4 addresses, network byte order */
    int32_t allow_count;
    /* 0 while the list may still grow (names being looked up): a peer not
     * in it then waits, unread, within its header deadline. */
    int allow_settled;
    ReceiveTypeRule type_rule;
    char *const *types;
    int32_t type_count;
    uint32_t header_timeout_ms; /* from the accept until the header's empty line */
    uint32_t idle_timeout_ms;   /* the longest pause while the body arrives */
    /* Sealing: a passphrase is set (only sealed transfers are taken; the
     * type rules apply to the type inside). seal null with sealing set: the
     * passphrase could not be read, and nothing is taken. */
    int sealing;
    SealKeyring *seal;
    SealReplayCache *replay;
    /* AUTOREG: with sealing and a key, an address not in the list is let
     * in all the same, for a sealed transfer only, and one whose seal opens
     * is reported (receive_core_heard_member) so that the caller adds it. */
    int auto_register;
};

/* How a connection's address is let in (receive_admission). */
enum ReceiveAdmission {
    RECEIVE_ADMIT_LISTED,      /* in the list */
    RECEIVE_ADMIT_ANY,         /* not in it; DENYCLIENT=0 lets anyone in */
    RECEIVE_ADMIT_SEALED_ONLY, /* not in it; AUTOREG: a sealed transfer only */
    RECEIVE_ADMIT_PENDING,     /* not in it yet, and the list not settled */
    RECEIVE_ADMIT_REFUSED
};

enum ReceiveAction {
    RECEIVE_ACT_NONE,   /* a free slot */
    RECEIVE_ACT_READ,   /* read what the socket has (receive_core_room) */
    RECEIVE_ACT_WAIT,   /* do not read: its admission or its key is pending */
    RECEIVE_ACT_DERIVE, /* derive the key for receive_core_salt off this thread, once */
    RECEIVE_ACT_DROP,   /* close it; the verdict says why */
    RECEIVE_ACT_TAKE    /* the body is accepted: type_name, data_offset, data_size */
};

enum ReceiveSlotState {
    RECEIVE_SLOT_FREE,
    RECEIVE_SLOT_ADMITTING, /* the address is not known yet */
    RECEIVE_SLOT_READING,
    RECEIVE_SLOT_KEY,      /* waits for another slot's derivation (its salt's or its address's) */
    RECEIVE_SLOT_DERIVING, /* its own derivation is asked for or running */
    RECEIVE_SLOT_DONE      /* judged: verdict */
};

/* One connection. Fields are for reading. */
struct ReceiveSlot {
    ReceiveSlotState state;
    uint32_t generation; /* counts the connections the slot has had */
    uint32_t address;
    int64_t accepted_at; /* ms on the caller's clock */
    int64_t last_byte_at;
    int64_t body_at;         /* when the header was complete; -1 before */
    uint64_t accepted_clock; /* wall clock at the accept, seconds: a sealed body's window */
    ReceiveVerdict verdict;
    SealOutcome seal_outcome; /* for RECEIVE_SEAL_REFUSED of an opened body */
    int derive_started;
    int room_is_piece; /* the last room given is the core's piece, not the body */
    int unlisted;      /* its address is not in the list */
    int sealed_only;   /* let in by auto_register: only the sealed type passes */
    int heard_member;  /* unlisted, auto_register, and its seal opened */
    /* Of a body taken: its real type and where its data lies in the sink's
     * block (a sealed body is opened in place). */
    char type_name[SHARE_VALUE_BYTES];
    int32_t data_offset;
    int32_t data_size;
    RequestReader reader;
};

struct ReceiveDeriveCount {
    uint32_t address;
    int64_t since; /* the start of its window; the entry is free when count is 0 */
    int32_t count;
};

struct ReceiveCore {
    const ReceivePolicy *policy;
    RequestSink sinks[SHARE_MAX_CONNECTIONS]; /* one per slot, the caller's */
    ReceiveSlot slots[SHARE_MAX_CONNECTIONS];
    ReceiveDeriveCount derives[RECEIVE_DERIVE_ADDRESSES];
    int64_t now; /* the latest time the caller gave */
    SealKey tried[RECEIVE_TRIED_KEYS];
    int32_t tried_next;
    unsigned char piece[RECEIVE_HEADER_PIECE];
};

/* Starts a core with every slot free; policy and the sinks (the body
 * memory of each slot) stay the caller's and must outlive it. */
void receive_core_init(ReceiveCore *core, const ReceivePolicy *policy, const RequestSink *sinks);

/* 1 when the policy lets address (network byte order) in, 0 when it does
 * not, -1 while that is not known yet (the list is not settled). */
int receive_address_admitted(const ReceivePolicy *policy, uint32_t address);

/* How the policy lets address in: the list first, then DENYCLIENT=0,
 * then AUTOREG with a usable passphrase, then whether the list may still
 * grow. */
ReceiveAdmission receive_admission(const ReceivePolicy *policy, uint32_t address);

/* 1 when slot's connection came from an address outside the list under
 * auto_register and its sealed body opened with the passphrase (whatever
 * its type then was): the caller adds or refreshes the sender. */
int receive_core_heard_member(const ReceiveCore *core, int slot);

/* Counts a key derivation for address at now_ms in the table (one entry
 * per address, RECEIVE_DERIVES_PER_ADDRESS within RECEIVE_DERIVE_WINDOW_MS;
 * a full table forgets the address counted longest ago): 1 when its
 * budget allows it. For every receiver of sealed datagrams. */
int receive_derive_allowed(ReceiveDeriveCount derives[RECEIVE_DERIVE_ADDRESSES], uint32_t address,
                           int64_t now_ms);

/* 1 when a body of this (real) type is taken: a format that takes a
 * memory block (no handle format, never the sealed type itself), and what
 * the type rule admits; else 0. */
int receive_type_admitted(const ReceivePolicy *policy, const char *type_name);

/* The number of free slots: the loop accepts a connection only while there
 * is one; the others wait in the system's backlog. */
int receive_core_free_slots(const ReceiveCore *core);

/* A connection accepted from address (network byte order) at now_ms, the
 * wall clock reading wall_seconds. Returns its slot, or -1 when it is not
 * taken (*refusal says why: RECEIVE_NOT_ALLOWED, RECEIVE_ADDRESS_FULL, or
 * RECEIVE_PENDING when no slot is free): the caller closes it unread. */
int receive_core_connect(ReceiveCore *core, uint32_t address, int64_t now_ms, uint64_t wall_seconds,
                         ReceiveVerdict *refusal);

/* Where the next bytes of slot go, at most want: in the header phase the
 * core's piece, in the body phase the body's block (through the sink),
 * once the body is complete a small piece that only the end of the stream
 * may leave empty. Returns the count (*at set), or 0 when the slot is not
 * to be read (see receive_core_action; a failed sink drops it). */
int32_t receive_core_room(ReceiveCore *core, int slot, int32_t want, unsigned char **at);

/* What the receive into the last room gave: n bytes (1 or more), or the
 * end of the stream (0, or below 0 for a failed receive, which ends it
 * too). Judges as far as it can at now_ms. */
void receive_core_received(ReceiveCore *core, int slot, int32_t n, int64_t now_ms);

/* Looks at the time: admissions pending against the policy's list as it
 * is now, and every slot's deadlines. */
void receive_core_tick(ReceiveCore *core, int64_t now_ms);

/* Milliseconds from now_ms until the next deadline of any slot (at least
 * 1), or -1 when no slot has one. */
int64_t receive_core_next_deadline(const ReceiveCore *core, int64_t now_ms);

/* What the loop is to do with slot now. */
ReceiveAction receive_core_action(const ReceiveCore *core, int slot);

/* For RECEIVE_ACT_DERIVE: the salt whose key is to be derived (with
 * seal_keyring_derive, into a key of the caller's) and the slot's
 * generation to hand back with it; marks the derivation started. */
const unsigned char *receive_core_start_derive(ReceiveCore *core, int slot, uint32_t *generation);

/* The derived key for slot's salt (null: the derivation failed), for the
 * connection of that generation (a slot since released is ignored). Opens
 * that body and every other waiting under the same salt; the key is kept
 * in the keyring only when a tag has verified under it. */
void receive_core_key(ReceiveCore *core, int slot, uint32_t generation, const SealKey *key);

/* Frees slot once the loop has acted on its DROP or TAKE (or is closing
 * it anyway: a stop). The sink's memory is the caller's to release. */
void receive_core_release(ReceiveCore *core, int slot);

/* Wipes the keys the core holds; call it before the core's memory goes. */
void receive_core_wipe(ReceiveCore *core);

/* A short text for a verdict (and its drop reason), for a log line. */
const char *receive_verdict_text(ReceiveVerdict verdict, RequestDrop drop);

/* The format names registered on behalf of peers (for NIRUShare, the
 * process's: it resets when NIRU restarts). */
struct ReceiveRegisteredNames {
    int32_t count;
    char names[RECEIVE_REGISTERED_NAMES_MAX][SHARE_VALUE_BYTES];
};

/* 1 when name (not a standard one) may be registered for a peer: it has
 * been before (ASCII case ignored, as Windows compares format names), or
 * there is room, and it is counted now; 0 when RECEIVE_REGISTERED_NAMES_MAX
 * other names have been (the caller may still set it under a name Windows
 * already knows, without registering). */
int receive_may_register(ReceiveRegisteredNames *names, const char *name);

#endif
