/* The receiving side of niru-share (see peer_receive.h). */
#include "peer/peer_receive.h"
#include "peer/peer_accept.h"
#include "peer/peer_progress.h"
#include "peer/peer_system.h"
#include "share/wire/share_lists.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <new>
#include <thread>

/* As NIRUShare's server: the body straight into its block a mebibyte at a
 * time at most, a few receives per connection and turn, so that one fast
 * peer does not starve the others. */
enum { BODY_PIECE = 1 << 20, READS_PER_TURN = 4, WAIT_MAX_MS = 60000, DERIVE_POLL_MS = 20 };

void format_ipv4(uint32_t address, char out[16])
{
    const unsigned char *b = (const unsigned char *)&address;
    snprintf(out, 16, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
}

int make_receive_rules(const PeerArgs *args, ReceiveRules *rules, char *error, size_t error_size)
{
    memset(rules, 0, sizeof *rules);
    ReceivePolicy *policy = &rules->policy;
    policy->allow_any = args->allow_any;
    policy->header_timeout_ms = (uint32_t)args->header_timeout_ms;
    policy->idle_timeout_ms = (uint32_t)args->idle_timeout_ms;
    if (args->allow_count == 0 && !args->allow_any) {
        const unsigned char loopback[4] = {127, 0, 0, 1};
        memcpy(&rules->allow[0], loopback, 4);
        rules->policy.allow_count = 1;
    }
    for (int32_t i = 0; i < args->allow_count; i++) {
        if (!peer_resolve_ipv4(args->allow[i], &rules->allow[rules->policy.allow_count])) {
            snprintf(error, error_size, "--allow %.100s: no such host", args->allow[i]);
            return 0;
        }
        rules->policy.allow_count++;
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
                                 &rules->policy.type_count);
    free(joined);
    if (!parsed || rules->policy.type_count == 0) {
        snprintf(error, error_size, parsed ? "--type lists no format" : "out of memory");
        return 0;
    }
    for (int32_t i = 0; i < rules->policy.type_count; i++) {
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
    free_string_list(rules->types, rules->policy.type_count);
    rules->types = NULL;
    rules->policy.type_count = 0;
}

const ReceivePolicy *receive_policy(ReceiveRules *rules)
{
    ReceivePolicy *policy = &rules->policy;
    policy->allow = rules->allow;
    policy->allow_settled = 1;
    /* The peer writes bytes and registers nothing: any listed name. */
    policy->type_rule = RECEIVE_TYPES_LISTED;
    policy->types = rules->types;
    policy->sealing = policy->seal != NULL;
    return policy;
}

int address_allowed(ReceiveRules *rules, uint32_t address)
{
    return receive_address_admitted(receive_policy(rules), address) == 1;
}

int type_admitted(ReceiveRules *rules, const char *type_name)
{
    return receive_type_admitted(receive_policy(rules), type_name);
}

/* The body's memory of one slot: a malloc'd block grown by doubling, never
 * past the announced length. */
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

/* A key derivation for a salt never met, on a thread of its own so that
 * the loop goes on serving the other connections meanwhile. */
struct Derivation {
    std::thread thread;
    std::atomic<int> done;
    int running;
    uint32_t generation;
    unsigned char salt[SEAL_SALT_BYTES];
    SealKey key;
    int derived;
};

/* The loop's state: the core, and per slot its socket, its body memory,
 * its progress line and its derivation. */
struct Listen {
    ReceiveCore core;
    RequestSink sinks[SHARE_MAX_CONNECTIONS];
    HeapSink heap[SHARE_MAX_CONNECTIONS];
    PeerSocket sockets[SHARE_MAX_CONNECTIONS];
    int64_t progress_drawn[SHARE_MAX_CONNECTIONS];
    Derivation derivations[SHARE_MAX_CONNECTIONS];
};

static Listen *listen_start(ReceiveRules *rules)
{
    Listen *l = new (std::nothrow) Listen();
    if (l == NULL)
        return NULL;
    for (int i = 0; i < SHARE_MAX_CONNECTIONS; i++) {
        l->sinks[i] = RequestSink{resize_heap, &l->heap[i]};
        l->sockets[i] = PEER_NO_SOCKET;
        l->progress_drawn[i] = -1;
        l->derivations[i].done = 0;
    }
    receive_core_init(&l->core, receive_policy(rules), l->sinks);
    for (int i = 0; i < SHARE_MAX_CONNECTIONS; i++)
        l->heap[i].reader = &l->core.slots[i].reader;
    return l;
}

/* Waits for a slot's derivation thread, if it has one, and hands the key
 * to the core (unless closing: it is then wiped unused). */
static void derivation_end(Listen *l, int slot, int deliver)
{
    Derivation *d = &l->derivations[slot];
    if (!d->running)
        return;
    d->thread.join();
    d->running = 0;
    d->done = 0;
    if (deliver)
        receive_core_key(&l->core, slot, d->generation, d->derived ? &d->key : NULL);
    seal_crypto_wipe(&d->key, sizeof d->key);
}

static void derivation_start(Listen *l, int slot, const SealKeyring *ring)
{
    Derivation *d = &l->derivations[slot];
    memcpy(d->salt, receive_core_start_derive(&l->core, slot, &d->generation), SEAL_SALT_BYTES);
    d->done = 0;
    d->running = 1;
    d->thread = std::thread([d, ring] {
        d->derived = seal_keyring_derive(ring, d->salt, &d->key);
        d->done = 1;
    });
}

static void draw_progress(int64_t done, int64_t total)
{
    char line[96];
    format_progress("received", done, total, line, sizeof line);
    fprintf(stderr, "\r%s\033[K%s", line, done >= total ? "\n" : "");
    fflush(stderr);
}

/* Frees the slot: its socket, its body memory (unless handed over), its
 * unfinished progress line. */
static void slot_close(Listen *l, int slot)
{
    derivation_end(l, slot, 0);
    const RequestReader *reader = &l->core.slots[slot].reader;
    if (l->progress_drawn[slot] >= 0 && reader->stored < reader->announced)
        fputc('\n', stderr);
    l->progress_drawn[slot] = -1;
    free(l->heap[slot].bytes);
    l->heap[slot].bytes = NULL;
    l->heap[slot].allocated = 0;
    peer_close(l->sockets[slot]);
    l->sockets[slot] = PEER_NO_SOCKET;
    receive_core_release(&l->core, slot);
}

static void listen_end(Listen *l)
{
    for (int i = 0; i < SHARE_MAX_CONNECTIONS; i++)
        if (l->core.slots[i].state != RECEIVE_SLOT_FREE)
            slot_close(l, i);
    receive_core_wipe(&l->core);
    delete l;
}

/* Reads what slot's socket has now, a few receives at most. */
static void slot_read(Listen *l, int slot, const ReceiveRules *rules, int64_t now)
{
    const RequestReader *reader = &l->core.slots[slot].reader;
    for (int turn = 0; turn < READS_PER_TURN; turn++) {
        unsigned char *at;
        int32_t room = receive_core_room(&l->core, slot, BODY_PIECE, &at);
        if (room <= 0)
            return;
        int32_t n = peer_recv(l->sockets[slot], at, room);
        if (n == PEER_WOULD_BLOCK)
            return;
        /* A failed receive ends the stream, as the peer's close does. */
        receive_core_received(&l->core, slot, n, now);
        if (n <= 0)
            return;
        if (rules->show_progress && reader->announced > 0 &&
            progress_due(reader->announced, reader->stored, now, l->progress_drawn[slot])) {
            draw_progress(reader->stored, reader->announced);
            l->progress_drawn[slot] = now;
        }
    }
}

/* Hands an accepted body over: its data moved to the start of the block
 * (a sealed one was opened in place). */
static void take_body(Listen *l, int slot, ReceivedBody *body)
{
    const ReceiveSlot *s = &l->core.slots[slot];
    HeapSink *heap = &l->heap[slot];
    snprintf(body->type_name, sizeof body->type_name, "%s", s->type_name);
    if (s->data_offset > 0 && s->data_size > 0)
        memmove(heap->bytes, heap->bytes + s->data_offset, (size_t)s->data_size);
    body->bytes = heap->bytes;
    body->size = s->data_size;
    heap->bytes = NULL;
    heap->allocated = 0;
}

/* Takes the connections waiting at the listener while slots are free.
 * A failed accept goes through the pacing: one connection's failure (or
 * none waiting after all) is passed over, a lack of descriptors rests the
 * listener for a while rather than asking it again at once. Returns 0 only
 * when the listening socket itself is broken. */
static int accept_waiting(Listen *l, PeerSocket listener, AcceptPacing *pacing, int64_t now)
{
    while (receive_core_free_slots(&l->core) > 0) {
        uint32_t from = 0;
        PeerSocket connection = peer_accept(listener, &from);
        if (connection == PEER_NO_SOCKET) {
            PeerAcceptError kind = peer_accept_error_kind();
            if (!accept_pacing_failed(pacing, kind, now))
                return 0;
            if (pacing->failures == 1 && kind == PEER_ACCEPT_RESOURCES)
                fprintf(stderr, "niru-share: cannot accept for now (%s); trying again\n",
                        peer_net_error_text());
            return 1;
        }
        accept_pacing_accepted(pacing);
        char peer_text[16];
        format_ipv4(from, peer_text);
        ReceiveVerdict refusal;
        int slot = peer_set_nonblocking(connection)
                       ? receive_core_connect(&l->core, from, now, seal_crypto_now(), &refusal)
                       : (refusal = RECEIVE_PENDING, -1);
        if (slot < 0) {
            /* Closed before a byte is read. */
            peer_close(connection);
            fprintf(stderr, "niru-share: refused a connection from %s (%s)\n", peer_text,
                    receive_verdict_text(refusal, REQUEST_DROP_NONE));
            continue;
        }
        l->sockets[slot] = connection;
    }
    return 1;
}

int receive_listen(PeerSocket listener, ReceiveRules *rules, int32_t count, ReceiveDeliver deliver,
                   void *context, char *error, size_t error_size)
{
    Listen *l = listen_start(rules);
    if (l == NULL || !peer_set_nonblocking(listener)) {
        delete l;
        snprintf(error, error_size, "cannot serve: %s",
                 l == NULL ? "out of memory" : peer_net_error_text());
        return -1;
    }
    int result = 1;
    int32_t received = 0;
    AcceptPacing pacing;
    accept_pacing_init(&pacing);
    while (count == 0 || received < count) {
        /* Each socket waited on is kept with its slot (owner), so that its
         * readiness is read back for that slot whatever ends meanwhile. The
         * listener only while a slot is free: the others wait in the
         * system's backlog. */
        PeerSocket sockets[SHARE_MAX_CONNECTIONS + 1];
        int owner[SHARE_MAX_CONNECTIONS + 1];
        int ready[SHARE_MAX_CONNECTIONS + 1];
        int waited = 0, deriving = 0;
        int64_t now = peer_clock_ms();
        for (int i = 0; i < SHARE_MAX_CONNECTIONS; i++) {
            deriving |= l->derivations[i].running;
            if (receive_core_action(&l->core, i) == RECEIVE_ACT_READ) {
                sockets[waited] = l->sockets[i];
                owner[waited++] = i;
            }
        }
        int32_t rest = accept_pacing_wait_ms(&pacing, now);
        int resting = rest > 0;
        if (receive_core_free_slots(&l->core) > 0 && !resting) {
            sockets[waited] = listener;
            owner[waited++] = -1;
        }
        int64_t wait = receive_core_next_deadline(&l->core, now);
        if (wait < 0 || wait > WAIT_MAX_MS)
            wait = WAIT_MAX_MS;
        if (resting && wait > rest)
            wait = rest;
        if (deriving && wait > DERIVE_POLL_MS)
            wait = DERIVE_POLL_MS;
        if (peer_wait_any(sockets, waited, (int32_t)wait, ready) < 0) {
            snprintf(error, error_size, "cannot wait for connections: %s", peer_net_error_text());
            result = -1;
            break;
        }
        now = peer_clock_ms();
        for (int k = 0; k < waited; k++) {
            if (!ready[k])
                continue;
            if (owner[k] >= 0)
                slot_read(l, owner[k], rules, now);
            else if (!accept_waiting(l, listener, &pacing, now)) {
                snprintf(error, error_size, "cannot accept: %s", peer_net_error_text());
                result = -1;
                break;
            }
        }
        if (result < 0)
            break;
        receive_core_tick(&l->core, now);
        for (int i = 0; i < SHARE_MAX_CONNECTIONS; i++)
            if (l->derivations[i].running && l->derivations[i].done)
                derivation_end(l, i, 1);

        for (int i = 0; i < SHARE_MAX_CONNECTIONS && (count == 0 || received < count); i++) {
            ReceiveAction action = receive_core_action(&l->core, i);
            if (action == RECEIVE_ACT_DERIVE) {
                derivation_start(l, i, rules->policy.seal);
                continue;
            }
            if (action != RECEIVE_ACT_DROP && action != RECEIVE_ACT_TAKE)
                continue;
            const ReceiveSlot *s = &l->core.slots[i];
            char peer_text[16];
            format_ipv4(s->address, peer_text);
            if (action == RECEIVE_ACT_DROP) {
                fprintf(stderr, "niru-share: dropped a request from %s: %s\n", peer_text,
                        receive_verdict_text(s->verdict, s->reader.drop_reason));
                slot_close(l, i);
                continue;
            }
            ReceivedBody body;
            take_body(l, i, &body);
            slot_close(l, i);
            received++;
            if (!deliver(context, &body, peer_text))
                result = 0;
        }
    }
    listen_end(l);
    return result;
}

ReceiveVerdict receive_transfer(PeerSocket connection, ReceiveRules *rules, ReceivedBody *body,
                                RequestDrop *drop)
{
    memset(body, 0, sizeof *body);
    *drop = REQUEST_DROP_NONE;
    /* The caller let the peer in already. */
    ReceiveRules admitted = *rules;
    admitted.policy.allow_any = 1;
    Listen *l = listen_start(&admitted);
    ReceiveVerdict refusal = RECEIVE_PENDING;
    int slot = l != NULL
                   ? receive_core_connect(&l->core, 0, peer_clock_ms(), seal_crypto_now(), &refusal)
                   : -1;
    if (slot < 0) {
        if (l != NULL)
            listen_end(l);
        *drop = REQUEST_DROP_NO_MEMORY;
        return RECEIVE_DROPPED;
    }
    l->sockets[slot] = connection;
    peer_set_nonblocking(connection);
    ReceiveAction action;
    while ((action = receive_core_action(&l->core, slot)) == RECEIVE_ACT_READ ||
           action == RECEIVE_ACT_WAIT || action == RECEIVE_ACT_DERIVE) {
        int64_t now = peer_clock_ms();
        if (action == RECEIVE_ACT_DERIVE) {
            derivation_start(l, slot, admitted.policy.seal);
            derivation_end(l, slot, 1);
            continue;
        }
        int64_t wait = receive_core_next_deadline(&l->core, now);
        int ready = peer_wait_readable(connection, wait < 0 ? WAIT_MAX_MS : (int32_t)wait);
        now = peer_clock_ms();
        if (ready > 0)
            slot_read(l, slot, &admitted, now);
        else if (ready < 0)
            receive_core_received(&l->core, slot, -1, now);
        receive_core_tick(&l->core, now);
    }
    ReceiveVerdict verdict = l->core.slots[slot].verdict;
    if (action == RECEIVE_ACT_TAKE)
        take_body(l, slot, body);
    else if (verdict == RECEIVE_DROPPED)
        *drop = l->core.slots[slot].reader.drop_reason;
    /* The socket is the caller's. */
    l->sockets[slot] = PEER_NO_SOCKET;
    listen_end(l);
    return verdict;
}
