/* The receiving policy (see receive_core.h). */
#include "share/receive_core.h"
#include "share/format_table.h"
#include "share/share_lists.h"
#include "support/ascii_case.h"

#include <stddef.h>
#include <string.h>

// Decides, for a fixed set of connection slots, who may connect, what is read and which transfers
// are accepted, leaving the reading and the key derivation to the caller. A connection takes a
// slot, receive_core_room and receive_core_received alternate until the stream ends,
// receive_core_tick applies the deadlines, and receive_core_action names the next step. A sealed
// body may wait until receive_core_key brings its key. A finished slot stays taken until
// receive_core_release. The slots share one piece buffer, the tried keys and the derivation
// counts, so calls must not overlap, and the policy must outlive the core, which keeps only its
// pointer.
void receive_core_init(ReceiveCore *core, const ReceivePolicy *policy, const RequestSink *sinks)
{
    memset(core, 0, sizeof *core);
    core->policy = policy;
    for (int i = 0; i < SHARE_MAX_CONNECTIONS; i++)
        core->sinks[i] = sinks[i];
}

// A finished slot still counts as taken here until receive_core_release sets it free.
int receive_core_free_slots(const ReceiveCore *core)
{
    int free_count = 0;
    for (int i = 0; i < SHARE_MAX_CONNECTIONS; i++)
        free_count += core->slots[i].state == RECEIVE_SLOT_FREE;
    return free_count;
}

// Gives 1 for admitted, 0 for refused and -1 while the allow list is not settled, when an address
// missing from it may still turn up. An empty list that is settled refuses every address unless
// allow_any is set.
int receive_address_admitted(const ReceivePolicy *policy, uint32_t address)
{
    if (policy->allow_any)
        return 1;
    for (int32_t i = 0; i < policy->allow_count; i++)
        if (policy->allow[i] == address)
            return 1;
    return policy->allow_settled ? 0 : -1;
}

// The list is searched before allow_any is looked at, so that a listed address is reported as
// listed even when anyone may connect; receive_core_connect derives the slot's unlisted mark from
// this. The sealed-only case comes before the settled test, so such a stranger is read at once
// instead of waiting for the list.
ReceiveAdmission receive_admission(const ReceivePolicy *policy, uint32_t address)
{
    for (int32_t i = 0; i < policy->allow_count; i++)
        if (policy->allow[i] == address)
            return RECEIVE_ADMIT_LISTED;
    if (policy->allow_any)
        return RECEIVE_ADMIT_ANY;
    /* Only a passphrase that can be read makes a stranger worth reading:
     * without a key nothing could open, and nothing would be learnt. */
    if (policy->auto_register && policy->sealing && policy->seal != NULL)
        return RECEIVE_ADMIT_SEALED_ONLY;
    return policy->allow_settled ? RECEIVE_ADMIT_REFUSED : RECEIVE_ADMIT_PENDING;
}

// Set by open_with_key and cleared when the slot is taken again. It can be 1 for a transfer that
// was refused for its type, since opening the seal is what proves the membership.
int receive_core_heard_member(const ReceiveCore *core, int index)
{
    return core->slots[index].heard_member;
}

// Ends a slot with its verdict. A reader still in its header or body is dropped first, so that it
// takes no more bytes; one that has already ended keeps its own drop reason, which
// receive_verdict_text reports.
static void finish_slot(ReceiveSlot *slot, ReceiveVerdict verdict)
{
    if (slot->reader.phase == REQUEST_PHASE_HEADER || slot->reader.phase == REQUEST_PHASE_BODY)
        request_reader_drop(&slot->reader, REQUEST_DROP_REFUSED);
    slot->verdict = verdict;
    slot->state = RECEIVE_SLOT_DONE;
}

