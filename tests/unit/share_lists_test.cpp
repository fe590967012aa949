/* TYPE and CLIENT list syntax: splitting, ports, joining back, round trips,
 * and values near and past the length limits. */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "share/wire/share_lists.h"

// Turns settings text into lists and back, and checks that nothing is lost on the way. The helpers
// wrap the C interface: the parse helpers copy the returned arrays into vectors and free them, and
// the join helpers lend string pointers to the joiner and hand back its text and result. Tests
// therefore compare plain values, and Client gives them equality for host and port pairs. A join
// returns 1 when the whole list was written and 0 when it was cut.
struct Client {
    std::string host;
    uint16_t port;
    bool operator==(const Client &other) const
    {
        return host == other.host && port == other.port;
    }
};

// Lets the test library print a readable host@port when two client lists differ.
static std::ostream &operator<<(std::ostream &out, const Client &client)
{
    return out << client.host << "@" << client.port;
}

static std::vector<std::string> parse_types(const std::string &value)
{
    // Starting from a non-null junk pointer and a count of -1 shows that the parser sets both
    // outputs itself, even for an empty list.
    char **names = (char **)1;
    int32_t count = -1;
    EXPECT_EQ(1, parse_type_list(value.c_str(), &names, &count)) << value;
    // Copies every name into a std::string, so the result stays valid after the C array is freed
    // below.
    std::vector<std::string> result(names, names + count);
    if (count == 0)
        EXPECT_EQ(NULL, names) << "an empty list has no array";
    // Also called with NULL and 0 after an empty list, so free_string_list has to accept that
    // pair.
    free_string_list(names, count);
    return result;
}

static std::vector<Client> parse_clients(const std::string &value, uint16_t server_port)
{
    char **hosts = (char **)1;
    uint16_t *ports = (uint16_t *)1;
    int32_t count = -1;
    EXPECT_EQ(1, parse_client_list(value.c_str(), server_port, &hosts, &ports, &count)) << value;
    std::vector<Client> result;
    // hosts and ports are parallel arrays: index i in both describes one client.
    for (int32_t i = 0; i < count; i++)
        result.push_back({hosts[i], ports[i]});
    if (count == 0) {
        EXPECT_EQ(NULL, hosts);
        EXPECT_EQ(NULL, ports);
    }
    // The two arrays are released differently: the host list owns its strings and needs
    // free_string_list, while the ports are one plain block for free.
    free_string_list(hosts, count);
    free(ports);
    return result;
}

/* Joins into a heap buffer of exactly out_size bytes, so that the sanitizer
 * sees any byte written past it. */
static std::string join_types(const std::vector<std::string> &names, size_t out_size, int *result)
{
    // The pointers borrow the storage of names, which outlives the call. The cast only fits the C
    // signature.
    std::vector<char *> pointers;
    for (const std::string &name : names)
        pointers.push_back((char *)name.c_str());
    char *out = (char *)malloc(out_size);
    *result = join_type_list(pointers.data(), (int32_t)pointers.size(), out, out_size);
    // Reads up to the NUL, so the joiner must terminate even a cut list. out_size must be at least
    // 1 here, because with 0 nothing is written.
    std::string joined = out;
    free(out);
    return joined;
}

static std::string join_clients(const std::vector<Client> &clients, uint16_t server_port,
                                size_t out_size, int *result)
{
    std::vector<char *> hosts;
    std::vector<uint16_t> ports;
    for (const Client &client : clients) {
        hosts.push_back((char *)client.host.c_str());
        ports.push_back(client.port);
    }
    char *out = (char *)malloc(out_size);
    *result = join_client_list(hosts.data(), ports.data(), (int32_t)hosts.size(), server_port, out,
                               out_size);
    std::string joined = out;
    free(out);
    return joined;
}

TEST(ShareLists, PortNumbers)
{
    struct Row {
        const char *text;
        uint16_t port;
    };
    // Leading blanks and one sign are taken, and reading stops at the first other character. The
    // number is then reduced to 16 bits, not refused: 70000 - 65536 = 4464, -1 becomes 65535, and
    // 4294967297, which is 2^32 + 1, leaves 1. Text without digits gives 0.
    static const Row rows[] = {
        {"11000", 11000}, {"0", 0},          {"65535", 65535},
        {"65536", 0},     {"70000", 4464},   {"-1", 65535},
        {"-65536", 0},    {"+80", 80},       {" \t80", 80},
        {"80x", 80},      {"80 90", 80},     {"", 0},
        {"abc", 0},       {" ", 0},          {"-", 0},
        {"+-1", 0},       {"4294967297", 1}, {"99999999999999999999", 65535},
    };
    for (const Row &row : rows)
        EXPECT_EQ(row.port, parse_port_number(row.text)) << "\"" << row.text << "\"";
    EXPECT_EQ(0, parse_port_number(NULL));
}

