/*
 * The save tool's command line and file-name template: the split into
 * format name and template, and the expansion of the template's date, time
 * and data escapes. Portable; no Windows header. The clock comes in as a
 * callback so that the Win32 side reads the local time and tests a fixed one.
 */
#ifndef CLIP_SAVE_TEMPLATE_H
#define CLIP_SAVE_TEMPLATE_H

#include <stdint.h>

#include "support/text_builder.h"

enum { SAVE_FORMAT_NAME_BYTES = 256 };

/* A command line taken apart: "FORMAT:template" or "FORMAT". */
struct SaveCommand {
    char format_name[SAVE_FORMAT_NAME_BYTES]; /* the bytes before the first ":" */
    const char *template_text; /* inside the command line, after the ":"; null without one */
};

/* Splits cmd_line into command. The format name is cut to 255 bytes (one
 * byte less where the 255th would be a code page 932 lead byte without its
 * trail byte); the template is not copied and lives as long as cmd_line.
 * Returns 0 for a null or empty cmd_line or a null command (nothing to do),
 * else 1. */
int split_save_command(const char *cmd_line, SaveCommand *command);

/* Local date and time as the template's escapes write them. */
struct SaveClock {
    int year;   /* "${Y}", four digits */
    int month;  /* "${M}", 1 to 12 */
    int day;    /* "${D}", 1 to 31 */
    int hour;   /* "${h}", 0 to 23 */
    int minute; /* "${m}" */
    int second; /* "${s}" */
};

/* Fills *out with the current local time; ctx is the caller's. */
typedef void (*SaveClockReader)(void *ctx, SaveClock *out);

/* Appends the expansion of template_text to builder (which may already hold
 * the save folder) and returns the builder's first chunk: builder itself
 * when it was not null, else a new chunk; a failed builder (text_builder.h)
 * when memory ran out. A null template_text appends nothing.
 *   "$$" -> "$"; "${Y}" "${M}" "${D}" "${h}" "${m}" "${s}" -> the date or
 *   time, each escape calling now anew (a null now reads as all zeros);
 *   "${N}" with decimal digits N -> the first N bytes of data (no more than
 *   size; a null data counts as size 0), each byte of 00 09 0A 0D 22 2A 2F
 *   3A 3C 3E 3F 5C 7C made a space; "${}" and a value of 0 -> nothing;
 *   "$" before anything else -> "$", reading on at the byte after it.
 * A digit run of any length is read without a buffer: a value beyond size,
 * however many digits it has, takes size bytes. */
TextBuilder expand_save_template(TextBuilder builder, const char *template_text,
                                 SaveClockReader now, void *now_ctx, const void *data,
                                 uint32_t size);

#endif
