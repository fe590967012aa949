/* One client's pending slot: orderings of copies, sends and the stop, the
 * wait limits on a wrapping clock, and the echo guard's choice. */
#include <gtest/gtest.h>

#include <string>

#include "share/wire/send_slot.h"

/* Copies are single letters; a script is a row of steps:
 *   +A  offer A          n   next (idle worker)   c  connection ready (newer)
 *   d   current done     s   stop
 * Each row says what was handed to the worker to send, in order, and what
 * was handed back for release, in order. */
struct SlotRow {
    const char *name;
    const char *steps;
    const char *sent;      /* copies the worker was given to send (from n and c) */
    const char *released;  /* copies handed back, in order */
    const char *last_step; /* "wait", "send", "end": the result of the last n */
};

// Only the addresses matter: the slot hands copies around as plain pointers, so one byte per
// letter is enough and nothing has to be allocated or freed.
static char copies[26];

// The letter must be 'A' to 'Z', as it indexes the array directly: 'C' gives &copies[2].
static void *copy_of(char letter)
{
    return &copies[letter - 'A'];
}

// The letter comes from the pointer's distance to the start of the array. NULL becomes '-', so a
// ready connection left without a copy shows in the sent string.
static char letter_of(void *copy)
{
    return copy == NULL ? '-' : (char)('A' + ((char *)copy - copies));
}

// Each script runs on a fresh slot, one character at a time. In "+A n +B c d n" the c hands back A
// and gives B to send, then d hands back B, so sent and released both read "AB" and the last n
// waits.
TEST(SendSlot, Orderings)
{
    static const SlotRow rows[] = {
        {"one copy, sent and done", "+A n d n", "A", "A", "wait"},
        {"a copy while busy waits and follows", "+A n +B d n d n", "AB", "AB", "wait"},
        {"the newest copy replaces the waiting one (8 MiB, second, third)", "+A n +B +C d n d n",
         "AC", "BAC", "wait"},
        {"a copy offered during the connect is sent instead", "+A n +B c d n", "AB", "AB", "wait"},
        {"nothing newer at the connect: the current copy goes", "+A n c d n", "AA", "A", "wait"},
        {"offers while idle keep only the newest", "+A +B +C n d", "C", "ABC", "send"},
        {"stop drops the waiting copy, the current one comes back at done", "+A n +B s d n", "A",
         "BA", "end"},
        {"an offer after the stop is handed straight back", "s +A n", "", "A", "end"},
        {"a newer copy is not taken once stopping", "+A n +B s c d", "AA", "BA", "send"},
        {"an idle worker waits", "n", "", "", "wait"},
    };
    for (const SlotRow &row : rows) {
        SendSlot slot;
        send_slot_init(&slot);
        std::string sent, released, last;
        const char *at = row.steps;
        while (*at != '\0') {
            if (*at == ' ') {
                at++;
                continue;
            }
            // Reset at every step, so that a pointer left from an earlier step is not counted as
            // sent or released again.
            void *copy = NULL;
            void *back = NULL;
            switch (*at) {
            case '+':
                // An offer takes two characters: this moves on to the letter, and the increment at
                // the end of the loop moves past it.
                at++;
                back = send_slot_offer(&slot, copy_of(*at));
                break;
            case 'n': {
                int step = send_slot_next(&slot, &copy);
                // Only n sets this, so a script ending in "c d" still reports the result of its
                // earlier n.
                last = step == SEND_STEP_SEND ? "send" : step == SEND_STEP_END ? "end" : "wait";
                if (step == SEND_STEP_SEND)
                    sent += letter_of(copy);
                else
                    EXPECT_TRUE(copy == NULL) << row.name;
                break;
            }
            case 'c':
                // One call gives two results: the copy given up, if any, is returned, and the one
                // to send is stored through the pointer.
                back = send_slot_newer(&slot, &copy);
                sent += letter_of(copy);
                break;
            case 'd':
                back = send_slot_done(&slot);
                break;
            case 's':
                back = send_slot_stop(&slot);
                break;
            default:
                FAIL() << "bad step in " << row.name;
            }
            if (back != NULL)
                released += letter_of(back);
            at++;
        }
        EXPECT_EQ(row.sent, sent) << "sent, in: " << row.name;
        EXPECT_EQ(row.released, released) << "released, in: " << row.name;
        EXPECT_EQ(row.last_step, last) << "last step, in: " << row.name;
    }
}

