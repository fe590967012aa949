/* Dictionaries saved as UTF-8 (see dictionary_utf8.h). */
#include "replace/dictionary_utf8.h"
#include "support/cp932.h"

#include <stdlib.h>
#include <string.h>

enum { CTRL_Z = 0x1A, UTF8_BOM_BYTES = 3, GROW_START_BYTES = 64 };

int has_utf8_bom(const char *bytes, size_t count)
{
    return bytes != NULL && count >= UTF8_BOM_BYTES && (unsigned char)bytes[0] == 0xEF &&
           (unsigned char)bytes[1] == 0xBB && (unsigned char)bytes[2] == 0xBF;
}

void utf8_dictionary_init(Utf8Dictionary *dictionary, DictionaryReadFn read, void *context,
                          DictionaryConvertFn convert, void *convert_context)
{
    memset(dictionary, 0, sizeof *dictionary);
    dictionary->read = read;
    dictionary->context = context;
    dictionary->convert = convert;
    dictionary->convert_context = convert_context;
    dictionary->finished = read == NULL;
}

void utf8_dictionary_free(Utf8Dictionary *dictionary)
{
    free(dictionary->line);
    free(dictionary->out);
    dictionary->line = NULL;
    dictionary->out = NULL;
    dictionary->line_used = dictionary->line_capacity = 0;
    dictionary->out_used = dictionary->out_at = dictionary->out_capacity = 0;
}

/* Reads the next raw block. 0 when the file had ended already. */
static int read_raw(Utf8Dictionary *dictionary)
{
    if (dictionary->raw_ended)
        return 0;
    int32_t got = dictionary->read(dictionary->context, dictionary->raw, DICTIONARY_BLOCK_BYTES);
    if (got < 0)
        got = 0;
    if (got > DICTIONARY_BLOCK_BYTES)
        got = DICTIONARY_BLOCK_BYTES;
    if (got < DICTIONARY_BLOCK_BYTES)
        dictionary->raw_ended = 1;
    dictionary->raw_used = got;
    dictionary->raw_at = 0;
    return 1;
}

/* Makes room for needed bytes at *data. 0 when memory ran out (unchanged). */
static int reserve(char **data, size_t *capacity, size_t needed)
{
    if (needed <= *capacity)
        return 1;
    if (needed > (size_t)INT32_MAX)
        return 0;
    size_t grown_capacity = *capacity * 2;
    if (grown_capacity < needed)
        grown_capacity = needed;
    if (grown_capacity < GROW_START_BYTES)
        grown_capacity = GROW_START_BYTES;
    char *grown = (char *)realloc(*data, grown_capacity);
    if (grown == NULL)
        return 0;
    *data = grown;
    *capacity = grown_capacity;
    return 1;
}

/* Stops handing on anything: rather than a dictionary with rules missing
 * unnoticed, the reading fails. */
static void give_up(Utf8Dictionary *dictionary)
{
    dictionary->failed = 1;
    dictionary->finished = 1;
    dictionary->out_used = dictionary->out_at = 0;
}

/* Copies the count code page 932 bytes at from to out with each 0x5C that
 * is the second byte of a double-byte character (表, ソ) doubled, and
 * returns the bytes written. The dictionary reads a lone 0x5C as a
 * backslash that starts an escape, as in a code page 932 file, where such
 * characters are written with the byte doubled; in UTF-8 the character
 * holds no 0x5C, so it is written as it is and the doubling is done here.
 * A backslash of its own (U+005C) still starts an escape. out and from may
 * share a buffer with from starting count or more bytes after out: every
 * byte is read before the write that could reach it (out grows by at most
 * three bytes for two read). */
static size_t double_trail_backslashes(const char *from, size_t count, char *out)
{
    size_t written = 0;
    for (size_t i = 0; i < count; i++) {
        unsigned char c = (unsigned char)from[i];
        out[written++] = (char)c;
        if (is_cp932_lead(c) && i + 1 < count) {
            unsigned char trail = (unsigned char)from[++i];
            out[written++] = (char)trail;
            if (trail == 0x5C)
                out[written++] = (char)trail;
        }
    }
    return written;
}

/* Converts the gathered line into out, followed by an LF when with_lf, and
 * starts the next line. A line that does not convert becomes empty. */
