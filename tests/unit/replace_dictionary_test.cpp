/*
 * The dictionary engine: whole runs of dictionary over text, the line reader
 * at the 256-byte block boundaries, escapes, and replace_all on its own.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

#include "replace/dictionary.h"

/* A literal that may hold NUL bytes. */
#define BYTES(literal) std::string(literal, sizeof(literal) - 1)

/* A dictionary file in memory; records the size of every read asked for. */
struct MemoryFile {
    std::string bytes;
    // Offset of the next unread byte. It never passes bytes.size(), because read_memory adds no
    // more than what is left.
    size_t at;
    std::vector<int32_t> asked;
};

// Read callback for the reader; context must be a MemoryFile. A count below max comes back when
// the bytes run out, and 0 from then on, which is how the reader learns of the end of the file.
static int32_t read_memory(void *context, char *buffer, int32_t max)
{
    MemoryFile *file = (MemoryFile *)context;
    file->asked.push_back(max);
    size_t count = file->bytes.size() - file->at;
    if (count > (size_t)max)
        count = (size_t)max;
    memcpy(buffer, file->bytes.data() + file->at, count);
    file->at += count;
    return (int32_t)count;
}

/* Bytes as a C literal would show them, so failures can be read. */
static std::string shown(const std::string &bytes)
{
    std::string out = "\"";
    // The bytes are taken as unsigned, so 0x95 is compared as 149 and printed as \x95; as a
    // negative char it would be printed with its sign extended.
    for (unsigned char c : bytes) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += (char)c;
        } else if (c >= 0x20 && c < 0x7F) {
            out += (char)c;
        } else {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out + "\"";
}

// Copies the builder's text and frees the joined string, but not the builder, which stays the
// caller's to free. The copy stops at the first NUL, a fact that run_rules uses to find stray
// ones.
static std::string joined(TextBuilder builder)
{
    char *text = text_join(builder);
    std::string result = text != NULL ? std::string(text) : std::string("<null>");
    free(text);
    return result;
}

// Reads lines until NULL; each line is a separate allocation that the caller frees. The reported
// length must equal strlen, so a NUL left inside a line fails here for every test that uses this
// helper.
static std::vector<std::string> read_lines(const std::string &dictionary)
{
    MemoryFile file = {dictionary, 0, {}};
    DictionaryReader reader;
    dictionary_reader_init(&reader, read_memory, &file);
    std::vector<std::string> lines;
    int32_t length = -1;
    while (char *line = read_dictionary_line(&reader, &length)) {
        EXPECT_EQ(strlen(line), (size_t)length);
        lines.push_back(std::string(line, (size_t)length));
        free(line);
    }
    // The loop ends on NULL, so the flag is checked too: a failure must not pass for a short list
    // of lines.
    EXPECT_EQ(0, reader.failed);
    return lines;
}

/* The text after a run of the dictionary; text may hold NUL bytes. */
static std::string run_rules(const std::string &dictionary, const std::string &text)
{
    MemoryFile file = {dictionary, 0, {}};
    DictionaryReader reader;
    dictionary_reader_init(&reader, read_memory, &file);
    // The address of file cannot be a builder made by the engine, so finding it still in result
    // means that nothing was stored. NULL would not do as the mark, since the engine may store
    // NULL itself.
    TextBuilder sentinel = (TextBuilder)&file;
    TextBuilder result = sentinel;
    // Text goes in as pointer and size, so bytes after an inner NUL are offered to the engine and
    // it has to cut them off itself.
    int ok = apply_dictionary_rules(text.data(), (uint32_t)text.size(), &reader, &result);
    EXPECT_EQ(1, ok) << shown(dictionary);
    // Leave before joining or freeing: the sentinel points at the MemoryFile, not at a builder.
    if (result == sentinel) {
        ADD_FAILURE() << "no result stored for " << shown(dictionary);
        return "<none>";
    }
    std::string out = joined(result);
    // The joined copy ends at the first NUL while text_length counts the builder's bytes, so the
    // two differ if a NUL got into the result.
    EXPECT_EQ(out.size(), (size_t)text_length(result)) << "stray NUL in the result";
    text_free(result);
    return out;
}

static std::string shown_lines(const std::vector<std::string> &lines)
{
    std::string out = "{";
    // Before the first line out holds just the brace, so its size is 1 and no comma is written.
    // Even an empty line adds two quotes, so later lines get one.
    for (const std::string &line : lines)
        out += (out.size() > 1 ? ", " : "") + shown(line);
    return out + "}";
}

