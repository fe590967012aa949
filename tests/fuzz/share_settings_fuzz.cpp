/* Fuzzes reading NIRUShare's section: the input is lines of KEY=VALUE put
 * into an in-memory store. The settings read must keep their bounds, and
 * writing them into an empty store and reading that back must give the
 * same flags and port, the same lists (or a prefix of them, when a list
 * was cut at the save limit), and no hidden key nor an unchanged
 * passphrase in the second store. PASSPHRASE values are unprotected as
 * "sealed:" and hex, so that the fuzzer can reach a usable one. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "share/wire/seal_keys.h"
#include "share/share_settings.h"
#include "support/hex_text.h"
#include "support/settings_store_memory.h"

static int fuzz_protect(void *context, const unsigned char *passphrase, size_t length, char *text,
                        size_t text_size)
{
    (void)context;
    if (text_size < 7)
        return 0;
    memcpy(text, "sealed:", 7);
    return hex_encode(passphrase, length, text + 7, text_size - 7);
}

static int fuzz_unprotect(void *context, const char *text, unsigned char *passphrase, size_t size,
                          size_t *length)
{
    (void)context;
    *length = 0;
    if (strncmp(text, "sealed:", 7) != 0)
        return 0;
    long decoded = hex_decode(text + 7, passphrase, size);
    if (decoded < 0)
        return 0;
    *length = (size_t)decoded;
    return 1;
}

static void check_bounds(const ShareSettings *s)
{
    if (s->header_timeout_ms != 0 && (s->header_timeout_ms < SHARE_TIMEOUT_MIN_MS ||
                                      s->header_timeout_ms > SHARE_TIMEOUT_MAX_MS))
        abort();
    if (s->idle_timeout_ms != 0 &&
        (s->idle_timeout_ms < SHARE_TIMEOUT_MIN_MS || s->idle_timeout_ms > SHARE_TIMEOUT_MAX_MS))
        abort();
    if ((s->client_count == 0) != (s->client_hosts == NULL) ||
        (s->client_count == 0) != (s->client_ports == NULL))
        abort();
    if (s->seal != NULL && (!s->seal_required || s->seal->passphrase_length == 0 ||
                            s->seal->passphrase_length > SEAL_PASSPHRASE_MAX))
        abort();
    /* An address read back from its dotted form is the same address. */
    if (s->bind_address != 0) {
        const unsigned char *b = (const unsigned char *)&s->bind_address;
        char dotted[16];
        snprintf(dotted, sizeof dotted, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
        if (parse_bind_address(dotted) != s->bind_address)
            abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    char *text = (char *)malloc(size + 1);
    if (text == NULL)
        return 0;
    memcpy(text, data, size);
    text[size] = '\0';
    MemorySettings first, second;
    memory_settings_init(&first);
    memory_settings_init(&second);
    for (char *line = text; line != NULL;) {
        char *next = strchr(line, '\n');
        if (next != NULL)
            *next++ = '\0';
        char *equals = strchr(line, '=');
        if (equals != NULL) {
            *equals = '\0';
            memory_settings_set(&first, SHARE_SECTION, line, equals + 1);
        }
        line = next;
    }
    SettingsStore store = memory_settings_store(&first);
    SettingsStore saved = memory_settings_store(&second);
    SharePassphraseProtection protection = {NULL, fuzz_protect, fuzz_unprotect};
    ShareSettings read = {}, again = {};
    read_share_settings(&read, &store, &protection);
    check_bounds(&read);
    if (!write_share_settings(&read, &saved, &protection))
        abort();
    static const char *const HIDDEN[] = {"HEADERTIMEOUT", "IDLETIMEOUT", "SERVERADDRESS",
                                         "PASSPHRASE"};
    for (const char *hidden : HIDDEN)
        if (memory_settings_value(&second, SHARE_SECTION, hidden) != NULL)
            abort();
    read_share_settings(&again, &saved, &protection);
    check_bounds(&again);
    if (again.SAMETYPE != (read.SAMETYPE != 0) || again.DENYCLIENT != (read.DENYCLIENT != 0) ||
        again.AUTOREG != (read.AUTOREG != 0) || again.SERVERPORT != read.SERVERPORT)
        abort();
    if (again.type_count > read.type_count || again.client_count > read.client_count)
        abort();
    for (int32_t i = 0; i < again.type_count; i++)
        if (strcmp(again.type_names[i], read.type_names[i]) != 0)
            abort();
    for (int32_t i = 0; i < again.client_count; i++)
        if (strcmp(again.client_hosts[i], read.client_hosts[i]) != 0 ||
            again.client_ports[i] != read.client_ports[i])
            abort();

    /* A copy holds the same and owns it. */
    ShareSettings copy;
    if (copy_share_settings(&copy, &read)) {
        if (copy.type_count != read.type_count || copy.client_count != read.client_count ||
            (read.seal != NULL) != (copy.seal != NULL))
            abort();
        clear_share_settings(&copy);
    }
    clear_share_settings(&again);
    clear_share_settings(&read);
    memory_settings_free(&second);
    memory_settings_free(&first);
    free(text);
    return 0;
}
