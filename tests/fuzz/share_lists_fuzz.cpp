/* Fuzzes the TYPE and CLIENT list syntax. The first two input bytes are the
 * server port, the rest is the value. Parsing, joining and parsing again
 * must give the same lists (or, when the join was cut at its limit, a
 * prefix of them), joining that again the same value, and every item must
 * be non-empty for types and free of ";" and (for hosts) ":". */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "share/wire/share_lists.h"

static void check_types(const char *value)
{
    char **names, **again;
    int32_t count, again_count;
    if (!parse_type_list(value, &names, &count))
        abort();
    for (int32_t i = 0; i < count; i++)
        if (names[i][0] == '\0' || strchr(names[i], ';') != NULL)
            abort();
    char *joined = (char *)malloc(SHARE_LIST_READ_BYTES);
    int whole = join_type_list(names, count, joined, SHARE_LIST_READ_BYTES);
    if (strlen(joined) > SHARE_LIST_WRITE_MAX)
        abort();
    if (!parse_type_list(joined, &again, &again_count))
        abort();
    if (whole ? again_count != count : again_count > count)
        abort();
    for (int32_t i = 0; i < again_count; i++)
        if (strcmp(names[i], again[i]) != 0)
            abort();
    char *rejoined = (char *)malloc(SHARE_LIST_READ_BYTES);
    if (!join_type_list(again, again_count, rejoined, SHARE_LIST_READ_BYTES) ||
        strcmp(joined, rejoined) != 0)
        abort();
    free(rejoined);
    free(joined);
    free_string_list(again, again_count);
    free_string_list(names, count);
}

static void check_clients(const char *value, uint16_t server_port)
{
    char **hosts, **again;
    uint16_t *ports, *again_ports;
    int32_t count, again_count;
    if (!parse_client_list(value, server_port, &hosts, &ports, &count))
        abort();
    for (int32_t i = 0; i < count; i++)
        if (strchr(hosts[i], ';') != NULL || strchr(hosts[i], ':') != NULL)
            abort();
    char *joined = (char *)malloc(SHARE_LIST_READ_BYTES);
    int whole = join_client_list(hosts, ports, count, server_port, joined, SHARE_LIST_READ_BYTES);
    if (strlen(joined) > SHARE_LIST_WRITE_MAX)
        abort();
    if (!parse_client_list(joined, server_port, &again, &again_ports, &again_count))
        abort();
    if (whole ? again_count != count : again_count > count)
        abort();
    for (int32_t i = 0; i < again_count; i++)
        if (strcmp(hosts[i], again[i]) != 0 || ports[i] != again_ports[i])
            abort();
    char *rejoined = (char *)malloc(SHARE_LIST_READ_BYTES);
    if (!join_client_list(again, again_ports, again_count, server_port, rejoined,
                          SHARE_LIST_READ_BYTES) ||
        strcmp(joined, rejoined) != 0)
        abort();
    free(rejoined);
    free(joined);
    free_string_list(again, again_count);
    free(again_ports);
    free_string_list(hosts, count);
    free(ports);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    uint16_t server_port = (uint16_t)(data[0] | data[1] << 8);
    char *value = (char *)malloc(size - 1);
    memcpy(value, data + 2, size - 2);
    value[size - 2] = '\0';
    check_types(value);
    check_clients(value, server_port);
    free(value);
    return 0;
}
