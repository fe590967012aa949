/*
 * File names of the tray icon animation: the frame base name (the
 * animation icon name without a final ".ico") and the name of each frame
 * file. Portable; no Windows header.
 */
#ifndef CLIP_TRAY_NAMES_H
#define CLIP_TRAY_NAMES_H

#include <stdint.h>

/* Size of the names that TrayAnimation carries. */
enum { TRAY_NAME_BYTES = 264 };

/* Copies name into dest (TRAY_NAME_BYTES bytes); a null name gives "".
 * Returns 1, or 0 with dest empty when the name is longer than 263 bytes
 * (a cut name would name another file) or dest is null. */
int copy_tray_name(char *dest, const char *name);

/* copy_tray_name, then the cut at the last "." when the bytes after it are
 * exactly "ico" in any mix of case: C:\icons\clip.ICO -> C:\icons\clip;
 * clip.icon and C:\icons.d\clip stay. Returns what copy_tray_name does. */
int make_frame_base_name(char *dest, const char *name);

/* Writes base followed by frame in decimal and ".ico" ("%d.ico") into dest
 * (TRAY_NAME_BYTES bytes). Returns 1, or 0 with dest empty when the name
 * does not fit (a cut name would name another file) or an argument is null. */
int make_frame_file_name(char *dest, const char *base, int32_t frame);

#endif
