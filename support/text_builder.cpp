/* Chunked byte builder (see text_builder.h). */
#include "text_builder.h"

#include <stdlib.h>
#include <string.h>

static TextChunk *new_chunk(void)
{
    TextChunk *chunk = (TextChunk *)malloc(sizeof(TextChunk));
    if (chunk == NULL)
        return NULL;
    chunk->used = 0;
    chunk->next = NULL;
    chunk->last = chunk;
    return chunk;
}

TextBuilder text_append(TextBuilder builder, const void *bytes, int32_t count)
{
    if (bytes == NULL)
        return builder;
    if (builder == NULL) {
        builder = new_chunk();
        if (builder == NULL)
            return NULL;
    }
    const char *from = (const char *)bytes;
    /* Every chunk before the last is full, so the free room is always in the
     * last one; filling it and chaining new ones gives the same shapes as
     * walking the chain from the front would. */
    TextChunk *tail = builder->last;
    while (count > 0) {
        int32_t room = TEXT_CHUNK_BYTES - tail->used;
        if (room == 0) {
            TextChunk *chunk = new_chunk();
            if (chunk == NULL)
                break; /* the rest is dropped; the chain stays valid */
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

int32_t text_length(TextBuilder builder)
{
    int32_t total = 0;
    for (TextChunk *chunk = builder; chunk != NULL; chunk = chunk->next)
        total += chunk->used;
    return total;
}

char *text_join(TextBuilder builder)
{
    size_t total = 0;
    for (TextChunk *chunk = builder; chunk != NULL; chunk = chunk->next)
        total += (size_t)chunk->used;
    char *joined = (char *)malloc(total + 1);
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
    while (builder != NULL) {
        TextChunk *next = builder->next;
        free(builder);
        builder = next;
    }
}
