/*
 * The list syntax of NIRUShare's TYPE and CLIENT settings: items separated
 * by ";", empty items skipped, names kept exactly as written; a CLIENT item
 * is a host, or a host, ":" and a port. Parsing builds the record's owned
 * arrays, joining writes them back, so that loading and saving on the Win32
 * side only move strings between the settings file and the record.
 * Portable; no Windows header.
 */
#ifndef SHARE_SHARE_LISTS_H
#define SHARE_SHARE_LISTS_H

#include <stddef.h>
#include <stdint.h>

enum {
    /* The buffer a stored TYPE or CLIENT value is read into: the reader
     * cuts a longer value at 65,535 characters. */
    SHARE_LIST_READ_BYTES = 65536,
    /* The longest value that joining writes, in characters. */
    SHARE_LIST_WRITE_MAX = 65519
};

/* A CLIENT port: leading white space and one sign allowed, decimal digits
 * up to the first other byte, no digits give 0; the low 16 bits of the
 * number are the port ("70000" gives 4464, "-1" gives 65535). Null gives 0. */
uint16_t parse_port_number(const char *text);

/* Splits a TYPE value into its non-empty items, in order. Returns 1 with
 * *names a malloc'd array of *count malloc'd NUL-terminated copies (both
 * null and 0 for a value without items, or a null value), or 0 when memory
 * runs out: nothing is then left allocated and the list is empty. The
 * caller frees with free_string_list (or clear_share_settings). */
int parse_type_list(const char *value, char ***names, int32_t *count);

/* Splits a CLIENT value into its non-empty items, in order. Each item is
 * split at its first ":": the host is the text before it, the port
 * parse_port_number of the text after it; an item without ":" is a host on
 * server_port. Returns 1 with *hosts a malloc'd array of *count malloc'd
 * strings and *ports a malloc'd array of *count ports (null, null and 0 for
 * an empty list), or 0 when memory runs out, leaving nothing allocated and
 * an empty list. The caller frees hosts with free_string_list and ports
 * with free. */
int parse_client_list(const char *value, uint16_t server_port, char ***hosts, uint16_t **ports,
                      int32_t *count);

/* Frees count strings and then the array; a null array is allowed. */
void free_string_list(char **strings, int32_t count);

/* Writes the names joined by ";" into out, NUL-terminated, without a
 * leading or trailing ";". Null and empty names are left out: they would
 * read back as nothing. The value never exceeds SHARE_LIST_WRITE_MAX
 * characters nor out_size - 1: joining stops before the first name that
 * would pass that, so the value holds whole names only, a prefix of the
 * list in its priority order. Returns 1 when every name was written, 0 when
 * the value was cut short that way (out then holds the names that fit) or
 * out is null or out_size 0 (nothing written). */
int join_type_list(char *const *names, int32_t count, char *out, size_t out_size);

/* Writes the clients joined by ";" into out like join_type_list: a client
 * whose port equals server_port as its host alone, any other as host, ":"
 * and the port in decimal. A client with an empty host is always written
 * with its port (":10000"), so that it does not turn into an empty item and
 * vanish; a null host is left out. Same limit and result as
 * join_type_list. */
int join_client_list(char *const *hosts, const uint16_t *ports, int32_t count, uint16_t server_port,
                     char *out, size_t out_size);

/* The receiver's type check: 1 when one of the count TYPE entries admits
 * the received type name, else 0; an empty list or a null name gives 0. An
 * entry admits a name equal to it without regard to ASCII case, and also
 * one equal to the name the entry travels under (wire_type_name): the
 * entry "BITMAP", in any ASCII case, is sent as "DIB", so it admits a
 * received "DIB" as well, and a machine that shows BITMAP as shared both
 * ways receives the pictures that its peers send. */
int type_list_admits(char *const *names, int32_t count, const char *name);

#endif
