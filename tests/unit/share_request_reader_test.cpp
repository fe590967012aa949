/* The request reader: every way of cutting a request into chunks, the
 * drops, the header bound, and how the body block grows. */
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "share/wire/request_reader.h"

/* A sink whose block always has exactly the size asked for, in a fresh
 * heap block, so that the sanitizer sees any byte stored past it. */
struct TestSink {
    // Owned by the sink and replaced at each successful resize, so a pointer into it from an
    // earlier call must not be used again.
    unsigned char *block = nullptr;
    int32_t size = 0;
    std::vector<int32_t> sizes; /* every size asked for, in order */
    // A size above this is refused. The default lets every size through, and -1 refuses even a
    // size of 0.
    int32_t fail_above = INT32_MAX;
    ~TestSink()
    {
        free(block);
    }
};

// Allocates the new block before it frees the old one, so the address changes each time, which
// realloc would not ensure. A reader that kept an old pointer would touch freed memory and the
// sanitizer would report it.
static int test_resize(void *context, int32_t size, unsigned char **storage)
{
    TestSink *sink = (TestSink *)context;
    // Noted before the size is judged, so a refused size is in the list too; SinkFailureDrops
    // looks for it there.
    sink->sizes.push_back(size);
    if (size > sink->fail_above)
        return 0;
    unsigned char *block = (unsigned char *)malloc((size_t)size);
    // malloc may return null for a size of 0, which is no failure: a request with an empty body
    // must still be accepted.
    if (block == nullptr && size > 0)
        return 0;
    // Copies the smaller of the two sizes. With nothing stored yet the copy is left out, as either
    // pointer may be null then.
    if (sink->size > 0) {
        /* NOLINTNEXTLINE(clang-analyzer-core.NonNullParamChecker): null only for size 0. */
        memcpy(block, sink->block, (size_t)(sink->size < size ? sink->size : size));
    }
    free(sink->block);
    sink->block = block;
    sink->size = size;
    *storage = block;
    return 1;
}

// The two ways must give the same outcome. ROOM differs only once the header is complete, since
// there is no block to receive into before that.
enum Mode {
    FEED, /* every chunk through request_reader_feed */
    ROOM  /* body chunks received straight into the block, the rest fed */
};

// Holds copies, so it stays valid after run() has freed the reader and the sink.
struct Outcome {
    int accepted;
    RequestDrop reason;
    std::string type;
    std::string body;
    int32_t announced;
    std::vector<int32_t> sizes;
};

/* Reads stream cut at the given offsets (ascending) and checks what must
 * hold however it was cut. */