int receive_core_connect(ReceiveCore *core, uint32_t address, int64_t now_ms, uint64_t wall_seconds,
                         ReceiveVerdict *refusal)
{
    ReceiveAdmission admission = receive_admission(core->policy, address);
    // Folds the admission into 1 (read now), 0 (refuse) and -1 (hold the connection until the list
    // settles); the sealed-only and allow-any cases both count as 1.
    int admitted = admission == RECEIVE_ADMIT_REFUSED   ? 0
                   : admission == RECEIVE_ADMIT_PENDING ? -1
                                                        : 1;
    int free_slot = -1, held = 0;
    for (int i = 0; i < SHARE_MAX_CONNECTIONS; i++) {
        const ReceiveSlot *slot = &core->slots[i];
        if (slot->state == RECEIVE_SLOT_FREE) {
            if (free_slot < 0)
                free_slot = i;
        } else if (slot->address == address) {
            // Slots that are finished but not yet released count towards the address's share too.
            held++;
        }
    }
    *refusal = admitted == 0                       ? RECEIVE_NOT_ALLOWED
               : held >= SHARE_ADDRESS_CONNECTIONS ? RECEIVE_ADDRESS_FULL
               : free_slot < 0                     ? RECEIVE_PENDING
                                                   : RECEIVE_ACCEPTED;
    // The order of the tests above decides what the caller learns: a refused address is told so
    // even when the slots are full, and RECEIVE_PENDING here means only that no slot is free at
    // the moment.
    if (*refusal != RECEIVE_ACCEPTED)
        return -1;
    ReceiveSlot *slot = &core->slots[free_slot];
    // The generation grows each time the slot is taken. A key derived for an earlier connection in
    // this slot then no longer matches in receive_core_key and is ignored.
    uint32_t generation = slot->generation + 1;
    // Clears only the fields that lie before reader; the reader is set up by request_reader_init
    // below. A field added after reader in the struct would keep its value from the previous
    // connection.
    memset(slot, 0, offsetof(ReceiveSlot, reader));
    slot->generation = generation;
    slot->state = admitted == 1 ? RECEIVE_SLOT_READING : RECEIVE_SLOT_ADMITTING;
    slot->address = address;
    slot->unlisted = admission != RECEIVE_ADMIT_LISTED;
    slot->sealed_only = admission == RECEIVE_ADMIT_SEALED_ONLY;
    slot->accepted_at = slot->last_byte_at = now_ms;
    // -1 marks that the header is not complete yet; deadline_at and receive_core_received both
    // test for it.
    slot->body_at = -1;
    slot->accepted_clock = wall_seconds;
    slot->verdict = RECEIVE_PENDING;
    request_reader_init(&slot->reader, core->sinks[free_slot]);
    return free_slot;
}

// Used for plain types when the header is complete and for the type found inside a sealed body.
// BITMAP (2) is refused under every rule because it is no memory block, while DIB (8) goes on to
// the rule. The sealed type is refused here as well, so a sealed body cannot carry another one
// inside.
int receive_type_admitted(const ReceivePolicy *policy, const char *type_name)
{
    uint32_t standard = lookup_standard_format(type_name);
    if ((standard != 0 && !format_takes_memory_block(standard)) || is_sealed_type(type_name))
        return 0;
    switch (policy->type_rule) {
    case RECEIVE_TYPES_ANY:
        return 1;
    case RECEIVE_TYPES_LISTED_STANDARD:
        /* A registered name is never registered then, so it could not be
         * set: refused before its body comes. */
        if (standard == 0)
            return 0;
        break;
    case RECEIVE_TYPES_LISTED:
        break;
    }
    return type_list_admits(policy->types, policy->type_count, type_name);
}

/* The header's type, judged before a body byte is stored: with a
 * passphrase only the sealed type passes (its real type is judged once
 * opened), without one the sealed type never does. */