TEST(ShareLists, TypeItems)
{
    struct Row {
        const char *value;
        std::vector<std::string> names;
    };
    // Only empty items are dropped. Blanks, letter case and repeated names are kept as written,
    // and a colon has no meaning in a TYPE list.
    const Row rows[] = {
        {"TEXT;BITMAP", {"TEXT", "BITMAP"}},
        {";TEXT;", {"TEXT"}},
        {"", {}},
        {";", {}},
        {";;;", {}},
        {"TEXT;;DIB", {"TEXT", "DIB"}},
        {" TEXT ; Rich Text Format", {" TEXT ", " Rich Text Format"}},
        {"text;TEXT", {"text", "TEXT"}},
        {"a:b", {"a:b"}},
        {"\x83\x65\x83\x4C\x83\x58\x83\x67" /* テキスト */, {"\x83\x65\x83\x4C\x83\x58\x83\x67"}},
    };
    for (const Row &row : rows)
        EXPECT_EQ(row.names, parse_types(row.value)) << "\"" << row.value << "\"";

    // A missing value counts as an empty list, not as a failure: the parser returns 1 with no
    // array and a count of 0.
    char **names = (char **)1;
    int32_t count = -1;
    EXPECT_EQ(1, parse_type_list(NULL, &names, &count));
    EXPECT_EQ(NULL, names);
    EXPECT_EQ(0, count);
}

TEST(ShareLists, ClientItems)
{
    struct Row {
        const char *value;
        uint16_t server_port;
        std::vector<Client> clients;
    };
    // The server's port is used only when an item has no colon. With a colon the text after it is
    // read as a port, even if empty, so "pc2:" gets 0 and not 10000. The first colon splits, so
    // "80:90" is the port text and reading stops at 80. An item such as ":5" is not empty and
    // keeps its empty host.
    const Row rows[] = {
        {"pc1;192.0.2.5:11000;;pc2:", 10000, {{"pc1", 10000}, {"192.0.2.5", 11000}, {"pc2", 0}}},
        {"", 10000, {}},
        {";;", 10000, {}},
        {"pc", 0, {{"pc", 0}}},
        {"host:70000", 10000, {{"host", 4464}}},
        {"host:-1", 10000, {{"host", 65535}}},
        {"host: 80;x", 10000, {{"host", 80}, {"x", 10000}}},
        {"host:abc", 10000, {{"host", 0}}},
        {"host:80:90", 10000, {{"host", 80}}},
        {":5", 10000, {{"", 5}}},
        {":", 10000, {{"", 0}}},
        {"a; b ;c:1", 10000, {{"a", 10000}, {" b ", 10000}, {"c", 1}}},
        {"PC1;pc1", 7, {{"PC1", 7}, {"pc1", 7}}},
    };
    for (const Row &row : rows)
        EXPECT_EQ(row.clients, parse_clients(row.value, row.server_port))
            << "\"" << row.value << "\"";
}

TEST(ShareLists, JoinWritesTheSavedForm)
{
    int result = 0;
    // A port equal to the server's is left out, since parsing puts it back. Port 0 must be written
    // as "pc2:0", or it would return as 10000.
    EXPECT_EQ("pc1;192.0.2.5:11000;pc2:0",
              join_clients({{"pc1", 10000}, {"192.0.2.5", 11000}, {"pc2", 0}}, 10000,
                           SHARE_LIST_READ_BYTES, &result));
    EXPECT_EQ(1, result);
    // The comparison is with the server port passed in: with 0 there, 10000 is written out and
    // port 0 is the one omitted.
    EXPECT_EQ("pc:10000", join_clients({{"pc", 10000}}, 0, 100, &result));
    EXPECT_EQ("pc", join_clients({{"pc", 0}}, 0, 100, &result));
    EXPECT_EQ(":10000;:5", join_clients({{"", 10000}, {"", 5}}, 10000, 100, &result))
        << "an empty host keeps its port, so that it does not vanish";
    EXPECT_EQ("", join_clients({}, 10000, 100, &result));
    EXPECT_EQ(1, result);

    EXPECT_EQ("TEXT;BITMAP", join_types({"TEXT", "BITMAP"}, 100, &result));
    EXPECT_EQ(1, result);
    // Skipping empty names is no failure, so the result stays 1; a parser would drop them anyway.
    EXPECT_EQ("TEXT;DIB", join_types({"", "TEXT", "", "DIB", ""}, 100, &result))
        << "empty names leave no stray separator";
    EXPECT_EQ(1, result);
    EXPECT_EQ("", join_types({}, 100, &result));
    EXPECT_EQ(1, result);

    // Called directly because the helper would read an unterminated buffer. With a size of 0 there
    // is no room even for the NUL, so the join fails and leaves the buffer alone.
    char out[4] = "###";
    EXPECT_EQ(0, join_type_list(NULL, 0, out, 0));
    EXPECT_EQ('#', out[0]);
}

