/* What listen does when an accept fails (see peer_accept.h). */
#include "peer/peer_accept.h"

// Paces retries after failed accepts: a resource failure doubles a capped pause, the wait function
// reports what remains of it, and a successful accept restarts the doubling.
void accept_pacing_init(AcceptPacing *pacing)
{
    pacing->failures = 0;
    pacing->pause_ms = 0;
    pacing->resume_at_ms = 0;
}

int accept_pacing_failed(AcceptPacing *pacing, PeerAcceptError kind, int64_t now_ms)
{
    if (kind == PEER_ACCEPT_BROKEN)
        return 0;
    if (pacing->failures < INT32_MAX)
        pacing->failures++;
    int32_t pause = 0;
    if (kind == PEER_ACCEPT_RESOURCES) {
        pause = pacing->pause_ms == 0 ? ACCEPT_PAUSE_FIRST_MS : pacing->pause_ms * 2;
        if (pause > ACCEPT_PAUSE_MAX_MS)
            pause = ACCEPT_PAUSE_MAX_MS;
        pacing->pause_ms = pause;
    }
    // For other kinds the pause is 0, so a retry is due at once, while pause_ms keeps its value
    // for the next resource failure.
    pacing->resume_at_ms = now_ms + pause;
    return 1;
}

void accept_pacing_accepted(AcceptPacing *pacing)
{
    pacing->failures = 0;
    pacing->pause_ms = 0;
}

int32_t accept_pacing_wait_ms(const AcceptPacing *pacing, int64_t now_ms)
{
    int64_t left = pacing->resume_at_ms - now_ms;
    if (left <= 0)
        return 0;
    // The cap bounds the wait even if now_ms jumps backwards, and keeps the narrowing cast in
    // range.
    return left > ACCEPT_PAUSE_MAX_MS ? ACCEPT_PAUSE_MAX_MS : (int32_t)left;
}
