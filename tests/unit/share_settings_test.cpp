/*
 * NIRUShare's settings section through the in-memory store: every key,
 * the defaults of absent keys, empty against absent lists, the bounds of
 * SERVERPORT and the hidden keys, values longer than the read buffers, the
 * passphrase through a stand-in protection, and saving (the order of the
 * keys, hidden keys never written, refused writes, the save limit).
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "share/wire/seal_keys.h"
#include "share/share_settings.h"
#include "support/settings_store_memory.h"
#include "tests/unit/settings_store_log.h"

/* A protection that anyone can undo: "sealed:" and the passphrase in hex,
 * so that the tests see what was protected; protect can be refused. */
struct TestProtection {
    // When not zero, test_protect reports failure and leaves the caller's text buffer alone.
    int refuse_protect;
    // Calls to test_protect, refused ones included; a test reads it to show that a save did not
    // protect anything.
    int protects;
    std::string unprotected_text; /* the last text handed to unprotect */
};

// The context is the fixture's TestProtection. The text takes 7 characters for the prefix, two for
// each byte and one for the terminator, so "key" becomes "sealed:6b6579" and needs 14 bytes.
static int test_protect(void *context, const unsigned char *passphrase, size_t length, char *text,
                        size_t text_size)
{
    TestProtection *test = (TestProtection *)context;
    test->protects++;
    std::string out = "sealed:";
    for (size_t i = 0; i < length; i++) {
        // Two hex digits and the terminator that snprintf adds.
        char digits[3];
        snprintf(digits, sizeof digits, "%02x", passphrase[i]);
        out += digits;
    }
    if (test->refuse_protect || out.size() + 1 > text_size)
        return 0;
    memcpy(text, out.c_str(), out.size() + 1);
    return 1;
}

// Undoes test_protect. Text without the prefix, with half a byte at the end, with a character that
// is no hex digit where a pair starts, or longer than the buffer returns 0, which is how the tests
// get an unreadable passphrase.
static int test_unprotect(void *context, const char *text, unsigned char *passphrase, size_t size,
                          size_t *length)
{
    TestProtection *test = (TestProtection *)context;
    // Recorded before any check, so that a text which is then refused can still be measured by a
    // test.
    test->unprotected_text = text;
    *length = 0;
    if (strncmp(text, "sealed:", 7) != 0)
        return 0;
    const char *hex = text + 7;
    size_t digits = strlen(hex);
    // Half the digits is the number of bytes, so this test keeps the loop below within the
    // caller's buffer.
    if (digits % 2 != 0 || digits / 2 > size)
        return 0;
    for (size_t i = 0; i < digits / 2; i++) {
        unsigned value;
        // The width of 2 stops sscanf after one byte; without it, the first read would swallow all
        // the digits that follow.
        if (sscanf(hex + 2 * i, "%2x", &value) != 1)
            return 0;
        passphrase[i] = (unsigned char)value;
    }
    *length = digits / 2;
    return 1;
}

// Builds the same text as test_protect but does not go through the protection, so a test can fill
// the store or state what it expects without changing the protects counter.
static std::string sealed(const std::string &passphrase)
{
    std::string out = "sealed:";
    for (unsigned char c : passphrase) {
        char digits[3];
        snprintf(digits, sizeof digits, "%02x", c);
        out += digits;
    }
    return out;
}