static void judge_header_type(ReceiveCore *core, ReceiveSlot *slot)
{
    const ReceivePolicy *policy = core->policy;
    // Zero refuses the type, a negative value leaves it to the rules for plain types, and a
    // positive one lets the sealed body be read and judged once opened.
    int verdict =
        sealed_type_verdict(policy->sealing, policy->seal != NULL, slot->reader.type_name);
    if (verdict == 0)
        finish_slot(slot, policy->sealing ? RECEIVE_SEAL_REFUSED : RECEIVE_TYPE_REFUSED);
    else if (slot->sealed_only && !is_sealed_type(slot->reader.type_name))
        finish_slot(slot, RECEIVE_NOT_ALLOWED); /* a stranger gets no plain transfer in */
    else if (verdict < 0 && !receive_type_admitted(policy, slot->reader.type_name))
        finish_slot(slot, RECEIVE_TYPE_REFUSED);
}

/* The body's bytes in the sink's block (complete, accepted). */
static unsigned char *body_bytes(ReceiveSlot *slot)
{
    return slot->reader.storage;
}

/* The sealed body of slot judged with key; its verdict set. */
static void open_with_key(ReceiveCore *core, ReceiveSlot *slot, const SealKey *key)
{
    const ReceivePolicy *policy = core->policy;
    SealOpened opened;
    SealOutcome outcome =
        seal_judge_with_key(policy->seal, policy->replay, key, body_bytes(slot),
                            (size_t)slot->reader.announced, slot->accepted_clock, &opened);
    slot->seal_outcome = outcome;
    if (outcome != SEAL_OPENED) {
        finish_slot(slot, RECEIVE_SEAL_REFUSED);
        return;
    }
    /* The passphrase vouches for the sender, whatever the type inside. */
    if (policy->auto_register && slot->unlisted)
        slot->heard_member = 1;
    memcpy(slot->type_name, opened.type_name, sizeof slot->type_name);
    // The data stays where it is in the sink's block; only its offset and size are noted for
    // whoever takes the transfer.
    slot->data_offset = (int32_t)opened.data_offset;
    slot->data_size = (int32_t)opened.data_size;
    finish_slot(slot, receive_type_admitted(policy, slot->type_name) ? RECEIVE_ACCEPTED
                                                                     : RECEIVE_TYPE_REFUSED);
}

// Counts derivations per address in a small table and returns 0 once an address has used up its
// number for the window. The window starts at the first derivation counted and refusals do not
// extend it, so an address gets a fresh budget RECEIVE_DERIVE_WINDOW_MS after that first one.
int receive_derive_allowed(ReceiveDeriveCount derives[RECEIVE_DERIVE_ADDRESSES], uint32_t address,
                           int64_t now_ms)
{
    ReceiveDeriveCount *entry = NULL;
    for (int i = 0; i < RECEIVE_DERIVE_ADDRESSES; i++) {
        ReceiveDeriveCount *d = &derives[i];
        if (d->count > 0 && now_ms - d->since >= RECEIVE_DERIVE_WINDOW_MS)
            d->count = 0; /* its window has passed */
        if (d->count > 0 && d->address == address) {
            entry = d;
            break;
        }
        // Picks the entry to use if the address is not found: the first empty one, or else the one
        // with the oldest window. With windows begun at 500, 200 and 900 and none empty, the entry
        // of 200 is taken.
        if (entry == NULL || (entry->count > 0 && (d->count == 0 || d->since < entry->since)))
            entry = d;
    }
    if (entry->count == 0 || entry->address != address) {
        /* A new entry; a full table forgets the address counted longest ago. */
        entry->address = address;
        entry->since = now_ms;
        entry->count = 0;
    }
    if (entry->count >= RECEIVE_DERIVES_PER_ADDRESS)
        return 0;
    entry->count++;
    return 1;
}

/* A sealed body complete: judged before any key, then with the ring's key
 * for its salt, or it waits for a derivation. */