/* count bytes of a pattern that holds no TAB, LF, CR, NUL, Ctrl-Z or backslash. */
static std::string filler(size_t count, char first = 'a')
{
    std::string bytes;
    // The pattern repeats every 23 bytes, which does not divide 256: byte 0 is 'a' but byte 256 is
    // 'd' (256 % 23 = 3). A block that is lost, doubled or swapped therefore changes the line and
    // not just its length.
    for (size_t i = 0; i < count; i++)
        bytes.push_back((char)(first + i % 23));
    return bytes;
}

TEST(ApplyDictionary, RulesOverTexts)
{
    struct Row {
        const char *name;
        // These are std::string and not char pointers so that BYTES rows keep what follows a NUL.
        std::string dictionary;
        std::string text;
        std::string expected;
    };
    // Each row is a whole run. In the first, "abc" becomes "bbc" by the first rule and "ccc" by
    // the second, so a rule sees the output of the one before. Matching goes by bytes, not
    // characters: 41 82 is found at offset 1 of 82 41 82 A0, across two characters. Ctrl-Z is
    // written as octal \032 because \x would also take a following b or c as a hex digit.
    static const Row rows[] = {
        {"rules apply in file order", "a\tb\nb\tc\n", "abc", "ccc"},
        {"leftmost first, no overlaps", "aa\tx\n", "aaaaa", "xxa"},
        {"replacement is not searched again", "a\taa\n", "aa", "aaaa"},
        {"line without TAB deletes", "foo\n", "afoobfooc", "abc"},
        {"empty lines and leading TAB change nothing", "\n\tx\n\n\t\n", "abc", "abc"},
        {"further TABs belong to the replacement", "a\tb\tc\n", "xax", "xb\tcx"},
        {"\\t in the search text", "\\t\t-\n", "a\tb\t", "a-b-"},
        {"\\r\\n matches CR LF", "\\r\\n\t|\n", "a\r\nb\r\n", "a|b|"},
        {"\\n in the replacement", "_\t\\n\n", "a_b", "a\nb"},
        {"CR LF file reads like LF", "a\tb\r\nb\tc\r\n", "abc", "ccc"},
        {"lone CR file is one line", "a\tb\rb\tc\r", "abc", "b\rb\tc\rbc"},
        {"CR before CR LF stays", "a\tb\r\r\n", "a", "b\r"},
        {"last line without LF", "a\tb\nb\tc", "abc", "ccc"},
        {"Ctrl-Z ends the file", "a\tb\n\032b\tc\n", "abc", "bbc"},
        {"Ctrl-Z inside a line ends it", "a\tb\032c\n", "a", "b"},
        {"empty dictionary", "", "abc", "abc"},
        {"empty text", "a\tb\n", "", ""},
        {"text used up to its first NUL", "c\tC\n", BYTES("ab\0cd"), "ab"},
        {"byte-order mark is part of the search text", "\xEF\xBB\xBFx\tb\n", "x", "x"},
        {"double backslash matches a 0x5C trail byte", "\\\\\t/\n", "\x83\x5Cq\\", "\x83/q/"},
        {"doubled trail byte writes the character", "\x95\x5C\x5C\tX\n", "\x95\x5C", "X"},
        /* 0x95 0x5C n: the trail byte and n read as the escape for LF. */
        {"single trail byte escapes the next byte", "\x95\\n\tX\n", "\x95\n", "X"},
        {"search text can start at a trail byte", "\x41\x82\tZ\n", "\x82\x41\x82\xA0", "\x82Z\xA0"},
        {"lone backslash ends the search text", "ab\\\tx\\\\\n", "ab", "x\\"},
        {"lone backslash ends the replacement", "ab\tx\\\n", "ab", "x"},
        {"other escaped bytes yield themselves", "\\N\\\\\t\\q\n", "N\\", "q"},
        {"NUL ends the line's text, TAB after it too", BYTES("a\0zz\tq\nb\tc\n"), "abc", "cc"},
        {"NUL inside the replacement", BYTES("a\tx\0y\n"), "a", "x"},
        {"self-overlapping search: aab", "aab\tX\n", "aaab", "aX"},
        {"self-overlapping search: abab", "abab\tX\n", "abababab", "XX"},
        {"self-overlapping search: abac", "abac\tX\n", "ababac", "abX"},
        {"self-overlapping search: abcabd", "abcabd\tX\n", "abcabcabdabcab", "abcXabcab"},
        {"search text longer than the text", "abcd\tX\n", "abc", "abc"},
        {"everything deleted", "a\n", "aaaa", ""},
    };
    for (const Row &row : rows) {
        std::string got = run_rules(row.dictionary, row.text);
        EXPECT_EQ(row.expected, got)
            << row.name << ": expected " << shown(row.expected) << ", got " << shown(got);
    }
}

