/* TYPE and CLIENT list syntax (see share_lists.h). */
#include "share/wire/share_lists.h"
#include "share/wire/transfer_formats.h"
#include "support/ascii_case.h"

#include <stdlib.h>
#include <string.h>

// Converts between semicolon-separated text and arrays, for type names and for clients written as
// a host with an optional port. The parsers walk the text twice with next_item, once to count and
// once to copy, so the arrays have exactly the size needed, and they set their outputs only when
// everything has succeeded. The caller then owns the arrays and releases the strings with
// free_string_list and the ports with free. The joiners go the other way, appending whole items to
// a bounded buffer through a ListWriter.
static int is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Takes optional white space, one sign and then digits, stopping at the first other character;
// null or text without digits gives 0. The result is the number modulo 65536, so "65537" gives 1
// and "-1" gives 65535.
uint16_t parse_port_number(const char *text)
{
    if (text == NULL)
        return 0;
    while (is_space(*text))
        text++;
    int negative = 0;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    /* Unsigned arithmetic wraps modulo 2^32, which keeps the low 16 bits of
     * any number of digits exact without overflow. */
    uint32_t number = 0;
    for (; *text >= '0' && *text <= '9'; text++)
        number = number * 10u + (uint32_t)(*text - '0');
    if (negative)
        number = 0u - number;
    return (uint16_t)(number & 0xFFFFu);
}

/* The next non-empty item at or after *at: its start and length, with *at
 * moved past it. Returns 0 when no item is left. */
static int next_item(const char **at, const char **item, size_t *length)
{
    const char *p = *at;
    // Runs of separators are skipped, so empty items do not exist for the callers: ";;a;;b;"
    // yields a and b. The item found points into the value and is not terminated, which is why its
    // length goes with it.
    while (*p == ';')
        p++;
    if (*p == '\0') {
        *at = p;
        return 0;
    }
    const char *end = p;
    while (*end != '\0' && *end != ';')
        end++;
    *item = p;
    *length = (size_t)(end - p);
    *at = end;
    return 1;
}

/* Number of non-empty items, or -1 when there are too many for an int32_t
 * count (a value longer than 4 GiB). */
static int32_t count_items(const char *value)
{
    int32_t count = 0;
    const char *item;
    size_t length;
    while (next_item(&value, &item, &length)) {
        if (count == INT32_MAX)
            return -1;
        count++;
    }
    return count;
}