// Every test gets an empty memory store, zeroed settings and a protection that works. A test fills
// keys with set, calls read, and compares the lists through the joined strings of types and
// clients; after write it looks at the store with stored, or at the log with written.
class ShareSettingsStore : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        /* One memory store, read and written directly (store) or with
         * every write logged (recording_store). */
        recording_store = logged_settings_start(&logged);
        // Both stores lie over the same memory, so stored also sees what went through
        // recording_store; only the writes through that one appear in the log.
        store = memory_settings_store(&memory);
        protection = {&test, test_protect, test_unprotect};
        // All zero is the state without lists or keyring. Some tests set a passphrase without
        // reading first, so the settings must be usable from here on.
        memset(&settings, 0, sizeof settings);
    }
    /* The writes through recording_store, "KEY=value" or "KEY removed";
     * a key of another section keeps its section's name. */
    std::vector<std::string> written()
    {
        std::vector<std::string> keys;
        const std::string section = std::string(SHARE_SECTION) + "/";
        for (std::string write : logged.writes) {
            // Only the tests' own section is stripped, so a key written to a wrong section would
            // keep its prefix and fail the comparison.
            if (write.compare(0, section.size(), section) == 0)
                write.erase(0, section.size());
            const std::string removed = "=(removed)";
            // The size is compared first, as the subtraction would wrap for a shorter text.
            // "PASSPHRASE=(removed)" becomes "PASSPHRASE removed", which cannot be mistaken for a
            // value.
            if (write.size() > removed.size() &&
                write.compare(write.size() - removed.size(), removed.size(), removed) == 0)
                write.replace(write.size() - removed.size(), removed.size(), " removed");
            keys.push_back(write);
        }
        return keys;
    }
    // Runs after each test whatever state it left, so a test that frees part of the settings by
    // hand must leave pointers and counts that can still be cleared.
    void TearDown() override
    {
        clear_share_settings(&settings);
        memory_settings_free(&memory);
    }
    // The assertion inside ends only this helper, not the test that called it.
    void set(const char *key, const std::string &value)
    {
        ASSERT_EQ(1, memory_settings_set(&memory, SHARE_SECTION, key, value.c_str()));
    }
    // A NULL value removes the key. The result is not checked, so a key that is already absent may
    // be unset too.
    void unset(const char *key)
    {
        memory_settings_set(&memory, SHARE_SECTION, key, NULL);
    }
    // The marker keeps an absent key apart from one that is stored with an empty value.
    std::string stored(const char *key)
    {
        const char *value = memory_settings_value(&memory, SHARE_SECTION, key);
        return value != NULL ? value : "<absent>";
    }
    void read()
    {
        read_share_settings(&settings, &store, &protection);
    }
    // Saves through the plain store, so the log stays empty; tests that check the order of the
    // keys call write_share_settings with recording_store themselves.
    int write()
    {
        return write_share_settings(&settings, &store, &protection);
    }
    // Joined with '|' and not with the ';' of the stored list, so a name that was not split
    // properly would show.
    std::string types()
    {
        std::string joined;
        for (int32_t i = 0; i < settings.type_count; i++)
            joined += (i ? "|" : "") + std::string(settings.type_names[i]);
        return joined;
    }
    // Each entry reads host@port with a space between entries. The port is the one in force after
    // reading, so an entry stored without a port shows the one it was given.
    std::string clients()
    {
        std::string text;
        for (int32_t i = 0; i < settings.client_count; i++)
            text += std::string(i ? " " : "") + settings.client_hosts[i] + "@" +
                    std::to_string(settings.client_ports[i]);
        return text;
    }
    std::string passphrase()
    {
        if (settings.seal == NULL)
            return "<none>";
        return std::string((const char *)settings.seal->passphrase,
                           settings.seal->passphrase_length);
    }
    // For passphrases that must be accepted; the test of one that is too long calls
    // share_set_passphrase directly.
    void set_passphrase(const std::string &text)
    {
        ASSERT_EQ(1,
                  share_set_passphrase(&settings, (const unsigned char *)text.data(), text.size()));
    }

    // Must be declared before the reference below, which is bound to its member when the fixture
    // is constructed.
    LoggedSettings logged;
    MemorySettings &memory = logged.memory;
    SettingsStore store;
    TestProtection test = {};
    // Holds a pointer to test, so setting refuse_protect there takes effect at the next save.
    SharePassphraseProtection protection;
    ShareSettings settings;
    SettingsStore recording_store;
};

/* An address in network order from its four bytes. */
static uint32_t address_of(unsigned a, unsigned b, unsigned c, unsigned d)
{
    unsigned char bytes[4] = {(unsigned char)a, (unsigned char)b, (unsigned char)c,
                              (unsigned char)d};
    uint32_t address;
    // Copying the bytes keeps them in memory order whatever the byte order of the machine, which
    // is what an address in network order needs; shifting them together would not.
    memcpy(&address, bytes, sizeof address);
    return address;
}

// Reads from a store without a single key. The counter at the end shows that the defaults are not
// written back.
TEST_F(ShareSettingsStore, AbsentSectionGivesTheDefaults)
{
    read();
    EXPECT_EQ(1, settings.SAMETYPE);
    EXPECT_EQ(1, settings.DENYCLIENT);
    EXPECT_EQ(0, settings.AUTOREG);
    EXPECT_EQ(SHARE_DEFAULT_PORT, settings.SERVERPORT);
    EXPECT_EQ("TEXT|BITMAP", types());
    EXPECT_EQ("client.invalid@10000", clients());
    EXPECT_EQ(0u, settings.bind_address);
    EXPECT_EQ((uint32_t)SHARE_HEADER_TIMEOUT_MS, share_header_timeout(&settings));
    EXPECT_EQ((uint32_t)SHARE_IDLE_TIMEOUT_MS, share_idle_timeout(&settings));
    EXPECT_EQ(0, settings.seal_required);
    EXPECT_TRUE(settings.seal == NULL);
    EXPECT_EQ(0, settings.seal_edited);
    EXPECT_EQ(0, memory.writes) << "reading writes nothing";
}

