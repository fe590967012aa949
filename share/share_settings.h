/*
 * NIRUShare's settings as the settings file and the dialog know them: the
 * keys of the "NIRUShare" section (the visible ones, the hidden ones the
 * dialog does not show, the protected passphrase), the TYPE and CLIENT
 * lists parsed from them, and the passphrase as a keyring. This module
 * alone reads and writes the section, through a settings store
 * (support/settings_store.h); the protection of the passphrase for the
 * current user is the caller's (SharePassphraseProtection: on Windows
 * passphrase_store_win.h). The running state of the server and the
 * senders is a record of its own (share_running_win.h), which reads these
 * settings while it runs: they are replaced only while it is stopped.
 * Portable; no Windows header.
 */
#ifndef SHARE_SHARE_SETTINGS_H
#define SHARE_SHARE_SETTINGS_H

#include <stddef.h>
#include <stdint.h>

#include "share/wire/protocol.h"
#include "support/settings_store.h"

#define SHARE_SECTION "NIRUShare"
/* The CLIENT default: one entry that can never resolve (the ".invalid"
 * top-level domain is reserved for names that do not exist), so that a
 * machine whose sharing was never set up sends its clipboard nowhere. A
 * default that names this machine ("localhost" or its own name) would send
 * every copy to its own server, which puts it back on the clipboard as a
 * single format and a second history entry. */
#define SHARE_DEFAULT_CLIENT "client.invalid"
#define SHARE_DEFAULT_TYPES "TEXT;BITMAP"
/* The group passphrase, protected for the current user, as hexadecimal
 * text; never the passphrase itself. */
#define SHARE_PASSPHRASE_KEY "PASSPHRASE"

enum {
    /* The longest TYPE or CLIENT value that saving writes, in characters:
     * Wine's WritePrivateProfileStringA faults on values of 32,767 to
     * 65,535 characters, and a list this long (a few thousand host names)
     * is far past any real one. Reading still takes up to 65,535. */
    SHARE_SAVE_VALUE_MAX = 32766,
    /* SHARE_DEFAULT_PORT, SHARE_HEADER_TIMEOUT_MS (hidden key HEADERTIMEOUT)
     * and SHARE_IDLE_TIMEOUT_MS (hidden key IDLETIMEOUT, also a connect's or
     * a send's longest wait without progress), in milliseconds: share/protocol.h. */
    /* Hidden timeout keys are taken between these bounds. */
    SHARE_TIMEOUT_MIN_MS = 100,
    SHARE_TIMEOUT_MAX_MS = 600000,
    /* The buffer SERVERADDRESS is read into: a longer value is cut, and
     * so is no address. */
    SHARE_ADDRESS_READ_BYTES = 64,
    /* Hex text of a protected passphrase: protection adds a few hundred
     * bytes to the passphrase. A longer value is cut on reading. */
    SHARE_PASSPHRASE_TEXT_BYTES = 4096
};

struct ShareSettings {
    /* The section's visible keys, as loaded or as the dialog set them. */
    int32_t SAMETYPE;   /* accept listed type names only */
    int32_t DENYCLIENT; /* serve client addresses only */
    int32_t AUTOREG;    /* with a passphrase: members found and added (discovery_win.h) */
    uint16_t SERVERPORT;
    /* The hidden keys: read, never written, kept through the dialog. */
    uint32_t bind_address;      /* SERVERADDRESS, network order; 0 = every local address */
    uint32_t header_timeout_ms; /* HEADERTIMEOUT; 0 = SHARE_HEADER_TIMEOUT_MS */
    uint32_t idle_timeout_ms;   /* IDLETIMEOUT; 0 = SHARE_IDLE_TIMEOUT_MS */
    /* The passphrase of sealed transfers. The keyring holds it (and,
     * once sharing has run, the keys derived from it: the sender's, and
     * those of the salts the receiver met). Fails closed: a PASSPHRASE
     * present that cannot be read leaves sealing required with no
     * keyring, so that nothing is sent and nothing is taken. */
    struct SealKeyring *seal; /* null when no passphrase is usable */
    int32_t seal_required;    /* a passphrase is set: only sealed transfers go and come */
    int32_t seal_edited;      /* set since loading: saving writes it */

    /* TYPE and CLIENT parsed (share_lists.h); the three client arrays
     * always agree (client_count entries, or null and 0). */
    int32_t type_count;
    char **type_names;
    int32_t client_count;
    char **client_hosts;
    uint16_t *client_ports;
    /* The CLIENT entries that were added automatically, from the hidden
     * key AUTOCLIENT (auto_entries.h), for the dialog to mark; saving
     * writes back those still in the client list. */
    int32_t auto_count;
    char **auto_hosts;
    uint16_t *auto_ports;
};

