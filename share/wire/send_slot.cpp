/* One client's sending as decisions (see send_slot.h). */
#include "share/wire/send_slot.h"

#include <stddef.h>

// Moves one client's copies through two pointers: an offer fills pending, send_slot_next or
// send_slot_newer shifts it to current, and send_slot_done empties current. After a stop, only
// send_slot_done can still give a copy back. The functions at the end keep no state and compare
// clock readings or clipboard sequence numbers by unsigned difference.
void send_slot_init(SendSlot *slot)
{
    slot->pending = NULL;
    slot->current = NULL;
    slot->stopping = 0;
    slot->replaced = 0;
}

void *send_slot_offer(SendSlot *slot, void *copy)
{
    if (slot->stopping)
        return copy;
    void *older = slot->pending;
    slot->pending = copy;
    if (older != NULL)
        slot->replaced++;
    return older;
}

int send_slot_next(SendSlot *slot, void **copy)
{
    *copy = NULL;
    if (slot->stopping)
        return SEND_STEP_END;
    if (slot->pending == NULL)
        return SEND_STEP_WAIT;
    // current is overwritten without being handed back, so send_slot_done must have emptied it
    // first.
    slot->current = slot->pending;
    slot->pending = NULL;
    *copy = slot->current;
    return SEND_STEP_SEND;
}

void *send_slot_newer(SendSlot *slot, void **copy)
{
    *copy = slot->current;
    if (slot->stopping || slot->pending == NULL)
        return NULL;
    void *older = slot->current;
    slot->current = slot->pending;
    slot->pending = NULL;
    *copy = slot->current;
    if (older != NULL)
        slot->replaced++;
    return older;
}

void *send_slot_done(SendSlot *slot)
{
    void *done = slot->current;
    slot->current = NULL;
    return done;
}

void *send_slot_stop(SendSlot *slot)
{
    slot->stopping = 1;
    void *pending = slot->pending;
    slot->pending = NULL;
    return pending;
}

int send_slot_stopping(const SendSlot *slot)
{
    return slot->stopping != 0;
}

uint32_t send_wait_left(uint32_t since, uint32_t now, uint32_t limit_ms)
{
    /* Unsigned difference: right across a wrap of the clock. */
    uint32_t passed = now - since;
    // With since 0xFFFFFFF0 and now 0x10, 32 ms have passed, and a limit of 100 leaves 68.
    return passed >= limit_ms ? 0 : limit_ms - passed;
}

uint32_t echo_mark_after_close(uint32_t set_sequence, uint32_t closed_sequence)
{
    // From 10, a reading of 12 gives 12 and one of 15 gives 10. A reading below set_sequence wraps
    // to a huge difference and normally keeps set_sequence as well.
    return closed_sequence - set_sequence <= ECHO_CLOSE_CHANGES_MAX ? closed_sequence
                                                                    : set_sequence;
}

uint32_t echo_skip_address(uint32_t peer_address, uint32_t peer_sequence, int tolerant,
                           uint32_t clipboard_sequence)
{
    /* Sequence 0 is what the system answers when it cannot tell: it
     * matches nothing. */
    if (peer_address == 0 || peer_sequence == 0 || clipboard_sequence == 0)
        return 0;
    // A tolerant mark at 10 matches 10 to 14; a settled one matches 10 alone.
    if (clipboard_sequence == peer_sequence ||
        (tolerant && clipboard_sequence - peer_sequence <= ECHO_CLOSE_CHANGES_MAX))
        return peer_address;
    return 0;
}