static void open_sealed(ReceiveCore *core, int index, int64_t now_ms)
{
    const ReceivePolicy *policy = core->policy;
    ReceiveSlot *slot = &core->slots[index];
    const unsigned char *body = body_bytes(slot);
    size_t size = (size_t)slot->reader.announced;
    // These checks need no key, so a body that fails them never costs a derivation.
    SealOutcome before = seal_judge_before_key(policy->seal, body, size, slot->accepted_clock);
    if (before != SEAL_OPENED) {
        slot->seal_outcome = before;
        finish_slot(slot, RECEIVE_SEAL_REFUSED);
        return;
    }
    const unsigned char *salt = sealed_body_salt(body);
    const SealKey *key = seal_keyring_find(policy->seal, salt);
    // The tried keys come from earlier derivations. Looking here spares a second derivation for a
    // salt that has already been met, whether or not the body that asked for it could be opened.
    for (int i = 0; key == NULL && i < RECEIVE_TRIED_KEYS; i++)
        if (core->tried[i].ready && memcmp(core->tried[i].salt, salt, SEAL_SALT_BYTES) == 0)
            key = &core->tried[i];
    if (key != NULL) {
        open_with_key(core, slot, key);
        return;
    }
    /* A salt never met: one derivation for it, whichever connection asked
     * first; at most one at a time per address, and a budget. */
    for (int i = 0; i < SHARE_MAX_CONNECTIONS; i++) {
        const ReceiveSlot *other = &core->slots[i];
        if (i == index || other->state != RECEIVE_SLOT_DERIVING)
            continue;
        if (memcmp(sealed_body_salt(other->reader.storage), salt, SEAL_SALT_BYTES) == 0) {
            slot->state = RECEIVE_SLOT_KEY;
            return;
        }
        if (other->address == slot->address) {
            /* Its turn comes when that derivation ends (retry_waiting). */
            slot->state = RECEIVE_SLOT_KEY;
            return;
        }
    }
    // Charged only now, when a derivation is really needed; bodies that found a key or wait for
    // another slot's derivation have not used any of the address's budget.
    if (!receive_derive_allowed(core->derives, slot->address, now_ms)) {
        slot->seal_outcome = SEAL_NO_KEY;
        finish_slot(slot, RECEIVE_SEAL_REFUSED);
        return;
    }
    slot->state = RECEIVE_SLOT_DERIVING;
    // receive_core_action asks for the derivation while this is 0, and receive_core_start_derive
    // sets it so that it is asked for once.
    slot->derive_started = 0;
}

/* The stream of slot has ended: the verdict, or a wait for a key. */
static void judge_end(ReceiveCore *core, int index, int64_t now_ms)
{
    ReceiveSlot *slot = &core->slots[index];
    if (!request_reader_finish(&slot->reader)) {
        finish_slot(slot, RECEIVE_DROPPED);
        return;
    }
    // With sealing on, the header check has let only the sealed type through, so the body goes on
    // to be opened. Otherwise the type was admitted at the header and the whole body is the data,
    // starting at offset 0.
    if (core->policy->sealing) {
        open_sealed(core, index, now_ms);
        return;
    }
    memcpy(slot->type_name, slot->reader.type_name, sizeof slot->type_name);
    slot->data_offset = 0;
    slot->data_size = slot->reader.announced;
    finish_slot(slot, RECEIVE_ACCEPTED);
}

// Gives the caller a place for the next read and the number of bytes to ask for, or 0 when the
// slot is not reading. Header bytes go to the piece buffer shared by all slots, so
// receive_core_received must be called for this slot before room is asked for another. Body bytes
// go straight into the sink's block without a copy.
int32_t receive_core_room(ReceiveCore *core, int index, int32_t want, unsigned char **at)
{
    ReceiveSlot *slot = &core->slots[index];
    *at = NULL;
    if (slot->state != RECEIVE_SLOT_READING || want <= 0)
        return 0;
    RequestReader *reader = &slot->reader;
    // Remembers where the read goes, because receive_core_received must feed the piece to the
    // reader but only commit bytes that already lie in the block.
    slot->room_is_piece = 1;
    if (reader->phase == REQUEST_PHASE_HEADER) {
        *at = core->piece;
        return want < RECEIVE_HEADER_PIECE ? want : RECEIVE_HEADER_PIECE;
    }
    int32_t count = request_reader_room(reader, want, at);
    if (count > 0) {
        slot->room_is_piece = 0;
        return count;
    }
    if (reader->phase == REQUEST_PHASE_BODY) {
        /* The body is complete: only the end of the stream may follow (a
         * byte more drops it). */
        *at = core->piece;
        return 64;
    }
    finish_slot(slot, RECEIVE_DROPPED); /* the sink failed */
    return 0;
}

