/*
 * Chunked byte builder: collects bytes of any length in 256-byte chunks and
 * hands them out as one NUL-terminated string. Portable; no Windows header.
 *
 * A builder is a pointer to its first chunk; null is an empty builder. The
 * first chunk also remembers the last one, so an append costs the same on a
 * builder of one chunk and on one of a million.
 */
#ifndef SUPPORT_TEXT_BUILDER_H
#define SUPPORT_TEXT_BUILDER_H

#include <stdint.h>

enum { TEXT_CHUNK_BYTES = 256 };

struct TextChunk {
    char text[TEXT_CHUNK_BYTES]; /* only the first `used` bytes count */
    int32_t used;                /* 0 to 256 */
    TextChunk *next;             /* following chunk, or null */
    TextChunk *last;             /* in the first chunk: the chain's last chunk */
};

typedef TextChunk *TextBuilder;

/* Appends count bytes. Returns the first chunk (a new one for a null
 * builder), or null when a first chunk cannot be allocated. A null bytes
 * pointer returns the builder unchanged; a count of 0 or less copies nothing
 * but still creates the first chunk of a null builder. When a later chunk
 * cannot be allocated the bytes that did not fit are dropped. */
TextBuilder text_append(TextBuilder builder, const void *bytes, int32_t count);

/* Total bytes held; 0 for a null builder. */
int32_t text_length(TextBuilder builder);

/* A new NUL-terminated heap string (free()) with every byte in order, or
 * null when it cannot be allocated. A null builder joins to "". */
char *text_join(TextBuilder builder);

/* Frees every chunk; a null builder is allowed. */
void text_free(TextBuilder builder);

#endif
