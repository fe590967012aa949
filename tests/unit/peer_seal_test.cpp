/* Where niru-share's passphrase comes from: the first line of a file
 * (which line ends are dropped), and NIRU_SHARE_PASSPHRASE, which leaves
 * the environment once read, whichever source is used. */
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "peer/peer_args.h"
#include "peer/peer_seal.h"

// Runs peer_take_passphrase as the listen command would, with the passphrase in a temporary file,
// in the environment, or in both. take() turns options into parsed arguments and hands back the
// result: 1 for a passphrase taken, 0 for no source, -1 for a refusal with its text in error. The
// environment belongs to the whole process, so the tests set or clear the variable before they
// rely on it. Each test wipes and frees its keyring and unlinks the files it wrote.
static std::string write_file(const std::string &bytes)
{
    // mkstemp writes the final name over the X's, so this has to be a writable array.
    char path[] = "/tmp/peer-seal-test-XXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ((ssize_t)bytes.size(), write(fd, bytes.data(), bytes.size()));
    close(fd);
    return path;
}

static int take(const std::vector<std::string> &options, SealKeyring *ring, std::string *error)
{
    std::vector<std::string> words = {"niru-share", "listen"};
    words.insert(words.end(), options.begin(), options.end());
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(&word[0]);
    PeerArgs args;
    EXPECT_EQ(1, parse_peer_args((int)argv.size(), argv.data(), &args)) << args.error;
    char text[400] = "";
    int result = peer_take_passphrase(&args, ring, text, sizeof text);
    *error = text;
    return result;
}

// The stored length decides where the passphrase ends, so a stray line end at its tail would show
// in the comparison.
static std::string passphrase_of(const SealKeyring *ring)
{
    return std::string((const char *)ring->passphrase, ring->passphrase_length);
}

TEST(PeerSeal, PassphraseFileLineEnds)
{
    struct Row {
        const char *name;
        std::string file;
        int result;
        std::string passphrase;
    };
    // The line stops at the first LF, and one CR before that LF or before the end of the file goes
    // with it: "open sesame\r\r\n" keeps its first CR. The limit of 256 bytes is counted without
    // the line end, so 256 letters and CR LF, 258 bytes in all, still pass.
    const Row rows[] = {
        {"CR LF", "open sesame\r\nsecond line\r\n", 1, "open sesame"},
        {"LF", "open sesame\nsecond", 1, "open sesame"},
        {"no line end", "open sesame", 1, "open sesame"},
        {"a CR that ends the file", "open sesame\r", 1, "open sesame"},
        {"only the CR before the LF", "open sesame\r\r\n", 1, "open sesame\r"},
        {"spaces are the passphrase's", " open sesame \n", 1, " open sesame "},
        {"a lone CR inside", "a\rb\n", 1, "a\rb"},
        {"UTF-8 bytes as they are", "\xE6\x97\xA5\xE6\x9C\xAC\n", 1, "\xE6\x97\xA5\xE6\x9C\xAC"},
        {"256 bytes", std::string(256, 'p') + "\r\n", 1, std::string(256, 'p')},
        {"257 bytes", std::string(257, 'p') + "\n", -1, ""},
        {"an empty first line", "\nsecond\n", -1, ""},
        {"an empty file", "", -1, ""},
    };
    // Keeps a variable set in the caller's shell out of the results.
    unsetenv(PEER_PASSPHRASE_VARIABLE);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::string path = write_file(row.file);
        SealKeyring *ring = (SealKeyring *)malloc(sizeof *ring);
        std::string error;
        EXPECT_EQ(row.result, take({"--passphrase-file", path}, ring, &error)) << error;
        if (row.result == 1)
            EXPECT_EQ(row.passphrase, passphrase_of(ring));
        else
            EXPECT_NE(std::string::npos, error.find(row.result < 0 ? "passphrase" : ""));
        // Wiped before it is freed, so the passphrase does not stay behind in heap memory. This
        // also runs on a ring from a refused call.
        seal_keyring_wipe(ring);
        free(ring);
        unlink(path.c_str());
    }
}

TEST(PeerSeal, TheVariableLeavesTheEnvironment)
{
    SealKeyring *ring = (SealKeyring *)malloc(sizeof *ring);
    std::string error;

    setenv(PEER_PASSPHRASE_VARIABLE, "from the environment", 1);
    EXPECT_EQ(1, take({}, ring, &error)) << error;
    EXPECT_EQ("from the environment", passphrase_of(ring));
    EXPECT_EQ(nullptr, getenv(PEER_PASSPHRASE_VARIABLE)) << "read, then removed";
    // The first call removed the variable, so this one finds no source at all. That is 0, not the
    // -1 of a refusal.
    EXPECT_EQ(0, take({}, ring, &error)) << "no second reading";

    /* Another source given: the variable goes all the same. */
    std::string path = write_file("from the file\n");
    setenv(PEER_PASSPHRASE_VARIABLE, "from the environment", 1);
    EXPECT_EQ(1, take({"--passphrase-file", path}, ring, &error)) << error;
    EXPECT_EQ("from the file", passphrase_of(ring));
    EXPECT_EQ(nullptr, getenv(PEER_PASSPHRASE_VARIABLE));
    unlink(path.c_str());

    /* Too long: refused, and removed too. */
    setenv(PEER_PASSPHRASE_VARIABLE, std::string(300, 'x').c_str(), 1);
    EXPECT_EQ(-1, take({}, ring, &error));
    // The message has to name the variable, since no file was given that could be at fault.
    EXPECT_NE(std::string::npos, error.find("NIRU_SHARE_PASSPHRASE")) << error;
    EXPECT_EQ(nullptr, getenv(PEER_PASSPHRASE_VARIABLE));

    seal_keyring_wipe(ring);
    free(ring);
}