static Outcome run(const std::string &stream, const std::vector<size_t> &cuts, Mode mode,
                   int32_t fail_above = INT32_MAX)
{
    TestSink sink;
    sink.fail_above = fail_above;
    // malloc leaves the memory unset, so request_reader_init has to set whatever the reader relies
    // on. A heap block of its own also lets the sanitizer see an access past the structure.
    RequestReader *reader = (RequestReader *)malloc(sizeof(RequestReader));
    request_reader_init(reader, RequestSink{test_resize, &sink});

    std::vector<size_t> ends = cuts;
    // The end of the stream closes the last piece. Cuts that repeat, or lie at 0 or at the end,
    // give empty pieces, which must change nothing.
    ends.push_back(stream.size());
    size_t at = 0;
    for (size_t end : ends) {
        // The remaining pieces are not delivered after a drop, as a caller would stop reading
        // there. The verdict must already stand.
        if (reader->phase == REQUEST_PHASE_DROPPED)
            break;
        const char *piece = stream.data() + at;
        int32_t left = (int32_t)(end - at);
        // The piece that completes the header goes through feed, including any body bytes in it.
        // Only later pieces are received into the block.
        while (mode == ROOM && reader->phase == REQUEST_PHASE_BODY && left > 0) {
            unsigned char *room = nullptr;
            int32_t count = request_reader_room(reader, left, &room);
            // Either the announced length is reached or the sink has failed. What is left of the
            // piece then goes to the feed below.
            if (count == 0)
                break;
            // Room may be smaller than asked for, in which case the loop comes round again, but it
            // may never exceed the request.
            EXPECT_LE(count, left);
            memcpy(room, piece, (size_t)count);
            EXPECT_EQ(1, request_reader_commit(reader, count));
            piece += count;
            left -= count;
        }
        // In ROOM mode this hands over header bytes and any surplus after a full body, which is
        // how a body that is too long gets noticed. In FEED mode an empty piece is passed on too.
        if (left > 0 || mode == FEED)
            request_reader_feed(reader, piece, left);
        at = end;
    }

    Outcome outcome;
    outcome.accepted = request_reader_finish(reader);
    // Judging twice must give the same answer, so a caller may ask again without harm.
    EXPECT_EQ(outcome.accepted, request_reader_finish(reader)) << "a second judgement differs";
    outcome.reason = reader->drop_reason;
    outcome.type = reader->type_name;
    outcome.announced = reader->announced;
    outcome.sizes = sink.sizes;
    // Strictly growing sizes also mean that the sink is never asked twice for the same size.
    for (size_t i = 1; i < sink.sizes.size(); i++)
        EXPECT_LT(sink.sizes[i - 1], sink.sizes[i]) << "the block only grows";
    // Growth is held to the announced length, so the last step may be smaller than a doubling.
    for (int32_t size : sink.sizes)
        EXPECT_LE(size, reader->announced) << "a block larger than announced";
    if (outcome.accepted) {
        EXPECT_EQ(REQUEST_PHASE_ACCEPTED, reader->phase);
        EXPECT_EQ(reader->announced, sink.size) << "the final block has the announced size";
        EXPECT_EQ(reader->announced, reader->stored);
        outcome.body.assign((const char *)sink.block, (size_t)sink.size);
        // body_start counts from the first byte of the whole stream, not of the piece in which the
        // header ended, so it must come out the same for any cuts.
        EXPECT_EQ(stream.substr((size_t)reader->body_start), outcome.body);
    } else {
        // Finishing leaves no state in between: what was not accepted is dropped and carries a
        // reason.
        EXPECT_EQ(REQUEST_PHASE_DROPPED, reader->phase);
        EXPECT_NE(REQUEST_DROP_NONE, reader->drop_reason);
    }
    free(reader);
    return outcome;
}

// The fields go between the request line and the closing User-Agent line, so each has to bring its
// own CR LF. An empty string gives a header without a length.
static std::string request(const std::string &fields, const std::string &body)
{
    return "SET CLIPBOARD TMXP/0.9\r\n" + fields +
           "User-Agent: RUZ-Tolmix/0.01 (plugin NIRU; "
           "RUZ)\r\n\r\n" +
           body;
}

struct Case {
    const char *name;
    std::string stream;
    // For a dropped request this is the only result compared, so type and body are left empty in
    // those rows.
    RequestDrop reason; /* REQUEST_DROP_NONE: accepted */
    const char *type;   /* when accepted */
    std::string body;   /* when accepted */
};

