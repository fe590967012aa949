/*
 * What the settings dialog takes as a port number and as a list label.
 * Portable; no Windows header.
 */
#ifndef SHARE_PORT_TEXT_H
#define SHARE_PORT_TEXT_H

#include <stdint.h>

/* A port typed by the user: 1 and the number in *port when text is one to
 * five decimal digits (leading zeros allowed: "080" is 80) whose value lies
 * from 1 to 65535; 0 (and *port untouched) for null, "", 0, a value above
 * 65535, or any other byte (sign, space, letter). */
int parse_port_text(const char *text, uint16_t *port);

/* Whether text may become a list entry: 1 unless it holds a byte that the
 * saved list would read as a separator, ";" in either list and also ":" in
 * the client list (is_client non-zero), where it would split host and port.
 * Null gives 0. Double-byte characters of code page 932 are skipped as
 * pairs, since their second byte is no separator. */
int label_is_acceptable(const char *text, int is_client);

#endif