// Takes the result of a read into the place given by receive_core_room. A count of zero or less
// means the stream has ended, by a close or an error alike, and the reader then decides whether
// the request was complete.
void receive_core_received(ReceiveCore *core, int index, int32_t n, int64_t now_ms)
{
    ReceiveSlot *slot = &core->slots[index];
    if (slot->state != RECEIVE_SLOT_READING)
        return;
    RequestReader *reader = &slot->reader;
    core->now = now_ms;
    if (n <= 0) {
        judge_end(core, index, now_ms);
        return;
    }
    slot->last_byte_at = now_ms;
    if (slot->room_is_piece)
        request_reader_feed(reader, core->piece, n);
    else
        request_reader_commit(reader, n);
    if (reader->phase == REQUEST_PHASE_DROPPED) {
        finish_slot(slot, RECEIVE_DROPPED);
        return;
    }
    // True once per connection, when the header has just been completed; from here the idle and
    // rate limits replace the header's time limit.
    if (reader->phase == REQUEST_PHASE_BODY && slot->body_at < 0) {
        slot->body_at = now_ms;
        judge_header_type(core, slot);
    }
}

/* When the slot's next deadline falls, or -1 for none. */
static int64_t deadline_at(const ReceivePolicy *policy, const ReceiveSlot *slot)
{
    if (slot->state == RECEIVE_SLOT_ADMITTING ||
        (slot->state == RECEIVE_SLOT_READING && slot->body_at < 0))
        return slot->accepted_at + policy->header_timeout_ms;
    if (slot->state != RECEIVE_SLOT_READING)
        return -1;
    // Suppose the idle limit is 10000 ms, the body began at 1000, the last byte came at 3000 and
    // three times SHARE_MIN_RATE bytes are stored. The idle limit falls at 13000 and the rate
    // limit at 1000 + 10000 + 3000 = 14000, so 13000 is returned. The product is taken in 64 bits
    // because a large body times 1000 does not fit in 32.
    int64_t idle = slot->last_byte_at + policy->idle_timeout_ms;
    /* The rate: the idle limit, plus a second for every SHARE_MIN_RATE
     * bytes stored, from the header on. */
    int64_t rate = slot->body_at + policy->idle_timeout_ms +
                   (int64_t)slot->reader.stored * 1000 / SHARE_MIN_RATE;
    return idle < rate ? idle : rate;
}

void receive_core_tick(ReceiveCore *core, int64_t now_ms)
{
    const ReceivePolicy *policy = core->policy;
    core->now = now_ms;
    for (int i = 0; i < SHARE_MAX_CONNECTIONS; i++) {
        ReceiveSlot *slot = &core->slots[i];
        if (slot->state == RECEIVE_SLOT_ADMITTING) {
            // The list may have changed since the connection was accepted, so it is asked again on
            // each tick. The time spent waiting counts against the header's time limit, which runs
            // from accepted_at.
            int admitted = receive_address_admitted(policy, slot->address);
            if (admitted == 0) {
                finish_slot(slot, RECEIVE_NOT_ALLOWED);
                continue;
            }
            if (admitted == 1)
                slot->state = RECEIVE_SLOT_READING;
        }
        int64_t deadline = deadline_at(policy, slot);
        if (deadline < 0 || now_ms < deadline)
            continue;
        if (slot->state == RECEIVE_SLOT_ADMITTING || slot->body_at < 0)
            finish_slot(slot, RECEIVE_HEADER_TIMEOUT);
        else if (now_ms >= slot->last_byte_at + (int64_t)policy->idle_timeout_ms)
            finish_slot(slot, RECEIVE_IDLE_TIMEOUT);
        else
            finish_slot(slot, RECEIVE_TOO_SLOW);
    }
}