// Built once and handed out by reference, as the split tests go through the list for a very large
// number of runs.
static const std::vector<Case> &cases()
{
    // The overflowing length 4294967300 is 2^32 + 4: cut to 32 bits it would read 4 and match the
    // body "abcd", so only a real range check drops it. Where two lengths are given, 2 comes first
    // and fits "ab", while the 3 after it would leave the body short. Strings holding a NUL are
    // built with their size, such as the 27 bytes of the junk request line, because the literal
    // alone would end at the NUL. "SET CLIP" is not foreign, only unfinished, so its reason is the
    // missing end of the header.
    static const std::vector<Case> all = {
        {"sender's text",
         request("Clipboard-type: TEXT\r\nContent-length: 4\r\n", std::string("abc\0", 4)),
         REQUEST_DROP_NONE, "TEXT", std::string("abc\0", 4)},
        {"empty body", request("Clipboard-type: DIB\r\nContent-length: 0\r\n", ""),
         REQUEST_DROP_NONE, "DIB", ""},
        {"other letter case",
         "SET CLIPBOARD TMXP/0.9\r\n"
         "content-LENGTH: 3\r\nCLIPBOARD-TYPE: text\r\n\r\nx\r\n",
         REQUEST_DROP_NONE, "text", "x\r\n"},
        {"no type is TEXT", request("Content-length: 2\r\n", "hi"), REQUEST_DROP_NONE, "TEXT",
         "hi"},
        {"first line wins",
         SHARE_REQUEST_LINE "Content-length: 2\r\nContent-length: 3\r\nClipboard-type: A\r\n"
                            "Clipboard-type: B\r\n\r\nab",
         REQUEST_DROP_NONE, "A", "ab"},
        {"empty line inside the body", request("Content-length: 6\r\n", "\r\n\r\n\r\n"),
         REQUEST_DROP_NONE, "TEXT", "\r\n\r\n\r\n"},
        {"CR CR LF before the empty line", SHARE_REQUEST_LINE "Content-length: 1\r\r\n\r\nZ",
         REQUEST_DROP_NONE, "TEXT", "Z"},
        {"body a byte short", request("Content-length: 4\r\n", "abc"), REQUEST_DROP_BODY_TOO_SHORT,
         "", ""},
        {"body a byte long", request("Content-length: 4\r\n", "abcde"), REQUEST_DROP_BODY_TOO_LONG,
         "", ""},
        {"bytes after an empty body", request("Content-length: 0\r\n", "x"),
         REQUEST_DROP_BODY_TOO_LONG, "", ""},
        {"no length", request("Clipboard-type: TEXT\r\n", "abc"), REQUEST_DROP_NO_LENGTH, "", ""},
        {"no space after the colon", request("Content-length:4\r\n", "abcd"),
         REQUEST_DROP_NO_LENGTH, "", ""},
        {"length only after the empty line", SHARE_REQUEST_LINE "\r\nContent-length: 0\r\n",
         REQUEST_DROP_NO_LENGTH, "", ""},
        {"empty line first", "\r\nContent-length: 0\r\n\r\n", REQUEST_DROP_NOT_OUR_REQUEST, "", ""},
        {"negative length", request("Content-length: -1\r\n", ""), REQUEST_DROP_BAD_LENGTH, "", ""},
        {"overflowing length", request("Content-length: 4294967300\r\n", "abcd"),
         REQUEST_DROP_BAD_LENGTH, "", ""},
        {"length not a number", request("Content-length: abc\r\n", ""), REQUEST_DROP_BAD_LENGTH, "",
         ""},
        {"no empty line", "SET CLIPBOARD TMXP/0.9\r\nContent-length: 0\r\n",
         REQUEST_DROP_NO_HEADER_END, "", ""},
        {"nothing at all", "", REQUEST_DROP_NO_HEADER_END, "", ""},
        {"the request line alone", SHARE_REQUEST_LINE, REQUEST_DROP_NO_HEADER_END, "", ""},
        /* Only the request line that senders write opens a request. */
        {"HTTP POST",
         "POST / HTTP/1.1\r\nHost: pc\r\nContent-length: 2\r\nClipboard-type: TEXT\r\n\r\nab",
         REQUEST_DROP_NOT_OUR_REQUEST, "", ""},
        {"no request line", "Content-length: 2\r\n\r\nab", REQUEST_DROP_NOT_OUR_REQUEST, "", ""},
        {"junk request line", std::string("\0\xFF\r\nContent-length: 2\r\n\r\nab", 27),
         REQUEST_DROP_NOT_OUR_REQUEST, "", ""},
        {"request line in lower case", "set clipboard tmxp/0.9\r\nContent-length: 2\r\n\r\nab",
         REQUEST_DROP_NOT_OUR_REQUEST, "", ""},
        {"another version", "SET CLIPBOARD TMXP/1.0\r\nContent-length: 2\r\n\r\nab",
         REQUEST_DROP_NOT_OUR_REQUEST, "", ""},
        {"request line ending in LF alone", "SET CLIPBOARD TMXP/0.9\nContent-length: 2\r\n\r\nab",
         REQUEST_DROP_NOT_OUR_REQUEST, "", ""},
        {"request line with a word more", "SET CLIPBOARD TMXP/0.9 x\r\nContent-length: 2\r\n\r\nab",
         REQUEST_DROP_NOT_OUR_REQUEST, "", ""},
        {"space before the request line", " SET CLIPBOARD TMXP/0.9\r\nContent-length: 2\r\n\r\nab",
         REQUEST_DROP_NOT_OUR_REQUEST, "", ""},
        {"a prefix of the request line", "SET CLIP", REQUEST_DROP_NO_HEADER_END, "", ""},
    };
    return all;
}