TEST_F(ShareSettingsStore, EveryKeyIsRead)
{
    set("SAMETYPE", "0");
    set("DENYCLIENT", "0");
    set("AUTOREG", "1");
    set("SERVERPORT", "12000");
    set("TYPE", "Rich Text Format;text");
    set("CLIENT", "pc1;192.0.2.5:11000;pc2:0");
    set("SERVERADDRESS", "192.0.2.9");
    set("HEADERTIMEOUT", "1500");
    set("IDLETIMEOUT", "2500");
    set(SHARE_PASSPHRASE_KEY, sealed("group secret"));
    read();
    EXPECT_EQ(0, settings.SAMETYPE);
    EXPECT_EQ(0, settings.DENYCLIENT);
    EXPECT_EQ(1, settings.AUTOREG);
    EXPECT_EQ(12000, settings.SERVERPORT);
    EXPECT_EQ("Rich Text Format|text", types());
    // "pc1" has no port and takes the SERVERPORT of 12000 read in the same pass, not the default.
    // "pc2:0" names port 0 and keeps it.
    EXPECT_EQ("pc1@12000 192.0.2.5@11000 pc2@0", clients());
    EXPECT_EQ(address_of(192, 0, 2, 9), settings.bind_address);
    EXPECT_EQ(1500u, share_header_timeout(&settings));
    EXPECT_EQ(2500u, share_idle_timeout(&settings));
    EXPECT_EQ(1, settings.seal_required);
    EXPECT_EQ("group secret", passphrase());
    EXPECT_EQ(0, settings.seal_edited);

    /* Reading again starts from nothing: what the store no longer has
     * takes its default. */
    memory_settings_free(&memory);
    read();
    EXPECT_EQ(1, settings.SAMETYPE);
    EXPECT_EQ("TEXT|BITMAP", types());
    EXPECT_EQ(0, settings.seal_required);
    EXPECT_TRUE(settings.seal == NULL);
}

// An absent key and an empty value differ: only the first brings in the default entries. Empty
// pieces between separators are dropped, so ";;" is an empty list and "a;;b:5" has two entries.
TEST_F(ShareSettingsStore, AnEmptyListIsEmptyAnAbsentOneTheDefault)
{
    const struct {
        const char *type, *client; /* null: absent */
        const char *expect_types, *expect_clients;
    } rows[] = {
        {"", "", "", ""},
        {NULL, "", "TEXT|BITMAP", ""},
        {"", NULL, "", "client.invalid@10000"},
        {";;", ";", "", ""},
        {";TEXT;", "a;;b:5", "TEXT", "a@10000 b@5"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.type ? row.type : "<absent>") + " / " +
                     (row.client ? row.client : "<absent>"));
        // Empties the store, so that a row with a null really finds the key absent and not the
        // value of the row before.
        memory_settings_free(&memory);
        if (row.type != NULL)
            set("TYPE", row.type);
        if (row.client != NULL)
            set("CLIENT", row.client);
        read();
        EXPECT_EQ(row.expect_types, types());
        EXPECT_EQ(row.expect_clients, clients());
        // An empty list has null arrays, not arrays of length zero.
        EXPECT_EQ(settings.client_count == 0, settings.client_hosts == NULL);
        EXPECT_EQ(settings.client_count == 0, settings.client_ports == NULL);
    }
}

/* SERVERPORT is the low 16 bits of the number read; an empty value is
 * absent. A client entry without a port is on it. */
TEST_F(ShareSettingsStore, ServerPortBounds)
{
    // Numbers may be decimal or hex, and reading stops at the first character that does not fit:
    // "12x" is 12 and "abc" is 0. 70000 - 65536 gives 4464, and -1 gives 65535.
    const struct {
        const char *value;
        uint16_t port;
    } rows[] = {
        {"", 10000},       {"0", 0},        {"1", 1},      {"65535", 65535},
        {"65536", 0},      {"70000", 4464}, {"-1", 65535}, {"abc", 0},
        {"0x2710", 10000}, {"12x", 12},     {" 80", 80},   {"4294967295", 65535},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.value);
        set("SERVERPORT", row.value);
        set("CLIENT", "pc");
        read();
        EXPECT_EQ(row.port, settings.SERVERPORT);
        // The entry has no port of its own, so it must follow the value after the cut to 16 bits,
        // not the number as written.
        EXPECT_EQ("pc@" + std::to_string(row.port), clients());
    }
}

/* HEADERTIMEOUT and IDLETIMEOUT: absent, zero or negative keep the
 * default; anything else is held between 100 ms and 10 minutes. */
