/*
 * The group passphrase protected with CryptProtectData (crypt32.dll) for
 * the settings file (see passphrase_store_win.h). The clear passphrase
 * exists only in memory, in the settings' keyring and briefly in buffers
 * that are wiped after use.
 */
#include "share/passphrase_store_win.h"
#include "support/hex_text.h"

#include <windows.h>
#include <wincrypt.h>

#include <stdlib.h>
#include <string.h>

/* Binds the protected blob to this purpose: another program of the same
 * user that unprotects blobs does not read ours without knowing it. */
static const char PROTECT_ENTROPY[] = "NIRUShare sealed transfers";
static const wchar_t PROTECT_DESCRIPTION[] = L"NIRUShare passphrase";

int protect_passphrase(const unsigned char *passphrase, size_t length, char *out, size_t out_size)
{
    if (out_size > 0)
        out[0] = '\0';
    DATA_BLOB plain = {(DWORD)length, (BYTE *)passphrase};
    DATA_BLOB entropy = {(DWORD)(sizeof PROTECT_ENTROPY - 1), (BYTE *)PROTECT_ENTROPY};
    DATA_BLOB sealed = {0, NULL};
    if (!CryptProtectData(&plain, PROTECT_DESCRIPTION, &entropy, NULL, NULL,
                          CRYPTPROTECT_UI_FORBIDDEN, &sealed))
        return 0;
    int ok = hex_encode(sealed.pbData, sealed.cbData, out, out_size);
    LocalFree(sealed.pbData);
    return ok;
}

int unprotect_passphrase(const char *text, unsigned char *out, size_t out_size, size_t *length)
{
    *length = 0;
    unsigned char *blob = (unsigned char *)malloc(SHARE_PASSPHRASE_TEXT_BYTES / 2);
    if (blob == NULL)
        return 0;
    long blob_length = hex_decode(text, blob, SHARE_PASSPHRASE_TEXT_BYTES / 2);
    DATA_BLOB sealed = {(DWORD)(blob_length > 0 ? blob_length : 0), blob};
    DATA_BLOB entropy = {(DWORD)(sizeof PROTECT_ENTROPY - 1), (BYTE *)PROTECT_ENTROPY};
    DATA_BLOB plain = {0, NULL};
    int ok = blob_length > 0 && CryptUnprotectData(&sealed, NULL, &entropy, NULL, NULL,
                                                   CRYPTPROTECT_UI_FORBIDDEN, &plain);
    free(blob);
    if (!ok)
        return 0;
    ok = plain.cbData <= out_size;
    if (ok) {
        memcpy(out, plain.pbData, plain.cbData);
        *length = plain.cbData;
    }
    SecureZeroMemory(plain.pbData, plain.cbData);
    LocalFree(plain.pbData);
    return ok;
}

static int protect_for_user(void *context, const unsigned char *passphrase, size_t length,
                            char *text, size_t text_size)
{
    (void)context;
    return protect_passphrase(passphrase, length, text, text_size);
}

static int unprotect_for_user(void *context, const char *text, unsigned char *passphrase,
                              size_t size, size_t *length)
{
    (void)context;
    return unprotect_passphrase(text, passphrase, size, length);
}

SharePassphraseProtection user_passphrase_protection(void)
{
    SharePassphraseProtection protection = {NULL, protect_for_user, unprotect_for_user};
    return protection;
}
