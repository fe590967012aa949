/* Chunked byte builder (see text_builder.h). */
#include "text_builder.h"

#include <stdlib.h>
#include <string.h>

static TextAllocator text_allocate = malloc;

/* The builder handed out when not even a first chunk could be had: appends,
 * joins and frees leave it alone, so it stays failed for the caller's whole
 * sequence of appends. Its fields are never written. */
static TextChunk failed_builder = {{0}, 0, NULL, &failed_builder, 1};

void text_set_allocator(TextAllocator allocate)
{
    text_allocate = allocate != NULL ? allocate : malloc;
}

static TextChunk *new_chunk(void)
{
    TextChunk *chunk = (TextChunk *)text_allocate(sizeof(TextChunk));
    if (chunk == NULL)
        return NULL;
    chunk->used = 0;
    chunk->next = NULL;
    chunk->last = chunk;
    chunk->failed = 0;
    return chunk;
}

TextBuilder text_append(TextBuilder builder, const void *bytes, int32_t count)
{
    if (bytes == NULL)
        return builder;
    if (builder == NULL) {
        builder = new_chunk();
        if (builder == NULL)
            return &failed_builder;
    }
    if (builder->failed)
        return builder;
    const char *from = (const char *)bytes;
    /* Every chunk before the last is full, so the free room is always in the
     * last one; filling it and chaining new ones gives the same shapes as
     * walking the chain from the front would. */
    TextChunk *tail = builder->last;
    while (count > 0) {
        int32_t room = TEXT_CHUNK_BYTES - tail->used;
        if (room == 0) {
            TextChunk *chunk = new_chunk();
            if (chunk == NULL) {
                builder->failed = 1;
                break;
            }
            tail->next = chunk;
            tail = chunk;
            builder->last = chunk;
            room = TEXT_CHUNK_BYTES;
        }
        int32_t n = count < room ? count : room;
        memcpy(tail->text + tail->used, from, (size_t)n);
        tail->used += n;
        from += n;
        count -= n;
    }
    return builder;
}

int text_failed(TextBuilder builder)
{
    return builder != NULL && builder->failed;
}

int32_t text_length(TextBuilder builder)
{
    int32_t total = 0;
    for (TextChunk *chunk = builder; chunk != NULL; chunk = chunk->next)
        total += chunk->used;
    return total;
}

char *text_join(TextBuilder builder)
{
    if (text_failed(builder))
        return NULL;
    size_t total = 0;
    for (TextChunk *chunk = builder; chunk != NULL; chunk = chunk->next)
        total += (size_t)chunk->used;
    char *joined = (char *)text_allocate(total + 1);
    if (joined == NULL)
        return NULL;
    size_t at = 0;
    for (TextChunk *chunk = builder; chunk != NULL && chunk->used > 0; chunk = chunk->next) {
        memcpy(joined + at, chunk->text, (size_t)chunk->used);
        at += (size_t)chunk->used;
    }
    joined[at] = '\0';
    return joined;
}

void text_free(TextBuilder builder)
{
    if (builder == &failed_builder)
        return;
    while (builder != NULL) {
        TextChunk *next = builder->next;
        free(builder);
        builder = next;
    }
}