// Gives the milliseconds until the earliest deadline, or -1 when no slot has one. An overdue
// deadline gives 1 rather than 0 or less: with the deadline at 5000, a clock of 4300 gives 700 and
// one of 5200 gives 1. Slots waiting for a key have no deadline.
int64_t receive_core_next_deadline(const ReceiveCore *core, int64_t now_ms)
{
    int64_t next = -1;
    for (int i = 0; i < SHARE_MAX_CONNECTIONS; i++) {
        int64_t deadline = deadline_at(core->policy, &core->slots[i]);
        if (deadline >= 0 && (next < 0 || deadline < next))
            next = deadline;
    }
    if (next < 0)
        return -1;
    return next - now_ms < 1 ? 1 : next - now_ms;
}

ReceiveAction receive_core_action(const ReceiveCore *core, int index)
{
    const ReceiveSlot *slot = &core->slots[index];
    switch (slot->state) {
    case RECEIVE_SLOT_FREE:
        return RECEIVE_ACT_NONE;
    case RECEIVE_SLOT_READING:
        return RECEIVE_ACT_READ;
    case RECEIVE_SLOT_ADMITTING:
    case RECEIVE_SLOT_KEY:
        return RECEIVE_ACT_WAIT;
    case RECEIVE_SLOT_DERIVING:
        return slot->derive_started ? RECEIVE_ACT_WAIT : RECEIVE_ACT_DERIVE;
    case RECEIVE_SLOT_DONE:
        break;
    }
    return slot->verdict == RECEIVE_ACCEPTED ? RECEIVE_ACT_TAKE : RECEIVE_ACT_DROP;
}

// Marks the derivation as started and returns the salt to derive for. The caller hands the
// generation back to receive_core_key with the result. The salt is read from the slot's body, so
// copy it if it must outlast the slot.
const unsigned char *receive_core_start_derive(ReceiveCore *core, int index, uint32_t *generation)
{
    ReceiveSlot *slot = &core->slots[index];
    slot->derive_started = 1;
    *generation = slot->generation;
    return sealed_body_salt(slot->reader.storage);
}

/* Once a derivation has ended: the bodies that waited for their address's
 * turn try again (a key now cached, a derivation of their own, or a wait
 * for another). */
static void retry_waiting(ReceiveCore *core)
{
    // One pass is enough. If two bodies from one address wait under different salts, the first
    // starts its derivation and the second finds it running and waits again. The time comes from
    // core->now, the clock of the last read or tick, because a key arrives without one.
    for (int i = 0; i < SHARE_MAX_CONNECTIONS; i++)
        if (core->slots[i].state == RECEIVE_SLOT_KEY)
            open_sealed(core, i, core->now);
}