static void expect_outcome(const Case &c, const Outcome &got, const std::string &how)
{
    EXPECT_EQ(c.reason, got.reason) << c.name << ", " << how;
    // Checked apart from the reason, so that a reader that sets a reason and still reports success
    // is caught.
    EXPECT_EQ(c.reason == REQUEST_DROP_NONE, got.accepted != 0) << c.name << ", " << how;
    if (c.reason == REQUEST_DROP_NONE) {
        EXPECT_EQ(c.type, got.type) << c.name << ", " << how;
        EXPECT_EQ(c.body, got.body) << c.name << ", " << how;
    }
}

TEST(RequestReader, OneChunk)
{
    for (const Case &c : cases())
        for (Mode mode : {FEED, ROOM})
            expect_outcome(c, run(c.stream, {}, mode), "in one chunk");
}

TEST(RequestReader, EveryTwoAndThreeWaySplit)
{
    for (const Case &c : cases()) {
        size_t n = c.stream.size();
        for (Mode mode : {FEED, ROOM}) {
            const char *mode_name = mode == FEED ? "fed" : "received into the block";
            for (size_t i = 0; i <= n; i++) {
                expect_outcome(c, run(c.stream, {i}, mode),
                               std::string(mode_name) + ", cut at " + std::to_string(i));
                // Starting at j = i includes an empty middle piece. For the 8 bytes of "SET CLIP"
                // this makes 45 pairs of cuts in each mode.
                for (size_t j = i; j <= n; j++)
                    expect_outcome(c, run(c.stream, {i, j}, mode),
                                   std::string(mode_name) + ", cut at " + std::to_string(i) +
                                       " and " + std::to_string(j));
            }
        }
    }
}

TEST(RequestReader, ByteAtATime)
{
    for (const Case &c : cases()) {
        std::vector<size_t> cuts;
        // Starts at 1 and stops before the end, so each piece is exactly one byte. An empty stream
        // gets no cuts and is read as one empty piece.
        for (size_t i = 1; i < c.stream.size(); i++)
            cuts.push_back(i);
        for (Mode mode : {FEED, ROOM})
            expect_outcome(c, run(c.stream, cuts, mode), "a byte at a time");
    }
}

TEST(RequestReader, LengthIsCheckedBeforeAnythingIsAllocated)
{
    // 268435457 is one more than SHARE_BODY_MAX and 2147483648 one more than INT32_MAX. The last
    // two have no digit where the number should start.
    static const char *lengths[] = {"-1", "-2147483648", "2147483648", "99999999999", "268435457",
                                    "",   "x5"};
    for (const char *length : lengths) {
        Outcome got =
            run(request(std::string("Content-length: ") + length + "\r\n", "abc"), {}, FEED);
        EXPECT_EQ(REQUEST_DROP_BAD_LENGTH, got.reason) << length;
        // The reason alone would not show this: a reader could ask for the block first and refuse
        // the length afterwards.
        EXPECT_TRUE(got.sizes.empty()) << length << ": the sink was asked for memory";
    }
}

