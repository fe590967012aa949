/* Command line and file-name template of the save tool (see save_template.h). */
#include "clip/save_template.h"
#include "support/cp932.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

int split_save_command(const char *cmd_line, SaveCommand *command)
{
    if (command == NULL)
        return 0;
    command->format_name[0] = '\0';
    command->template_text = NULL;
    if (cmd_line == NULL || cmd_line[0] == '\0')
        return 0;
    /* ":" (0x3A) is never a trail byte, so a byte search finds the real one. */
    const char *colon = strchr(cmd_line, ':');
    size_t length = colon != NULL ? (size_t)(colon - cmd_line) : strlen(cmd_line);
    if (length > SAVE_FORMAT_NAME_BYTES - 1) {
        /* Cut at 255 bytes, keeping whole characters. */
        size_t keep = 0;
        while (keep < SAVE_FORMAT_NAME_BYTES - 1) {
            size_t step = is_cp932_lead((unsigned char)cmd_line[keep]) ? 2 : 1;
            if (keep + step > SAVE_FORMAT_NAME_BYTES - 1)
                break;
            keep += step;
        }
        length = keep;
    }
    memcpy(command->format_name, cmd_line, length);
    command->format_name[length] = '\0';
    if (colon != NULL)
        command->template_text = colon + 1;
    return 1;
}

/* Bytes that Windows file names cannot hold, and line breaks: written as spaces. */
static int is_replaced_in_name(unsigned char c)
{
    switch (c) {
    case 0x00:
    case 0x09:
    case 0x0A:
    case 0x0D:
    case 0x22:
    case 0x2A:
    case 0x2F:
    case 0x3A:
    case 0x3C:
    case 0x3E:
    case 0x3F:
    case 0x5C:
    case 0x7C:
        return 1;
    default:
        return 0;
    }
}

/* Appends count data bytes with the replacements, a buffer at a time. */
static TextBuilder append_data_bytes(TextBuilder builder, const unsigned char *data, uint32_t count)
{
    char buffer[TEXT_CHUNK_BYTES];
    uint32_t done = 0;
    while (done < count) {
        int32_t n = 0;
        while (n < (int32_t)sizeof buffer && done < count) {
            unsigned char c = data[done++];
            buffer[n++] = is_replaced_in_name(c) ? ' ' : (char)c;
        }
        builder = text_append(builder, buffer, n);
    }
    return builder;
}

static int is_clock_letter(char c)
{
    return c == 'Y' || c == 'M' || c == 'D' || c == 'h' || c == 'm' || c == 's';
}

/* The clock field that a letter of is_clock_letter names. */
static int clock_field(const SaveClock *clock, char letter)
{
    switch (letter) {
    case 'Y':
        return clock->year;
    case 'M':
        return clock->month;
    case 'D':
        return clock->day;
    case 'h':
        return clock->hour;
    case 'm':
        return clock->minute;
    default:
        return clock->second;
    }
}

TextBuilder expand_save_template(TextBuilder builder, const char *template_text,
                                 SaveClockReader now, void *now_ctx, const void *data,
                                 uint32_t size)
{
    builder = text_append(builder, "", 0);
    if (text_failed(builder) || template_text == NULL)
        return builder;
    if (data == NULL)
        size = 0;
    const char *at = template_text;
    while (*at != '\0') {
        if (at[0] != '$') {
            /* Copy the run of plain bytes up to the next "$" at once. */
            const char *dollar = strchr(at, '$');
            size_t run = dollar != NULL ? (size_t)(dollar - at) : strlen(at);
            builder = text_append(builder, at, (int32_t)run);
            at += run;
            continue;
        }
        if (at[1] == '$') {
            builder = text_append(builder, "$", 1);
            at += 2;
            continue;
        }
        if (at[1] == '{' && is_clock_letter(at[2]) && at[3] == '}') {
            SaveClock clock = {0, 0, 0, 0, 0, 0};
            if (now != NULL)
                now(now_ctx, &clock);
            int value = clock_field(&clock, at[2]);
            char text[16];
            int written = snprintf(text, sizeof text, at[2] == 'Y' ? "%04d" : "%02d", value);
            if (written > 0)
                builder = text_append(builder, text, written);
            at += 4;
            continue;
        }
        if (at[1] == '{') {
            /* "${digits}": the value saturates at size, so no digit run,
             * however long, can overflow it. */
            const char *digit = at + 2;
            uint32_t count = 0;
            while (*digit >= '0' && *digit <= '9') {
                uint64_t next = (uint64_t)count * 10 + (uint64_t)(*digit - '0');
                count = next > size ? size : (uint32_t)next;
                digit++;
            }
            if (*digit == '}') {
                builder = append_data_bytes(builder, (const unsigned char *)data, count);
                at = digit + 1;
                continue;
            }
        }
        /* "$" before anything else stands for itself. */
        builder = text_append(builder, "$", 1);
        at += 1;
    }
    return builder;
}