TEST(SendSlot, ReplacedCopiesAreCounted)
{
    SendSlot slot;
    send_slot_init(&slot);
    void *copy = NULL;
    send_slot_offer(&slot, copy_of('A'));
    send_slot_next(&slot, &copy);
    send_slot_offer(&slot, copy_of('B'));
    send_slot_offer(&slot, copy_of('C')); /* B dropped unsent */
    send_slot_newer(&slot, &copy);        /* A given up for C */
    // Both ways of losing a copy count: B pushed out while waiting, and A given up at the connect.
    EXPECT_EQ(2u, slot.replaced);
    EXPECT_EQ(copy_of('C'), copy);
}

TEST(SendSlot, WaitLeft)
{
    static const struct {
        uint32_t since, now, limit, left;
    } cases[] = {
        {1000, 1000, 500, 500},
        {1000, 1200, 500, 300},
        {1000, 1499, 500, 1},
        {1000, 1500, 500, 0},
        {1000, 9000, 500, 0},
        {0xFFFFFF00u, 0xFFFFFF00u + 100, 500, 400},
        {0xFFFFFF00u, 0x00000050u, 500, 164}, /* the clock wrapped: 336 ms passed */
        {0xFFFFFF00u, 0x00000200u, 500, 0},
        {5, 5, 0, 0},
    };
    // The elapsed time is an unsigned difference, so it survives the wrap: 0x200 - 0xFFFFFF00 is
    // 0x300, or 768 ms, which is past the limit of 500 and leaves 0.
    for (const auto &c : cases)
        EXPECT_EQ(c.left, send_wait_left(c.since, c.now, c.limit))
            << "since " << c.since << " now " << c.now << " limit " << c.limit;
}

TEST(SendSlot, EchoSkipsOnlyThatContent)
{
    static const struct {
        const char *name;
        uint32_t peer, peer_sequence;
        int tolerant;
        uint32_t clipboard_sequence, skipped;
    } cases[] = {
        {"the content the listener put there", 0x0100007F, 41, 0, 41, 0x0100007F},
        {"a later copy goes to the peer too", 0x0100007F, 41, 0, 42, 0},
        {"an earlier sequence number", 0x0100007F, 41, 0, 40, 0},
        {"before the close is seen: the close's own change", 0x0100007F, 41, 1, 42, 0x0100007F},
        {"before the close is seen: the number itself", 0x0100007F, 41, 1, 41, 0x0100007F},
        {"before the close is seen: the close's changes under Wine", 0x0100007F, 41, 1, 43,
         0x0100007F},
        {"before the close is seen: the most the close may count", 0x0100007F, 41, 1, 45,
         0x0100007F},
        {"before the close is seen: more changes than the close makes", 0x0100007F, 41, 1, 46, 0},
        {"settled: the close's changes are not the content", 0x0100007F, 41, 0, 43, 0},
        {"no peer marked", 0, 0, 0, 0, 0},
        {"no peer, a sequence that happens to match", 0, 41, 0, 41, 0},
        {"sequence unknown on both sides", 0x0100007F, 0, 1, 0, 0},
        {"the clipboard's number unknown", 0x0100007F, 41, 1, 0, 0},
    };
    // A result of 0 means that no address is skipped. Without the tolerance only an equal number
    // matches; with it, a mark of 41 also covers 42 to 45 but not 46. A zero on either side never
    // matches.
    for (const auto &c : cases)
        EXPECT_EQ(c.skipped,
                  echo_skip_address(c.peer, c.peer_sequence, c.tolerant, c.clipboard_sequence))
            << c.name;
}

TEST(SendSlot, EchoMarkAfterClose)
{
    static const struct {
        const char *name;
        uint32_t set, closed, mark;
    } cases[] = {
        {"the close changed nothing", 41, 41, 41},
        {"the close added a synthesised format", 41, 42, 42},
        {"the close added two (Wine, a text)", 41, 43, 43},
        {"the most the close may count", 41, 45, 45},
        {"another program changed it since", 41, 46, 41},
        {"the number wrapped at the close", 0xFFFFFFFFu, 1, 1},
    };
    // The mark moves to the number after the close only when that is at most 4 ahead: 45 - 41 is
    // accepted, 46 - 41 keeps 41. The distance is taken modulo 2^32, so going from 0xFFFFFFFF to 1
    // is 2 steps.
    for (const auto &c : cases)
        EXPECT_EQ(c.mark, echo_mark_after_close(c.set, c.closed)) << c.name;
}
