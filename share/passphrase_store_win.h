/*
 * The protection of the group passphrase in the settings file for the
 * current Windows user. The file never holds the passphrase itself: the
 * settings module (share_settings.h), which alone reads and writes the
 * "NIRUShare" section, keeps PASSPHRASE as the passphrase protected with
 * CryptProtectData, as hexadecimal text, and calls this module through
 * user_passphrase_protection to protect and unprotect it.
 */
#ifndef SHARE_PASSPHRASE_STORE_WIN_H
#define SHARE_PASSPHRASE_STORE_WIN_H

#include <windows.h>
#include <stddef.h>

#include "share/share_settings.h"

/* Protects length bytes for the current user and writes them as hex into
 * out. Returns 1, or 0 when protection failed or out is too small. */
int protect_passphrase(const unsigned char *passphrase, size_t length, char *out, size_t out_size);

/* Reads hex text written by protect_passphrase back into out (at most
 * out_size bytes), setting *length. Returns 1, or 0 when the text is not a
 * blob this user can unprotect or the passphrase does not fit. */
int unprotect_passphrase(const char *text, unsigned char *out, size_t out_size, size_t *length);

/* The two above as the settings module takes them. */
SharePassphraseProtection user_passphrase_protection(void);

#endif
