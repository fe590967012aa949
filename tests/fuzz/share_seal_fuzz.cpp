/* Fuzzes the opener of sealed bodies. The input's first byte picks the form:
 *
 * even: the rest is a body as a peer might send it. Its salt is replaced by
 *   that of a peer whose key the receiver holds and the receiver's clock is read from its timestamp
 * (so the window passes), then it goes through the whole receiving judgement. It must never open:
 * the key is not the fuzzer's to know.
 *
 * odd: the rest gives a type name length (one byte), the type name and the
 *   data, which the harness seals properly; then pairs of bytes (taken from
 *   the end of the input while its second-to-last byte is 0xA5) give a
 *   position and an XOR mask for tampering. A body tampered with must not
 *   open; an untouched one must open to exactly what was sealed, once, and
 *   be refused as a replay the second time.
 *
 * Keys are derived once, ahead of the runs (share_seal_fuzz_harness.h):
 * no run pays a derivation, not even for an altered salt.
 *
 * Either way nothing may read or write outside the body (the sanitizers
 * watch). */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "share/wire/seal.h"
#include "tests/fuzz/share_seal_fuzz_harness.h"

static FuzzKeys *receiver_keys(void)
{
    return fuzz_keys(0xC3);
}

static void peer_body(const uint8_t *data, size_t size)
{
    FuzzKeys *keys = receiver_keys();
    std::vector<unsigned char> body(data, data + size);
    fuzz_peer_body_refused(keys, &body);
    SealOpened opened;
    if (open_sealed_body(&keys->sender, body.data(), body.size(), &opened) == SEAL_OPENED)
        abort();
}

static void tampered_body(const uint8_t *data, size_t size)
{
    std::vector<std::pair<size_t, unsigned char>> flips;
    while (size >= 3 && data[size - 3] == 0xA5) {
        flips.push_back({data[size - 2], data[size - 1]});
        size -= 3;
    }
    FuzzKeys *keys = receiver_keys();
    FuzzSealed sealed;
    if (!fuzz_seal_input(&keys->sender, data, size, &sealed))
        return;
    std::vector<unsigned char> body = sealed.body;
    for (const auto &flip : flips) {
        size_t at = flip.first * 131 % body.size();
        body[at] ^= flip.second;
    }
    int changed = body != sealed.body;

    static SealReplayCache replay;
    seal_replay_init(&replay, 0);
    std::vector<unsigned char> work = body;
    SealOpened opened;
    SealOutcome outcome =
        fuzz_receive(keys, &replay, work.data(), work.size(), FUZZ_SEAL_NOW, &opened);
    if (changed) {
        if (outcome == SEAL_OPENED)
            abort();
        return;
    }
    if (outcome != SEAL_OPENED || strcmp(opened.type_name, sealed.type_name) != 0 ||
        opened.data_size != sealed.payload_size ||
        memcmp(work.data() + opened.data_offset, sealed.payload, sealed.payload_size) != 0)
        abort();
    work = body;
    if (fuzz_receive(keys, &replay, work.data(), work.size(), FUZZ_SEAL_NOW, &opened) !=
        SEAL_REPLAYED)
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    if (data[0] & 1)
        tampered_body(data + 1, size - 1);
    else
        peer_body(data + 1, size - 1);
    return 0;
}