// Takes the result of a derivation; a null key or one that is not ready means it failed. A result
// for a slot that was released or taken again meanwhile is ignored.
void receive_core_key(ReceiveCore *core, int index, uint32_t generation, const SealKey *key)
{
    ReceiveSlot *slot = &core->slots[index];
    if (slot->generation != generation || slot->state != RECEIVE_SLOT_DERIVING)
        return;
    unsigned char salt[SEAL_SALT_BYTES];
    // Copied out because the loop below also finishes this slot, and the other bodies are still
    // compared with the salt after that.
    memcpy(salt, sealed_body_salt(slot->reader.storage), sizeof salt);
    if (key != NULL && key->ready && memcmp(key->salt, salt, sizeof salt) == 0) {
        core->tried[core->tried_next] = *key;
        // The tried keys form a ring, so a new key replaces the oldest once all places are filled.
        core->tried_next = (core->tried_next + 1) % RECEIVE_TRIED_KEYS;
    }
    /* The key belongs to the salt, whoever sent it: every body waiting
     * under that salt is judged with it (a forged body under a genuine
     * sender's new salt must not cost the genuine one its key). */
    for (int i = 0; i < SHARE_MAX_CONNECTIONS; i++) {
        ReceiveSlot *other = &core->slots[i];
        if (i != index && (other->state != RECEIVE_SLOT_KEY ||
                           memcmp(sealed_body_salt(other->reader.storage), salt, sizeof salt) != 0))
            continue;
        if (key == NULL || !key->ready || memcmp(key->salt, salt, sizeof salt) != 0) {
            other->seal_outcome = SEAL_NO_KEY;
            finish_slot(other, RECEIVE_SEAL_REFUSED);
        } else {
            open_with_key(core, other, key);
        }
    }
    // Comes last, when this slot is no longer deriving; before that, bodies from the same address
    // would only be put back to waiting.
    retry_waiting(core);
}

// Frees the slot for another connection, whatever state it is in. Releasing one in the middle of a
// derivation also settles the bodies that depended on it, since its key will be ignored when it
// comes.
void receive_core_release(ReceiveCore *core, int index)
{
    ReceiveSlot *slot = &core->slots[index];
    uint32_t generation = slot->generation;
    int was_deriving = slot->state == RECEIVE_SLOT_DERIVING;
    unsigned char salt[SEAL_SALT_BYTES];
    if (was_deriving)
        memcpy(salt, sealed_body_salt(slot->reader.storage), sizeof salt);
    // Must precede retry_waiting, which would otherwise still see this slot deriving and leave the
    // bodies from its address waiting with nothing to wake them.
    slot->state = RECEIVE_SLOT_FREE;
    slot->generation = generation;
    if (!was_deriving)
        return;
    /* Those waiting for its derivation are refused: they ask for none. */
    for (int i = 0; i < SHARE_MAX_CONNECTIONS; i++) {
        ReceiveSlot *other = &core->slots[i];
        if (other->state == RECEIVE_SLOT_KEY &&
            memcmp(sealed_body_salt(other->reader.storage), salt, sizeof salt) == 0) {
            other->seal_outcome = SEAL_NO_KEY;
            finish_slot(other, RECEIVE_SEAL_REFUSED);
        }
    }
    retry_waiting(core);
}

// Wipes the keys kept from derivations; the policy's own keyring is not touched.
void receive_core_wipe(ReceiveCore *core)
{
    seal_crypto_wipe(core->tried, sizeof core->tried);
}

// The drop reason is used only for RECEIVE_DROPPED, the one verdict that leaves the first switch.
// The texts are constants and must not be freed.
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
    case RECEIVE_NOT_ALLOWED:
        return "not allowed";
    case RECEIVE_ADDRESS_FULL:
        return "that address holds its share of the connections";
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

// Returns 1 when name is already on the list, in any ASCII case, or could be added to it. A full
// list therefore still admits the names it holds and refuses only new ones. The name must not be
// null.
int receive_may_register(ReceiveRegisteredNames *names, const char *name)
{
    for (int32_t i = 0; i < names->count; i++)
        if (ascii_equal_nocase_text(names->names[i], name))
            return 1;
    if (names->count >= RECEIVE_REGISTERED_NAMES_MAX)
        return 0;
    size_t length = strlen(name);
    // Cuts the name to 127 bytes so that the NUL still fits.
    if (length >= SHARE_VALUE_BYTES)
        length = SHARE_VALUE_BYTES - 1;
    memcpy(names->names[names->count], name, length);
    names->names[names->count][length] = '\0';
    names->count++;
    return 1;
}
