/* What listen does after a failed accept, on a simulated clock: a broken
 * listener ends it, one connection's failure is retried at once, a lack of
 * descriptors leaves the listener out of the wait for a pause that grows
 * while it lasts and starts again after a success. Also the Linux kinds of
 * accept's errors. */
#include <gtest/gtest.h>

#include <errno.h>

#include "peer/peer_accept.h"

TEST(PeerAccept, PacingAfterFailures)
{
    struct Step {
        const char *what;
        int accepted; /* 1: an accept succeeded here, kind unused */
        PeerAcceptError kind;
        int64_t now;
        int go_on;       /* accept_pacing_failed's answer */
        int32_t wait_ms; /* accept_pacing_wait_ms right after */
    };
    const Step steps[] = {
        {"a reset before the accept", 0, PEER_ACCEPT_AGAIN, 1000, 1, 0},
        {"no descriptor", 0, PEER_ACCEPT_RESOURCES, 1000, 1, 50},
        {"still none", 0, PEER_ACCEPT_RESOURCES, 1050, 1, 100},
        {"still none", 0, PEER_ACCEPT_RESOURCES, 1150, 1, 200},
        {"still none", 0, PEER_ACCEPT_RESOURCES, 1350, 1, 400},
        {"still none", 0, PEER_ACCEPT_RESOURCES, 1750, 1, 800},
        {"at the longest pause", 0, PEER_ACCEPT_RESOURCES, 2550, 1, 1000},
        {"and no longer", 0, PEER_ACCEPT_RESOURCES, 3550, 1, 1000},
        {"a connection taken", 1, PEER_ACCEPT_AGAIN, 4550, 1, 0},
        {"a new run starts short", 0, PEER_ACCEPT_RESOURCES, 5000, 1, 50},
        {"a broken listener ends listen", 0, PEER_ACCEPT_BROKEN, 6000, 0, 0},
    };
    AcceptPacing pacing;
    accept_pacing_init(&pacing);
    EXPECT_EQ(0, accept_pacing_wait_ms(&pacing, 0));
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        if (step.accepted) {
            accept_pacing_accepted(&pacing);
            EXPECT_EQ(0, accept_pacing_wait_ms(&pacing, step.now));
            continue;
        }
        EXPECT_EQ(step.go_on, accept_pacing_failed(&pacing, step.kind, step.now));
        if (step.go_on)
            EXPECT_EQ(step.wait_ms, accept_pacing_wait_ms(&pacing, step.now));
    }
    /* The pause counts down with the clock. */
    accept_pacing_init(&pacing);
    accept_pacing_failed(&pacing, PEER_ACCEPT_RESOURCES, 100);
    EXPECT_EQ(1, pacing.failures) << "the first of a run";
    EXPECT_EQ(20, accept_pacing_wait_ms(&pacing, 130));
    EXPECT_EQ(0, accept_pacing_wait_ms(&pacing, 150));
    EXPECT_EQ(0, accept_pacing_wait_ms(&pacing, 99999));
}

TEST(PeerAccept, LinuxErrorKinds)
{
    struct Row {
        int error;
        PeerAcceptError kind;
    };
    const Row rows[] = {
        {EMFILE, PEER_ACCEPT_RESOURCES},   {ENFILE, PEER_ACCEPT_RESOURCES},
        {ENOBUFS, PEER_ACCEPT_RESOURCES},  {ENOMEM, PEER_ACCEPT_RESOURCES},
        {EAGAIN, PEER_ACCEPT_AGAIN},       {EINTR, PEER_ACCEPT_AGAIN},
        {ECONNABORTED, PEER_ACCEPT_AGAIN}, {EPROTO, PEER_ACCEPT_AGAIN},
        {ENETUNREACH, PEER_ACCEPT_AGAIN},  {EOPNOTSUPP, PEER_ACCEPT_AGAIN},
        {EPERM, PEER_ACCEPT_AGAIN},        {EBADF, PEER_ACCEPT_BROKEN},
        {ENOTSOCK, PEER_ACCEPT_BROKEN},    {EINVAL, PEER_ACCEPT_BROKEN},
    };
    for (const Row &row : rows) {
        errno = row.error;
        EXPECT_EQ(row.kind, peer_accept_error_kind()) << "errno " << row.error;
    }
}