TEST(RequestReader, MemoryFollowsTheBytesThatArrive)
{
    /* The largest length allowed, but only a few bytes: the block stays as
     * small as the bytes received. */
    std::string header = request("Content-length: 268435456\r\n", "");
    // The cut right after the header lets the two steps be seen apart: first the header with no
    // body byte, then ten bytes.
    Outcome got = run(header + "0123456789", {header.size()}, FEED);
    EXPECT_EQ(REQUEST_DROP_BODY_TOO_SHORT, got.reason);
    EXPECT_EQ(SHARE_BODY_MAX, got.announced);
    ASSERT_FALSE(got.sizes.empty());
    EXPECT_EQ(0, got.sizes[0]) << "the header alone commits nothing";
    // Ten bytes may be rounded up to the smallest growth step, but not towards the 268435456
    // announced.
    EXPECT_LE(got.sizes.back(), REQUEST_GROW_MIN);

    /* With the body's first bytes in the header's chunk the first block
     * holds exactly those. */
    got = run(header + "0123456789", {}, FEED);
    ASSERT_FALSE(got.sizes.empty());
    // Ten bytes already at hand, so the first request is for 10, without rounding up and without a
    // request for 0 before it.
    EXPECT_EQ(10, got.sizes[0]);
}

TEST(RequestReader, LargeBodyInLargePieces)
{
    std::string body;
    // i * 7 alone repeats every 256 bytes. Adding i >> 9 shifts the pattern every 512 bytes, so a
    // piece stored at a wrong offset shows up.
    for (int i = 0; i < (1 << 20) + 123; i++)
        body.push_back((char)(i * 7 + (i >> 9)));
    std::string stream = request(
        "Clipboard-type: DIB\r\nContent-length: " + std::to_string(body.size()) + "\r\n", body);
    std::vector<size_t> cuts;
    // The first cut falls inside the header, so the second piece carries the header's end and the
    // start of the body together.
    for (size_t at = 100; at < stream.size(); at += 65536)
        cuts.push_back(at);
    for (Mode mode : {FEED, ROOM}) {
        Outcome got = run(stream, cuts, mode);
        ASSERT_TRUE(got.accepted);
        EXPECT_EQ("DIB", got.type);
        // Compared inside EXPECT_TRUE so that a failure does not print a megabyte of bytes twice.
        EXPECT_TRUE(got.body == body);
        /* Doubling: a handful of reallocations, not one per piece. */
        EXPECT_LE(got.sizes.size(), 12u) << (mode == FEED ? "fed" : "received into the block");
        // The last step is cut to the exact length of the body, although doubling would overshoot
        // it.
        EXPECT_EQ((int32_t)body.size(), got.sizes.back());
    }
}

