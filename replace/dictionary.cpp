/* Dictionary engine of NIRUReplace (see dictionary.h). */
#include "replace/dictionary.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { CTRL_Z = 0x1A, BUFFER_START_BYTES = 64 };

int32_t dictionary_read_stream(void *context, char *buffer, int32_t max)
{
    if (context == NULL || max <= 0)
        return 0;
    return (int32_t)fread(buffer, 1, (size_t)max, (FILE *)context);
}

void dictionary_reader_init(DictionaryReader *reader, DictionaryReadFn read, void *context)
{
    reader->read = read;
    reader->context = context;
    reader->block_used = 0;
    reader->block_at = 0;
    reader->carried_cr = 0;
    reader->at_end = read == NULL;
    reader->failed = 0;
}

/* Reads the next raw block and puts its text-mode translation into the
 * reader's block. 0 when the file had already ended; else 1, even when the
 * translation came out empty (a block holding only a carried CR). */
static int refill_block(DictionaryReader *reader)
{
    if (reader->at_end)
        return 0;
    char raw[DICTIONARY_BLOCK_BYTES];
    int32_t got = reader->read(reader->context, raw, DICTIONARY_BLOCK_BYTES);
    if (got < 0)
        got = 0;
    if (got > DICTIONARY_BLOCK_BYTES)
        got = DICTIONARY_BLOCK_BYTES;
    if (got < DICTIONARY_BLOCK_BYTES)
        reader->at_end = 1;

    char *out = reader->block;
    int32_t i = 0;
    if (reader->carried_cr) {
        /* The CR that ended the last block pairs with an LF that starts this
         * one; otherwise it stays, and this block's first byte is read as
         * usual (it may be a Ctrl-Z or another CR). */
        reader->carried_cr = 0;
        if (got > 0 && raw[0] == '\n') {
            *out++ = '\n';
            i = 1;
        } else {
            *out++ = '\r';
        }
    }
    for (; i < got; i++) {
        char c = raw[i];
        if (c == CTRL_Z) {
            reader->at_end = 1;
            break;
        }
        if (c == '\r') {
            if (i + 1 == got && !reader->at_end) {
                reader->carried_cr = 1;
                break;
            }
            if (i + 1 < got && raw[i + 1] == '\n') {
                c = '\n';
                i++;
            }
        }
        *out++ = c;
    }
    reader->block_used = (int32_t)(out - reader->block);
    reader->block_at = 0;
    return 1;
}

/* A heap buffer that grows by doubling, so that collecting a line or a text
 * of any length costs time linear in its length. It always keeps a byte of
 * room for a NUL after the used bytes. */
struct ByteBuffer {
    char *data;
    size_t used;
    size_t capacity;
};

/* Makes room for needed bytes in all. 0 when memory ran out or needed
 * passes a 32-bit length (the buffer is then unchanged). */
static int buffer_reserve(ByteBuffer *buffer, size_t needed)
{
    /* A buffer with room has its data (said for the analyzer, which cannot
     * see that capacity is set only with data). */
    if (needed <= buffer->capacity && buffer->data != NULL)
        return 1;
    if (needed > (size_t)INT32_MAX)
        return 0;
    size_t capacity = buffer->capacity * 2;
    if (capacity < needed)
        capacity = needed;
    if (capacity < BUFFER_START_BYTES)
        capacity = BUFFER_START_BYTES;
    if (capacity > (size_t)INT32_MAX)
        capacity = (size_t)INT32_MAX;
    char *grown = (char *)realloc(buffer->data, capacity);
    if (grown == NULL)
        return 0;
    buffer->data = grown;
    buffer->capacity = capacity;
    return 1;
}

/* Appends count bytes (none for 0, but the buffer then exists). 0 when
 * memory ran out (the buffer is then unchanged). */
static int buffer_add(ByteBuffer *buffer, const char *bytes, size_t count)
{
    if (!buffer_reserve(buffer, buffer->used + count + 1))
        return 0;
    if (count > 0)
        memcpy(buffer->data + buffer->used, bytes, count);
    buffer->used += count;
    return 1;
}

/* Gives up on the line being read: rather than hand out a shortened rule,
 * the reader stops. Returns null. */
