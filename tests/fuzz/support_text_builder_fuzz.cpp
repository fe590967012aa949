/* Fuzzes the text builder: a sequence of appends of fuzzer-chosen lengths
 * must join to exactly the bytes appended, with every chunk but the last full. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "support/text_builder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TextBuilder builder = NULL;
    char *expected = (char *)malloc(size + 1);
    size_t expected_length = 0;
    size_t at = 0;
    while (at < size) {
        /* Each step: one length byte (0..255, scaled up now and then), then
         * that many bytes of payload, as far as the input goes. */
        size_t count = data[at++];
        if (count >= 250)
            count = (count - 249) * 300;
        if (count > size - at)
            count = size - at;
        TextBuilder result = text_append(builder, data + at, (int32_t)count);
        if (result == NULL || text_failed(result))
            abort();
        builder = result;
        memcpy(expected + expected_length, data + at, count);
        expected_length += count;
        at += count;
    }
    if ((size_t)text_length(builder) != expected_length)
        abort();
    for (TextChunk *chunk = builder; chunk != NULL; chunk = chunk->next)
        if (chunk->next != NULL && chunk->used != TEXT_CHUNK_BYTES)
            abort();
    char *joined = text_join(builder);
    if (joined == NULL || memcmp(joined, expected, expected_length) != 0 ||
        joined[expected_length] != '\0')
        abort();
    free(joined);
    free(expected);
    text_free(builder);
    return 0;
}
