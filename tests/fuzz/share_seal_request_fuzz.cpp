/* Fuzzes whole sealed requests as a receiver with a passphrase reads them:
 * the stream goes through the request reader in chunks, its type is judged
 * by sealed_type_verdict as soon as the header is read (a refusal drops it
 * before the body), and an accepted sealed request goes through the whole
 * receiving judgement of its body. The input's first byte: bit 0 picks the
 * form, bits 1 to 3 the chunk length (1 << n bytes).
 *
 * bit 0 clear: the rest follows the request line as a peer might send it
 *   (header and body). A body that comes as far as the opener has its salt
 *   replaced by that of a peer whose key the receiver holds, and the receiver's clock read from its
 * timestamp (so the window passes). It must never open: the key is not the fuzzer's to know.
 *
 * bit 0 set: the rest gives a type name length (one byte), the type name
 *   and the data, which the harness seals into a whole request as a sender
 *   does; then groups of four bytes (taken from the end of the input while
 *   its fourth-to-last byte is 0xA5) give a position anywhere in the
 *   request (two bytes, big-endian, taken modulo its size) and an XOR mask.
 *   Whatever opens must be exactly what was sealed, from exactly the body
 *   that was sealed: altered header lines may be read differently or
 *   dropped, but no altered body byte, type or length ever opens. An
 *   untouched request must be accepted and open, once, and be refused as
 *   a replay the second time.
 *
 * Keys are derived once, ahead of the runs (share_seal_fuzz_harness.h):
 * no run pays a derivation, not even for an altered salt.
 *
 * Either way nothing may read or write outside the stream or the block
 * (the sanitizers watch). */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "share/wire/request_reader.h"
#include "share/wire/seal.h"
#include "tests/fuzz/share_seal_fuzz_harness.h"

static FuzzKeys *receiver_keys(void)
{
    return fuzz_keys(0x96);
}

struct Block {
    std::vector<unsigned char> bytes;
};

static int block_resize(void *context, int32_t size, unsigned char **storage)
{
    Block *block = (Block *)context;
    block->bytes.resize((size_t)size);
    *storage = block->bytes.data();
    return 1;
}

/* What the receiver made of one stream. */
struct Received {
    int accepted; /* the reader's verdict, after the type's */
    int verdict;  /* sealed_type_verdict at the end of the header; -2 before it */
    std::vector<unsigned char> body;
    char type_name[SHARE_VALUE_BYTES];
};

static Received read_request(const std::string &stream, size_t chunk)
{
    Received got = {0, -2, {}, ""};
    Block block;
    RequestReader *reader = new RequestReader;
    request_reader_init(reader, RequestSink{block_resize, &block});
    for (size_t at = 0; at < stream.size() && reader->phase != REQUEST_PHASE_DROPPED &&
                        reader->phase != REQUEST_PHASE_ACCEPTED;
         at += chunk) {
        size_t count = stream.size() - at < chunk ? stream.size() - at : chunk;
        int was_header = reader->phase == REQUEST_PHASE_HEADER;
        request_reader_feed(reader, stream.data() + at, (int32_t)count);
        if (was_header && reader->phase != REQUEST_PHASE_HEADER &&
            reader->phase != REQUEST_PHASE_DROPPED) {
            got.verdict = sealed_type_verdict(1, 1, reader->type_name);
            /* The same name for a receiver without a passphrase, or one
             * whose passphrase could not be read. */
            if (sealed_type_verdict(1, 0, reader->type_name) != 0 ||
                sealed_type_verdict(0, 0, reader->type_name) != (got.verdict == 1 ? 0 : -1))
                abort();
            if (got.verdict != 1)
                request_reader_drop(reader, REQUEST_DROP_REFUSED);
        }
    }
    got.accepted = request_reader_finish(reader);
    if (got.accepted) {
        if (got.verdict != 1 || (int32_t)block.bytes.size() != reader->announced)
            abort();
        got.body = block.bytes;
        memcpy(got.type_name, reader->type_name, sizeof got.type_name);
    }
    delete reader;
    return got;
}

static void peer_request(const uint8_t *data, size_t size, size_t chunk)
{
    std::string stream = SHARE_REQUEST_LINE;
    stream.append((const char *)data, size);
    Received got = read_request(stream, chunk);
    if (!got.accepted)
        return;
    fuzz_peer_body_refused(receiver_keys(), &got.body);
}

static void sealed_request(const uint8_t *data, size_t size, size_t chunk)
{
    std::vector<std::pair<size_t, unsigned char>> flips;
    while (size >= 4 && data[size - 4] == 0xA5) {
        flips.push_back({(size_t)data[size - 3] << 8 | data[size - 2], data[size - 1]});
        size -= 4;
    }
    FuzzKeys *keys = receiver_keys();
    FuzzSealed sealed;
    if (!fuzz_seal_input(&keys->sender, data, size, &sealed))
        return;
    const std::vector<unsigned char> &body = sealed.body;
    char header[SHARE_HEADER_BYTES];
    int32_t header_length =
        format_request_header(SEAL_TYPE_NAME, (int32_t)body.size(), header, sizeof header);
    if (header_length <= 0)
        abort();
    const std::string sent = std::string(header, (size_t)header_length) +
                             std::string((const char *)body.data(), body.size());
    std::string stream = sent;
    for (const auto &flip : flips)
        stream[flip.first % stream.size()] =
            (char)(stream[flip.first % stream.size()] ^ (char)flip.second);

    static SealReplayCache replay;
    seal_replay_init(&replay, 0);
    Received got = read_request(stream, chunk);
    if (stream == sent && !got.accepted)
        abort();
    if (!got.accepted)
        return;
    std::vector<unsigned char> work = got.body;
    SealOpened opened;
    SealOutcome outcome =
        fuzz_receive(keys, &replay, work.data(), work.size(), FUZZ_SEAL_NOW, &opened);
    if (stream == sent && outcome != SEAL_OPENED)
        abort();
    if (outcome != SEAL_OPENED)
        return;
    if (got.body != body || !is_sealed_type(got.type_name) ||
        strcmp(opened.type_name, sealed.type_name) != 0 ||
        opened.data_size != sealed.payload_size ||
        memcmp(work.data() + opened.data_offset, sealed.payload, sealed.payload_size) != 0)
        abort();
    work = got.body;
    if (fuzz_receive(keys, &replay, work.data(), work.size(), FUZZ_SEAL_NOW, &opened) !=
        SEAL_REPLAYED)
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    size_t chunk = (size_t)1 << ((data[0] >> 1) & 7);
    if (data[0] & 1)
        sealed_request(data + 1, size - 1, chunk);
    else
        peer_request(data + 1, size - 1, chunk);
    return 0;
}