static char *give_up_line(DictionaryReader *reader, ByteBuffer *line)
{
    free(line->data);
    reader->failed = 1;
    reader->at_end = 1;
    return NULL;
}

char *read_dictionary_line(DictionaryReader *reader, int32_t *length)
{
    ByteBuffer line = {NULL, 0, 0};
    int started = 0;   /* some byte of this line, its LF included, was read */
    int after_nul = 0; /* a NUL was met: the rest up to LF is dropped */
    for (;;) {
        if (reader->block_at == reader->block_used) {
            if (!refill_block(reader))
                break;
            continue;
        }
        const char *start = reader->block + reader->block_at;
        size_t available = (size_t)(reader->block_used - reader->block_at);
        const char *lf = (const char *)memchr(start, '\n', available);
        size_t take = lf != NULL ? (size_t)(lf - start) : available;
        started = 1;
        if (!after_nul) {
            const char *nul = (const char *)memchr(start, '\0', take);
            size_t keep = nul != NULL ? (size_t)(nul - start) : take;
            if (!buffer_add(&line, start, keep))
                return give_up_line(reader, &line);
            after_nul = nul != NULL;
        }
        reader->block_at += (int32_t)take;
        if (lf != NULL) {
            reader->block_at++;
            break;
        }
    }
    /* Nothing after the last LF: no empty last line. */
    if (!started)
        return NULL;
    /* An empty line still needs a buffer for its NUL. */
    if (!buffer_add(&line, NULL, 0))
        return give_up_line(reader, &line);
    line.data[line.used] = '\0';
    if (length != NULL)
        *length = (int32_t)line.used;
    return line.data;
}

/* Unescapes text in place (see unescape_dictionary_text) and returns the
 * length of the result. */
static size_t unescape_in_place(char *text)
{
    const char *from = text;
    char *to = text;
    while (*from != '\0') {
        char c = *from++;
        if (c == '\\') {
            char escaped = *from;
            if (escaped == '\0')
                break; /* a backslash at the end yields nothing */
            from++;
            c = escaped == 'n' ? '\n' : escaped == 'r' ? '\r' : escaped == 't' ? '\t' : escaped;
        }
        *to++ = c;
    }
    *to = '\0';
    return (size_t)(to - text);
}

char *unescape_dictionary_text(char *text)
{
    if (text != NULL)
        unescape_in_place(text);
    return text;
}

/* A search text prepared for find_next: border[k] is the length of the
 * longest proper prefix of pattern[0..k] that is also its suffix, which lets
 * the scan go on after a partial match without stepping back in the text
 * (Knuth-Morris-Pratt), so that no search text makes the scan quadratic. */
struct Searcher {
    const char *pattern;
    size_t length; /* at least 1 */
    size_t *border;
};

enum { SEARCHER_STACK_BORDERS = 32 };

/* Fills searcher->border (length entries, allocated by the caller). */
static void searcher_prepare(Searcher *searcher)
{
    const char *p = searcher->pattern;
    size_t *border = searcher->border;
    size_t k = 0;
    border[0] = 0;
    for (size_t i = 1; i < searcher->length; i++) {
        while (k > 0 && p[i] != p[k])
            k = border[k - 1];
        if (p[i] == p[k])
            k++;
        border[i] = k;
    }
}

/* Start of the leftmost occurrence of the pattern in text[from..n), or n
 * when there is none. While no partial match is pending, memchr jumps to the
 * next byte that can start one. */
static size_t find_next(const Searcher *searcher, const char *text, size_t n, size_t from)
{
    const char *p = searcher->pattern;
    size_t m = searcher->length;
    size_t i = from;
    size_t matched = 0;
    while (i < n) {
        if (matched == 0) {
            const char *hit = (const char *)memchr(text + i, p[0], n - i);
            if (hit == NULL)
                return n;
            i = (size_t)(hit - text) + 1;
            matched = 1;
        } else if (text[i] == p[matched]) {
            i++;
            matched++;
        } else {
            matched = searcher->border[matched - 1];
            continue;
        }
        if (matched == m)
            return i - m;
    }
    return n;
}

