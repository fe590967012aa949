/* niru-share's portable parts: the command line, HOST[:PORT], the progress
 * line, where a text went wrong, and how received bodies are written. */
#include <gtest/gtest.h>

#include <string.h>

#include <list>
#include <string>
#include <vector>

#include "peer/peer_args.h"
#include "peer/peer_output.h"
#include "peer/peer_progress.h"
#include "peer/peer_text.h"

/* Parses the words; they are kept for the rest of the run, since the
 * record points into them. */
static bool parse(const std::vector<std::string> &words, PeerArgs *args)
{
    // Adding to a list never moves its earlier elements, so records filled by earlier calls keep
    // valid pointers.
    static std::list<std::vector<std::string>> kept;
    kept.push_back(words);
    std::vector<char *> argv;
    static char name[] = "niru-share";
    argv.push_back(name);
    // The pointers are taken from the kept copy, since the caller's words may be a temporary that
    // is gone after the call. For an empty word, &word[0] is the address of its NUL, so it is
    // passed as an empty argument.
    for (std::string &word : kept.back())
        argv.push_back(&word[0]);
    // This array has no closing null pointer, so the count is the parser's only bound. The array
    // itself ends with this function; the record may point to the words but not into the array.
    return parse_peer_args((int)argv.size(), argv.data(), args) == 1;
}

TEST(PeerArgs, SendCommandLines)
{
    struct Row {
        std::vector<std::string> words;
        const char *host;
        uint16_t port;
        const char *type;
        const char *file; /* null: standard input */
        int utf8;
    };
    // Options may stand before, between or after the other words, and a value may follow "=" or be
    // the next word. What is left out becomes port 10000, type TEXT and a null file. A "-" is
    // stored as written and not turned into null, so code that uses the record has to handle both.
    // After "--" a word that begins with dashes is taken as the file.
    const Row rows[] = {
        {{"send", "pc-b"}, "pc-b", 10000, "TEXT", NULL, 0},
        {{"send", "192.0.2.11:10001", "notes.txt"}, "192.0.2.11", 10001, "TEXT", "notes.txt", 0},
        {{"send", "--type", "DIB", "pc-b:1", "-"}, "pc-b", 1, "DIB", "-", 0},
        {{"send", "pc-b", "--type=Rich Text Format", "a.rtf"},
         "pc-b",
         10000,
         "Rich Text Format",
         "a.rtf",
         0},
        {{"send", "--utf8", "localhost:65535"}, "localhost", 65535, "TEXT", NULL, 1},
        {{"send", "pc-b:0065535"}, "pc-b", 65535, "TEXT", NULL, 0},
        {{"send", "pc-b", "--", "--odd-name"}, "pc-b", 10000, "TEXT", "--odd-name", 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.words.back());
        PeerArgs args;
        ASSERT_TRUE(parse(row.words, &args)) << args.error;
        EXPECT_EQ(PEER_COMMAND_SEND, args.command);
        EXPECT_STREQ(row.host, args.host);
        EXPECT_EQ(row.port, args.port);
        EXPECT_STREQ(row.type, args.type_name);
        if (row.file == NULL)
            EXPECT_EQ(NULL, args.file);
        else
            EXPECT_STREQ(row.file, args.file);
        EXPECT_EQ(row.utf8, args.utf8);
    }
}

