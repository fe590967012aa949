/*
 * The group passphrase in the settings file, protected with
 * CryptProtectData (crypt32.dll), and in the record (see
 * passphrase_store_win.h). The clear passphrase exists only in memory, in the
 * record's keyring and briefly in buffers that are wiped after use.
 */
#include "share/passphrase_store_win.h"
#include "share/wire/seal_keys.h"
#include "support/hex_text.h"
#include "share/seal_transfer_win.h"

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

void clear_passphrase(ShareSettings *record)
{
    if (record->seal != NULL) {
        seal_keyring_wipe(record->seal);
        free(record->seal);
    }
    record->seal = NULL;
    record->seal_required = 0;
    record->seal_edited = 0;
}

/* A keyring for the passphrase, or null. */
static SealKeyring *make_keyring(const unsigned char *passphrase, size_t length)
{
    SealKeyring *ring = (SealKeyring *)malloc(sizeof *ring);
    if (ring != NULL && !seal_keyring_init(ring, passphrase, length)) {
        free(ring);
        ring = NULL;
    }
    if (ring != NULL)
        start_replay_memory();
    return ring;
}

void load_passphrase(ShareSettings *record, const char *path)
{
    clear_passphrase(record);
    char *text = (char *)malloc(SHARE_PASSPHRASE_TEXT_BYTES);
    if (text == NULL) {
        record->seal_required = 1;
        return;
    }
    GetPrivateProfileStringA(SHARE_SECTION, SHARE_PASSPHRASE_KEY, "", text,
                             SHARE_PASSPHRASE_TEXT_BYTES, path);
    if (text[0] != '\0') {
        record->seal_required = 1;
        unsigned char passphrase[SEAL_PASSPHRASE_MAX];
        size_t length = 0;
        if (unprotect_passphrase(text, passphrase, sizeof passphrase, &length))
            record->seal = make_keyring(passphrase, length);
        SecureZeroMemory(passphrase, sizeof passphrase);
    }
    free(text);
}

int save_passphrase(const ShareSettings *record, const char *path)
{
    if (!record->seal_edited)
        return 1;
    if (!record->seal_required || record->seal == NULL) {
        WritePrivateProfileStringA(SHARE_SECTION, SHARE_PASSPHRASE_KEY, NULL, path);
        return 1;
    }
    char *text = (char *)malloc(SHARE_PASSPHRASE_TEXT_BYTES);
    if (text == NULL)
        return 0;
    int ok = protect_passphrase(record->seal->passphrase, record->seal->passphrase_length, text,
                                SHARE_PASSPHRASE_TEXT_BYTES);
    if (ok)
        WritePrivateProfileStringA(SHARE_SECTION, SHARE_PASSPHRASE_KEY, text, path);
    free(text);
    return ok;
}

int share_set_passphrase(ShareSettings *record, const unsigned char *passphrase, size_t length)
{
    if (length > SEAL_PASSPHRASE_MAX)
        return 0;
    SealKeyring *ring = NULL;
    if (length > 0 && (ring = make_keyring(passphrase, length)) == NULL)
        return 0;
    clear_passphrase(record);
    record->seal = ring;
    record->seal_required = length > 0;
    record->seal_edited = 1;
    return 1;
}
