/*
 * The group passphrase in NIRUShare's settings file: stored protected with
 * CryptProtectData, never in the clear (neither as bytes, UTF-16 nor hex),
 * read back into the record's keyring; an unreadable one fails closed, is
 * kept by saves that did not change it, and an empty passphrase removes the
 * key. share_settings_win.cpp and the passphrase store are linked into this
 * program, pointed at a copy of NIRUShare.dll in a folder of its own.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "share/passphrase_store_win.h"
#include "share/wire/seal_keys.h"
#include "tests/win/helpers/share_settings_file.h"

#include <wincrypt.h>

class SharePassphraseFile : public ShareSettingsFileTest
{
  protected:
    SharePassphraseFile() : ShareSettingsFileTest("share_seal_settings")
    {
    }
    std::string read(const char *key)
    {
        char value[8192];
        GetPrivateProfileStringA("NIRUShare", key, "<absent>", value, sizeof value, path.c_str());
        return value;
    }
    void set(const std::string &passphrase)
    {
        ASSERT_EQ(1, share_set_passphrase(&record, (const unsigned char *)passphrase.data(),
                                          passphrase.size()));
    }
    std::string loaded_passphrase()
    {
        if (record.seal == NULL)
            return "<none>";
        return std::string((const char *)record.seal->passphrase, record.seal->passphrase_length);
    }
};

/* The passphrase as UTF-16 bytes, the way a wide edit control holds it. */
static std::string utf16_bytes(const std::string &utf8)
{
    wchar_t wide[512];
    int count = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), (int)utf8.size(), wide, 512);
    return std::string((const char *)wide, (size_t)count * 2);
}

TEST_F(SharePassphraseFile, IsStoredProtectedAndReadsBack)
{
    const std::string passphrases[] = {
        "correct horse battery staple",
        "\xE5\x90\x88\xE8\xA8\x80\xE8\x91\x89 pass" /* 合言葉 pass */,
        std::string(SEAL_PASSPHRASE_MAX, 'p'),
    };
    for (const std::string &passphrase : passphrases) {
        SCOPED_TRACE(passphrase);
        ASSERT_EQ(1, load_share_settings(&record));
        set(passphrase);
        ASSERT_EQ(1, save_share_settings(&record));

        std::string file = test_read_file(path);
        std::string stored = read(SHARE_PASSPHRASE_KEY);
        EXPECT_GT(stored.size(), 2 * passphrase.size());
        EXPECT_EQ(std::string::npos, stored.find_first_not_of("0123456789abcdef")) << stored;
        for (const std::string &form :
             {passphrase, utf16_bytes(passphrase), test_hex(passphrase), passphrase.substr(0, 8)})
            EXPECT_EQ(std::string::npos, file.find(form)) << "the file holds " << test_hex(form);

        clear_share_settings(&record);
        ASSERT_EQ(1, load_share_settings(&record));
        EXPECT_EQ(1, record.seal_required);
        EXPECT_EQ(passphrase, loaded_passphrase());
    }
}

TEST_F(SharePassphraseFile, AnUnreadableValueRequiresSealingWithoutAKeyAndIsKept)
{
    struct Row {
        const char *why;
        std::string value;
    };
    std::string other_entropy;
    /* A blob of this user, but protected without our entropy. */
    {
        DATA_BLOB plain = {4, (BYTE *)"pass"};
        DATA_BLOB blob = {0, NULL};
        ASSERT_TRUE(
            CryptProtectData(&plain, L"x", NULL, NULL, NULL, CRYPTPROTECT_UI_FORBIDDEN, &blob));
        other_entropy = test_hex(std::string((const char *)blob.pbData, blob.cbData));
        LocalFree(blob.pbData);
        for (char &c : other_entropy)
            c = (char)tolower((unsigned char)c);
    }
    const Row rows[] = {
        {"not hex", "correct horse"},
        {"odd digits", "abc"},
        {"hex of no blob", "00112233445566778899aabbccddeeff"},
        {"another program's blob", other_entropy},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        WritePrivateProfileStringA("NIRUShare", SHARE_PASSPHRASE_KEY, row.value.c_str(),
                                   path.c_str());
        ASSERT_EQ(1, load_share_settings(&record));
        EXPECT_EQ(1, record.seal_required);
        EXPECT_TRUE(record.seal == NULL);
        /* Saving the other settings leaves the value alone. */
        record.SERVERPORT = 12345;
        ASSERT_EQ(1, save_share_settings(&record));
        EXPECT_EQ(row.value, read(SHARE_PASSPHRASE_KEY));
        EXPECT_EQ("12345", read("SERVERPORT"));
    }
}

TEST_F(SharePassphraseFile, AnEmptyPassphraseTurnsSealingOffAndRemovesTheKey)
{
    ASSERT_EQ(1, load_share_settings(&record));
    EXPECT_EQ(0, record.seal_required);
    set("first");
    ASSERT_EQ(1, save_share_settings(&record));
    ASSERT_NE("<absent>", read(SHARE_PASSPHRASE_KEY));
    ASSERT_EQ(1, load_share_settings(&record));
    set("");
    EXPECT_EQ(0, record.seal_required);
    EXPECT_TRUE(record.seal == NULL);
    ASSERT_EQ(1, save_share_settings(&record));
    EXPECT_EQ("<absent>", read(SHARE_PASSPHRASE_KEY));
    ASSERT_EQ(1, load_share_settings(&record));
    EXPECT_EQ(0, record.seal_required);
    /* Too long: refused, the record keeps what it had. */
    set("kept");
    std::string too_long(SEAL_PASSPHRASE_MAX + 1, 'x');
    EXPECT_EQ(
        0, share_set_passphrase(&record, (const unsigned char *)too_long.data(), too_long.size()));
    EXPECT_EQ("kept", loaded_passphrase());
}