TEST(RequestReader, HeaderBound)
{
    /* The empty line ends exactly at the bound: accepted. */
    std::string fields = SHARE_REQUEST_LINE "Content-length: 2\r\n";
    std::string padding = "X-Pad: ";
    std::string stream = fields + padding;
    // The 4 leaves room for the two CR LF pairs, so that the last byte of the empty line is byte
    // number REQUEST_HEADER_MAX.
    stream += std::string(REQUEST_HEADER_MAX - stream.size() - 4, 'p') + "\r\n\r\n";
    ASSERT_EQ((size_t)REQUEST_HEADER_MAX, stream.size());
    std::vector<size_t> every_byte;
    // Two more than the header, because the body "ok" is cut into single bytes as well.
    for (size_t i = 1; i < stream.size() + 2; i++)
        every_byte.push_back(i);
    for (Mode mode : {FEED, ROOM}) {
        EXPECT_TRUE(run(stream + "ok", {}, mode).accepted);
        EXPECT_TRUE(run(stream + "ok", every_byte, mode).accepted);
    }

    /* One byte more before the empty line: dropped, however it arrives. */
    std::string longer = fields + padding + "p" + stream.substr(fields.size() + padding.size());
    ASSERT_EQ((size_t)REQUEST_HEADER_MAX + 1, longer.size());
    // The longer stream has one byte more, so it needs one more cut to keep all its pieces a byte
    // long.
    every_byte.push_back(stream.size() + 2);
    EXPECT_EQ(REQUEST_DROP_HEADER_TOO_LONG, run(longer + "ok", {}, FEED).reason);
    EXPECT_EQ(REQUEST_DROP_HEADER_TOO_LONG, run(longer + "ok", every_byte, FEED).reason);

    /* The bound acts while bytes arrive, not when the stream ends. */
    TestSink sink;
    RequestReader *reader = (RequestReader *)malloc(sizeof(RequestReader));
    request_reader_init(reader, RequestSink{test_resize, &sink});
    std::string junk = SHARE_REQUEST_LINE;
    // Fills up to one byte below the bound. LF without CR never makes an empty line, so the header
    // stays open.
    junk += std::string(REQUEST_HEADER_MAX - 1 - junk.size(), '\n');
    EXPECT_EQ(1, request_reader_feed(reader, junk.data(), (int32_t)junk.size()));
    EXPECT_EQ(REQUEST_PHASE_HEADER, reader->phase);
    // This byte reaches the bound with the header still open. No empty line can now end within it,
    // so the drop comes here and not one byte later.
    EXPECT_EQ(0, request_reader_feed(reader, "\r", 1));
    EXPECT_EQ(REQUEST_PHASE_DROPPED, reader->phase);
    EXPECT_EQ(REQUEST_DROP_HEADER_TOO_LONG, reader->drop_reason);
    // After the CR just sent, these bytes would have completed an empty line, but a dropped reader
    // must not take up the request again.
    EXPECT_EQ(0, request_reader_feed(reader, "\n\r\n", 3)) << "nothing is read after a drop";
    EXPECT_EQ(0, request_reader_finish(reader));
    EXPECT_TRUE(sink.sizes.empty());
    free(reader);
}

TEST(RequestReader, BinaryJunk)
{
    /* A fixed pseudo-random stream: no empty line within the bound. */
    std::string junk = SHARE_REQUEST_LINE;
    uint32_t state = 12345;
    for (int i = 0; i < 3 * REQUEST_HEADER_MAX; i++) {
        state = state * 1103515245u + 12345u;
        char c = (char)(state >> 24);
        // With no CR anywhere in the junk, an empty line cannot turn up by chance and end the
        // header.
        junk.push_back(c == '\r' ? 'r' : c);
    }
    std::vector<size_t> cuts;
    // Steps of 1 to 700 bytes, so the pieces vary in size but are the same in each run.
    for (size_t at = 1; at < junk.size(); at += 1 + at % 700)
        cuts.push_back(at);
    EXPECT_EQ(REQUEST_DROP_HEADER_TOO_LONG, run(junk, cuts, FEED).reason);
    // 100 bytes stay far below the bound, so the reason is the end of the stream and not the
    // length.
    EXPECT_EQ(REQUEST_DROP_NO_HEADER_END, run(junk.substr(0, 100), {}, FEED).reason);
    // Skips the 24 bytes of the request line, so the stream starts with the junk itself.
    EXPECT_EQ(REQUEST_DROP_NOT_OUR_REQUEST, run(junk.substr(24), {}, FEED).reason);
}

/* A request that is not ours is dropped at its first differing byte: the
 * rest of its header and its body are never gathered, and no memory is
 * asked for. */
