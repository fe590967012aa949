/* The group's decisions with a simulated clock: scripts of events (an
 * announcement, an answer, a query, a transfer, this machine's own datagram,
 * the clock moving on) against the expected change, answer and list; the
 * schedule of announcements; the per-address bound on answers. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "share/wire/auto_clients.h"

// Runs the member list, the announcement schedule and the answer limiter on times given as plain
// numbers, without sockets or waiting. run_script starts one group, feeds it the steps in order
// and, after each, compares the verdict and the whole list, which list_text turns into one line.
// State carries over from step to step, so moving or removing a step changes what later ones
// should expect. The remaining tests call the list, schedule and limiter functions directly for
// their bounds.
static uint32_t ip(int last)
{
    /* 192.0.2.last in network byte order, as sockets give it. */
    unsigned char bytes[4] = {192, 0, 2, (unsigned char)last};
    uint32_t address;
    memcpy(&address, bytes, 4);
    return address;
}

// ANNOUNCE, ANSWER, QUERY and OWN go through auto_group_heard; OWN is an announcement with the own
// flag set. TRANSFER and AGE act on the client list directly and yield no answer.
enum Event { ANNOUNCE, ANSWER, QUERY, TRANSFER, OWN, AGE };

struct Step {
    int64_t at; /* ms */
    Event event;
    int from; /* last byte of the address */
    // The announced port; a TRANSFER ignores it, as run_script passes 10000 for this machine's
    // port.
    uint16_t port;
    const char *name;
    AutoChange change; /* for AGE: unused */
    int answer;        /* for AGE: how many entries leave */
    const char *list;  /* the list after the step: "from:port:name ..." */
};

// Writes entries in list order, so the scripts also fix the order in which members are kept. A
// port that is only assumed gets a question mark: "9:10000?:" is address 9 with assumed port 10000
// and an empty name.
static std::string list_text(const AutoClients *list)
{
    std::string text;
    for (int32_t i = 0; i < list->count; i++) {
        const AutoClient *c = &list->entries[i];
        if (!text.empty())
            text += " ";
        // The address is in network byte order, so its fourth byte in memory is the last part of
        // the address on any machine.
        text += std::to_string(((const unsigned char *)&c->address)[3]) + ":" +
                std::to_string(c->port) + (c->port_known ? "" : "?") + ":" + c->name;
    }
    return text;
}

static void run_script(const char *title, const std::vector<Step> &steps)
{
    AutoGroup group;
    auto_group_start(&group, 0);
    for (size_t i = 0; i < steps.size(); i++) {
        const Step &step = steps[i];
        // The trace adds the script title and step number to failures, which would otherwise all
        // point to the same few lines.
        SCOPED_TRACE(std::string(title) + ", step " + std::to_string(i));
        if (step.event == AGE) {
            // Sized for the whole list, since one call may age out every entry.
            AutoClient removed[AUTO_CLIENTS_MAX];
            EXPECT_EQ(step.answer, auto_clients_age(&group.clients, step.at, removed));
        } else if (step.event == TRANSFER) {
            EXPECT_EQ(step.change,
                      auto_clients_heard_transfer(&group.clients, ip(step.from), 10000, step.at));
        } else {
            Announcement heard;
            memset(&heard, 0, sizeof heard);
            heard.kind = step.event == ANSWER  ? ANNOUNCE_KIND_ANSWER
                         : step.event == QUERY ? ANNOUNCE_KIND_QUERY
                                               : ANNOUNCE_KIND_ANNOUNCE;
            heard.port = step.port;
            snprintf(heard.name, sizeof heard.name, "%s", step.name);
            AutoVerdict verdict =
                auto_group_heard(&group, ip(step.from), &heard, step.event == OWN, step.at);
            // The change to the list and the decision to answer are separate: a query changes
            // nothing and is answered, an ANSWER adds a member and is not.
            EXPECT_EQ(step.change, verdict.change);
            EXPECT_EQ(step.answer, verdict.answer);
        }
        // Compared after every step, so a step expected to do nothing is checked too.
        EXPECT_EQ(std::string(step.list), list_text(&group.clients));
    }
}