TEST(PeerArgs, ListenCommandLines)
{
    // One record serves all four parses on purpose. The second line gives --exec and --allow, the
    // third --folder and --allow-any, which exclude the former within one line. The third must
    // still be accepted, so a parse may not let anything from an earlier one count.
    PeerArgs args;
    ASSERT_TRUE(parse({"listen"}, &args)) << args.error;
    EXPECT_EQ(PEER_COMMAND_LISTEN, args.command);
    EXPECT_EQ(10000, args.port);
    EXPECT_EQ(0, args.allow_count);
    EXPECT_EQ(0, args.allow_any);
    EXPECT_EQ(0, args.type_count);
    EXPECT_EQ(PEER_OUTPUT_STDOUT, args.output);
    EXPECT_EQ(0, args.count);
    EXPECT_EQ(20000, args.header_timeout_ms);
    EXPECT_EQ(30000, args.idle_timeout_ms);

    // Repeated --allow and --type options add entries in the order given. "DIB;Rich Text Format"
    // stays one entry, as the parser does not split at the semicolon. The two timeouts, 100 and
    // 600000, are the ends of the accepted range.
    ASSERT_TRUE(
        parse({"listen", "--port", "0", "--allow", "192.0.2.10", "--allow=pc-c", "--type", "TEXT",
               "--type=DIB;Rich Text Format", "--exec", "xclip -i", "--count=3", "--raw", "--utf8",
               "--header-timeout", "100", "--idle-timeout=600000", "--address", "127.0.0.1"},
              &args))
        << args.error;
    // Port 0 is a legal value for listen, though send refuses it, so 0 must not be read as "no
    // port given"; that case yields 10000.
    EXPECT_EQ(0, args.port);
    ASSERT_EQ(2, args.allow_count);
    EXPECT_STREQ("192.0.2.10", args.allow[0]);
    EXPECT_STREQ("pc-c", args.allow[1]);
    ASSERT_EQ(2, args.type_count);
    EXPECT_STREQ("DIB;Rich Text Format", args.types[1]);
    EXPECT_EQ(PEER_OUTPUT_COMMAND, args.output);
    EXPECT_STREQ("xclip -i", args.output_target);
    EXPECT_EQ(3, args.count);
    EXPECT_EQ(1, args.raw);
    EXPECT_EQ(1, args.utf8);
    EXPECT_EQ(100, args.header_timeout_ms);
    EXPECT_EQ(600000, args.idle_timeout_ms);
    EXPECT_STREQ("127.0.0.1", args.bind_address);

    ASSERT_TRUE(parse({"listen", "--folder", "/tmp/in", "--allow-any"}, &args)) << args.error;
    EXPECT_EQ(PEER_OUTPUT_FOLDER, args.output);
    EXPECT_STREQ("/tmp/in", args.output_target);
    EXPECT_EQ(1, args.allow_any);

    /* The largest count there is. */
    ASSERT_TRUE(parse({"listen", "--count", "2147483647"}, &args)) << args.error;
    EXPECT_EQ(INT32_MAX, args.count);
}

TEST(PeerArgs, HelpAndVersion)
{
    // An empty command line asks for help too, and a help option wins even after a command and
    // other valid options.
    const std::vector<std::string> helps[] = {
        {}, {"--help"}, {"-h"}, {"send", "--help"}, {"listen", "--port", "1", "-h"}};
    for (const std::vector<std::string> &words : helps) {
        PeerArgs args;
        ASSERT_TRUE(parse(words, &args));
        EXPECT_EQ(PEER_COMMAND_HELP, args.command);
    }
    PeerArgs args;
    ASSERT_TRUE(parse({"--version"}, &args));
    EXPECT_EQ(PEER_COMMAND_VERSION, args.command);
    EXPECT_NE(nullptr, strstr(peer_usage_text, "Usage: niru-share send HOST[:PORT]"));
    /* The passphrase options as options, in both usages; never a
     * PASSPHRASE argument. */
    EXPECT_EQ(nullptr, strstr(peer_usage_text, "[PASSPHRASE]"));
    EXPECT_EQ(nullptr, strstr(peer_usage_text, "(PASSPHRASE)"));
    const char *usage = "[--passphrase-file FILE | --passphrase-prompt]";
    // The first match in the whole text has to lie before "niru-share listen" to belong to send.
    // The search for listen's own then starts at that point, so one mention cannot satisfy both
    // checks.
    const char *first = strstr(peer_usage_text, usage);
    ASSERT_NE(nullptr, first);
    const char *listen = strstr(peer_usage_text, "niru-share listen");
    ASSERT_NE(nullptr, listen);
    // This compares addresses, not text. Both pointers lie in the same usage text, and the
    // assertions above have ruled out null.
    EXPECT_LT(first, listen) << "send's usage names them";
    EXPECT_NE(nullptr, strstr(listen, usage)) << "listen's usage names them";
}

