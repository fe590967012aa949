/* The transfer request's header: formatting, field lookup, length check
 * (see protocol.h). */
#include "share/wire/protocol.h"
#include "support/ascii_case.h"

#include <string.h>

/* The white space that atoi skips in the C locale. */
static int is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

static char *put(char *at, const char *text, size_t count)
{
    memcpy(at, text, count);
    return at + count;
}

// Measures all the parts first and copies only when the whole header fits, so out never holds part
// of a header.
int32_t format_request_header(const char *type_name, int32_t body_size, char *out, size_t out_size)
{
    if (out != NULL && out_size > 0)
        out[0] = '\0';
    if (out == NULL || type_name == NULL || body_size < 0)
        return 0;
    size_t type_length = 0;
    // Stops at 128 bytes, enough to know that the name is too long without reading on to its end.
    while (type_length <= SHARE_TYPE_NAME_MAX && type_name[type_length] != '\0')
        type_length++;
    if (type_length > SHARE_TYPE_NAME_MAX || memchr(type_name, '\r', type_length) != NULL ||
        memchr(type_name, '\n', type_length) != NULL)
        return 0;

    char digits[16];
    size_t digit_count = 0;
    uint32_t rest = (uint32_t)body_size;
    do {
        // Filled from the back: 250 puts '0', '5', '2' into digits[15], [14], [13], and the copy
        // below starts at digits + 13. A size of 0 still yields one digit.
        digits[sizeof digits - 1 - digit_count++] = (char)('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);

    static const char request_line[] = SHARE_REQUEST_LINE;
    static const char type_field[] = SHARE_TYPE_FIELD;
    static const char length_field[] = "\r\n" SHARE_LENGTH_FIELD;
    static const char agent_line[] = "\r\n" SHARE_AGENT_FIELD SHARE_USER_AGENT "\r\n\r\n";
    size_t total = (sizeof request_line - 1) + (sizeof type_field - 1) + type_length +
                   (sizeof length_field - 1) + digit_count + (sizeof agent_line - 1);
    // The extra byte is for the NUL.
    if (total + 1 > out_size)
        return 0;

    char *at = out;
    at = put(at, request_line, sizeof request_line - 1);
    at = put(at, type_field, sizeof type_field - 1);
    at = put(at, type_name, type_length);
    at = put(at, length_field, sizeof length_field - 1);
    at = put(at, digits + sizeof digits - digit_count, digit_count);
    at = put(at, agent_line, sizeof agent_line - 1);
    *at = '\0';
    return (int32_t)total;
}

/* Whether name stands at bytes[at..length), ASCII case folded. */
static int name_at(const unsigned char *bytes, size_t at, size_t length, const char *name,
                   size_t name_length)
{
    // The caller keeps at <= length, so this subtraction cannot wrap, as a sum of at and
    // name_length might.
    if (name_length > length - at)
        return 0;
    return ascii_equal_nocase_bytes((const char *)bytes + at, name, name_length);
}

const char *find_header(const char *bytes, size_t length, const char *name, char *value,
                        size_t value_size)
{
    if (bytes == NULL || name == NULL)
        return NULL;
    const unsigned char *b = (const unsigned char *)bytes;
    size_t name_length = strlen(name);
    size_t line = 0;
    for (;;) {
        if (name_at(b, line, length, name, name_length))
            break;
        /* The next line begins after the next CR LF pair. */
        size_t i = line;
        while (i + 1 < length && !(b[i] == '\r' && b[i + 1] == '\n'))
            i++;
        if (i + 1 >= length)
            return NULL;
        // At most length, since i + 1 < length here; a CR LF that ends the bytes leaves an empty
        // last line to compare.
        line = i + 2;
    }

    size_t start = line + name_length;
    if (value != NULL && value_size > 0) {
        size_t end = start;
        // A CR or LF on its own stays part of the value; only the pair ends it.
        while (end < length && !(b[end] == '\r' && end + 1 < length && b[end + 1] == '\n'))
            end++;
        size_t count = end - start;
        if (count > value_size - 1)
            count = value_size - 1;
        memcpy(value, bytes + start, count);
        value[count] = '\0';
    }
    // Points into bytes just past the name, however short value was cut.
    return bytes + start;
}

int parse_content_length(const char *value, int32_t *length)
{
    if (value == NULL)
        return 0;
    const char *at = value;
    while (is_space(*at))
        at++;
    int negative = 0;
    // Tests the sign and steps past it at once; a '+' leaves negative at 0.
    if (*at == '+' || *at == '-')
        negative = *at++ == '-';
    if (*at < '0' || *at > '9')
        return 0;
    /* Checked digit by digit, so that no count of digits can overflow. */
    int32_t number = 0;
    for (; *at >= '0' && *at <= '9'; at++) {
        int digit = *at - '0';
        // The test number * 10 + digit > SHARE_BODY_MAX, rearranged so that nothing overflows. The
        // limit is 268435456: after 26843545 a 6 still passes (26843545 is not above 26843545),
        // while a 7 is refused (26843545 is above 26843544).
        if (number > (SHARE_BODY_MAX - digit) / 10)
            return 0;
        number = number * 10 + digit;
    }
    // "-0" is let through as a size of 0.
    if (negative && number != 0)
        return 0;
    *length = number;
    return 1;
}