TEST_F(ShareSettingsStore, HiddenTimeoutBounds)
{
    // "4294967295" counts as negative, since as a signed 32-bit number it is -1. 99 and 600001 lie
    // just outside the bounds and are moved to them, not replaced by the default; "0x200" is read
    // as hex, 512.
    const struct {
        const char *value; /* null: absent */
        uint32_t header, idle;
    } rows[] = {
        {NULL, SHARE_HEADER_TIMEOUT_MS, SHARE_IDLE_TIMEOUT_MS},
        {"", SHARE_HEADER_TIMEOUT_MS, SHARE_IDLE_TIMEOUT_MS},
        {"0", SHARE_HEADER_TIMEOUT_MS, SHARE_IDLE_TIMEOUT_MS},
        {"-5", SHARE_HEADER_TIMEOUT_MS, SHARE_IDLE_TIMEOUT_MS},
        {"4294967295", SHARE_HEADER_TIMEOUT_MS, SHARE_IDLE_TIMEOUT_MS},
        {"1", SHARE_TIMEOUT_MIN_MS, SHARE_TIMEOUT_MIN_MS},
        {"99", SHARE_TIMEOUT_MIN_MS, SHARE_TIMEOUT_MIN_MS},
        {"100", 100, 100},
        {"1500", 1500, 1500},
        {"0x200", 512, 512},
        {"600000", 600000, 600000},
        {"600001", SHARE_TIMEOUT_MAX_MS, SHARE_TIMEOUT_MAX_MS},
        {"99999999", SHARE_TIMEOUT_MAX_MS, SHARE_TIMEOUT_MAX_MS},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.value ? row.value : "<absent>");
        // Both keys get the same value, so one row checks the same bounds for both while their
        // defaults differ.
        for (const char *key : {"HEADERTIMEOUT", "IDLETIMEOUT"}) {
            if (row.value != NULL)
                set(key, row.value);
            else
                unset(key);
        }
        read();
        EXPECT_EQ(row.header, share_header_timeout(&settings));
        EXPECT_EQ(row.idle, share_idle_timeout(&settings));
    }
    /* Each key is its own. */
    set("HEADERTIMEOUT", "2000");
    set("IDLETIMEOUT", "3000");
    read();
    // Different values show that neither key is read in place of the other.
    EXPECT_EQ(2000u, share_header_timeout(&settings));
    EXPECT_EQ(3000u, share_idle_timeout(&settings));
}

/* SERVERADDRESS in the forms inet_addr takes; anything else, and the one
 * address inet_addr cannot tell from a failure, is every local address. */
TEST_F(ShareSettingsStore, ServerAddressBounds)
{
    // The last part fills all the bytes that remain: in "10.0.258" it covers two, and 258 is 1 *
    // 256 + 2, giving 10.0.1.2. So 65536 is one too many after two parts and 16777216 after one. A
    // leading 0 means octal, which makes "0177" 127 and "08" invalid. Text after a space is
    // ignored.
    const struct {
        const char *value;
        uint32_t address;
    } rows[] = {
        {"127.0.0.1", address_of(127, 0, 0, 1)},
        {"192.0.2.250", address_of(192, 0, 2, 250)},
        {"10.1", address_of(10, 0, 0, 1)},
        {"10.0.258", address_of(10, 0, 1, 2)},
        {"167772161", address_of(10, 0, 0, 1)},
        {"0x7f.1", address_of(127, 0, 0, 1)},
        {"0X7F.0.0.1", address_of(127, 0, 0, 1)},
        {"0177.0.0.01", address_of(127, 0, 0, 1)},
        {"0.0.0.0", 0},
        {"255.255.255.254", address_of(255, 255, 255, 254)},
        {"255.255.255.255", 0},
        {"", 0},
        {"nonsense", 0},
        {"localhost", 0},
        {"256.0.0.1", 0},
        {"1.2.3.256", 0},
        {"1.2.65536", 0},
        {"1.16777216", 0},
        {"4294967296", 0},
        {"1.2.3.4.5", 0},
        {"1..2", 0},
        {"1.2.3.", 0},
        {".1.2.3", 0},
        {"08.0.0.1", 0},
        {"0x", 0},
        {"-1", 0},
        {"1.2.3.4x", 0},
        {"1.2.3.4 x", address_of(1, 2, 3, 4)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.value);
        set("SERVERADDRESS", row.value);
        read();
        EXPECT_EQ(row.address, settings.bind_address);
        // The parser is also called directly, so a wrong row can be traced to it or to the reading
        // of the key.
        EXPECT_EQ(row.address, parse_bind_address(row.value));
    }
}

/* Values past the read buffers are cut there, never overrun them: TYPE
 * and CLIENT at 65,535 characters, SERVERADDRESS at 63, PASSPHRASE at
 * 4,095. */
TEST_F(ShareSettingsStore, LongValuesAreCutAtTheReadBuffers)
{
    set("TYPE", std::string(70000, 'A'));
    set("CLIENT", std::string(70000, 'h'));
    /* 63 zeros read as 0; the whole value would be octal 1. */
    set("SERVERADDRESS", std::string(70, '0') + "1");
    set(SHARE_PASSPHRASE_KEY, sealed(std::string(3000, 'p')));
    read();
    ASSERT_EQ(1, settings.type_count);
    // One name of the full cut length: the buffer's last byte is left for the terminator.
    EXPECT_EQ(65535u, strlen(settings.type_names[0]));
    ASSERT_EQ(1, settings.client_count);
    EXPECT_EQ(65535u, strlen(settings.client_hosts[0]));
    EXPECT_EQ(0u, settings.bind_address);
    // The parser alone takes all 71 characters and finds the final 1, so the 0 above comes from
    // the cut made while reading.
    EXPECT_EQ(address_of(0, 0, 0, 1), parse_bind_address((std::string(70, '0') + "1").c_str()));
    // The cut text still has the prefix and 4,088 digits, an even number, so its pairs are whole
    // and the refusal has to come from a length limit.
    EXPECT_EQ((size_t)SHARE_PASSPHRASE_TEXT_BYTES - 1, test.unprotected_text.size());
    EXPECT_EQ(1, settings.seal_required) << "a cut passphrase fails closed";
    EXPECT_TRUE(settings.seal == NULL);
}