TEST(PeerArgs, DiscoverCommandLines)
{
    struct Row {
        std::vector<std::string> words;
        int32_t timeout_ms;
        const char *passphrase_file;
    };
    // The default is 2000 ms, and the other rows take both ends of the range, 100 and 600000.
    const Row rows[] = {
        {{"discover"}, 2000, NULL},
        {{"discover", "--timeout", "100"}, 100, NULL},
        {{"discover", "--timeout=600000", "--passphrase-file", "p"}, 600000, "p"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.words.back());
        PeerArgs args;
        ASSERT_TRUE(parse(row.words, &args)) << args.error;
        EXPECT_EQ(PEER_COMMAND_DISCOVER, args.command);
        EXPECT_EQ(row.timeout_ms, args.timeout_ms);
        // EXPECT_STREQ treats two null pointers as equal, so the first two rows prove that no file
        // name was set. Only the name is checked; the test creates no file "p".
        EXPECT_STREQ(row.passphrase_file, args.passphrase_file);
    }
    EXPECT_NE(nullptr, strstr(peer_usage_text, "niru-share discover [--timeout MS]"));
}

TEST(PeerArgs, RefusedCommandLinesSayWhy)
{
    struct Row {
        std::vector<std::string> words;
        const char *message_part;
    };
    // Each row holds just a part of the message, so the wording around it may change. The large
    // numbers are chosen to land in range if cut to 32 bits: 4294967297 would become port 1,
    // 4294967301 a count of 5, and 4294967396 a timeout of 100, the lowest one accepted.
    const Row rows[] = {
        {{"copy"}, "unknown command 'copy'"},
        {{"send"}, "send needs HOST[:PORT]"},
        {{"send", "pc-b:0"}, "'pc-b:0' is not HOST or HOST:PORT"},
        {{"send", "pc-b:65536"}, "is not HOST"},
        {{"send", "pc-b:1x"}, "is not HOST"},
        {{"send", ":10000"}, "is not HOST"},
        {{"send", "pc-b", "a", "b"}, "too many arguments (send takes HOST[:PORT] and one FILE)"},
        {{"send", "pc-b", "--type"}, "--type needs a value"},
        {{"send", "pc-b", "--type="}, "--type needs a format name"},
        {{"send", "pc-b", "--port", "1"}, "send does not take --port"},
        {{"send", "pc-b", "--utf8=1"}, "--utf8 takes no value"},
        {{"send", "pc-b", "--colour"}, "unknown option --colour"},
        {{"listen", "extra"}, "listen takes no arguments"},
        {{"listen", "--port", "65536"}, "--port needs a number from 0 to 65535, not '65536'"},
        {{"listen", "--port", "-1"}, "--port needs a number"},
        {{"listen", "--count", "many"}, "--count needs a number"},
        {{"listen", "--idle-timeout", "99"}, "--idle-timeout needs milliseconds from 100"},
        {{"listen", "--header-timeout", "600001"}, "--header-timeout needs milliseconds"},
        {{"listen", "--folder", "a", "--exec", "b"}, "exclude each other"},
        {{"listen", "--allow-any", "--allow", "pc-b"}, "--allow-any and --allow exclude"},
        {{"listen", "--allow="}, "--allow needs an address"},
        /* Past a 32-bit long: refused, never wrapped into the range. */
        {{"listen", "--count", "2147483648"}, "--count needs a number"},
        {{"listen", "--count", "4294967301"}, "--count needs a number"},
        {{"listen", "--count", "99999999999999999999999"}, "--count needs a number"},
        {{"listen", "--port", "4294967297"}, "--port needs a number"},
        {{"listen", "--idle-timeout", "4294967396"}, "--idle-timeout needs milliseconds"},
        {{"send", "pc-b:4294967297"}, "is not HOST"},
        {{"discover", "extra"}, "discover takes no arguments"},
        {{"discover", "--timeout", "99"}, "--timeout needs milliseconds from 100 to 600000"},
        {{"discover", "--timeout"}, "--timeout needs a value"},
        {{"discover", "--port", "1"}, "discover does not take --port"},
        {{"discover", "--type", "TEXT"}, "discover does not take --type"},
        {{"discover", "--utf8"}, "discover does not take --utf8"},
        {{"discover", "--passphrase", "x"}, "never taken on the command line"},
        {{"listen", "--timeout", "100"}, "only discover takes --timeout"},
        {{"send", "pc-b", "--timeout", "100"}, "only discover takes --timeout"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.message_part);
        PeerArgs args;
        EXPECT_FALSE(parse(row.words, &args));
        // The reason is read from the record after the failed parse, so a refusal must leave a
        // terminated text there.
        EXPECT_NE(nullptr, strstr(args.error, row.message_part))
            << "expected '" << row.message_part << "' in '" << args.error << "'";
    }
    /* A word where none belongs may be a passphrase typed by mistake: the
     * refusal does not repeat it. */
    const std::vector<std::string> stray[] = {
        {"send", "pc-b", "a.txt", "Secret-Word"},
        {"listen", "Secret-Word"},
        {"listen", "--port", "1", "Secret-Word", "--raw"},
    };
    // Only the start of the word is searched for, so a message that repeats it in part fails as
    // well. An unknown command is different: 'copy' above is expected in its message.
    for (const std::vector<std::string> &words : stray) {
        PeerArgs args;
        EXPECT_FALSE(parse(words, &args));
        EXPECT_EQ(nullptr, strstr(args.error, "Secret")) << args.error;
    }
    /* One --allow too many. */
    std::vector<std::string> words = {"listen"};
    // The loop includes the limit itself: with the 64 named in the message, i runs from 0 to 64
    // and gives 65 addresses.
    for (int i = 0; i <= PEER_LIST_MAX; i++) {
        words.push_back("--allow");
        words.push_back("pc" + std::to_string(i));
    }
    PeerArgs args;
    EXPECT_FALSE(parse(words, &args));
    EXPECT_NE(nullptr, strstr(args.error, "--allow given more than 64 times")) << args.error;
}