TEST(ShareLists, ParseJoinParseIsStable)
{
    static const char *values[] = {
        "pc1;192.0.2.5:11000;;pc2:",     ";TEXT;", "TEXT;BITMAP;Rich Text Format",
        ":5;:10000;:;a:b:c;  x  : 12 ;", ";;;",    "h:+0012abc;h:-0",
    };
    // Each of these ports also occurs among the clients above, for example 12 in "x  : 12", so the
    // branch that omits the port is taken and must still restore the same client.
    static const uint16_t server_ports[] = {10000, 0, 5, 12};
    for (const char *value : values) {
        int result = 0;
        std::vector<std::string> names = parse_types(value);
        // The text itself may change, as ";TEXT;" becomes "TEXT", so the first comparison is
        // between parsed lists. Only the joined form has to reproduce itself exactly.
        std::string joined = join_types(names, SHARE_LIST_READ_BYTES, &result);
        EXPECT_EQ(1, result) << value;
        EXPECT_EQ(names, parse_types(joined)) << value << " -> " << joined;
        EXPECT_EQ(joined, join_types(parse_types(joined), SHARE_LIST_READ_BYTES, &result));

        for (uint16_t port : server_ports) {
            std::vector<Client> clients = parse_clients(value, port);
            std::string saved = join_clients(clients, port, SHARE_LIST_READ_BYTES, &result);
            EXPECT_EQ(1, result) << value;
            EXPECT_EQ(clients, parse_clients(saved, port))
                << value << " -> " << saved << " with server port " << port;
        }
    }
}

TEST(ShareLists, ValuesAtTheReadLimitAreSplitWhole)
{
    /* The longest value the settings reader hands over, as one item and as
     * many short ones; the parser itself has no limit. */
    std::string one(SHARE_LIST_READ_BYTES - 1, 'n');
    std::vector<std::string> names = parse_types(one);
    ASSERT_EQ(1u, names.size());
    EXPECT_EQ(one, names[0]);

    std::string many;
    // Ends at exactly 70,000 characters, which is 35,000 items of two characters each; the final
    // separator adds no empty item.
    while (many.size() + 2 <= 70000)
        many += "a;";
    EXPECT_EQ(many.size() / 2, parse_types(many).size());

    // The two 70000s are unrelated: one is the host's length, which must survive whole, and the
    // other is a port that wraps to 4464.
    std::vector<Client> clients = parse_clients(std::string(70000, 'h') + ":70000", 1);
    ASSERT_EQ(1u, clients.size());
    EXPECT_EQ(70000u, clients[0].host.size());
    EXPECT_EQ(4464, clients[0].port);
}

TEST(ShareLists, JoinStopsAtTheLastWholeItemThatFits)
{
    int result = 0;
    /* Items of 99 characters and a separator each: 655 of them end at
     * 655 * 100 - 1 = 65,499 characters; a last item of 20 reaches 65,519. */
    std::vector<std::string> names(655, std::string(99, 't'));
    names.push_back(std::string(19, 'z'));
    std::string joined = join_types(names, SHARE_LIST_READ_BYTES, &result);
    EXPECT_EQ(1, result);
    EXPECT_EQ((size_t)SHARE_LIST_WRITE_MAX, joined.size());

    /* One character more, and the last item is left out whole. */
    names.back() += "z";
    joined = join_types(names, SHARE_LIST_READ_BYTES, &result);
    EXPECT_EQ(0, result);
    // The separator is dropped together with the item: 65,499 characters, not 65,500.
    EXPECT_EQ((size_t)65499, joined.size());
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.end() - 1), parse_types(joined));

    /* Later items that would fit are not taken either: the list is cut. */
    names.push_back("x");
    EXPECT_EQ(joined, join_types(names, SHARE_LIST_READ_BYTES, &result));
    EXPECT_EQ(0, result);

    /* An item too long on its own leaves an empty value. */
    EXPECT_EQ("", join_types({std::string(SHARE_LIST_WRITE_MAX + 1, 'x'), "TEXT"},
                             SHARE_LIST_READ_BYTES, &result));
    EXPECT_EQ(0, result);
    EXPECT_EQ(std::string(SHARE_LIST_WRITE_MAX, 'x'),
              join_types({std::string(SHARE_LIST_WRITE_MAX, 'x')}, SHARE_LIST_READ_BYTES, &result));
    EXPECT_EQ(1, result);
}