TEST(AutoGroup, ScriptsOfEvents)
{
    // A query carries no port and so cannot add a member, yet it gets its answer. This machine's
    // own datagram does neither.
    run_script("an announcement adds and is answered, an answer only adds",
               {
                   {0, ANNOUNCE, 5, 10000, "pc5", AUTO_ADDED, 1, "5:10000:pc5"},
                   {10, ANSWER, 6, 10001, "pc6", AUTO_ADDED, 0, "5:10000:pc5 6:10001:pc6"},
                   {20, ANSWER, 6, 10001, "pc6", AUTO_REFRESHED, 0, "5:10000:pc5 6:10001:pc6"},
                   {30, QUERY, 7, 0, "", AUTO_NONE, 1, "5:10000:pc5 6:10001:pc6"},
                   {40, OWN, 8, 10000, "me", AUTO_NONE, 0, "5:10000:pc5 6:10001:pc6"},
               });
    // The interval runs from the last answer given, not from the last request: the refusals at 999
    // do not push back the answer at 1000. Address 6 has an interval of its own, so it is answered
    // at 500.
    run_script("answers are bounded per address, a second later it answers again",
               {
                   {0, ANNOUNCE, 5, 10000, "pc5", AUTO_ADDED, 1, "5:10000:pc5"},
                   {999, ANNOUNCE, 5, 10000, "pc5", AUTO_REFRESHED, 0, "5:10000:pc5"},
                   {999, QUERY, 5, 0, "", AUTO_NONE, 0, "5:10000:pc5"},
                   {500, QUERY, 6, 0, "", AUTO_NONE, 1, "5:10000:pc5"},
                   {1000, ANNOUNCE, 5, 10000, "pc5", AUTO_REFRESHED, 1, "5:10000:pc5"},
               });
    // Address and port together identify a member. A new name on the same pair updates the entry,
    // while a new port adds one.
    run_script("a member that changes its port or name is updated",
               {
                   {0, ANNOUNCE, 5, 10000, "pc5", AUTO_ADDED, 1, "5:10000:pc5"},
                   {10, ANSWER, 5, 10000, "desk", AUTO_UPDATED, 0, "5:10000:desk"},
                   /* another port is another server: a second entry; the
                    * old one ages out if nobody listens there any more */
                   {20, ANSWER, 5, 12000, "desk", AUTO_ADDED, 0, "5:10000:desk 5:12000:desk"},
               });
    // A transfer does not tell which port its sender listens on. The assumed port is replaced in
    // the same entry once an announcement names the real one, and a later transfer does not put
    // 10000 back.
    run_script("a transfer adds on this machine's port until the announcement names its own",
               {
                   {0, TRANSFER, 9, 0, "", AUTO_ADDED, 0, "9:10000?:"},
                   {10, TRANSFER, 9, 0, "", AUTO_REFRESHED, 0, "9:10000?:"},
                   {20, ANSWER, 9, 11000, "pc9", AUTO_UPDATED, 0, "9:11000:pc9"},
                   {30, TRANSFER, 9, 0, "", AUTO_REFRESHED, 0, "9:11000:pc9"},
               });
    // An entry leaves when its silence reaches AUTO_CLIENT_AGE_MS exactly, not one millisecond
    // before. Member 6, heard at 1000, would be due at the age plus 1000, but the transfer at the
    // age plus 500 restarts its time, so it stays at the age plus 1001 and leaves at twice the age
    // plus 500.
    run_script(
        "entries that fall silent age out; heard again they come back",
        {
            {0, ANNOUNCE, 5, 10000, "pc5", AUTO_ADDED, 1, "5:10000:pc5"},
            {1000, ANNOUNCE, 6, 10000, "pc6", AUTO_ADDED, 1, "5:10000:pc5 6:10000:pc6"},
            {AUTO_CLIENT_AGE_MS - 1, AGE, 0, 0, "", AUTO_NONE, 0, "5:10000:pc5 6:10000:pc6"},
            {AUTO_CLIENT_AGE_MS, AGE, 0, 0, "", AUTO_NONE, 1, "6:10000:pc6"},
            /* a transfer keeps a member that announces nothing */
            {AUTO_CLIENT_AGE_MS + 500, TRANSFER, 6, 0, "", AUTO_REFRESHED, 0, "6:10000:pc6"},
            {AUTO_CLIENT_AGE_MS + 1001, AGE, 0, 0, "", AUTO_NONE, 0, "6:10000:pc6"},
            {2 * AUTO_CLIENT_AGE_MS + 500, AGE, 0, 0, "", AUTO_NONE, 1, ""},
            {2 * AUTO_CLIENT_AGE_MS + 600, ANSWER, 5, 10000, "pc5", AUTO_ADDED, 0, "5:10000:pc5"},
            /* a clock read before the last hearing ages nothing */
            {0, AGE, 0, 0, "", AUTO_NONE, 0, "5:10000:pc5"},
        });
}

