/*
 * NIRUShare's settings (see share_settings.h): the section read from and
 * written to a settings store, the lists through the portable
 * share_lists, the passphrase through the caller's protection.
 */
#include "share/share_settings.h"
#include "share/auto_entries.h"
#include "share/wire/seal_crypto.h"
#include "share/wire/seal_keys.h"
#include "share/wire/share_lists.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

void clear_passphrase(ShareSettings *settings)
{
    if (settings->seal != NULL) {
        seal_keyring_wipe(settings->seal);
        free(settings->seal);
    }
    settings->seal = NULL;
    settings->seal_required = 0;
    settings->seal_edited = 0;
}

void clear_share_settings(ShareSettings *settings)
{
    free_string_list(settings->type_names, settings->type_count);
    free_string_list(settings->client_hosts, settings->client_count);
    free(settings->client_ports);
    free_string_list(settings->auto_hosts, settings->auto_count);
    free(settings->auto_ports);
    clear_passphrase(settings);
    memset(settings, 0, sizeof *settings);
}

int check_client_list(ShareSettings *settings)
{
    if (settings->client_count == 0 ||
        (settings->client_hosts != NULL && settings->client_ports != NULL))
        return 1;
    free_string_list(settings->client_hosts, settings->client_count);
    free(settings->client_ports);
    settings->client_hosts = NULL;
    settings->client_ports = NULL;
    settings->client_count = 0;
    return 0;
}

/* count owned copies of strings, or null (nothing left allocated). */
static char **copy_strings(char *const *strings, int32_t count)
{
    char **copies = (char **)calloc((size_t)count, sizeof(char *));
    for (int32_t i = 0; copies != NULL && i < count; i++) {
        size_t length = strlen(strings[i]);
        copies[i] = (char *)malloc(length + 1);
        if (copies[i] == NULL) {
            free_string_list(copies, i);
            return NULL;
        }
        memcpy(copies[i], strings[i], length + 1);
    }
    return copies;
}

int copy_share_settings(ShareSettings *copy, const ShareSettings *settings)
{
    *copy = *settings;
    copy->type_names = NULL;
    copy->type_count = 0;
    copy->client_hosts = NULL;
    copy->client_ports = NULL;
    copy->client_count = 0;
    copy->auto_hosts = NULL;
    copy->auto_ports = NULL;
    copy->auto_count = 0;
    copy->seal = NULL;
    int whole = 1;
    if (settings->type_count > 0) {
        copy->type_names = copy_strings(settings->type_names, settings->type_count);
        copy->type_count = copy->type_names != NULL ? settings->type_count : 0;
        whole &= copy->type_names != NULL;
    }
    if (settings->client_count > 0) {
        size_t count = (size_t)settings->client_count;
        copy->client_hosts = copy_strings(settings->client_hosts, settings->client_count);
        copy->client_count = settings->client_count;
        copy->client_ports = (uint16_t *)malloc(count * sizeof(uint16_t));
        if (copy->client_ports != NULL)
            memcpy(copy->client_ports, settings->client_ports, count * sizeof(uint16_t));
        whole &= check_client_list(copy);
    }
    if (settings->auto_count > 0) {
        size_t count = (size_t)settings->auto_count;
        copy->auto_hosts = copy_strings(settings->auto_hosts, settings->auto_count);
        copy->auto_ports = (uint16_t *)malloc(count * sizeof(uint16_t));
        if (copy->auto_hosts != NULL && copy->auto_ports != NULL) {
            memcpy(copy->auto_ports, settings->auto_ports, count * sizeof(uint16_t));
            copy->auto_count = settings->auto_count;
        } else {
            free_string_list(copy->auto_hosts, settings->auto_count);
            free(copy->auto_ports);
            copy->auto_hosts = NULL;
            copy->auto_ports = NULL;
            whole = 0;
        }
    }
    if (settings->seal != NULL) {
        copy->seal = (SealKeyring *)malloc(sizeof *copy->seal);
        if (copy->seal != NULL)
            memcpy(copy->seal, settings->seal, sizeof *copy->seal);
        whole &= copy->seal != NULL;
    }
    if (!whole)
        clear_share_settings(copy);
    return whole;
}

/* A hidden time-out key in milliseconds: 0 (absent) keeps the default,
 * anything else is held within the bounds. */