TEST(ShareLists, JoinKeepsWithinASmallBuffer)
{
    struct Row {
        size_t out_size;
        const char *joined;
        int result;
    };
    // Each size includes the NUL. "abc;def" is 7 characters and needs 8 bytes; the full list is 11
    // and needs 12, so a size of 11 still gives two items.
    static const Row rows[] = {
        {1, "", 0},        {3, "", 0},         {4, "abc", 0},
        {8, "abc;def", 0}, {11, "abc;def", 0}, {12, "abc;def;ghi", 1},
    };
    for (const Row &row : rows) {
        int result = -1;
        EXPECT_EQ(row.joined, join_types({"abc", "def", "ghi"}, row.out_size, &result))
            << "out_size " << row.out_size;
        EXPECT_EQ(row.result, result) << "out_size " << row.out_size;
    }
}

TEST(ShareLists, ClientJoinAtTheLimit)
{
    int result = 0;
    /* A host and ":11000" that end exactly at the limit. */
    std::string host(SHARE_LIST_WRITE_MAX - 6, 'h');
    std::string joined = join_clients({{host, 11000}}, 10000, SHARE_LIST_READ_BYTES, &result);
    EXPECT_EQ(1, result);
    EXPECT_EQ(host + ":11000", joined);

    /* Its port is part of the item: with one character more the whole
     * client is left out, not written without its port. */
    joined = join_clients({{"pc", 1}, {host + "h", 11000}}, 10000, SHARE_LIST_READ_BYTES, &result);
    EXPECT_EQ(0, result);
    // After "pc:1;" (5 characters) the host of 65,514 would end exactly at 65,519 without its
    // port. Its absence shows that host and port are measured together before either is written.
    EXPECT_EQ("pc:1", joined);
    /* Written as the host alone it fits again. */
    joined = join_clients({{host + "hhhhhh", 10000}}, 10000, SHARE_LIST_READ_BYTES, &result);
    // The six added letters take the place of ":11000", which is not written because the port
    // equals the server's.
    EXPECT_EQ(1, result);
    EXPECT_EQ((size_t)SHARE_LIST_WRITE_MAX, joined.size());
}

TEST(ShareLists, TypeCheckIgnoresAsciiCaseAndAdmitsDibByBitmap)
{
    char text[] = "TEXT", bitmap[] = "BITMAP", lower_bitmap[] = "Bitmap", dib[] = "DIB";
    // The count decides how much of an array is searched: with 1, names holds TEXT only, so
    // neither BITMAP nor DIB is admitted.
    char *names[] = {text, bitmap};
    char *lower[] = {lower_bitmap};
    // The relation runs one way: a BITMAP entry admits DIB, but a DIB entry does not admit BITMAP.
    // The entry's case is ignored here, although wire_type_name renames only the exact "BITMAP".
    char *dibs[] = {dib};
    struct {
        char *const *names;
        int32_t count;
        const char *received;
        int admitted;
    } rows[] = {
        {names, 2, "text", 1},
        {names, 2, "Bitmap", 1},
        /* BITMAP travels as DIB, so it admits a DIB that comes in. */
        {names, 2, "DIB", 1},
        {names, 2, "dib", 1},
        {names, 1, "DIB", 0},
        /* so does the same entry in another case */
        {lower, 1, "DIB", 1},
        {lower, 1, "dib", 1},
        {lower, 1, "BITMAP", 1},
        {dibs, 1, "DIB", 1},
        {dibs, 1, "BITMAP", 0},
        {names, 2, "TEXT ", 0},
        {names, 1, "BITMAP", 0},
        {NULL, 0, "TEXT", 0},
        {names, 2, NULL, 0},
    };
    // An empty list admits nothing, rather than everything, and a NULL name is refused. The
    // message replaces NULL because streaming a null char pointer is undefined.
    for (const auto &row : rows)
        EXPECT_EQ(row.admitted, type_list_admits(row.names, row.count, row.received))
            << (row.received ? row.received : "(null)") << " against " << row.count << " names";
}