TEST(PeerArgs, SplitHostPort)
{
    struct Row {
        const char *text;
        int ok;
        const char *host;
        uint16_t port;
    };
    // The last colon separates the port, so "a:b:7" has the host "a:b". Without a colon the port
    // is 10000, but a colon with nothing after it is refused and does not fall back to that.
    // Leading zeros are accepted, a sign is not. In refused rows the host and port are fillers.
    const Row rows[] = {
        {"pc-b", 1, "pc-b", 10000},
        {"pc-b:1", 1, "pc-b", 1},
        {"a:b:7", 1, "a:b", 7},
        {"pc-b:", 0, "", 0},
        {"pc-b:00080", 1, "pc-b", 80},
        {"pc-b:+80", 0, "", 0},
        {"", 0, "", 0},
        {":", 0, "", 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        char host[16] = "untouched";
        uint16_t port = 0;
        EXPECT_EQ(row.ok, split_host_port(row.text, host, sizeof host, &port));
        if (row.ok) {
            EXPECT_STREQ(row.host, host);
            EXPECT_EQ(row.port, port);
        }
    }
    // "abc" and its NUL fill the four bytes exactly. A longer host is refused, because a cut one
    // could name another machine.
    char small[4];
    uint16_t port;
    EXPECT_EQ(0, split_host_port("long-name", small, sizeof small, &port));
    EXPECT_EQ(1, split_host_port("abc", small, sizeof small, &port));
}

TEST(PeerProgress, Lines)
{
    struct Row {
        int64_t done, total;
        const char *line;
    };
    // Values and percentages are rounded down, so an unfinished transfer never shows as complete:
    // 1048575 bytes give 1023.9 KiB and 99%, and 1536 of 4096 gives 37%, not 38%. Each number
    // picks its own unit. A total of 0 counts as 100%, a case that plain division could not
    // handle, and 9 bytes done of 5 are shown as 5.
    const Row rows[] = {
        {0, 0, "sent 0 bytes of 0 bytes (100%)"},
        {512, 1023, "sent 512 bytes of 1023 bytes (50%)"},
        {1536, 4096, "sent 1.5 KiB of 4.0 KiB (37%)"},
        {(1 << 20) - 1, 1 << 20, "sent 1023.9 KiB of 1.0 MiB (99%)"},
        {1 << 20, 1 << 20, "sent 1.0 MiB of 1.0 MiB (100%)"},
        {5 << 20, 256 << 20, "sent 5.0 MiB of 256.0 MiB (1%)"},
        {9, 5, "sent 5 bytes of 5 bytes (100%)"},
    };
    for (const Row &row : rows) {
        char line[64];
        int length = format_progress("sent", row.done, row.total, line, sizeof line);
        EXPECT_STREQ(row.line, line);
        EXPECT_EQ((int)strlen(row.line), length);
    }
    // A short buffer gets as much as fits, seven bytes and the NUL. The result is the length
    // written, not the length the full line would have had, as snprintf would return.
    char cut[8];
    EXPECT_EQ(7, format_progress("received", 1, 2, cut, sizeof cut));
    EXPECT_STREQ("receive", cut);
    EXPECT_EQ(0, format_progress("sent", 1, 2, NULL, 10));
}

TEST(PeerProgress, WhenTheLineIsDrawn)
{
    const int64_t big = PEER_PROGRESS_MIN_BYTES;
    struct Row {
        int64_t total, done, now, last;
        int due;
    };
    // A last time of -1 means that no line has been drawn yet. The size limit comes before the
    // rule for the last piece, so a small body draws nothing even when it is done. After a line at
    // 1000, 1100 is too early and 1200 is due; the final piece is due after just 1 ms, so that the
    // line ends at 100%.
    const Row rows[] = {
        {big - 1, big - 1, 1000, -1, 0}, /* small bodies: never */
        {big, 1, 1000, -1, 1},           /* the first piece */
        {big, 2, 1100, 1000, 0},         /* too soon */
        {big, 2, 1200, 1000, 1},         /* the interval passed */
        {big, big, 1001, 1000, 1},       /* the last piece, however soon */
    };
    for (const Row &row : rows)
        EXPECT_EQ(row.due, progress_due(row.total, row.done, row.now, row.last))
            << "total " << row.total << " done " << row.done << " now " << row.now;
}

TEST(PeerText, DescribesTheCharacterAtFault)
{
    struct Row {
        std::string text;
        size_t where;
        const char *description;
    };
    // The position is a byte offset: in the first row "ab", the newline and "c" take bytes 0 to 3,
    // and the character starts at 4. Its literal is split before "d" because a hex escape would
    // otherwise take in that letter as a digit. Invalid bytes are named by the first one alone. An
    // offset equal to the size means the end of the text, and the tab is given by number only,
    // without quotes.
    const Row rows[] = {
        {"ab\nc\xE2\x99\xA5"
         "d",
         4, "line 2: '\xE2\x99\xA5' (U+2665)"},
        {"\xF0\x9F\x98\x80", 0, "line 1: '\xF0\x9F\x98\x80' (U+1F600)"},
        {"x\xFF", 1, "line 1: byte 0xFF"},
        {"\xC0\xAF", 0, "line 1: byte 0xC0"},     /* overlong */
        {"\xED\xA0\x80", 0, "line 1: byte 0xED"}, /* a surrogate */
        {"\xE3\x81", 0, "line 1: byte 0xE3"},     /* cut short */
        {"a\n\nb", 4, "line 3: the end of the text"},
        {"a\tb", 1, "line 1: U+0009"},
    };
    for (const Row &row : rows) {
        char out[64];
        describe_utf8_at(row.text.data(), row.text.size(), row.where, out, sizeof out);
        EXPECT_STREQ(row.description, out);
    }
}

TEST(PeerOutput, WhatIsWrittenAndUnderWhichName)
{
    struct Row {
        const char *type;
        std::string body;
        int raw;
        int32_t length;
    };
    // Text types end at the first NUL, so "ab", NUL, "junk" is written as 2 bytes; without a NUL
    // the whole body counts, and raw keeps everything. UNICODE TEXT must not be cut this way,
    // since "a" in UTF-16 already contains a zero byte. The bodies pass explicit lengths because a
    // string built from a plain literal would stop at its first NUL.
    const Row rows[] = {
        {"TEXT", std::string("abc\0", 4), 0, 3},
        {"text", std::string("ab\0junk\0", 8), 0, 2},
        {"OEM TEXT", "no nul", 0, 6},
        {"TEXT", std::string("abc\0", 4), 1, 4},
        {"DIB", std::string("\x28\0\0\0", 4), 0, 4},
        {"UNICODE TEXT", std::string("a\0\0\0", 4), 0, 4},
        {"TEXT", "", 0, 0},
    };
    for (const Row &row : rows)
        EXPECT_EQ(row.length, written_length(row.type, (const unsigned char *)row.body.data(),
                                             (int32_t)row.body.size(), row.raw))
            << row.type << " raw " << row.raw;

    struct Name {
        int32_t sequence;
        const char *type;
        int utf8;
        std::string name;
    };
    // The table below keeps only a pointer to this string, so it has to outlive the table.
    const std::string long_type(70, 'x');
    // The sequence is padded to six digits. Spaces, dots, slashes, backslashes and colons each
    // become "_", so "../x" turns into "___x" and cannot lead out of the folder. The type's case
    // does not matter for the ending but is kept in the name, as "Dib.dib" shows. A long type is
    // cut to 63 bytes, before the ending is added, so the ending survives.
    const Name names[] = {
        {1, "TEXT", 0, "000001-TEXT.txt"},
        {42, "OEM TEXT", 0, "000042-OEM_TEXT.txt"},
        {7, "DIB", 0, "000007-DIB.dib"},
        {7, "Dib", 0, "000007-Dib.dib"},
        {8, "Rich Text Format", 0, "000008-Rich_Text_Format.bin"},
        {9, "../x", 0, "000009-___x.bin"},
        {9, "a\\b/c:d", 0, "000009-a_b_c_d.bin"},
        {10, "\x83\x65", 0, "000010-_e.bin"}, /* bytes kept only where they are ASCII */
        {11, "UNICODE TEXT", 0, "000011-UNICODE_TEXT.bin"},
        {11, "UNICODE TEXT", 1, "000011-UNICODE_TEXT.txt"}, /* written as UTF-8 */
        {999999, long_type.c_str(), 0, "999999-" + std::string(63, 'x') + ".bin"},
    };
    for (const Name &row : names) {
        char name[128];
        EXPECT_GT(transfer_file_name(row.sequence, row.type, row.utf8, name, sizeof name), 0);
        EXPECT_EQ(row.name, name);
    }
    // "000001-TEXT.txt" needs 16 bytes with its NUL. The answer is 0 and not a cut name, which
    // could lose its ending or match another transfer's name.
    char small[8];
    EXPECT_EQ(0, transfer_file_name(1, "TEXT", 0, small, sizeof small));
}