TEST(RequestReader, ForeignRequestIsDroppedAtItsFirstByte)
{
    const char *const firsts[] = {"POST / HTTP/1.1\r\n", "GET / HTTP/1.0\r\n",
                                  "SET CLIPBOARD TMXQ"};
    for (const char *first : firsts) {
        TestSink sink;
        RequestReader *reader = (RequestReader *)malloc(sizeof(RequestReader));
        request_reader_init(reader, RequestSink{test_resize, &sink});
        std::string line = first;
        size_t differs = 0;
        // Counts the bytes shared with the real request line. The first two strings differ at
        // once, giving 0, and the third shares 17 bytes, up to the Q. Each string has to differ
        // somewhere, or the loop would run past its end.
        while (line[differs] == SHARE_REQUEST_LINE[differs])
            differs++;
        // The shared part must still be accepted. For the first two strings it is an empty chunk,
        // which has to succeed as well.
        EXPECT_EQ(1, request_reader_feed(reader, line.data(), (int32_t)differs)) << first;
        EXPECT_EQ(0, request_reader_feed(reader, line.data() + differs, 1)) << first;
        EXPECT_EQ(REQUEST_DROP_NOT_OUR_REQUEST, reader->drop_reason) << first;
        std::string rest = "Content-length: 2\r\n\r\nab";
        // A complete field, empty line and body, which a reader starting afresh might take up; the
        // drop has to hold.
        EXPECT_EQ(0, request_reader_feed(reader, rest.data(), (int32_t)rest.size()));
        EXPECT_EQ(0, request_reader_finish(reader));
        EXPECT_TRUE(sink.sizes.empty()) << first;
        free(reader);
    }
}

/* The caller's verdict between header and body: nothing more is read, and
 * a judged request keeps its verdict. */
TEST(RequestReader, CallerDropsAfterTheHeader)
{
    TestSink sink;
    RequestReader *reader = (RequestReader *)malloc(sizeof(RequestReader));
    request_reader_init(reader, RequestSink{test_resize, &sink});
    std::string header = request("Clipboard-type: BITMAP\r\nContent-length: 4\r\n", "");
    // Feeding only the header leaves the reader waiting for the body with the type and length
    // already readable. That is the moment at which a caller can refuse.
    ASSERT_EQ(1, request_reader_feed(reader, header.data(), (int32_t)header.size()));
    ASSERT_EQ(REQUEST_PHASE_BODY, reader->phase);
    EXPECT_STREQ("BITMAP", reader->type_name);
    EXPECT_EQ(4, reader->announced);
    request_reader_drop(reader, REQUEST_DROP_REFUSED);
    EXPECT_EQ(REQUEST_DROP_REFUSED, reader->drop_reason);
    // These are exactly the four bytes announced, so nothing but the caller's drop can make the
    // request fail.
    EXPECT_EQ(0, request_reader_feed(reader, "abcd", 4));
    EXPECT_EQ(0, request_reader_finish(reader));
    free(reader);

    TestSink sink2;
    reader = (RequestReader *)malloc(sizeof(RequestReader));
    request_reader_init(reader, RequestSink{test_resize, &sink2});
    std::string whole = request("Content-length: 1\r\n", "x");
    request_reader_feed(reader, whole.data(), (int32_t)whole.size());
    // Finishing is the judgement. Before it the body is complete, but the request can still be
    // dropped; after it the call below has no effect.
    ASSERT_EQ(1, request_reader_finish(reader));
    request_reader_drop(reader, REQUEST_DROP_REFUSED);
    EXPECT_EQ(REQUEST_PHASE_ACCEPTED, reader->phase) << "a judged request keeps its verdict";
    free(reader);
}

TEST(RequestReader, TypeValueIsCutAt127Bytes)
{
    std::string type(200, 't');
    Outcome got =
        run(request("Clipboard-type: " + type + "\r\nContent-length: 1\r\n", "x"), {}, FEED);
    ASSERT_TRUE(got.accepted);
    // A long type is shortened, not refused: the request is still accepted, with the first 127 of
    // its 200 bytes as the type.
    EXPECT_EQ(type.substr(0, SHARE_TYPE_NAME_MAX), got.type);
}

