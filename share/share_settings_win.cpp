/*
 * NIRUShare's record: the stopped state, and loading and saving the
 * "NIRUShare" section of the per-user settings file with the private-profile
 * functions. The lists are parsed and joined by the portable share_lists.
 */
#include "share/share_settings_win.h"
#include "share/passphrase_store_win.h"
#include "share/client_addresses_win.h"
#include "share/share_lists.h"
#include "support/settings_path.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static ShareSettings settings;

ShareSettings *share_settings(void)
{
    return &settings;
}

void clear_share_settings(ShareSettings *record)
{
    free_string_list(record->type_names, record->type_count);
    free_string_list(record->client_hosts, record->client_count);
    free(record->client_ports);
    /* The senders were stopped (stop_sends) before: only the array is left. */
    free(record->client_senders);
    clear_passphrase(record);
    client_addresses_release(record->client_addresses);
    memset(record, 0, sizeof *record);
    record->server_socket = SHARE_NO_SOCKET;
    record->server_thread = SHARE_NO_THREAD;
}

/* A hidden time-out key in milliseconds: 0 (absent) keeps the default,
 * anything else is held within the bounds. */
static uint32_t read_timeout(const char *key, const char *path)
{
    int value = (int)GetPrivateProfileIntA(SHARE_SECTION, key, 0, path);
    if (value <= 0)
        return 0;
    if (value < SHARE_TIMEOUT_MIN_MS)
        return SHARE_TIMEOUT_MIN_MS;
    if (value > SHARE_TIMEOUT_MAX_MS)
        return SHARE_TIMEOUT_MAX_MS;
    return (uint32_t)value;
}

/* SERVERADDRESS: a dotted IPv4 address to listen on; absent, empty or not
 * an address means every local address. */
static uint32_t read_bind_address(const char *path)
{
    char text[64];
    GetPrivateProfileStringA(SHARE_SECTION, "SERVERADDRESS", "", text, sizeof text, path);
    if (text[0] == '\0')
        return 0;
    unsigned long address = inet_addr(text);
    return address == INADDR_NONE ? 0 : (uint32_t)address;
}

int make_client_slots(ShareSettings *record)
{
    if (record->client_count == 0)
        return 1;
    size_t count = (size_t)record->client_count;
    /* NOLINTNEXTLINE(bugprone-sizeof-expression): an array of pointers. */
    record->client_senders = (ClientSender **)calloc(count, sizeof(ClientSender *));
    if (record->client_hosts == NULL || record->client_ports == NULL ||
        record->client_senders == NULL) {
        free_string_list(record->client_hosts, record->client_count);
        free(record->client_ports);
        free(record->client_senders);
        record->client_hosts = NULL;
        record->client_ports = NULL;
        record->client_senders = NULL;
        record->client_count = 0;
        return 0;
    }
    return 1;
}

int load_share_settings(ShareSettings *record)
{
    char path[SHARE_PATH_BYTES];
    if (!get_settings_path(path, sizeof path))
        return 0;
    clear_share_settings(record);

    record->SAMETYPE = (int32_t)GetPrivateProfileIntA(SHARE_SECTION, "SAMETYPE", 1, path);
    record->DENYCLIENT = (int32_t)GetPrivateProfileIntA(SHARE_SECTION, "DENYCLIENT", 1, path);
    record->AUTOREG = (int32_t)GetPrivateProfileIntA(SHARE_SECTION, "AUTOREG", 0, path);
    record->SERVERPORT =
        (uint16_t)GetPrivateProfileIntA(SHARE_SECTION, "SERVERPORT", SHARE_DEFAULT_PORT, path);

    /* A stored value longer than the buffer is cut by the reader at 65,535
     * characters; the parsers never see more than the NUL-terminated text. */
    char *value = (char *)malloc(SHARE_LIST_READ_BYTES);
    if (value != NULL) {
        GetPrivateProfileStringA(SHARE_SECTION, "TYPE", "TEXT;BITMAP", value, SHARE_LIST_READ_BYTES,
                                 path);
        parse_type_list(value, &record->type_names, &record->type_count);
        GetPrivateProfileStringA(SHARE_SECTION, "CLIENT", SHARE_DEFAULT_CLIENT, value,
                                 SHARE_LIST_READ_BYTES, path);
        parse_client_list(value, record->SERVERPORT, &record->client_hosts, &record->client_ports,
                          &record->client_count);
        free(value);
    }
    make_client_slots(record);

    record->bind_address = read_bind_address(path);
    record->header_timeout_ms = read_timeout("HEADERTIMEOUT", path);
    record->idle_timeout_ms = read_timeout("IDLETIMEOUT", path);
    load_passphrase(record, path);
    return 1;
}

static int write_flag(const char *key, int32_t flag, const char *path)
{
    return WritePrivateProfileStringA(SHARE_SECTION, key, flag ? "1" : "0", path) ? 1 : 0;
}

int save_share_settings(const ShareSettings *record)
{
    char path[SHARE_PATH_BYTES];
    if (!get_settings_path(path, sizeof path))
        return 0;
    /* Both joined lists are made before anything is written, so that a
     * failed allocation leaves the file as it was. */
    char *types = (char *)malloc(SHARE_SAVE_VALUE_MAX + 1);
    char *clients = (char *)malloc(SHARE_SAVE_VALUE_MAX + 1);
    if (types == NULL || clients == NULL) {
        free(types);
        free(clients);
        return 0;
    }
    join_type_list(record->type_names, record->type_count, types, SHARE_SAVE_VALUE_MAX + 1);
    join_client_list(record->client_hosts, record->client_ports, record->client_count,
                     record->SERVERPORT, clients, SHARE_SAVE_VALUE_MAX + 1);

    /* Every key is tried, so that one that cannot be written does not keep
     * the others from the file; any failure makes the save a failure. */
    int written = write_flag("SAMETYPE", record->SAMETYPE, path);
    written &= write_flag("DENYCLIENT", record->DENYCLIENT, path);
    written &= write_flag("AUTOREG", record->AUTOREG, path);
    char port[16];
    snprintf(port, sizeof port, "%u", (unsigned)record->SERVERPORT);
    written &= WritePrivateProfileStringA(SHARE_SECTION, "SERVERPORT", port, path) ? 1 : 0;
    written &= WritePrivateProfileStringA(SHARE_SECTION, "TYPE", types, path) ? 1 : 0;
    written &= WritePrivateProfileStringA(SHARE_SECTION, "CLIENT", clients, path) ? 1 : 0;
    written &= save_passphrase(record, path);
    free(types);
    free(clients);
    return written;
}

uint32_t share_header_timeout(const ShareSettings *record)
{
    return record->header_timeout_ms != 0 ? record->header_timeout_ms
                                          : (uint32_t)SHARE_HEADER_TIMEOUT_MS;
}

uint32_t share_idle_timeout(const ShareSettings *record)
{
    return record->idle_timeout_ms != 0 ? record->idle_timeout_ms : (uint32_t)SHARE_IDLE_TIMEOUT_MS;
}