static void finish_line(Utf8Dictionary *dictionary, int with_lf)
{
    dictionary->line_number++;
    size_t length = dictionary->line_used;
    dictionary->out_used = dictionary->out_at = 0;
    /* Converted, then every 0x5C trail byte doubled: at most twice the
     * line, and the LF. */
    if (!reserve(&dictionary->out, &dictionary->out_capacity, 2 * length + 1)) {
        give_up(dictionary);
        return;
    }
    if (length > 0) {
        char *converted = dictionary->out + length;
        int32_t written = dictionary->convert(dictionary->convert_context, dictionary->line,
                                              (int32_t)length, converted);
        if (written >= 0 && (size_t)written <= length) {
            dictionary->out_used =
                double_trail_backslashes(converted, (size_t)written, dictionary->out);
        } else {
            if (dictionary->skipped_count++ == 0)
                dictionary->first_skipped = dictionary->line_number;
        }
    }
    if (with_lf)
        dictionary->out[dictionary->out_used++] = '\n';
    dictionary->line_used = 0;
    dictionary->after_nul = 0;
}

/* Gathers raw bytes up to the end of the next line and converts it. Sets
 * finished when the file ends (or a Ctrl-Z ends it) after this line. */
static void next_line(Utf8Dictionary *dictionary)
{
    int begun = 0;
    for (;;) {
        if (dictionary->raw_at == dictionary->raw_used) {
            if (!read_raw(dictionary) || dictionary->raw_used == 0) {
                dictionary->finished = 1;
                if (begun || dictionary->line_used > 0)
                    finish_line(dictionary, 0);
                return;
            }
            continue;
        }
        const char *start = dictionary->raw + dictionary->raw_at;
        size_t available = (size_t)(dictionary->raw_used - dictionary->raw_at);
        size_t take = 0;
        while (take < available && start[take] != '\n' && start[take] != CTRL_Z)
            take++;
        begun = 1;
        if (!dictionary->after_nul) {
            const char *nul = (const char *)memchr(start, '\0', take);
            size_t keep = nul != NULL ? (size_t)(nul - start) : take;
            if (!reserve(&dictionary->line, &dictionary->line_capacity,
                         dictionary->line_used + keep)) {
                give_up(dictionary);
                return;
            }
            if (keep > 0)
                memcpy(dictionary->line + dictionary->line_used, start, keep);
            dictionary->line_used += keep;
            dictionary->after_nul = nul != NULL;
        }
        dictionary->raw_at += (int32_t)take;
        if (take < available) {
            char end = start[take];
            dictionary->raw_at++;
            if (end == CTRL_Z) {
                /* The reader would stop here too: nothing after it is a rule. */
                dictionary->finished = 1;
                finish_line(dictionary, 0);
            } else {
                finish_line(dictionary, 1);
            }
            return;
        }
    }
}

int32_t utf8_dictionary_read(void *context, char *buffer, int32_t max)
{
    Utf8Dictionary *dictionary = (Utf8Dictionary *)context;
    if (dictionary == NULL || buffer == NULL || max <= 0)
        return 0;
    if (!dictionary->started) {
        dictionary->started = 1;
        if (!dictionary->finished && read_raw(dictionary) &&
            has_utf8_bom(dictionary->raw, (size_t)dictionary->raw_used)) {
            dictionary->utf8 = 1;
            dictionary->raw_at = UTF8_BOM_BYTES;
        }
    }
    int32_t filled = 0;
    while (filled < max) {
        if (!dictionary->utf8) {
            /* No mark: the file's own bytes, unchanged. */
            if (dictionary->raw_at == dictionary->raw_used &&
                (dictionary->finished || !read_raw(dictionary) || dictionary->raw_used == 0)) {
                dictionary->finished = 1;
                break;
            }
            int32_t count = dictionary->raw_used - dictionary->raw_at;
            if (count > max - filled)
                count = max - filled;
            memcpy(buffer + filled, dictionary->raw + dictionary->raw_at, (size_t)count);
            dictionary->raw_at += count;
            filled += count;
            continue;
        }
        if (dictionary->out_at < dictionary->out_used) {
            size_t count = dictionary->out_used - dictionary->out_at;
            if (count > (size_t)(max - filled))
                count = (size_t)(max - filled);
            memcpy(buffer + filled, dictionary->out + dictionary->out_at, count);
            dictionary->out_at += count;
            filled += (int32_t)count;
            continue;
        }
        if (dictionary->finished)
            break;
        next_line(dictionary);
    }
    return filled;
}