// Reads each file as lines first, then uses a line of the same length as a rule, so both the
// reader and the search are tried on long input.
TEST(ApplyDictionary, LongLinesAroundTheBlockSize)
{
    /* A line of L bytes, a rule, and a last line of L bytes without LF,
     * with LF and with CR LF ends; the CR LF after 255 bytes is split across
     * the first two blocks. */
    static const size_t lengths[] = {0, 1, 254, 255, 256, 257, 511, 512, 513, 100000};
    for (size_t length : lengths) {
        for (const char *end : {"\n", "\r\n"}) {
            std::string line = filler(length);
            std::string file = line + end + "b\tc" + end + line;
            std::vector<std::string> expected = {line, "b\tc"};
            // With length 0 the file starts with an empty line, which counts since an LF ends it,
            // and stops right after the last LF.
            if (length > 0)
                expected.push_back(line); /* an empty last line is no line */
            std::vector<std::string> got = read_lines(file);
            // end[1] is LF for the two-byte end and the closing NUL for the one-byte end, so it
            // tells them apart without reading past the literal.
            EXPECT_EQ(expected, got) << "length " << length << (end[1] ? " CR LF" : " LF")
                                     << ": got " << got.size() << " lines";
        }
        // length - 2 is unsigned and would wrap to a huge count for 0 and 1.
        if (length < 2)
            continue;
        /* The same length as a rule: search text L-2 bytes, TAB, one byte. */
        std::string search = filler(length - 2);
        // The search text stands twice in the text, so the scan must go on after a long match. The
        // final b becomes c just if the rule after the long line was read whole as well.
        std::string got = run_rules(search + "\tX\r\nb\tc\r\n", "<" + search + "|" + search + ">b");
        EXPECT_EQ("<X|X>c", got) << "rule of " << length << " bytes";
    }
}

TEST(ReadDictionaryLine, LineEndsAtEveryOffsetOfTheBlock)
{
    /* Each kind of line end placed at the offsets around the first block
     * boundary gives the same lines as anywhere else. */
    struct Row {
        const char *name;
        std::string end;
        std::string tail;
        std::vector<std::string> expected_after; /* after the filler */
    };
    /* clang-format off */
    static const Row rows[] = {
        {"CR LF", "\r\n", "y", {"", "y"}},
        {"LF", "\n", "y", {"", "y"}},
        {"lone CR", "\r", "y", {"\ry"}},
        {"CR at the end of the file", "\r", "", {"\r"}},
        {"CR CR LF", "\r\r\n", "y", {"\r", "y"}},
        {"CR then Ctrl-Z", "\r\x1A", "\ny", {"\r"}},
        {"Ctrl-Z", "\x1A", "\r\ny", {""}},
        {"LF then CR LF", "\n\r\n", "y", {"", "", "y"}},
    };
    /* clang-format on */
    for (const Row &row : rows) {
        // At offset 255 a CR is the last byte of the first block and its LF opens the second; at
        // 254 the row with CR CR LF has both CRs in the first block and the LF in the next.
        // Offsets further off give the plain case to compare with.
        for (size_t offset = 240; offset <= 270; offset++) {
            std::string head = filler(offset);
            std::vector<std::string> expected = row.expected_after;
            // The first expected entry is what the line keeps after the filler. For CR CR LF it is
            // one CR, so the first line is the filler plus CR.
            expected[0] = head + expected[0];
            std::vector<std::string> got = read_lines(head + row.end + row.tail);
            EXPECT_EQ(expected, got) << row.name << " after " << offset << " bytes: expected "
                                     << shown_lines(expected) << ", got " << shown_lines(got);
        }
    }
}

TEST(ReadDictionaryLine, NulDropsTheRestOfItsLineWhereverTheBlocksFall)
{
    // Up to 520 bytes, so the NUL and the dropped tail cross both the boundary at 256 and the one
    // at 512.
    for (size_t offset = 0; offset <= 520; offset++) {
        std::string head = filler(offset);
        std::string file =
            head + std::string(1, '\0') + "tail\tQ\r\n" + "b\tc\r\n" + std::string(1, '\0') + "x";
        // The last line begins with a NUL and has no LF. It still counts as a line, with empty
        // text, unlike a file that stops right after an LF.
        std::vector<std::string> expected = {head, "b\tc", ""};
        std::vector<std::string> got = read_lines(file);
        EXPECT_EQ(expected, got) << "NUL after " << offset << " bytes: expected "
                                 << shown_lines(expected) << ", got " << shown_lines(got);
    }
}

