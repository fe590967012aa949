/* Folder-title expansion of history folding (see folder_title.h). */
#include "clip/folder_title.h"
#include "support/cp932.h"

#include <stddef.h>

/* The title being written: its bytes, and whether the last byte opens a
 * double-byte character still waiting for its trail byte. */
struct TitleWriter {
    char *title;
    size_t length;
    int lead_open;
    int full; /* set once a byte did not fit */
};

static void put_byte(TitleWriter *writer, unsigned char c)
{
    if (writer->full)
        return;
    if (writer->length == FOLDER_TITLE_BYTES - 1) {
        /* A lead byte without its trail byte would show as a broken
         * character: drop it with the rest. */
        if (writer->lead_open)
            writer->length--;
        writer->full = 1;
        return;
    }
    writer->title[writer->length++] = (char)c;
    writer->lead_open = writer->lead_open ? 0 : is_cp932_lead(c);
}

static void put_decimal(TitleWriter *writer, int64_t value)
{
    char digits[24];
    size_t count = 0;
    /* Work on the magnitude as unsigned so that no value overflows. */
    uint64_t magnitude = value < 0 ? (uint64_t)0 - (uint64_t)value : (uint64_t)value;
    do {
        digits[count++] = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        put_byte(writer, '-');
    while (count > 0)
        put_byte(writer, (unsigned char)digits[--count]);
}

int build_folder_title(char *title, const char *pattern, int32_t history_max, int32_t folder_index,
                       int32_t folder_item_max)
{
    if (title == NULL)
        return 0;
    title[0] = '\0';
    if (pattern == NULL)
        return 0;
    TitleWriter writer = {title, 0, 0, 0};
    const int64_t first = (int64_t)history_max + (int64_t)folder_index * folder_item_max + 1;
    const int64_t last = (int64_t)history_max + ((int64_t)folder_index + 1) * folder_item_max;
    const unsigned char *at = (const unsigned char *)pattern;
    int ended = 0;
    while (*at != '\0' && !writer.full && !ended) {
        if (*at != '%') {
            put_byte(&writer, *at++);
            continue;
        }
        switch (at[1]) {
        case '1':
            put_decimal(&writer, first);
            at += 2;
            break;
        case '2':
            put_decimal(&writer, last);
            at += 2;
            break;
        case 'A':
        case 'a': {
            uint32_t base = at[1] == 'A' ? 0x41u : 0x61u;
            unsigned char letter = (unsigned char)(base + (uint32_t)folder_index);
            if (letter == 0)
                ended = 1;
            else
                put_byte(&writer, letter);
            at += 2;
            break;
        }
        default:
            /* A lone "%": the next byte is read afresh, as text or escape. */
            put_byte(&writer, '%');
            at += 1;
            break;
        }
    }
    title[writer.length] = '\0';
    return writer.full ? 0 : 1;
}
