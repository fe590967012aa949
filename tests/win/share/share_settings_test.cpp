/*
 * NIRUShare's settings section through the real private-profile functions:
 * defaults, the list syntax's round trips, empty values, values near and
 * past the 65,535-character read limit, the hidden keys, and a path that
 * cannot be built. share_settings_win.cpp is linked into this program and
 * pointed at a copy of NIRUShare.dll in a folder of its own.
 */
#include "share/share_settings.h"
#include "tests/win/helpers/share_settings_file.h"

// Drives load_share_settings and save_share_settings against a settings file on disk. A test puts
// raw values into the file with write(), or writes the whole file itself, then loads them into the
// fixture's shared record and compares its lists as flat strings from types() and clients(). What
// a save produced is checked with read() or from the file's text. Since record and file outlive
// each step, a test that needs a fresh start deletes the file or loads again. The last test needs
// neither and compares parse_bind_address with inet_addr directly.
class ShareSettingsFile : public ShareSettingsFileTest
{
  protected:
    ShareSettingsFile() : ShareSettingsFileTest("share_settings")
    {
    }
    void write(const char *key, const std::string &value)
    {
        WritePrivateProfileStringA("NIRUShare", key, value.c_str(), path.c_str());
    }
    std::string read(const char *key)
    {
        // Larger than the 65,535 characters a read can return, so the helper itself does not
        // shorten a long value.
        std::vector<char> value(70000);
        // The default "<absent>" tells a missing key from one stored empty, which would otherwise
        // both read as "".
        GetPrivateProfileStringA("NIRUShare", key, "<absent>", value.data(), (DWORD)value.size(),
                                 path.c_str());
        return value.data();
    }
    std::vector<std::string> types()
    {
        return std::vector<std::string>(record.type_names, record.type_names + record.type_count);
    }
    std::string clients()
    {
        // Gives "host@port" items parted by spaces. The port is shown even where the file omits
        // it, so an implied port is checked too.
        std::string text;
        for (int32_t i = 0; i < record.client_count; i++)
            text += std::string(i ? " " : "") + record.client_hosts[i] + "@" +
                    std::to_string(record.client_ports[i]);
        return text;
    }
};

TEST_F(ShareSettingsFile, AbsentSectionGivesTheDefaults)
{
    ASSERT_EQ(1, load_share_settings(&record));
    EXPECT_EQ(1, record.SAMETYPE);
    EXPECT_EQ(1, record.DENYCLIENT);
    EXPECT_EQ(0, record.AUTOREG);
    EXPECT_EQ(10000, record.SERVERPORT);
    EXPECT_EQ((std::vector<std::string>{"TEXT", "BITMAP"}), types());
    EXPECT_EQ("client.invalid@10000", clients());
    ASSERT_EQ(1, record.client_count);
    EXPECT_EQ(0u, record.bind_address);
    EXPECT_EQ((uint32_t)SHARE_HEADER_TIMEOUT_MS, share_header_timeout(&record));
    EXPECT_EQ((uint32_t)SHARE_IDLE_TIMEOUT_MS, share_idle_timeout(&record));
}

TEST_F(ShareSettingsFile, ClientListRoundTrip)
{
    write("SERVERPORT", "10000");
    // Covers four item forms: no colon takes port 10000, an explicit port is kept, the empty item
    // between the two semicolons is skipped, and a colon with nothing after it gives port 0.
    write("CLIENT", "pc1;192.0.2.5:11000;;pc2:");
    ASSERT_EQ(1, load_share_settings(&record));
    EXPECT_EQ("pc1@10000 192.0.2.5@11000 pc2@0", clients());
    ASSERT_EQ(1, save_share_settings(&record));
    // Port 10000 is left out again on saving, but port 0 must be written: a bare "pc2" would come
    // back as pc2@10000.
    EXPECT_EQ("pc1;192.0.2.5:11000;pc2:0", read("CLIENT"));
    ASSERT_EQ(1, load_share_settings(&record));
    EXPECT_EQ("pc1@10000 192.0.2.5@11000 pc2@0", clients());
}

struct ValueRow {
    const char *name;
    const char *key;
    const char *value;
    const char *expect; /* types joined by "|", or clients as clients() shows them */
};

