/*
 * Byte classes of code page 932 text, the encoding every plug-in works in.
 * Portable. Only the first byte of a double-byte character is recognised by
 * range; a trail byte can be any of 0x40 to 0xFC, 0x5C and 0x7C included.
 */
#ifndef SUPPORT_CP932_H
#define SUPPORT_CP932_H

/* 1 when c opens a double-byte character (0x81 to 0x9F, 0xE0 to 0xFC). */
static inline int is_cp932_lead(unsigned char c)
{
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

#endif