/* Replaces every occurrence of search (s_length >= 1 bytes) in the used
 * bytes of text by replacement, into a new buffer that then takes the old
 * one's place; text stays as it is when nothing matched. 1, or 0 when
 * memory ran out (text is then unchanged). */
static int replace_in_buffer(ByteBuffer *text, const char *search, size_t s_length,
                             const char *replacement, size_t r_length)
{
    size_t stack_borders[SEARCHER_STACK_BORDERS];
    Searcher searcher = {search, s_length, stack_borders};
    if (s_length > SEARCHER_STACK_BORDERS) {
        searcher.border = (size_t *)malloc(s_length * sizeof(size_t));
        if (searcher.border == NULL)
            return 0;
    }
    searcher_prepare(&searcher);

    const char *from = text->data;
    size_t n = text->used;
    size_t match = find_next(&searcher, from, n, 0);
    int ok = 1;
    if (match < n) {
        /* Room for a result as long as the text: a replacement no longer
         * than its search text never grows the buffer. */
        ByteBuffer result = {NULL, 0, 0};
        ok = buffer_reserve(&result, n + 1);
        size_t run = 0;
        while (ok && match < n) {
            ok = buffer_add(&result, from + run, match - run) &&
                 buffer_add(&result, replacement, r_length);
            run = match + s_length;
            match = find_next(&searcher, from, n, run);
        }
        ok = ok && buffer_add(&result, from + run, n - run);
        if (ok) {
            result.data[result.used] = '\0';
            free(text->data);
            *text = result;
        } else {
            free(result.data);
        }
    }
    if (searcher.border != stack_borders)
        free(searcher.border);
    return ok;
}

/* A builder holding count bytes; null for none. Sets *complete to 0 when a
 * chunk could not be had and bytes are missing. */
static TextBuilder builder_from(const char *bytes, size_t count, int *complete)
{
    if (count == 0)
        return NULL;
    TextBuilder builder = text_append(NULL, bytes, (int32_t)count);
    if (text_failed(builder))
        *complete = 0;
    return builder;
}

TextBuilder replace_all(TextBuilder text, const char *search, const char *replacement)
{
    size_t s_length = search != NULL ? strlen(search) : 0;
    size_t r_length = replacement != NULL ? strlen(replacement) : 0;
    char *joined = text_join(text);
    if (joined == NULL)
        return text;
    size_t held = (size_t)text_length(text);
    ByteBuffer flat = {joined, strlen(joined), held + 1};
    if (s_length > 0 && !replace_in_buffer(&flat, search, s_length, replacement, r_length)) {
        free(flat.data);
        return text;
    }
    /* Nothing replaced and no NUL to cut the text at: the builder already
     * holds the result. */
    if (flat.data == joined && flat.used == held) {
        free(joined);
        return text;
    }
    text_free(text);
    int complete = 1;
    TextBuilder result = builder_from(flat.data, flat.used, &complete);
    free(flat.data);
    return result;
}

int apply_dictionary_rules(const char *text, uint32_t size, DictionaryReader *reader,
                           TextBuilder *result)
{
    if (result != NULL)
        *result = NULL;
    if (text == NULL || reader == NULL || result == NULL)
        return 0;
    /* The rules work on one flat copy of the text, which a rule replaces
     * only when it matched; the builder is made once, at the end. */
    const char *nul = (const char *)memchr(text, '\0', size);
    ByteBuffer current = {NULL, 0, 0};
    int complete = buffer_add(&current, text, nul != NULL ? (size_t)(nul - text) : size);

    char *line;
    int32_t length = 0;
    while (complete && (line = read_dictionary_line(reader, &length)) != NULL) {
        char *replacement = line + length;
        char *tab = (char *)memchr(line, '\t', (size_t)length);
        if (tab != NULL) {
            *tab = '\0';
            replacement = tab + 1;
        }
        size_t r_length = unescape_in_place(replacement);
        size_t s_length = unescape_in_place(line);
        if (s_length > 0 && !replace_in_buffer(&current, line, s_length, replacement, r_length))
            complete = 0;
        free(line);
    }
    if (reader->failed)
        complete = 0;
    *result = builder_from(current.data, current.used, &complete);
    free(current.data);
    return complete;
}