TEST_F(ShareSettingsFile, ListValues)
{
    // Ports keep their low 16 bits: 70000 - 65536 = 4464, and -1 becomes 65535. Text that is no
    // number gives 0. A key that is present but empty yields an empty list, not the defaults.
    const ValueRow rows[] = {
        {"empty items skipped", "TYPE", ";TEXT;", "TEXT"},
        {"present but empty TYPE", "TYPE", "", ""},
        {"names kept as written", "TYPE", "Rich Text Format;text", "Rich Text Format|text"},
        {"present but empty CLIENT", "CLIENT", "", ""},
        {"port past 65535 wraps", "CLIENT", "a:70000;b:-1;c:x", "a@4464 b@65535 c@0"},
    };
    for (const ValueRow &row : rows) {
        SCOPED_TRACE(row.name);
        // Removes the key of the row before, so that each row is loaded from a file holding just
        // its own value.
        DeleteFileA(path.c_str());
        write(row.key, row.value);
        ASSERT_EQ(1, load_share_settings(&record));
        if (strcmp(row.key, "TYPE") == 0) {
            std::string joined;
            for (const std::string &name : types())
                joined += (joined.empty() ? "" : "|") + name;
            EXPECT_EQ(row.expect, joined);
        } else {
            EXPECT_EQ(row.expect, clients());
        }
    }
}

TEST_F(ShareSettingsFile, EmptyListsAreSavedEmptyAndReadBackEmpty)
{
    write("TYPE", "");
    write("CLIENT", "");
    ASSERT_EQ(1, load_share_settings(&record));
    ASSERT_EQ(1, save_share_settings(&record));
    // The key must be there with an empty value. Were it left out, read() would return "<absent>"
    // and the next load would bring the default list back.
    EXPECT_EQ("", read("TYPE"));
    EXPECT_EQ("", read("CLIENT"));
    ASSERT_EQ(1, load_share_settings(&record));
    EXPECT_EQ(0, record.type_count);
    EXPECT_EQ(0, record.client_count);
}

TEST_F(ShareSettingsFile, SaveWritesTheKeysInOrderAndNoHiddenKey)
{
    write("HEADERTIMEOUT", "1234");
    ASSERT_EQ(1, load_share_settings(&record));
    // The record now carries the hidden timeout, and the old file is gone, so whatever the file
    // holds next was written by the save.
    DeleteFileA(path.c_str());
    // Flags are saved as 0 or 1: both 7 and -1 must come out as 1.
    record.SAMETYPE = 7;
    record.DENYCLIENT = 0;
    record.AUTOREG = -1;
    record.SERVERPORT = 65535;
    ASSERT_EQ(1, save_share_settings(&record));
    std::string file = test_read_file(path);
    const char *order[] = {"SAMETYPE=1",       "DENYCLIENT=0",     "AUTOREG=1",
                           "SERVERPORT=65535", "TYPE=TEXT;BITMAP", "CLIENT=client.invalid"};
    size_t at = 0;
    for (const char *line : order) {
        // Searching on from the last match is what checks the order. A line that is not found
        // leaves the offset alone, so the later ones are still looked for.
        size_t found = file.find(line, at);
        EXPECT_NE(std::string::npos, found)
            << "expected " << line << " after offset " << at << " in:\n"
            << file;
        if (found != std::string::npos)
            at = found;
    }
    EXPECT_EQ(std::string::npos, file.find("HEADERTIMEOUT"));
}

/* Values near the reader's limit: a stored value past 65,535 characters is
 * cut there, and a list too long to write keeps whole names only. The long
 * values are written into the file directly: Wine's own writer faults on
 * values of 32,767 characters and more. */