TEST(RequestReader, SinkFailureDrops)
{
    std::string body(10000, 'b');
    std::string stream = request("Content-length: 10000\r\n", body);
    for (Mode mode : {FEED, ROOM}) {
        // Ten bytes of the body come with the header, so the first block is small and succeeds.
        // The failure then strikes while the block grows past 5000, with data already in it.
        Outcome got = run(stream, {stream.size() - body.size() + 10}, mode, 5000);
        EXPECT_EQ(REQUEST_DROP_NO_MEMORY, got.reason);
        // The last size noted is the refused one, which shows that the reader gave up at once and
        // did not try a smaller size.
        EXPECT_GT(got.sizes.back(), 5000);
    }
    /* Even the empty block of the first call can fail. */
    Outcome got = run(request("Content-length: 0\r\n", ""), {}, FEED, -1);
    // The limit of -1 refuses the request for 0 bytes, so a failure there has to be noticed
    // although no byte needed storing.
    EXPECT_EQ(REQUEST_DROP_NO_MEMORY, got.reason);
}

TEST(RequestReader, RoomAndCommitKeepToTheAnnouncedLength)
{
    TestSink sink;
    RequestReader *reader = (RequestReader *)malloc(sizeof(RequestReader));
    request_reader_init(reader, RequestSink{test_resize, &sink});
    unsigned char *room = nullptr;
    EXPECT_EQ(0, request_reader_room(reader, 100, &room)) << "no room before the body";
    std::string header = request("Content-length: 5\r\n", "ab");
    // The two body bytes come in the header's chunk and are stored by the feed itself, before room
    // is first asked for.
    ASSERT_EQ(1, request_reader_feed(reader, header.data(), (int32_t)header.size()));
    ASSERT_EQ(REQUEST_PHASE_BODY, reader->phase);
    EXPECT_EQ(2, reader->stored);

    // Five announced less two stored leaves 3, whatever larger number the caller asks for.
    EXPECT_EQ(3, request_reader_room(reader, 65536, &room)) << "room only up to the length";
    memcpy(room, "cd", 2);
    // Fewer bytes than the room offered may be committed. Now 4 of 5 are stored, and the next call
    // offers just 1.
    EXPECT_EQ(1, request_reader_commit(reader, 2));
    EXPECT_EQ(1, request_reader_room(reader, 65536, &room));
    // The length is checked again at the commit, so a caller that reports more than it was offered
    // loses the request instead of having the count run past the block.
    EXPECT_EQ(0, request_reader_commit(reader, 2)) << "more than the room";
    EXPECT_EQ(REQUEST_DROP_BODY_TOO_LONG, reader->drop_reason);
    EXPECT_EQ(0, request_reader_finish(reader));
    free(reader);

    /* A complete body offers no room; reading on, one more byte drops. */
    TestSink sink2;
    reader = (RequestReader *)malloc(sizeof(RequestReader));
    request_reader_init(reader, RequestSink{test_resize, &sink2});
    header = request("Content-length: 2\r\n", "ab");
    ASSERT_EQ(1, request_reader_feed(reader, header.data(), (int32_t)header.size()));
    EXPECT_EQ(0, request_reader_room(reader, 65536, &room));
    // A full body is not yet an accepted one. The phase stays open until the finish, because a
    // surplus byte can still arrive and must drop the request.
    EXPECT_EQ(REQUEST_PHASE_BODY, reader->phase);
    EXPECT_EQ(1, request_reader_feed(reader, "", 0)) << "an empty chunk is nothing";
    EXPECT_EQ(0, request_reader_feed(reader, "c", 1));
    EXPECT_EQ(REQUEST_DROP_BODY_TOO_LONG, reader->drop_reason);
    // The surplus byte was refused without being stored, so the count never passes the announced
    // length.
    EXPECT_EQ(2, reader->stored);
    free(reader);
}
