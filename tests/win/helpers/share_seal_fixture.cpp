/* Sealed requests and protected passphrases for the Wine tests (see
 * share_seal_fixture.h). */
#include "tests/win/helpers/share_seal_fixture.h"
#include "tests/win/helpers/share_fixture.h"

#include <string.h>

#include <vector>

#include "share/passphrase_store_win.h"
#include "share/wire/protocol.h"
#include "share/wire/seal.h"

// Makes and opens sealed requests in memory, with a keyring built from the passphrase on each
// call, so nothing is shared between calls. The two makers size a body, copy the data into its
// place, seal the body where it lies and wrap it with share_request; the opener goes the other
// way. Failure comes back as an empty string, an empty list or false.
std::string seal_protected(const std::string &passphrase)
{
    char text[SHARE_PASSPHRASE_TEXT_BYTES];
    if (!protect_passphrase((const unsigned char *)passphrase.data(), passphrase.size(), text,
                            sizeof text))
        return "";
    return text;
}

std::string seal_request(const std::string &passphrase, const std::string &type,
                         const std::string &data, int64_t clock_offset)
{
    SealKeyring ring;
    if (!seal_keyring_init(&ring, (const unsigned char *)passphrase.data(), passphrase.size()))
        return "";
    const SealKey *key = seal_keyring_own_key(&ring);
    size_t size = sealed_body_size(type.size(), data.size());
    // A size of 0 counts as failure, so the body below is never empty.
    if (key == NULL || size == 0)
        return "";
    std::vector<unsigned char> body(size);
    // The data must be in place first, since seal_body gets only the type and this buffer.
    memcpy(sealed_body_data(body.data(), type.size()), data.data(), data.size());
    // A negative offset wraps in the cast and again in the sum: with a clock of 1000, an offset of
    // -60 stamps 940.
    if (!seal_body(key, type.c_str(), body.data(), body.size(),
                   seal_crypto_now() + (uint64_t)clock_offset))
        return "";
    return share_request(SEAL_TYPE_NAME, std::string((const char *)body.data(), body.size()));
}

std::vector<std::string> seal_requests(const std::string &passphrase, const std::string &type,
                                       const std::vector<std::string> &datas)
{
    // Stays empty if the keyring fails, which a caller cannot tell from an empty datas.
    std::vector<std::string> requests;
    SealKeyring ring;
    if (!seal_keyring_init(&ring, (const unsigned char *)passphrase.data(), passphrase.size()))
        return requests;
    // Taken once, outside the loop, so that every request carries the same sender's salt.
    const SealKey *key = seal_keyring_own_key(&ring);
    // One failure drops the requests already made: the result has one request for each data, in
    // order, or none.
    for (const std::string &data : datas) {
        size_t size = sealed_body_size(type.size(), data.size());
        if (key == NULL || size == 0)
            return std::vector<std::string>();
        std::vector<unsigned char> body(size);
        memcpy(sealed_body_data(body.data(), type.size()), data.data(), data.size());
        if (!seal_body(key, type.c_str(), body.data(), body.size(), seal_crypto_now()))
            return std::vector<std::string>();
        requests.push_back(
            share_request(SEAL_TYPE_NAME, std::string((const char *)body.data(), body.size())));
    }
    return requests;
}

bool seal_open_request(const std::string &passphrase, const std::string &request, std::string *type,
                       std::string *data)
{
    const char *end = find_header(request.data(), request.size(), SHARE_HEADER_END, NULL, 0);
    char value[SHARE_VALUE_BYTES];
    if (end == NULL ||
        find_header(request.data(), request.size(), SHARE_TYPE_FIELD, value, sizeof value) ==
            NULL ||
        !is_sealed_type(value))
        return false;
    // The body is whatever follows the header end; the length header is not compared with it.
    std::vector<unsigned char> body(end, request.data() + request.size());
    SealKeyring ring;
    if (!seal_keyring_init(&ring, (const unsigned char *)passphrase.data(), passphrase.size()) ||
        body.size() < SEAL_HEADER_BYTES)
        return false;
    // Derived from the salt in the body, not the ring's own key, because the sender chose that
    // salt. The size check above must come before that read.
    SealKey key;
    SealOpened opened;
    if (!seal_keyring_derive(&ring, body.data() + SEAL_OFFSET_SALT, &key) ||
        open_sealed_body(&key, body.data(), body.size(), &opened) != SEAL_OPENED)
        return false;
    *type = opened.type_name;
    // data_offset counts from the start of body. Both outputs are written only after a successful
    // opening, so false leaves them untouched.
    data->assign((const char *)body.data() + opened.data_offset, opened.data_size);
    return true;
}
