/*
 * NIRUReplace's form of get_format_bytes (declared in support/items.h): a
 * copy of the newest entry's whole global block on the general heap, made
 * on a worker thread without asking NIRU for the bytes.
 */
#ifndef REPLACE_FORMAT_BYTES_HEAP_H
#define REPLACE_FORMAT_BYTES_HEAP_H

#include <windows.h>
#include <stdint.h>

/* A malloc copy of the whole global block of the newest entry's format item
 * of that name (which may be longer than the item's size), followed by one
 * NUL byte that is not counted, so that the copy can always be read as a
 * string; *size (when not null) receives the block's byte count. Null when
 * there is no entry, no such format, no block, or no memory; the caller
 * frees the copy with free(). */
char *get_format_copy(HWND host, const char *format_name, uint32_t *size);

#endif