static uint32_t read_timeout(const SettingsStore *store, const char *key)
{
    int32_t value = settings_read_int(store, SHARE_SECTION, key, 0);
    if (value <= 0)
        return 0;
    if (value < SHARE_TIMEOUT_MIN_MS)
        return SHARE_TIMEOUT_MIN_MS;
    if (value > SHARE_TIMEOUT_MAX_MS)
        return SHARE_TIMEOUT_MAX_MS;
    return (uint32_t)value;
}

/* One part of a dotted address: decimal, octal after a leading 0,
 * hexadecimal after 0x or 0X; at least one digit. Sets *end past it.
 * 0 for no digit, a digit outside the base, or a value past 32 bits. */
static int address_part(const char *text, const char **end, uint32_t *value)
{
    uint32_t base = 10;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text += 2;
    } else if (text[0] == '0' && text[1] >= '0' && text[1] <= '9') {
        base = 8;
        text++;
    }
    uint64_t number = 0;
    const char *start = text;
    for (;; text++) {
        char c = *text;
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = (uint32_t)(c - '0');
        else if (base == 16 && (c | 0x20) >= 'a' && (c | 0x20) <= 'f')
            digit = (uint32_t)((c | 0x20) - 'a' + 10);
        else
            break;
        if (digit >= base)
            return 0;
        number = number * base + digit;
        if (number > 0xFFFFFFFFu)
            return 0;
    }
    if (text == start)
        return 0;
    *end = text;
    *value = (uint32_t)number;
    return 1;
}

uint32_t parse_bind_address(const char *text)
{
    uint32_t parts[4];
    int count = 0;
    for (;;) {
        if (count == 4 || !address_part(text, &text, &parts[count]))
            return 0;
        count++;
        if (*text != '.')
            break;
        text++;
    }
    /* The address ends the value, or a blank does. */
    if (*text != '\0' && *text != ' ' && *text != '\t')
        return 0;
    /* Every part but the last is one byte; the last fills the rest. */
    uint32_t host = 0;
    for (int i = 0; i < count - 1; i++) {
        if (parts[i] > 0xFF)
            return 0;
        host |= parts[i] << (24 - 8 * i);
    }
    uint32_t last = parts[count - 1];
    if (count > 1 && last > (0xFFFFFFFFu >> (8 * (count - 1))))
        return 0;
    host |= last;
    if (host == 0xFFFFFFFFu)
        return 0;
    unsigned char bytes[4] = {(unsigned char)(host >> 24), (unsigned char)(host >> 16),
                              (unsigned char)(host >> 8), (unsigned char)host};
    uint32_t address;
    memcpy(&address, bytes, sizeof address);
    return address;
}

/* A keyring for the passphrase, or null. */
static SealKeyring *make_keyring(const unsigned char *passphrase, size_t length)
{
    SealKeyring *ring = (SealKeyring *)malloc(sizeof *ring);
    if (ring != NULL && !seal_keyring_init(ring, passphrase, length)) {
        free(ring);
        ring = NULL;
    }
    return ring;
}

/* PASSPHRASE: no key (or an empty value) leaves sealing off; a usable one
 * gives the settings its keyring; an unusable one requires sealing
 * without a key. */
static void read_passphrase(ShareSettings *settings, const SettingsStore *store,
                            const SharePassphraseProtection *protection)
{
    clear_passphrase(settings);
    char *text = (char *)malloc(SHARE_PASSPHRASE_TEXT_BYTES);
    if (text == NULL) {
        settings->seal_required = 1;
        return;
    }
    settings_read_string(store, SHARE_SECTION, SHARE_PASSPHRASE_KEY, "", text,
                         SHARE_PASSPHRASE_TEXT_BYTES);
    if (text[0] != '\0') {
        settings->seal_required = 1;
        unsigned char passphrase[SEAL_PASSPHRASE_MAX];
        size_t length = 0;
        if (protection->unprotect(protection->context, text, passphrase, sizeof passphrase,
                                  &length))
            settings->seal = make_keyring(passphrase, length);
        seal_crypto_wipe(passphrase, sizeof passphrase);
    }
    free(text);
}