// A value that is there but cannot be used still sets seal_required and leaves no keyring. Only an
// absent or empty value means that no passphrase is wanted; the two cases must not be confused, or
// an unreadable key would turn sealing off.
TEST_F(ShareSettingsStore, PassphraseValues)
{
    const struct {
        const char *why;
        const char *value; /* null: absent */
        int required;
        const char *passphrase;
    } rows[] = {
        {"absent", NULL, 0, "<none>"},           {"empty", "", 0, "<none>"},
        {"readable", "sealed:6b6579", 1, "key"}, {"not this user's", "correct horse", 1, "<none>"},
        {"too long to hold", NULL, 1, "<none>"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.why);
        if (row.value != NULL)
            set(SHARE_PASSPHRASE_KEY, row.value);
        else if (row.required)
            set(SHARE_PASSPHRASE_KEY, sealed(std::string(SEAL_PASSPHRASE_MAX + 1, 'x')));
        else
            unset(SHARE_PASSPHRASE_KEY);
        read();
        EXPECT_EQ(row.required, settings.seal_required);
        EXPECT_EQ(row.passphrase, passphrase());
    }
}

TEST_F(ShareSettingsStore, SaveWritesTheKeysInOrderAndNoHiddenKey)
{
    set("HEADERTIMEOUT", "1234");
    set("IDLETIMEOUT", "2345");
    set("SERVERADDRESS", "127.0.0.1");
    set(SHARE_PASSPHRASE_KEY, "kept as it is");
    read();
    // Any value other than zero is saved as 1, so 7 here and the -1 of AUTOREG both come back as
    // 1.
    settings.SAMETYPE = 7;
    settings.DENYCLIENT = 0;
    settings.AUTOREG = -1;
    settings.SERVERPORT = 65535;
    ASSERT_EQ(1, write_share_settings(&settings, &recording_store, &protection));
    // The client keeps port 10000 while SERVERPORT is now 65535, so its port must be written out;
    // without it the entry would move to 65535 at the next read.
    const std::vector<std::string> expect = {"SAMETYPE=1",       "DENYCLIENT=0",
                                             "AUTOREG=1",        "SERVERPORT=65535",
                                             "TYPE=TEXT;BITMAP", "CLIENT=client.invalid:10000"};
    EXPECT_EQ(expect, written());
    EXPECT_EQ("1234", stored("HEADERTIMEOUT"));
    EXPECT_EQ("127.0.0.1", stored("SERVERADDRESS"));
    EXPECT_EQ("kept as it is", stored(SHARE_PASSPHRASE_KEY));
    // The stored passphrase could not be read, but it was not edited either, so the save neither
    // protects anything nor touches the key.
    EXPECT_EQ(0, test.protects);

    /* Read back, the same settings. */
    read();
    EXPECT_EQ(1, settings.SAMETYPE);
    EXPECT_EQ(0, settings.DENYCLIENT);
    EXPECT_EQ(1, settings.AUTOREG);
    EXPECT_EQ(65535, settings.SERVERPORT);
    EXPECT_EQ("TEXT|BITMAP", types());
    EXPECT_EQ("client.invalid@10000", clients());
}

TEST_F(ShareSettingsStore, ListsRoundTrip)
{
    set("SERVERPORT", "10000");
    set("CLIENT", "pc1;192.0.2.5:11000;;pc2:");
    set("TYPE", ";Rich Text Format;;TEXT");
    read();
    // The entry "pc2:" has a colon with nothing after it, which is port 0 and not the server's
    // port.
    EXPECT_EQ("pc1@10000 192.0.2.5@11000 pc2@0", clients());
    ASSERT_EQ(1, write());
    // "pc1" is on the server's port and is saved without one, so it goes on following SERVERPORT.
    // The other two differ from it and keep theirs.
    EXPECT_EQ("pc1;192.0.2.5:11000;pc2:0", stored("CLIENT"));
    EXPECT_EQ("Rich Text Format;TEXT", stored("TYPE"));
    read();
    EXPECT_EQ("pc1@10000 192.0.2.5@11000 pc2@0", clients());
    EXPECT_EQ("Rich Text Format|TEXT", types());

    /* Empty lists are saved empty and read back empty. */
    set("TYPE", "");
    set("CLIENT", "");
    read();
    ASSERT_EQ(1, write());
    EXPECT_EQ("", stored("TYPE"));
    EXPECT_EQ("", stored("CLIENT"));
    read();
    // Saving "" and not removing the key is what keeps these lists empty; an absent key would
    // bring back the defaults.
    EXPECT_EQ(0, settings.type_count);
    EXPECT_EQ(0, settings.client_count);
}

/* A list too long to save keeps its first whole names within
 * SHARE_SAVE_VALUE_MAX. */
