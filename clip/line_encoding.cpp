/* Line splitting and per-byte encoding of web-search addresses (see line_encoding.h). */
#include "clip/line_encoding.h"
#include "support/cp932.h"

#include <stdlib.h>
#include <string.h>

static int is_letter_or_underscore(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

TextBuilder append_encoded_line(TextBuilder builder, const char *line, int32_t length)
{
    static const char HEX[] = "0123456789ABCDEF";
    builder = text_append(builder, "", 0);
    if (text_failed(builder) || line == NULL)
        return builder;
    const unsigned char *bytes = (const unsigned char *)line;
    /* Encoded bytes gather in a buffer and go to the builder a buffer at a
     * time; the room left always takes one more percent form. */
    char buffer[TEXT_CHUNK_BYTES];
    int32_t used = 0;
    for (int32_t i = 0; i < length; i++) {
        unsigned char c = bytes[i];
        if ((c >= '0' && c <= '9') || c == '-' || c == '.' || c == '*') {
            buffer[used++] = (char)c;
        } else if (is_letter_or_underscore(c) && (i == 0 || !is_cp932_lead(bytes[i - 1]))) {
            buffer[used++] = (char)c;
        } else if (c == ' ') {
            buffer[used++] = '+';
        } else {
            /* The "%%%02lX" form of the unsigned byte value. */
            buffer[used++] = '%';
            buffer[used++] = HEX[c >> 4];
            buffer[used++] = HEX[c & 0x0F];
        }
        if (used > (int32_t)sizeof buffer - 3) {
            builder = text_append(builder, buffer, used);
            used = 0;
        }
    }
    return text_append(builder, buffer, used);
}

int build_search_addresses(const char *text, const char *prefix, SearchAddressVisitor visit,
                           void *ctx)
{
    if (text == NULL || visit == NULL)
        return 0;
    if (prefix == NULL)
        prefix = "";
    const size_t prefix_length = strlen(prefix);
    int visited = 0;
    const char *line = text;
    for (;;) {
        const char *feed = strchr(line, '\n');
        size_t length = feed != NULL ? (size_t)(feed - line) : strlen(line);
        /* A Windows line ends in CR LF: that CR is part of the line end, not
         * of the search, and a line that held only it is empty. A CR
         * anywhere else (one closing the text included) is text and encoded. */
        if (feed != NULL && length > 0 && line[length - 1] == '\r')
            length--;
        if (length > 0) {
            TextBuilder builder = text_append(NULL, prefix, (int32_t)prefix_length);
            builder = append_encoded_line(builder, line, (int32_t)length);
            /* Null for a builder that lost bytes: a cut address is not
             * handed out. */
            char *address = text_join(builder);
            text_free(builder);
            if (address != NULL) {
                visited++;
                int go_on = visit(ctx, address);
                free(address);
                if (!go_on)
                    break;
            }
        }
        if (feed == NULL)
            break;
        line = feed + 1;
    }
    return visited;
}