TEST_F(ShareSettingsFile, LongValuesNeverOverrunABuffer)
{
    ASSERT_TRUE(test_write_file(path, "[NIRUShare]\r\nTYPE=" + std::string(70000, 'A') + "\r\n"));
    ASSERT_EQ(1, load_share_settings(&record));
    ASSERT_EQ(1, record.type_count);
    EXPECT_EQ(65535u, strlen(record.type_names[0]));

    std::string many;
    // Builds "type0;type1;..." up to at least 65,535 characters, more than a save may write, so
    // the saved list has to be shortened.
    for (int i = 0; many.size() < 65535; i++)
        many += (i ? ";" : "") + std::string("type") + std::to_string(i);
    ASSERT_TRUE(test_write_file(path, "[NIRUShare]\r\nTYPE=" + many + "\r\n"));
    ASSERT_EQ(1, load_share_settings(&record));
    ASSERT_EQ(1, save_share_settings(&record));
    std::string saved = read("TYPE");
    EXPECT_LE(saved.size(), (size_t)SHARE_SAVE_VALUE_MAX);
    // The names near the cut have four digits, so each takes 9 characters with its semicolon.
    // Dropping one partial name therefore stays within the margin of 16, while losing several
    // would fail.
    EXPECT_GT(saved.size(), (size_t)SHARE_SAVE_VALUE_MAX - 16);
    EXPECT_EQ(0, many.compare(0, saved.size(), saved)) << "a prefix of the list";
    EXPECT_EQ(';', many[saved.size()]) << "whole names only";
}

TEST_F(ShareSettingsFile, HiddenKeys)
{
    // Values in range are taken as they are. A header timeout of 5 is raised to 100 and an idle
    // timeout of 99999999 lowered to 600000, while zero or a negative value means the default. An
    // address that cannot be parsed gives 0. Addresses are in network byte order, hence htonl.
    const struct {
        const char *header, *idle, *address;
        uint32_t expect_header, expect_idle, expect_address;
    } rows[] = {
        {"1500", "2500", "127.0.0.1", 1500, 2500, htonl(INADDR_LOOPBACK)},
        {"5", "99999999", "nonsense", 100, 600000, 0},
        {"-5", "0", "", (uint32_t)SHARE_HEADER_TIMEOUT_MS, (uint32_t)SHARE_IDLE_TIMEOUT_MS, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.header);
        write("HEADERTIMEOUT", row.header);
        write("IDLETIMEOUT", row.idle);
        write("SERVERADDRESS", row.address);
        ASSERT_EQ(1, load_share_settings(&record));
        EXPECT_EQ(row.expect_header, share_header_timeout(&record));
        EXPECT_EQ(row.expect_idle, share_idle_timeout(&record));
        EXPECT_EQ(row.expect_address, record.bind_address);
    }
}

TEST_F(ShareSettingsFile, NoPathLeavesTheRecordAlone)
{
    write("SERVERPORT", "1234");
    ASSERT_EQ(1, load_share_settings(&record));
    set_plugin_module((HMODULE)(uintptr_t)0x10, "Marbo"); /* no module there: no file name */
    // The helper writes through the fixture's own path, which the bad module handle does not
    // affect. The file now differs from the record, so a load that still read it, or a save that
    // still wrote it, would show.
    write("SERVERPORT", "4321");
    EXPECT_EQ(0, load_share_settings(&record));
    EXPECT_EQ(1234, record.SERVERPORT);
    EXPECT_EQ(1, record.client_count);
    EXPECT_EQ(0, save_share_settings(&record));
    EXPECT_EQ("4321", read("SERVERPORT"));
}

/* SERVERADDRESS is read by portable code: it must take every form as
 * Windows' inet_addr does, which the listener's address once came from. */
TEST(ShareSettingsAddress, ReadsAsInetAddrDoes)
{
    const char *values[] = {
        "127.0.0.1",
        "192.0.2.250",
        "10.1",
        "10.0.258",
        "167772161",
        "0x7f.1",
        "0X7F.0.0.1",
        "0177.0.0.01",
        "0.0.0.0",
        "255.255.255.254",
        "255.255.255.255",
        "",
        "nonsense",
        "localhost",
        "256.0.0.1",
        "1.2.3.256",
        "1.2.65536",
        "1.16777216",
        "4294967296",
        "1.2.3.4.5",
        "1..2",
        "1.2.3.",
        ".1.2.3",
        "08.0.0.1",
        "0x",
        "-1",
        "1.2.3.4x",
        "1.2.3.4 x",
        "0xffffffff",
        "0xfffffffe",
        "00000000000000000000000000000000000000000000000000000000000000000001",
    };
    for (const char *value : values) {
        SCOPED_TRACE(value);
        unsigned long expected = inet_addr(value);
        EXPECT_EQ(expected == INADDR_NONE ? 0u : (uint32_t)expected, parse_bind_address(value));
    }
}