void read_share_settings(ShareSettings *settings, const SettingsStore *store,
                         const SharePassphraseProtection *protection)
{
    clear_share_settings(settings);
    settings->SAMETYPE = settings_read_int(store, SHARE_SECTION, "SAMETYPE", 1);
    settings->DENYCLIENT = settings_read_int(store, SHARE_SECTION, "DENYCLIENT", 1);
    settings->AUTOREG = settings_read_int(store, SHARE_SECTION, "AUTOREG", 0);
    /* The low 16 bits, as the port the number names on the wire. */
    settings->SERVERPORT =
        (uint16_t)settings_read_int(store, SHARE_SECTION, "SERVERPORT", SHARE_DEFAULT_PORT);

    /* A stored value longer than the buffer is cut by the reader at 65,535
     * characters; the parsers never see more than the NUL-terminated text. */
    char *value = (char *)malloc(SHARE_LIST_READ_BYTES);
    if (value != NULL) {
        settings_read_string(store, SHARE_SECTION, "TYPE", SHARE_DEFAULT_TYPES, value,
                             SHARE_LIST_READ_BYTES);
        parse_type_list(value, &settings->type_names, &settings->type_count);
        settings_read_string(store, SHARE_SECTION, "CLIENT", SHARE_DEFAULT_CLIENT, value,
                             SHARE_LIST_READ_BYTES);
        parse_client_list(value, settings->SERVERPORT, &settings->client_hosts,
                          &settings->client_ports, &settings->client_count);
        settings_read_string(store, SHARE_SECTION, AUTO_ENTRIES_KEY, "", value,
                             SHARE_LIST_READ_BYTES);
        parse_client_list(value, settings->SERVERPORT, &settings->auto_hosts, &settings->auto_ports,
                          &settings->auto_count);
        free(value);
    }

    /* Absent, empty or not an address: every local address. */
    char address[SHARE_ADDRESS_READ_BYTES];
    settings_read_string(store, SHARE_SECTION, "SERVERADDRESS", "", address, sizeof address);
    settings->bind_address = parse_bind_address(address);
    settings->header_timeout_ms = read_timeout(store, "HEADERTIMEOUT");
    settings->idle_timeout_ms = read_timeout(store, "IDLETIMEOUT");
    read_passphrase(settings, store, protection);
}

static int write_flag(const SettingsStore *store, const char *key, int32_t flag)
{
    return settings_write_string(store, SHARE_SECTION, key, flag ? "1" : "0");
}

/* Removes key, but only when it is there: removing an absent one is
 * refused by some implementations of the file (Wine's), which is no
 * failure of the save. Absent is what reads as either of two defaults. */
static int remove_key(const SettingsStore *store, const char *key)
{
    char probe[2][2];
    settings_read_string(store, SHARE_SECTION, key, "a", probe[0], 2);
    settings_read_string(store, SHARE_SECTION, key, "b", probe[1], 2);
    if (probe[0][0] == 'a' && probe[1][0] == 'b')
        return 1;
    return settings_write_string(store, SHARE_SECTION, key, NULL);
}

/* AUTOCLIENT: the automatic entries that are still clients (buffer:
 * SHARE_SAVE_VALUE_MAX + 1 bytes, free for reuse); the key goes when there
 * are none, so that a file that never had one gets none. */
static int write_auto_entries(const ShareSettings *settings, const SettingsStore *store,
                              char *buffer)
{
    char **hosts = (char **)calloc((size_t)settings->auto_count + 1, sizeof(char *));
    uint16_t *ports = (uint16_t *)calloc((size_t)settings->auto_count + 1, sizeof(uint16_t));
    int32_t count = 0;
    for (int32_t i = 0; hosts != NULL && ports != NULL && i < settings->auto_count; i++)
        if (client_entry_listed(settings->client_hosts, settings->client_ports,
                                settings->client_count, settings->auto_hosts[i],
                                settings->auto_ports[i])) {
            hosts[count] = settings->auto_hosts[i];
            ports[count++] = settings->auto_ports[i];
        }
    int written;
    if (hosts == NULL || ports == NULL) {
        written = 0;
    } else if (count == 0) {
        written = remove_key(store, AUTO_ENTRIES_KEY);
    } else {
        join_client_list(hosts, ports, count, settings->SERVERPORT, buffer,
                         SHARE_SAVE_VALUE_MAX + 1);
        written = settings_write_string(store, SHARE_SECTION, AUTO_ENTRIES_KEY, buffer);
    }
    free(hosts);
    free(ports);
    return written;
}