TEST(AutoGroup, TheListIsBoundedAndMakesRoomOnlyByAging)
{
    AutoGroup group;
    auto_group_start(&group, 0);
    // Members are heard one second apart, so they expire one at a time and the order of expiry is
    // known.
    for (int i = 0; i < AUTO_CLIENTS_MAX; i++)
        EXPECT_EQ(AUTO_ADDED, auto_clients_heard_announcement(&group.clients, ip(10 + i), 10000,
                                                              "m", i * 1000));
    // A full list turns the newcomer away instead of pushing out the member heard longest ago.
    EXPECT_EQ(AUTO_FULL, auto_clients_heard_announcement(&group.clients, ip(200), 10000, "new",
                                                         AUTO_CLIENTS_MAX * 1000));
    EXPECT_EQ(AUTO_FULL, auto_clients_heard_transfer(&group.clients, ip(201), 10000, 20000));
    /* Known members are still refreshed. */
    EXPECT_EQ(AUTO_REFRESHED, auto_clients_heard_transfer(&group.clients, ip(10), 10000, 20000));
    EXPECT_EQ(AUTO_CLIENTS_MAX, group.clients.count);
    // The refresh at 20000 moved address 10 from first to last in line, so the next to expire is
    // address 11, heard at 1000.
    EXPECT_EQ(1000 + AUTO_CLIENT_AGE_MS, auto_clients_next_expiry(&group.clients));
    AutoClient removed[AUTO_CLIENTS_MAX];
    // Just one leaves: address 12 was heard at 2000 and has another second.
    EXPECT_EQ(1, auto_clients_age(&group.clients, 1000 + AUTO_CLIENT_AGE_MS, removed));
    EXPECT_EQ(ip(11), removed[0].address);
    EXPECT_EQ(AUTO_ADDED, auto_clients_heard_announcement(&group.clients, ip(200), 10000, "new",
                                                          1000 + AUTO_CLIENT_AGE_MS));
    // An empty list has no expiry, given as the largest time so that taking a minimum with other
    // deadlines still works.
    EXPECT_EQ(INT64_MAX, [] {
        AutoClients empty;
        auto_clients_init(&empty);
        return auto_clients_next_expiry(&empty);
    }());
}

