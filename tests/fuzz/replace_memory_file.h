/* A dictionary file held in memory, read through the dictionary reader's
 * read callback: what the replace fuzz targets feed the engine. */
#ifndef TESTS_FUZZ_REPLACE_MEMORY_FILE_H
#define TESTS_FUZZ_REPLACE_MEMORY_FILE_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

struct MemoryFile {
    const uint8_t *bytes;
    size_t size;
    size_t at;
};

static inline int32_t read_memory(void *context, char *buffer, int32_t max)
{
    MemoryFile *file = (MemoryFile *)context;
    size_t count = file->size - file->at < (size_t)max ? file->size - file->at : (size_t)max;
    memcpy(buffer, file->bytes + file->at, count);
    file->at += count;
    return (int32_t)count;
}

#endif