/* How the passphrase is kept in the file: protect turns length bytes into
 * text (NUL-terminated, at most text_size bytes with the NUL), unprotect
 * text back into at most size bytes, setting *length. Each returns 1, or
 * 0 when it cannot (text too small, a blob this user cannot read). */
struct SharePassphraseProtection {
    void *context;
    int (*protect)(void *context, const unsigned char *passphrase, size_t length, char *text,
                   size_t text_size);
    int (*unprotect)(void *context, const char *text, unsigned char *passphrase, size_t size,
                     size_t *length);
};

/* Releases the lists and the keyring (wiped) and zeroes every field. A
 * record must be zeroed (or cleared) once before its first use. */
void clear_share_settings(ShareSettings *settings);

/* Makes copy (not yet holding anything) a copy of settings with lists and
 * keyring of its own. Returns 1, or 0 when memory ran out (copy is then
 * cleared). */
int copy_share_settings(ShareSettings *copy, const ShareSettings *settings);

/* Releases the client list unless its hosts and ports are both there
 * (count 0 then), so that the three arrays agree; 1 when the list was
 * whole, 0 when it was released. */
int check_client_list(ShareSettings *settings);

/* Reads the section from store into settings: clears it first, then the
 * flags, the port, the TYPE and CLIENT lists (defaults when a key is
 * absent; an empty value is an empty list; a CLIENT entry without a port
 * is on SERVERPORT), the hidden keys (held within their bounds) and the
 * passphrase (unprotected with protection). When memory for a list runs
 * out, that list stays empty; when memory for the passphrase runs out,
 * sealing is required without a key. */
void read_share_settings(ShareSettings *settings, const SettingsStore *store,
                         const SharePassphraseProtection *protection);

/* Writes SAMETYPE, DENYCLIENT, AUTOREG, SERVERPORT, TYPE and CLIENT in that
 * order (joined lists: share_lists.h; a list longer than
 * SHARE_SAVE_VALUE_MAX keeps its first whole names that fit), then
 * PASSPHRASE when the passphrase was set since loading (share_set_passphrase):
 * protected, or removed when sealing is off; then AUTOCLIENT, the automatic
 * entries still in CLIENT (removed when there are none). A passphrase not set since
 * loading is left as the store has it, so that one that could not be read
 * is not lost by saving the other settings. Hidden keys are never written.
 * Returns 1, or 0 when the buffer for the joined lists cannot be had
 * (nothing is then written), or when the store refused a key or the
 * passphrase could not be protected (the key is then left as it was; the
 * others are still tried). */
int write_share_settings(const ShareSettings *settings, const SettingsStore *store,
                         const SharePassphraseProtection *protection);

/* A member heard by the discovery worker, written into the store's CLIENT
 * and AUTOCLIENT as they are now (auto_entries_heard: host heard on port,
 * before on old_port; server_port the port entries leave unwritten).
 * Returns 1 when the keys changed and were written, 0 when nothing had to
 * change or it could not be done. */
int share_settings_member_heard(const SettingsStore *store, uint16_t server_port, const char *host,
                                uint16_t old_port, uint16_t port);

/* Sets the passphrase (UTF-8 bytes; length 0 turns sealing off), marked
 * for write_share_settings. Returns 1, or 0 when the passphrase is longer
 * than SEAL_PASSPHRASE_MAX or no keyring could be made (the settings are
 * then unchanged). */
int share_set_passphrase(ShareSettings *settings, const unsigned char *passphrase, size_t length);

/* Releases the keyring, wiped; sealing off, not edited. */
void clear_passphrase(ShareSettings *settings);

/* SERVERADDRESS as the settings take it: a dotted IPv4 address in the
 * forms Windows' inet_addr reads (one to four parts, the last filling the
 * bytes left; each decimal, octal with a leading 0, or hexadecimal with
 * 0x), in network order. 0 (every local address) for text that is no such
 * address, and for 255.255.255.255, which inet_addr cannot tell from
 * one. */
uint32_t parse_bind_address(const char *text);

/* The time limits in effect (the hidden keys' values or the defaults). */
uint32_t share_header_timeout(const ShareSettings *settings);
uint32_t share_idle_timeout(const ShareSettings *settings);

#endif
