/*
 * Chunked byte builder: collects bytes of any length in 256-byte chunks and
 * hands them out as one NUL-terminated string. Portable; no Windows header.
 *
 * A builder is a pointer to its first chunk; null is an empty builder. The
 * first chunk also remembers the last one, so an append costs the same on a
 * builder of one chunk and on one of a million.
 *
 * Failure is sticky: once an allocation fails the builder is marked failed,
 * every later append is refused, text_join gives null and text_failed
 * answers 1, so that a text that lost bytes can never be handed on. A
 * caller checks text_failed (or the null of text_join) once, at the end.
 */
#ifndef SUPPORT_TEXT_BUILDER_H
#define SUPPORT_TEXT_BUILDER_H

#include <stddef.h>
#include <stdint.h>

enum { TEXT_CHUNK_BYTES = 256 };

struct TextChunk {
    char text[TEXT_CHUNK_BYTES]; /* only the first `used` bytes count */
    int32_t used;                /* 0 to 256 */
    TextChunk *next;             /* following chunk, or null */
    TextChunk *last;             /* in the first chunk: the chain's last chunk */
    int32_t failed;              /* in the first chunk: 1 once bytes were lost */
};

typedef TextChunk *TextBuilder;

/* Appends count bytes and returns the first chunk (a new one for a null
 * builder). A null bytes pointer returns the builder unchanged; a count of 0
 * or less copies nothing but still creates the first chunk of a null
 * builder. When a chunk cannot be allocated the builder is marked failed
 * (see above); when that was the first chunk the result is a shared failed
 * builder, not null. A failed builder is returned as it is. */
TextBuilder text_append(TextBuilder builder, const void *bytes, int32_t count);

/* 1 when an allocation of the builder failed and bytes were lost, else 0
 * (0 for a null builder). */
int text_failed(TextBuilder builder);

/* Total bytes held; 0 for a null builder. */
int32_t text_length(TextBuilder builder);

/* A new NUL-terminated heap string (free()) with every byte in order, or
 * null when the builder failed or the string cannot be allocated. A null
 * builder joins to "". */
char *text_join(TextBuilder builder);

/* Frees every chunk; a null or failed builder is allowed. */
void text_free(TextBuilder builder);

/* The allocator of chunks and joined strings: malloc, unless a test sets
 * another to make allocations fail (null restores malloc). What it returns
 * is released with free(). Set it only while no builder is in use. */
typedef void *(*TextAllocator)(size_t size);
void text_set_allocator(TextAllocator allocate);

#endif