TEST_F(ShareSettingsStore, SavedListsStayWithinTheSaveLimit)
{
    // Builds "type0;type1;..." up to the 65,535 characters that the read buffers hold, so that
    // only the save limit can shorten the lists.
    std::string many;
    for (int i = 0; many.size() < 65535; i++)
        many += (i ? ";" : "") + std::string("type") + std::to_string(i);
    many.resize(65535);
    // The cut above may fall inside a name; going back to the last ';' leaves whole names only.
    many.resize(many.rfind(';'));
    set("TYPE", many);
    set("CLIENT", many);
    read();
    ASSERT_EQ(1, write());
    for (const char *key : {"TYPE", "CLIENT"}) {
        SCOPED_TRACE(key);
        std::string saved = stored(key);
        EXPECT_LE(saved.size(), (size_t)SHARE_SAVE_VALUE_MAX);
        // A name here has at most 8 characters and its separator one more, so stopping at the last
        // name that fits leaves less than 16 unused.
        EXPECT_GT(saved.size(), (size_t)SHARE_SAVE_VALUE_MAX - 16);
        EXPECT_EQ(0, many.compare(0, saved.size(), saved)) << "a prefix of the list";
        // This also shows that something was left out: had the whole list been saved, there would
        // be no separator at this position.
        EXPECT_EQ(';', many[saved.size()]) << "whole names only";
    }
}

// A refused write makes the save return 0 but does not stop it, so one bad key does not cost the
// user the others.
TEST_F(ShareSettingsStore, RefusedWritesAreReportedAndEveryKeyIsTried)
{
    set("SERVERPORT", "1234");
    read();
    settings.SERVERPORT = 4321;
    memory.refuse_writes = 1;
    EXPECT_EQ(0, write());
    // Refused writes are counted too: SAMETYPE, DENYCLIENT, AUTOREG, SERVERPORT, TYPE and CLIENT
    // were each tried once. An edited passphrase makes it seven below.
    EXPECT_EQ(6, memory.writes);
    EXPECT_EQ("1234", stored("SERVERPORT"));
    set_passphrase("new");
    EXPECT_EQ(0, write());
    EXPECT_EQ(6 + 7, memory.writes) << "the passphrase too";
    EXPECT_EQ("<absent>", stored(SHARE_PASSPHRASE_KEY));
    memory.refuse_writes = 0;

    /* One key refused: the others are written all the same. */
    for (const char *key : {"SAMETYPE", "CLIENT", SHARE_PASSPHRASE_KEY}) {
        SCOPED_TRACE(key);
        // Each round starts with an empty store and an empty log, so that what is found afterwards
        // was written in this round.
        memory_settings_free(&memory);
        logged.writes.clear();
        logged.refused_key = key;
        EXPECT_EQ(0, write_share_settings(&settings, &recording_store, &protection));
        // The passphrase is written again in every round: seal_edited stays set after a save and
        // goes back to 0 only when the settings are read.
        EXPECT_EQ(7u, logged.writes.size());
        EXPECT_EQ(strcmp(key, "SERVERPORT") == 0 ? "<absent>" : "4321", stored("SERVERPORT"));
        EXPECT_EQ(strcmp(key, SHARE_PASSPHRASE_KEY) == 0 ? "<absent>" : sealed("new"),
                  stored(SHARE_PASSPHRASE_KEY));
        EXPECT_EQ("<absent>", stored(key));
    }
}

// Follows one passphrase from being set to being removed. An empty one switches sealing off in the
// settings at once; the key itself goes with the next save.
TEST_F(ShareSettingsStore, APassphraseSetIsSavedProtectedAndRemovedWhenEmpty)
{
    read();
    set_passphrase("first");
    EXPECT_EQ(1, settings.seal_required);
    EXPECT_EQ(1, settings.seal_edited);
    ASSERT_EQ(1, write());
    EXPECT_EQ(sealed("first"), stored(SHARE_PASSPHRASE_KEY));
    read();
    EXPECT_EQ("first", passphrase());
    // Reading takes the passphrase from the store, so it no longer counts as edited and the next
    // save will leave the key alone.
    EXPECT_EQ(0, settings.seal_edited);

    set_passphrase("");
    EXPECT_EQ(0, settings.seal_required);
    EXPECT_TRUE(settings.seal == NULL);
    ASSERT_EQ(1, write_share_settings(&settings, &recording_store, &protection));
    EXPECT_EQ("PASSPHRASE removed", written().back());
    EXPECT_EQ("<absent>", stored(SHARE_PASSPHRASE_KEY));
    read();
    EXPECT_EQ(0, settings.seal_required);

    /* Turning off a passphrase the file does not hold asks for no write:
     * some files refuse removing what is not there. */
    set_passphrase("");
    logged.writes.clear();
    // With this key refused, an attempt to remove it would make the save return 0; the result of 1
    // and the six logged writes show that there was none.
    logged.refused_key = SHARE_PASSPHRASE_KEY;
    EXPECT_EQ(1, write_share_settings(&settings, &recording_store, &protection));
    EXPECT_EQ(6u, logged.writes.size());
    /* An empty value is there: it is removed. */
    set(SHARE_PASSPHRASE_KEY, "");
    // Lifts the refusal, since this time the removal has to succeed.
    logged.refused_key.clear();
    EXPECT_EQ(1, write_share_settings(&settings, &recording_store, &protection));
    EXPECT_EQ("PASSPHRASE removed", written().back());
    EXPECT_EQ("<absent>", stored(SHARE_PASSPHRASE_KEY));
}