static char *copy_text(const char *text, size_t length)
{
    char *copy = (char *)malloc(length + 1);
    if (copy == NULL)
        return NULL;
    memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

// Frees the first count strings and then the array itself. The parsers also use it to undo a
// half-built list, passing the number of strings copied so far.
void free_string_list(char **strings, int32_t count)
{
    if (strings == NULL)
        return;
    for (int32_t i = 0; i < count; i++)
        free(strings[i]);
    free(strings);
}

// Null text, or text without items, is a success with a null array and a count of 0; a return of 0
// means too many items or no memory.
int parse_type_list(const char *value, char ***names, int32_t *count)
{
    *names = NULL;
    *count = 0;
    if (value == NULL)
        return 1;
    int32_t total = count_items(value);
    if (total < 0)
        return 0;
    if (total == 0)
        return 1;
    char **list = (char **)calloc((size_t)total, sizeof *list);
    if (list == NULL)
        return 0;
    const char *at = value;
    const char *item;
    size_t length;
    for (int32_t i = 0; i < total && next_item(&at, &item, &length); i++) {
        list[i] = copy_text(item, length);
        if (list[i] == NULL) {
            free_string_list(list, i);
            return 0;
        }
    }
    *names = list;
    *count = total;
    return 1;
}

int parse_client_list(const char *value, uint16_t server_port, char ***hosts, uint16_t **ports,
                      int32_t *count)
{
    *hosts = NULL;
    *ports = NULL;
    *count = 0;
    if (value == NULL)
        return 1;
    int32_t total = count_items(value);
    if (total < 0)
        return 0;
    if (total == 0)
        return 1;
    char **host_list = (char **)calloc((size_t)total, sizeof *host_list);
    uint16_t *port_list = (uint16_t *)calloc((size_t)total, sizeof *port_list);
    // Either allocation may have succeeded alone; free ignores null, so both are released without
    // asking which.
    if (host_list == NULL || port_list == NULL) {
        free(host_list);
        free(port_list);
        return 0;
    }
    const char *at = value;
    const char *item;
    size_t length;
    for (int32_t i = 0; i < total && next_item(&at, &item, &length); i++) {
        // The search is bounded by the item's length, so a colon in a later item is not taken for
        // this one's. "pc:7100" splits into "pc" and 7100, "pc" alone gets server_port, and
        // ":7100" gives an empty host.
        const char *colon = (const char *)memchr(item, ':', length);
        size_t host_length = colon != NULL ? (size_t)(colon - item) : length;
        /* The port text ends at the item's ";" or the NUL anyway: neither is
         * a digit or white space. */
        port_list[i] = colon != NULL ? parse_port_number(colon + 1) : server_port;
        host_list[i] = copy_text(item, host_length);
        if (host_list[i] == NULL) {
            free_string_list(host_list, i);
            free(port_list);
            return 0;
        }
    }
    *hosts = host_list;
    *ports = port_list;
    *count = total;
    return 1;
}

/* Appends whole items to a value of at most `limit` characters. */
struct ListWriter {
    char *out;
    // Characters written, without the NUL; it never exceeds limit, so the subtraction in
    // write_item cannot wrap.
    size_t used;
    size_t limit;
};

static void start_writer(ListWriter *writer, char *out, size_t out_size)
{
    writer->out = out;
    writer->used = 0;
    const size_t most = SHARE_LIST_WRITE_MAX;
    // One byte stays reserved for the NUL. out_size must be at least 1 or the subtraction wraps;
    // both joiners check that before they call.
    writer->limit = out_size - 1 < most ? out_size - 1 : most;
    out[0] = '\0';
}

/* Appends ";" (unless first), then the parts, or nothing at all when they
 * do not fit. Returns 1 when appended. */
static int write_item(ListWriter *writer, const char *first, size_t first_length,
                      const char *second, size_t second_length)
{
    size_t separator = writer->used > 0 ? 1 : 0;
    size_t room = writer->limit - writer->used;
    // Each test subtracts only what the one before has shown to fit, so nothing wraps. With limit
    // 10 and used 6 the room is 4: three characters fit with their separator, four do not.
    if (first_length > room || second_length > room - first_length ||
        separator > room - first_length - second_length)
        return 0;
    char *at = writer->out + writer->used;
    if (separator)
        *at++ = ';';
    memcpy(at, first, first_length);
    memcpy(at + first_length, second, second_length);
    writer->used += separator + first_length + second_length;
    writer->out[writer->used] = '\0';
    return 1;
}

int join_type_list(char *const *names, int32_t count, char *out, size_t out_size)
{
    if (out == NULL || out_size == 0)
        return 0;
    ListWriter writer;
    start_writer(&writer, out, out_size);
    for (int32_t i = 0; i < count; i++) {
        // An empty name would add a bare separator, which next_item skips when the text is read
        // back.
        if (names[i] == NULL || names[i][0] == '\0')
            continue;
        // On failure out still holds the items written before this one, as a terminated list.
        if (!write_item(&writer, names[i], strlen(names[i]), "", 0))
            return 0;
    }
    return 1;
}

int join_client_list(char *const *hosts, const uint16_t *ports, int32_t count, uint16_t server_port,
                     char *out, size_t out_size)
{
    if (out == NULL || out_size == 0)
        return 0;
    ListWriter writer;
    start_writer(&writer, out, out_size);
    for (int32_t i = 0; i < count; i++) {
        if (hosts[i] == NULL)
            continue;
        // Room for the colon and the five digits of 65535; the text is passed on by length and
        // needs no NUL.
        char port_text[8];
        size_t port_length = 0;
        // A port equal to server_port is left out, as parse_client_list fills it in again. An
        // empty host gets its port in any case, since without one the item would be empty and lost
        // on reading.
        if (ports[i] != server_port || hosts[i][0] == '\0') {
            char digits[5];
            size_t digit_count = 0;
            unsigned port = ports[i];
            // Digits come out lowest first, so 7100 is stored as 0, 0, 1, 7 and the loop below
            // reverses it. Testing at the end makes port 0 still give one digit.
            do {
                digits[digit_count++] = (char)('0' + port % 10);
                port /= 10;
            } while (port != 0);
            port_text[port_length++] = ':';
            while (digit_count > 0)
                port_text[port_length++] = digits[--digit_count];
        }
        if (!write_item(&writer, hosts[i], strlen(hosts[i]), port_text, port_length))
            return 0;
    }
    return 1;
}

int type_list_admits(char *const *names, int32_t count, const char *name)
{
    if (names == NULL || name == NULL)
        return 0;
    // An entry matches as it is written or through wire_type_name. Only the list's side is mapped;
    // name is compared as given.
    for (int32_t i = 0; i < count; i++)
        if (ascii_equal_nocase_text(names[i], name) ||
            ascii_equal_nocase_text(wire_type_name(names[i]), name))
            return 1;
    return 0;
}
