/*
 * The group passphrase of sealed transfers in the settings file and in the
 * record. The file never holds the passphrase itself: the key PASSPHRASE of
 * the "NIRUShare" section holds it protected for the current Windows user
 * with CryptProtectData, as hexadecimal text. The record holds a keyring
 * made from it (seal_keys.h), which the server and the sends read.
 *
 * Fails closed: when PASSPHRASE is present but cannot be unprotected (the
 * file was copied from another account, say), the record still requires
 * sealing and has no key, so that nothing is sent and nothing is taken
 * until the passphrase is set again.
 */
#ifndef SHARE_PASSPHRASE_STORE_WIN_H
#define SHARE_PASSPHRASE_STORE_WIN_H

#include "share/share_settings_win.h"

#define SHARE_PASSPHRASE_KEY "PASSPHRASE"

enum {
    /* Hex text of a protected blob: CryptProtectData adds a few hundred
     * bytes to the passphrase. */
    SHARE_PASSPHRASE_TEXT_BYTES = 4096
};

/* Protects length bytes for the current user and writes them as hex into
 * out. Returns 1, or 0 when protection failed or out is too small. */
int protect_passphrase(const unsigned char *passphrase, size_t length, char *out, size_t out_size);

/* Reads hex text written by protect_passphrase back into out (at most
 * out_size bytes), setting *length. Returns 1, or 0 when the text is not a
 * blob this user can unprotect or the passphrase does not fit. */
int unprotect_passphrase(const char *text, unsigned char *out, size_t out_size, size_t *length);

/* Reads PASSPHRASE from the settings file at path into the record: no key
 * (or an empty value) leaves sealing off; a usable one gives the record
 * its keyring; an unusable one requires sealing without a key. */
void load_passphrase(ShareSettings *record, const char *path);

/* Writes the record's passphrase to the settings file at path, protected,
 * or removes the key when sealing is off; only when the passphrase was
 * changed since loading (share_set_passphrase), so that a passphrase that
 * could not be read is not lost by saving other settings. Returns 1, or 0
 * when protection failed (the key is then left as it was). */
int save_passphrase(const ShareSettings *record, const char *path);

/* Sets the record's passphrase (UTF-8 bytes; length 0 turns sealing off),
 * marked for save_passphrase. The record must be stopped. Returns 1, or 0
 * when the passphrase is longer than SEAL_PASSPHRASE_MAX or no keyring
 * could be made (the record is then unchanged). */
int share_set_passphrase(ShareSettings *record, const unsigned char *passphrase, size_t length);

/* Releases the record's keyring, wiped. */
void clear_passphrase(ShareSettings *record);

#endif
