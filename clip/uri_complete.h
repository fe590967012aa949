/*
 * Completion of addresses that lost their first bytes when they were
 * copied ("ttp://x" -> "http://x"). Portable; no Windows header. clip_uri's
 * Win32 part puts the completed text on the clipboard.
 */
#ifndef CLIP_URI_COMPLETE_H
#define CLIP_URI_COMPLETE_H

#include "support/text_builder.h"

/* Returns a builder holding text with the missing front bytes of prefix put
 * before every fragment that holds the rest of prefix (the last L - k bytes
 * of an L-byte prefix, 1 <= k < L) and has k white-space bytes (space, tab,
 * LF, FF, CR) or the start of the text right before it. After a completion
 * the scan goes on only after the next white-space byte. Comparison is byte
 * for byte and case-sensitive; the whole prefix is never matched, so a
 * complete address stays as it is.
 * Returns null when text or prefix is null, prefix is shorter than 2 bytes,
 * text is empty, nothing was completed, or memory ran out. The caller frees
 * the result with text_free. */
TextBuilder complete_uri(const char *text, const char *prefix);

#endif