TEST(AutoSchedule, AtTheStartAgainSoonThenNowAndThenWithJitter)
{
    struct Row {
        int64_t now;
        uint32_t random;
        int due;
        int64_t next;
    };
    const int64_t low = AUTO_ANNOUNCE_INTERVAL_MS - AUTO_ANNOUNCE_JITTER_MS;
    // The rows share one schedule and must run in order. After the first retry, next is now plus
    // low plus the random number modulo twice the jitter plus one. In the fourth row the remainder
    // is the full twice the jitter, so the gap is the interval plus the jitter, its upper bound.
    // When nothing is due, next stays as it was.
    const Row rows[] = {
        {5000, 7, 1, 5000 + AUTO_ANNOUNCE_RETRY_MS}, /* the start */
        {5000 + AUTO_ANNOUNCE_RETRY_MS - 1, 7, 0, 5000 + AUTO_ANNOUNCE_RETRY_MS},
        {7000, 0, 1, 7000 + low}, /* least jitter */
        {7000 + low, 2 * AUTO_ANNOUNCE_JITTER_MS, 1, 7000 + 2 * low + 2 * AUTO_ANNOUNCE_JITTER_MS},
        /* the clock jumped a day ahead: one announcement, not hundreds */
        {86400000, 0xFFFFFFFFu, 1,
         86400000 + low + (int64_t)(0xFFFFFFFFull % (2 * AUTO_ANNOUNCE_JITTER_MS + 1))},
        {86400001, 0, 0,
         86400000 + low + (int64_t)(0xFFFFFFFFull % (2 * AUTO_ANNOUNCE_JITTER_MS + 1))},
    };
    AutoSchedule schedule;
    auto_schedule_start(&schedule, 5000);
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++) {
        EXPECT_EQ(rows[i].due, auto_schedule_due(&schedule, rows[i].now, rows[i].random)) << i;
        EXPECT_EQ(rows[i].next, schedule.next) << i;
    }
    /* Every jitter stays within the interval's bounds. */
    for (uint32_t random : {0u, 1u, 30000u, 60000u, 60001u, 123456789u, 0xFFFFFFFFu}) {
        AutoSchedule s;
        auto_schedule_start(&s, 0);
        // The first call uses up the announcement at the start, whose follow-up is a fixed retry.
        // Only the second call, made at that retry time, uses the random number.
        auto_schedule_due(&s, 0, 0);
        auto_schedule_due(&s, AUTO_ANNOUNCE_RETRY_MS, random);
        int64_t gap = s.next - AUTO_ANNOUNCE_RETRY_MS;
        EXPECT_GE(gap, AUTO_ANNOUNCE_INTERVAL_MS - AUTO_ANNOUNCE_JITTER_MS) << random;
        EXPECT_LE(gap, AUTO_ANNOUNCE_INTERVAL_MS + AUTO_ANNOUNCE_JITTER_MS) << random;
    }
}

TEST(AutoRate, AFloodFromManyAddressesCostsBoundedWork)
{
    AutoRate rate;
    auto_rate_init(&rate);
    /* A thousand addresses within one interval: the slots' worth pass. */
    int allowed = 0;
    // The times wander between 100 and 106, all within one interval, so no slot frees up.
    // Addresses past the last slot are refused rather than evicting one still in use.
    for (int i = 0; i < 1000; i++)
        allowed += auto_rate_allow(&rate, (uint32_t)i, 100 + i % 7, 1000);
    EXPECT_EQ(AUTO_RATE_SLOTS, allowed);
    /* One address, many times: once per interval. */
    AutoRate one;
    auto_rate_init(&one);
    struct Row {
        int64_t now;
        int allowed;
    };
    // Each interval counts from the last time allowed: 1000 passes after 0, 1500 falls within the
    // interval of 1000, and 2000 passes again.
    const Row rows[] = {{0, 1},
                        {1, 0},
                        {999, 0},
                        {1000, 1},
                        {1500, 0},
                        {2000, 1},
                        /* a reading before the last counts as within it */
                        {10, 0}};
    for (const Row &row : rows)
        EXPECT_EQ(row.allowed, auto_rate_allow(&one, 42, row.now, 1000)) << row.now;
    /* Slots served long enough ago are taken over by new addresses. */
    EXPECT_EQ(1, auto_rate_allow(&rate, 5000, 2000, 1000));
    // The takeover one millisecond earlier started a new interval for this address. The slots had
    // last been served by 106, which is more than 1000 before 2000.
    EXPECT_EQ(0, auto_rate_allow(&rate, 5000, 2001, 1000));
}