TEST(ReadDictionaryLine, ReadsBlocksOf256AndStopsAtAShortOne)
{
    struct Row {
        size_t file_bytes;
        size_t reads;
    };
    // The count is file_bytes / 256 + 1. A full block does not show the end, so 256 bytes need a
    // second read that returns 0, and 768 need a fourth; 600 end with a short block of 88 at the
    // third.
    static const Row rows[] = {{0, 1}, {255, 1}, {256, 2}, {600, 3}, {768, 4}};
    for (const Row &row : rows) {
        MemoryFile file = {filler(row.file_bytes) + "\n", 0, {}};
        file.bytes.pop_back(); /* no LF: one last line */
        DictionaryReader reader;
        dictionary_reader_init(&reader, read_memory, &file);
        char *line = read_dictionary_line(&reader, NULL);
        EXPECT_EQ(row.file_bytes == 0, line == NULL) << row.file_bytes << " bytes";
        free(line);
        // Asking again after the end must give NULL each time and, as the list of reads below
        // shows, must not call the read function again.
        EXPECT_EQ(NULL, read_dictionary_line(&reader, NULL));
        EXPECT_EQ(NULL, read_dictionary_line(&reader, NULL));
        EXPECT_EQ(std::vector<int32_t>(row.reads, DICTIONARY_BLOCK_BYTES), file.asked)
            << row.file_bytes << " bytes: expected " << row.reads << " reads, got "
            << file.asked.size();
    }

    /* A read that comes back short ends the file even if more would follow. */
    struct Dribble {
        int calls;
    } dribble = {0};
    DictionaryReader reader;
    dictionary_reader_init(
        &reader,
        [](void *context, char *buffer, int32_t) -> int32_t {
            ((Dribble *)context)->calls++;
            // This source never reports an end: a second call would deliver the same three bytes
            // and turn the last line into "ba". The loop below ends because the reader stops at
            // the short count.
            memcpy(buffer, "a\nb", 3);
            return 3;
        },
        &dribble);
    std::vector<std::string> lines;
    while (char *line = read_dictionary_line(&reader, NULL)) {
        lines.push_back(line);
        free(line);
    }
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), lines);
    EXPECT_EQ(1, dribble.calls);
}

TEST(UnescapeDictionaryText, EscapeTable)
{
    struct Row {
        std::string text;
        std::string expected;
    };
    // Three backslashes give one: the first two form a pair and the third has nothing to escape,
    // so it is dropped. In 95 5C t the trail byte acts as the backslash of \t, leaving 95 and a
    // TAB.
    static const Row rows[] = {
        {"", ""},
        {"plain", "plain"},
        {"\\n\\r\\t", "\n\r\t"},
        {"\\N\\R\\T\\x", "NRTx"},
        {"\\\\", "\\"},
        {"\\\\n", "\\n"},
        {"\\\\\\", "\\"},
        {"ab\\", "ab"},
        {"\\", ""},
        {"\x95\x5C\x5C", "\x95\x5C"},
        {"\x95\\t", "\x95\t"},
    };
    for (const Row &row : rows) {
        // The text is changed in place, so it needs a writable copy, and the pointer returned must
        // be the one passed in. When a text ends in a lone backslash, taking the NUL for the
        // escaped byte would carry the scan on to the Z.
        std::vector<char> text(row.text.begin(), row.text.end());
        text.push_back('\0');
        text.push_back('Z'); /* past the NUL: must stay unread and unwritten */
        EXPECT_EQ(text.data(), unescape_dictionary_text(text.data()));
        EXPECT_EQ(row.expected, std::string(text.data()))
            << shown(row.text) << ": expected " << shown(row.expected) << ", got "
            << shown(text.data());
        EXPECT_EQ('Z', text.back());
    }
    EXPECT_EQ(NULL, unescape_dictionary_text(NULL));
}

