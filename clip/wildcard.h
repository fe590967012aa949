/*
 * Wildcard match of window titles and class names against the patterns of
 * NIRU's paste rules. Portable; no Windows header.
 */
#ifndef CLIP_WILDCARD_H
#define CLIP_WILDCARD_H

/* Returns 1 when the whole text matches the whole pattern, else 0. Bytes are
 * compared, not characters: "*" stands for any run of bytes (none
 * included), "?" for exactly one byte, any other byte for itself with ASCII
 * A-Z folded to a-z (no other byte is folded, trail bytes included). There
 * is no escape. Runs in time proportional to pattern length times text
 * length at most, whatever the pattern. A null pattern or text counts as
 * empty. */
int match_wildcard(const char *pattern, const char *text);

#endif