int share_settings_member_heard(const SettingsStore *store, uint16_t server_port, const char *host,
                                uint16_t old_port, uint16_t port)
{
    char *clients = (char *)malloc(SHARE_LIST_READ_BYTES);
    char *autos = (char *)malloc(SHARE_LIST_READ_BYTES);
    char *clients_out = (char *)malloc(SHARE_SAVE_VALUE_MAX + 1);
    char *autos_out = (char *)malloc(SHARE_SAVE_VALUE_MAX + 1);
    int written = 0;
    if (clients != NULL && autos != NULL && clients_out != NULL && autos_out != NULL) {
        settings_read_string(store, SHARE_SECTION, "CLIENT", SHARE_DEFAULT_CLIENT, clients,
                             SHARE_LIST_READ_BYTES);
        settings_read_string(store, SHARE_SECTION, AUTO_ENTRIES_KEY, "", autos,
                             SHARE_LIST_READ_BYTES);
        if (auto_entries_heard(clients, autos, server_port, host, old_port, port, clients_out,
                               autos_out, SHARE_SAVE_VALUE_MAX + 1)) {
            written = settings_write_string(store, SHARE_SECTION, "CLIENT", clients_out);
            written &= settings_write_string(store, SHARE_SECTION, AUTO_ENTRIES_KEY, autos_out);
        }
    }
    free(clients);
    free(autos);
    free(clients_out);
    free(autos_out);
    return written;
}

/* PASSPHRASE, only when it was set since loading. */
static int write_passphrase(const ShareSettings *settings, const SettingsStore *store,
                            const SharePassphraseProtection *protection)
{
    if (!settings->seal_edited)
        return 1;
    if (!settings->seal_required || settings->seal == NULL)
        return remove_key(store, SHARE_PASSPHRASE_KEY);
    char *text = (char *)malloc(SHARE_PASSPHRASE_TEXT_BYTES);
    if (text == NULL)
        return 0;
    int ok =
        protection->protect(protection->context, settings->seal->passphrase,
                            settings->seal->passphrase_length, text, SHARE_PASSPHRASE_TEXT_BYTES);
    if (ok)
        ok = settings_write_string(store, SHARE_SECTION, SHARE_PASSPHRASE_KEY, text);
    free(text);
    return ok;
}

int write_share_settings(const ShareSettings *settings, const SettingsStore *store,
                         const SharePassphraseProtection *protection)
{
    /* Both joined lists are made before anything is written, so that a
     * failed allocation leaves the file as it was. */
    char *types = (char *)malloc(SHARE_SAVE_VALUE_MAX + 1);
    char *clients = (char *)malloc(SHARE_SAVE_VALUE_MAX + 1);
    if (types == NULL || clients == NULL) {
        free(types);
        free(clients);
        return 0;
    }
    join_type_list(settings->type_names, settings->type_count, types, SHARE_SAVE_VALUE_MAX + 1);
    join_client_list(settings->client_hosts, settings->client_ports, settings->client_count,
                     settings->SERVERPORT, clients, SHARE_SAVE_VALUE_MAX + 1);

    /* Every key is tried, so that one that cannot be written does not keep
     * the others from the file; any failure makes the save a failure. */
    int written = write_flag(store, "SAMETYPE", settings->SAMETYPE);
    written &= write_flag(store, "DENYCLIENT", settings->DENYCLIENT);
    written &= write_flag(store, "AUTOREG", settings->AUTOREG);
    char port[16];
    snprintf(port, sizeof port, "%u", (unsigned)settings->SERVERPORT);
    written &= settings_write_string(store, SHARE_SECTION, "SERVERPORT", port);
    written &= settings_write_string(store, SHARE_SECTION, "TYPE", types);
    written &= settings_write_string(store, SHARE_SECTION, "CLIENT", clients);
    written &= write_passphrase(settings, store, protection);
    written &= write_auto_entries(settings, store, clients);
    free(types);
    free(clients);
    return written;
}

int share_set_passphrase(ShareSettings *settings, const unsigned char *passphrase, size_t length)
{
    if (length > SEAL_PASSPHRASE_MAX)
        return 0;
    SealKeyring *ring = NULL;
    if (length > 0 && (ring = make_keyring(passphrase, length)) == NULL)
        return 0;
    clear_passphrase(settings);
    settings->seal = ring;
    settings->seal_required = length > 0;
    settings->seal_edited = 1;
    return 1;
}

uint32_t share_header_timeout(const ShareSettings *settings)
{
    return settings->header_timeout_ms != 0 ? settings->header_timeout_ms
                                            : (uint32_t)SHARE_HEADER_TIMEOUT_MS;
}

uint32_t share_idle_timeout(const ShareSettings *settings)
{
    return settings->idle_timeout_ms != 0 ? settings->idle_timeout_ms
                                          : (uint32_t)SHARE_IDLE_TIMEOUT_MS;
}