// The key must not be removed or overwritten when the new passphrase cannot be protected: the save
// returns 0, the old text stays and the other keys are still saved.
TEST_F(ShareSettingsStore, AFailedProtectionLeavesTheKeyAsItWas)
{
    set(SHARE_PASSPHRASE_KEY, sealed("old"));
    read();
    set_passphrase("new");
    settings.SERVERPORT = 12345;
    test.refuse_protect = 1;
    EXPECT_EQ(0, write());
    EXPECT_EQ(sealed("old"), stored(SHARE_PASSPHRASE_KEY));
    EXPECT_EQ("12345", stored("SERVERPORT")) << "the other keys are written";
    EXPECT_EQ("new", passphrase()) << "the settings keep it for this run";
}

// A protected text from elsewhere may be readable again later, so saving another setting must not
// destroy it. Not having set a passphrase is what keeps it.
TEST_F(ShareSettingsStore, AnUnreadablePassphraseIsKeptBySavesThatDidNotSetOne)
{
    set(SHARE_PASSPHRASE_KEY, "another account's");
    read();
    EXPECT_EQ(1, settings.seal_required);
    EXPECT_TRUE(settings.seal == NULL);
    settings.SERVERPORT = 12345;
    ASSERT_EQ(1, write());
    EXPECT_EQ("another account's", stored(SHARE_PASSPHRASE_KEY));
    EXPECT_EQ("12345", stored("SERVERPORT"));
}

TEST_F(ShareSettingsStore, ATooLongPassphraseIsRefusedAndChangesNothing)
{
    set_passphrase("kept");
    // Setting "kept" raised this flag; it is lowered by hand so that the refused call can be seen
    // not to raise it.
    settings.seal_edited = 0;
    std::string too_long(SEAL_PASSPHRASE_MAX + 1, 'x');
    EXPECT_EQ(0, share_set_passphrase(&settings, (const unsigned char *)too_long.data(),
                                      too_long.size()));
    EXPECT_EQ("kept", passphrase());
    EXPECT_EQ(0, settings.seal_edited);
    // Exactly the maximum is still accepted; one byte more was refused above.
    set_passphrase(std::string(SEAL_PASSPHRASE_MAX, 'y'));
    EXPECT_EQ(std::string(SEAL_PASSPHRASE_MAX, 'y'), passphrase());
}

/* The dialog's copy: lists and keyring of its own, so that editing or
 * releasing it leaves the settings in force as they are. */
TEST_F(ShareSettingsStore, ACopyOwnsWhatItHolds)
{
    set("TYPE", "TEXT;HTML Format");
    set("CLIENT", "pc1:5;pc2");
    set("HEADERTIMEOUT", "1500");
    set("SERVERADDRESS", "127.0.0.1");
    set(SHARE_PASSPHRASE_KEY, sealed("group"));
    read();
    // Left uninitialised on purpose: copy_share_settings must fill it without reading or releasing
    // what was there.
    ShareSettings copy;
    ASSERT_EQ(1, copy_share_settings(&copy, &settings));
    // Different pointers show that the arrays were duplicated. Shared ones would be freed twice,
    // once with the copy and once in TearDown.
    EXPECT_NE(settings.type_names, copy.type_names);
    EXPECT_NE(settings.client_hosts, copy.client_hosts);
    EXPECT_NE(settings.client_ports, copy.client_ports);
    ASSERT_TRUE(copy.seal != NULL);
    EXPECT_NE(settings.seal, copy.seal);
    // The keyring is a separate block with the same bytes.
    EXPECT_EQ(0, memcmp(settings.seal, copy.seal, sizeof *copy.seal));
    EXPECT_EQ(1500u, share_header_timeout(&copy));
    EXPECT_EQ(settings.bind_address, copy.bind_address);
    EXPECT_EQ(1, copy.seal_required);

    // Changes a name, a port and the keyring in the copy and then releases it; the settings must
    // still give the old values afterwards.
    copy.type_names[0][0] = 'x';
    copy.client_ports[1] = 7;
    ASSERT_EQ(1, share_set_passphrase(&copy, (const unsigned char *)"other", 5));
    clear_share_settings(&copy);
    EXPECT_EQ("TEXT|HTML Format", types());
    EXPECT_EQ("pc1@5 pc2@10000", clients());
    EXPECT_EQ("group", passphrase());

    /* Nothing to copy is a copy too. */
    clear_share_settings(&settings);
    // The settings were just cleared, and TearDown clears them once more, so clearing must work on
    // settings that hold nothing.
    ASSERT_EQ(1, copy_share_settings(&copy, &settings));
    EXPECT_EQ(0, copy.type_count);
    EXPECT_TRUE(copy.seal == NULL);
    clear_share_settings(&copy);
}

