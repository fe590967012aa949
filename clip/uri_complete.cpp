/* URI completion (see uri_complete.h). */
#include "clip/uri_complete.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

static int is_uri_space(unsigned char c)
{
    return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D;
}

/* 1 when text (NUL-terminated) begins with the count bytes of part. */
static int starts_with(const char *text, const char *part, size_t count)
{
    for (size_t n = 0; n < count; n++)
        if (text[n] != part[n])
            return 0; /* also stops at the text's NUL, which part does not hold */
    return 1;
}

TextBuilder complete_uri(const char *text, const char *prefix)
{
    if (text == NULL || prefix == NULL || text[0] == '\0')
        return NULL;
    const size_t prefix_length = strlen(prefix);
    if (prefix_length < 2)
        return NULL;
    const size_t text_size = strlen(text);
    TextBuilder output = NULL;
    int completed = 0;
    size_t mark = 0; /* first byte not yet copied */
    size_t i = 0;
    while (i < text_size && !text_failed(output)) {
        /* k bytes missing from the front: each needs a white-space byte (or
         * the start of the text) k places before the fragment. */
        size_t missing = 0;
        for (size_t k = 1; k < prefix_length; k++) {
            if (k <= i && !is_uri_space((unsigned char)text[i - k]))
                break;
            if (starts_with(text + i, prefix + k, prefix_length - k)) {
                missing = k;
                break;
            }
        }
        if (missing == 0) {
            i++;
            continue;
        }
        output = text_append(output, text + mark, (int32_t)(i - mark));
        output = text_append(output, prefix, (int32_t)prefix_length);
        mark = i + (prefix_length - missing);
        completed = 1;
        /* Go on only after the next white-space byte. */
        size_t end = mark;
        while (end < text_size && !is_uri_space((unsigned char)text[end]))
            end++;
        i = end + 1;
    }
    if (completed)
        output = text_append(output, text + mark, (int32_t)(text_size - mark));
    /* A builder that lost bytes would hand out a cut text. */
    if (!completed || text_failed(output)) {
        text_free(output);
        return NULL;
    }
    return output;
}