TEST(ReplaceAll, OnBuilders)
{
    struct Row {
        const char *name;
        std::string text;
        // Plain pointers, so that a row can pass NULL for the search text or the replacement.
        const char *search;
        const char *replacement;
        std::string expected;
    };
    static const Row rows[] = {
        {"simple", "a-b-c", "-", "+=", "a+=b+=c"},
        {"text cut at its first NUL", BYTES("ab\0ab"), "a", "x", "xb"},
        {"empty search only cuts at the NUL", BYTES("ab\0c"), "", "x", "ab"},
        {"null search", "abc", NULL, "x", "abc"},
        {"null replacement deletes", "abcb", "b", NULL, "ac"},
        {"match at both ends", "xyzx", "x", "_", "_yz_"},
        {"text spanning many chunks", std::string(1000, 'q') + "k" + std::string(1000, 'q'), "qk",
         "", std::string(999, 'q') + std::string(1000, 'q')},
    };
    for (const Row &row : rows) {
        TextBuilder text = text_append(NULL, row.text.data(), (int32_t)row.text.size());
        // The builder passed in is given up to replace_all; from here on just the result is used
        // and freed. It may be the same builder, so freeing both would free it twice.
        TextBuilder result = replace_all(text, row.search, row.replacement);
        std::string got = joined(result);
        EXPECT_EQ(row.expected, got)
            << row.name << ": expected " << shown(row.expected) << ", got " << shown(got);
        EXPECT_EQ(got.size(), (size_t)text_length(result)) << row.name;
        text_free(result);
    }

    EXPECT_EQ(NULL, replace_all(NULL, "a", "b"));
    // A text that is deleted completely has length 0, and its result is still passed to text_free
    // like any other.
    TextBuilder all_gone = replace_all(text_append(NULL, "aa", 2), "a", "");
    EXPECT_EQ(0, text_length(all_gone));
    text_free(all_gone);
    /* Nothing matched: the builder itself comes back, not a copy. */
    TextBuilder text = text_append(NULL, "abc", 3);
    EXPECT_EQ(text, replace_all(text, "x", "y"));
    text_free(text);
}

TEST(ApplyDictionary, MissingArguments)
{
    MemoryFile file = {"a\tb\n", 0, {}};
    DictionaryReader reader;
    dictionary_reader_init(&reader, read_memory, &file);
    // A value other than NULL is set before the call, so the NULL found afterwards must have been
    // stored by the failing call. It is set again for the next call for the same reason.
    TextBuilder result = (TextBuilder)&file;
    EXPECT_EQ(0, apply_dictionary_rules(NULL, 3, &reader, &result));
    EXPECT_EQ(NULL, result);
    result = (TextBuilder)&file;
    EXPECT_EQ(0, apply_dictionary_rules("abc", 3, NULL, &result));
    EXPECT_EQ(NULL, result);
    EXPECT_EQ(0, apply_dictionary_rules("abc", 3, &reader, NULL));
    // The arguments are checked before the dictionary is touched, so a refused call leaves the
    // reader at the start of its file.
    EXPECT_TRUE(file.asked.empty()) << "the file was read";

    /* A reader without a read function is an empty file. */
    dictionary_reader_init(&reader, NULL, NULL);
    // No rules is not an error: the call returns 1 and the text comes back unchanged.
    EXPECT_EQ(1, apply_dictionary_rules("abc", 3, &reader, &result));
    EXPECT_EQ("abc", joined(result));
    text_free(result);
}

TEST(DictionaryReadStream, ReadsABinaryStream)
{
    /* A real file: the CR LF split at the first block boundary, a rule, and
     * bytes after a Ctrl-Z that must not be read. */
    std::string line = filler(255);
    std::string bytes = line + "\r\nb\tc\r\n\032x\ty\r\n";
    // tmpfile opens the stream in binary mode, so CR LF and Ctrl-Z are stored and read back as
    // they are.
    FILE *stream = tmpfile();
    ASSERT_NE(nullptr, stream);
    ASSERT_EQ(bytes.size(), fwrite(bytes.data(), 1, bytes.size(), stream));
    // C requires a reposition between writing and reading on one stream; this one also goes back
    // to the first byte.
    rewind(stream);
    DictionaryReader reader;
    dictionary_reader_init(&reader, dictionary_read_stream, stream);
    std::vector<std::string> lines;
    while (char *got = read_dictionary_line(&reader, NULL)) {
        lines.push_back(got);
        free(got);
    }
    // The reader fetches blocks through the stream, so it is closed after the last line. The lines
    // are copies and outlive it.
    fclose(stream);
    EXPECT_EQ((std::vector<std::string>{line, "b\tc"}), lines)
        << "expected 2 lines, got " << shown_lines(lines);

    char buffer[4];
    // A null stream reads as 0 bytes, the same as an empty file.
    EXPECT_EQ(0, dictionary_read_stream(NULL, buffer, 4));
}
