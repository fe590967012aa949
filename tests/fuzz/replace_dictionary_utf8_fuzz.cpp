/*
 * Fuzzes the UTF-8 dictionary source against a plain reference: the whole
 * file split at once, each line converted by the same stand-in conversion
 * (continuation bytes dropped, bytes F5-FF refused), a second byte 0x5C
 * doubled, the LF kept. Checks
 * the bytes handed on, that every block but the last is full, the count of
 * skipped lines and the first one's number; a file without the mark must
 * come through unchanged. The result then goes through the dictionary
 * reader, which must take it.
 */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <string>

#include "replace/dictionary.h"
#include "tests/fuzz/replace_memory_file.h"
#include "replace/dictionary_utf8.h"

static int32_t convert_stand_in(void *context, const char *utf8, int32_t length, char *out)
{
    (void)context;
    int32_t written = 0;
    for (int32_t i = 0; i < length; i++) {
        unsigned char c = (unsigned char)utf8[i];
        if (c == '\n' || c == '\0')
            abort(); /* the source never hands these over */
        if (c >= 0xF5)
            return -1;
        if (c < 0x80 || c > 0xBF)
            out[written++] = (char)c;
    }
    return written;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string raw((const char *)data, size);
    bool marked = size >= 3 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0;
    std::string expected;
    int32_t skipped = 0, first = 0;
    if (!marked) {
        expected = raw;
    } else {
        std::string rest = raw.substr(3);
        rest = rest.substr(0, rest.find('\x1A'));
        size_t at = 0;
        int32_t number = 0;
        while (at < rest.size()) {
            size_t lf = rest.find('\n', at);
            bool with_lf = lf != std::string::npos;
            std::string line = rest.substr(at, with_lf ? lf - at : std::string::npos);
            line = line.substr(0, line.find('\0'));
            number++;
            if (!line.empty()) {
                std::string out(line.size(), '\0');
                int32_t n = convert_stand_in(NULL, line.data(), (int32_t)line.size(), &out[0]);
                if (n < 0) {
                    if (skipped++ == 0)
                        first = number;
                } else {
                    /* A 0x5C after a code page 932 lead byte is doubled. */
                    for (size_t k = 0; k < (size_t)n; k++) {
                        unsigned char c = (unsigned char)out[k];
                        expected += out[k];
                        if (((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) &&
                            k + 1 < (size_t)n) {
                            expected += out[++k];
                            if (out[k] == '\\')
                                expected += out[k];
                        }
                    }
                }
            }
            if (with_lf)
                expected += '\n';
            at = with_lf ? lf + 1 : rest.size();
        }
    }

    MemoryFile file = {data, size, 0};
    Utf8Dictionary source;
    utf8_dictionary_init(&source, read_memory, &file, convert_stand_in, NULL);
    std::string got;
    for (;;) {
        char block[DICTIONARY_BLOCK_BYTES];
        int32_t n = utf8_dictionary_read(&source, block, DICTIONARY_BLOCK_BYTES);
        if (n < 0 || n > DICTIONARY_BLOCK_BYTES)
            abort();
        got.append(block, (size_t)n);
        if (n < DICTIONARY_BLOCK_BYTES)
            break;
    }
    if (got != expected || source.failed || source.skipped_count != skipped ||
        source.first_skipped != first)
        abort();
    utf8_dictionary_free(&source);

    /* The same file through the reader, as a run reads it. */
    file.at = 0;
    utf8_dictionary_init(&source, read_memory, &file, convert_stand_in, NULL);
    DictionaryReader reader;
    dictionary_reader_init(&reader, utf8_dictionary_read, &source);
    int32_t length = 0;
    while (char *line = read_dictionary_line(&reader, &length)) {
        if (strlen(line) != (size_t)length)
            abort();
        free(line);
    }
    if (reader.failed)
        abort();
    utf8_dictionary_free(&source);
    return 0;
}
