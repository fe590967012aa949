/*
 * Fuzzes the dictionary engine against a plain reference written here from
 * the dictionary rules, step by step and without regard to speed: text mode
 * over the whole file, a line reader that joins its pending bytes for every
 * 256-byte block, a byte-at-a-time replacement. Any difference in the lines
 * read or in the rewritten text aborts.
 *
 * Input: two bytes (little-endian) give the dictionary's length, the
 * dictionary file follows, and the rest is the text (NUL bytes included:
 * the engine must stop at the first).
 */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

#include "replace/dictionary.h"
#include "tests/fuzz/replace_memory_file.h"

enum { TEXT_LIMIT = 1 << 16 };

/* ---- reference ---- */

/* The bytes a text-mode stream delivers: CR LF as LF, up to a Ctrl-Z. */
static std::string reference_text_mode(const std::string &raw)
{
    std::string out;
    for (size_t i = 0; i < raw.size(); i++) {
        if (raw[i] == '\x1A')
            break;
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') {
            out += '\n';
            i++;
            continue;
        }
        out += raw[i];
    }
    return out;
}

/* The line reader: pending bytes joined and searched again each block. Its
 * pending text is a std::string, so bytes after a NUL are kept; the line is
 * cut at its first NUL afterwards, which is how the engine treats NUL. */
static bool reference_read_line(const std::string &stream, size_t *at, std::string *pending,
                                std::string *line)
{
    for (;;) {
        size_t lf = pending->find('\n');
        if (!pending->empty() && lf != std::string::npos) {
            *line = pending->substr(0, lf);
            *pending = pending->substr(lf + 1);
            break;
        }
        size_t got = stream.size() - *at < 256 ? stream.size() - *at : 256;
        *pending += stream.substr(*at, got);
        *at += got;
        if (got == 256)
            continue;
        if (pending->empty())
            return false;
        if (pending->find('\n') != std::string::npos)
            continue;
        *line = *pending;
        pending->clear();
        break;
    }
    size_t nul = line->find('\0');
    if (nul != std::string::npos)
        line->resize(nul);
    return true;
}

static std::string reference_unescape(const std::string &half)
{
    std::string out;
    for (size_t i = 0; i < half.size() && half[i] != '\0'; i++) {
        char c = half[i];
        if (c == '\\') {
            if (i + 1 >= half.size() || half[i + 1] == '\0')
                break;
            char e = half[++i];
            c = e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
        }
        out += c;
    }
    return out;
}

static std::string reference_replace(const std::string &text, const std::string &search,
                                     const std::string &replacement)
{
    std::string t = text.substr(0, text.find('\0'));
    std::string out;
    size_t p = 0;
    while (p < t.size()) {
        if (!search.empty() && t.compare(p, search.size(), search) == 0) {
            out += replacement;
            p += search.size();
        } else {
            out += t[p];
            p++;
        }
    }
    return out;
}

/* ---- engine ---- */

static std::string joined_and_freed(TextBuilder builder)
{
    char *text = text_join(builder);
    if (text == NULL)
        abort();
    std::string out(text);
    if (out.size() != (size_t)text_length(builder))
        abort();
    free(text);
    text_free(builder);
    return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    size_t dictionary_size = (size_t)data[0] | (size_t)data[1] << 8;
    if (dictionary_size > size - 2)
        dictionary_size = size - 2;
    const uint8_t *dictionary = data + 2;
    std::string raw((const char *)dictionary, dictionary_size);
    std::string text((const char *)dictionary + dictionary_size, size - 2 - dictionary_size);

    /* Reference: lines, rules, result. */
    std::string stream = reference_text_mode(raw);
    std::vector<std::string> lines;
    size_t at = 0;
    std::string pending, line;
    while (reference_read_line(stream, &at, &pending, &line))
        lines.push_back(line);
    std::string expected = text.substr(0, text.find('\0'));
    std::string first_search, first_replacement;
    for (size_t i = 0; i < lines.size(); i++) {
        size_t tab = lines[i].find('\t');
        std::string search = reference_unescape(lines[i].substr(0, tab));
        std::string replacement =
            tab == std::string::npos ? "" : reference_unescape(lines[i].substr(tab + 1));
        expected = reference_replace(expected, search, replacement);
        /* Rules such as a -> aa double the text each time: past a limit the
         * input says nothing new, only costs time. */
        if (expected.size() > TEXT_LIMIT)
            return 0;
        if (i == 0) {
            first_search = search;
            first_replacement = replacement;
        }
    }

    /* The engine's lines. */
    MemoryFile file = {dictionary, dictionary_size, 0};
    DictionaryReader reader;
    dictionary_reader_init(&reader, read_memory, &file);
    size_t count = 0;
    int32_t length = 0;
    while (char *got = read_dictionary_line(&reader, &length)) {
        if (count >= lines.size() || lines[count] != std::string(got, (size_t)length) ||
            strlen(got) != (size_t)length)
            abort();
        free(got);
        count++;
    }
    if (count != lines.size() || reader.failed)
        abort();

    /* The engine's whole run. */
    file.at = 0;
    dictionary_reader_init(&reader, read_memory, &file);
    TextBuilder result = NULL;
    if (apply_dictionary_rules(text.data(), (uint32_t)text.size(), &reader, &result) != 1)
        abort();
    if (joined_and_freed(result) != expected)
        abort();

    /* replace_all on the raw text, NULs and all, with the first rule. */
    if (!lines.empty()) {
        TextBuilder builder = text_append(NULL, text.data(), (int32_t)text.size());
        builder = replace_all(builder, first_search.c_str(), first_replacement.c_str());
        if (joined_and_freed(builder) != reference_replace(text, first_search, first_replacement))
            abort();
    }
    return 0;
}
