/*
 * Clipboard format names in transfers: the name under which a TYPE entry
 * travels and which formats raw bytes may be set under, over the standard
 * table (support/standard_formats.h, included for every user of this
 * header). Type names are compared with ascii_equal_nocase_text
 * (support/ascii_case.h). Portable; no Windows header. The parts that ask
 * the clipboard (find_available_format, format_for_received) live on the
 * Win32 side and build on these.
 */
#ifndef SHARE_TRANSFER_FORMATS_H
#define SHARE_TRANSFER_FORMATS_H

#include <stdint.h>

#include "support/standard_formats.h"

/* The name on the wire for a TYPE entry: "DIB" (a static string) when the
 * entry is "BITMAP" in any ASCII case ("bitmap" is what the dialog gets
 * when typed without Shift), since a bitmap handle cannot be sent and the
 * same picture goes as its DIB block; otherwise type_name itself. Null
 * gives null. */
const char *wire_type_name(const char *type_name);

/* 1 when data set under the format number is a memory block that the
 * system frees when the clipboard is emptied: every standard format but
 * those below, and every registered format (0xC000 and up). 0 for the
 * formats whose data is a GDI or metafile handle (BITMAP, METAFILE PICTURE,
 * PALETTE, ENHANCED METAFILE, their PRIVATE display forms, the GDI object
 * range), for OWNER DISPLAY (no data at all, the owner window draws), for
 * the private range 0x200-0x2FF (whose blocks the system never frees: each
 * one set there would stay allocated for good) and for 0. Raw bytes from a
 * peer can only be a memory block, so a request for these is refused
 * before the clipboard is touched. */
int format_takes_memory_block(uint32_t number);

#endif
