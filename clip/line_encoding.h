/*
 * Web-search addresses from a text: the text split into lines at line
 * feeds (LF or CR LF), each line percent-encoded byte by byte and put after an address
 * prefix. Portable; no Windows header. clip_search's Win32 part hands each
 * address to the shell.
 */
#ifndef CLIP_LINE_ENCODING_H
#define CLIP_LINE_ENCODING_H

#include <stdint.h>

#include "support/text_builder.h"

/* Appends the encoded form of the length bytes of line to builder and
 * returns its first chunk (failed, see text_builder.h, when memory ran
 * out). Digits, "-", "." and "*" stay; letters and "_" stay unless the
 * byte before them in the line is a code page 932 lead byte (81-9F, E0-FC),
 * in which case they take the percent form; a space becomes "+"; every
 * other byte becomes "%" and two upper-case hex digits. A null line or a
 * length of 0 or less appends nothing. */
TextBuilder append_encoded_line(TextBuilder builder, const char *line, int32_t length);

/* Receives one address (a NUL-terminated string that lives until visit
 * returns); returns 1 to go on with the next line, 0 to stop. */
typedef int (*SearchAddressVisitor)(void *ctx, const char *address);

/* Splits text into lines, each ending at a line feed or at a carriage
 * return and line feed, and, for each line with at least one byte, builds
 * prefix + encoded line and passes it to visit, in order. The carriage
 * return of a CR LF line end is no part of its line (a line holding only it
 * is empty and passed over); any other carriage return, one that ends the
 * text without a line feed included, stays in its line and is encoded. A
 * line whose address cannot be built (out of memory) is passed over. A
 * null prefix counts as empty. Returns the number of addresses passed to
 * visit; 0 for a null text or a null visit. */
int build_search_addresses(const char *text, const char *prefix, SearchAddressVisitor visit,
                           void *ctx);

#endif