// Hosts and ports are parallel arrays and are of use only together. When the ports are missing,
// check_client_list returns 0 and drops the hosts and the count too, so that no later loop reads
// ports that are not there.
TEST_F(ShareSettingsStore, AClientListWithoutPortsIsReleased)
{
    set("CLIENT", "a;b");
    read();
    EXPECT_EQ(1, check_client_list(&settings));
    EXPECT_EQ(2, settings.client_count);
    free(settings.client_ports);
    // Without this the pointer would still look valid to check_client_list, and the array would be
    // freed a second time.
    settings.client_ports = NULL;
    EXPECT_EQ(0, check_client_list(&settings));
    EXPECT_EQ(0, settings.client_count);
    EXPECT_TRUE(settings.client_hosts == NULL);
}

// AUTOCLIENT names those entries of CLIENT that were added automatically. It is read in the same
// form, with the server's port for an entry without one, and a save keeps only the entries that
// are still clients.
TEST_F(ShareSettingsStore, AutomaticEntriesAreReadCopiedAndSavedWhileStillClients)
{
    set("SERVERPORT", "10000");
    set("CLIENT", "desk;10.0.0.7;10.0.0.8:10001");
    set("AUTOCLIENT", "10.0.0.7;10.0.0.8:10001");
    read();
    ASSERT_EQ(2, settings.auto_count);
    EXPECT_STREQ("10.0.0.7", settings.auto_hosts[0]);
    EXPECT_EQ(10000, settings.auto_ports[0]);
    EXPECT_EQ(10001, settings.auto_ports[1]);

    ShareSettings copy;
    ASSERT_EQ(1, copy_share_settings(&copy, &settings));
    ASSERT_EQ(2, copy.auto_count);
    EXPECT_NE(settings.auto_hosts, copy.auto_hosts);
    EXPECT_STREQ("10.0.0.8", copy.auto_hosts[1]);
    clear_share_settings(&copy);

    /* An automatic entry the user deleted from CLIENT leaves AUTOCLIENT too. */
    free(settings.client_hosts[2]);
    settings.client_count = 2;
    ASSERT_EQ(1, write());
    EXPECT_EQ("desk;10.0.0.7", stored("CLIENT"));
    EXPECT_EQ("10.0.0.7", stored("AUTOCLIENT"));

    /* None left: the key goes, and a file without one gets none. */
    free(settings.client_hosts[1]);
    settings.client_count = 1;
    ASSERT_EQ(1, write_share_settings(&settings, &recording_store, &protection));
    EXPECT_EQ("<absent>", stored("AUTOCLIENT"));
    // The removal comes after CLIENT has been written, as the last write of the save.
    EXPECT_EQ("AUTOCLIENT removed", written().back());
    logged.writes.clear();
    ASSERT_EQ(1, write_share_settings(&settings, &recording_store, &protection));
    // The key is already gone, so the second save asks for no removal and ends with CLIENT.
    EXPECT_EQ("CLIENT=desk", written().back());
}

// Works on the store alone, without the fixture's settings. The new member is added at the end of
// CLIENT and recorded in AUTOCLIENT, with its port only where that differs from the 10000 passed
// as the second argument.
TEST_F(ShareSettingsStore, AMemberHeardIsWrittenIntoBothKeys)
{
    set("CLIENT", "desk");
    EXPECT_EQ(1, share_settings_member_heard(&store, 10000, "10.0.0.9", 10002, 10002));
    EXPECT_EQ("desk;10.0.0.9:10002", stored("CLIENT"));
    EXPECT_EQ("10.0.0.9:10002", stored("AUTOCLIENT"));
    /* Heard again: nothing to change, nothing written. */
    memory.writes = 0;
    // The result is 1 only when something was added; a member already listed gives 0, the same as
    // a refused write at the end of this test.
    EXPECT_EQ(0, share_settings_member_heard(&store, 10000, "10.0.0.9", 10002, 10002));
    EXPECT_EQ(0, memory.writes);
    /* A file without CLIENT holds the default entry, which stays the user's. */
    unset("CLIENT");
    unset("AUTOCLIENT");
    EXPECT_EQ(1, share_settings_member_heard(&store, 10000, "10.0.0.5", 10000, 10000));
    // The default entry has to be written out now, since a CLIENT key with only the new member
    // would replace it. AUTOCLIENT gets just the member that was heard.
    EXPECT_EQ("client.invalid;10.0.0.5", stored("CLIENT"));
    EXPECT_EQ("10.0.0.5", stored("AUTOCLIENT"));
    /* A refusing store reports it. */
    memory.refuse_writes = 1;
    EXPECT_EQ(0, share_settings_member_heard(&store, 10000, "10.0.0.6", 10000, 10000));
}
