/* Fuzzes the folder-title expansion. Input: the three numbers (history
 * max, folder index, items per folder; 4 bytes each, little-endian), then
 * the pattern. The title must stay in its 256 bytes, end in NUL, never end
 * on a lead byte the cut left without its trail byte, and equal the pattern
 * when the pattern holds no "%". */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "clip/folder_title.h"

static int32_t read_int32(const uint8_t *at)
{
    return (int32_t)((uint32_t)at[0] | (uint32_t)at[1] << 8 | (uint32_t)at[2] << 16 |
                     (uint32_t)at[3] << 24);
}

static int is_lead(unsigned char c)
{
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size)
{
    if (size < 12)
        return 0;
    int32_t history_max = read_int32(input);
    int32_t folder_index = read_int32(input + 4);
    int32_t folder_item_max = read_int32(input + 8);
    char *pattern = (char *)malloc(size - 12 + 1);
    memcpy(pattern, input + 12, size - 12);
    pattern[size - 12] = '\0';
    /* Exactly the buffer size, so that the sanitizer sees any overrun. */
    char *title = (char *)malloc(FOLDER_TITLE_BYTES);

    int whole = build_folder_title(title, pattern, history_max, folder_index, folder_item_max);
    size_t length = strnlen(title, FOLDER_TITLE_BYTES);
    if (length >= FOLDER_TITLE_BYTES)
        abort();
    if (!whole) {
        /* A cut title is full, less at most one dropped lead byte, and its
         * last character is whole. */
        if (length < FOLDER_TITLE_BYTES - 2)
            abort();
        size_t i = 0;
        while (i < length)
            i += is_lead((unsigned char)title[i]) ? 2 : 1;
        if (i != length)
            abort();
    }
    if (strchr(pattern, '%') == NULL) {
        size_t pattern_length = strlen(pattern);
        if (whole ? strcmp(title, pattern) != 0
                  : (pattern_length <= length || memcmp(title, pattern, length) != 0))
            abort();
    }
    free(title);
    free(pattern);
    return 0;
}
