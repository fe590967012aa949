/* niru-share's sealed transfers: where the passphrase comes from (a file,
 * the environment, never the command line), and a body sealed by the peer
 * opening as NIRUShare's receiver opens it. */
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "peer/peer_args.h"
#include "peer/peer_seal.h"

// Follows a passphrase through the peer: the arguments record where it is to be found,
// peer_take_passphrase loads it from there into a SealKeyring, and keyrings seal and open bodies.
// The parse helper puts a program name in front of the words, as argv has one, and counts only a
// return of exactly 1 as success. Its list has no null pointer at the end, so the count alone
// bounds it.
static bool parse(std::vector<const char *> words, PeerArgs *args)
{
    words.insert(words.begin(), "niru-share");
    return parse_peer_args((int)words.size(), (char *const *)words.data(), args) == 1;
}

TEST(PeerSeal, TheCommandLineNamesWhereThePassphraseIsNeverThePassphrase)
{
    PeerArgs *args = new PeerArgs;
    ASSERT_TRUE(parse({"send", "h", "--passphrase-file", "/p"}, args));
    EXPECT_STREQ("/p", args->passphrase_file);
    ASSERT_TRUE(parse({"listen", "--passphrase-prompt"}, args));
    EXPECT_EQ(1, args->passphrase_prompt);
    struct Row {
        std::vector<const char *> words;
    };
    // The last two rows concern the source, not the secret: two sources named at once, and a file
    // option with an empty name.
    const Row refused[] = {
        {{"send", "h", "--passphrase", "secret"}},
        {{"send", "h", "--passphrase=secret"}},
        {{"listen", "--passphrase-file", "/p", "--passphrase-prompt"}},
        {{"listen", "--passphrase-file="}},
    };
    for (const Row &row : refused) {
        EXPECT_FALSE(parse(row.words, args)) << row.words.back();
        // The message must not repeat a passphrase typed by mistake, as it may end up on a screen
        // or in a log.
        EXPECT_EQ(nullptr, strstr(args->error, "secret")) << args->error;
    }
    delete args;
}

TEST(PeerSeal, ThePassphraseComesFromTheFileOrElseTheEnvironment)
{
    // An array, not a pointer to a literal, because mkstemp writes the final name over the X's.
    char path[] = "/tmp/share_seal_peer_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE *file = fdopen(fd, "wb");
    fputs("from the file\r\nsecond line\n", file);
    // Flushes the text so that it can be read back by name, and closes fd too, which fdopen took
    // over.
    fclose(file);

    PeerArgs args;
    memset(&args, 0, sizeof args);
    SealKeyring *ring = new SealKeyring;
    char error[400];
    // The test may inherit the variable from its surroundings. With no source at all the result is
    // 0, distinct from the -1 of a source that cannot be used.
    unsetenv(PEER_PASSPHRASE_VARIABLE);
    EXPECT_EQ(0, peer_take_passphrase(&args, ring, error, sizeof error)) << "none given";
    setenv(PEER_PASSPHRASE_VARIABLE, "from the environment", 1);
    ASSERT_EQ(1, peer_take_passphrase(&args, ring, error, sizeof error));
    EXPECT_EQ("from the environment",
              std::string((const char *)ring->passphrase, ring->passphrase_length));
    // The variable is still set, so this shows which of the two wins.
    args.passphrase_file = path;
    ASSERT_EQ(1, peer_take_passphrase(&args, ring, error, sizeof error)) << error;
    EXPECT_EQ("from the file", std::string((const char *)ring->passphrase, ring->passphrase_length))
        << "the file wins, its first line without CR LF";

    // Set but empty is an error, unlike unset.
    setenv(PEER_PASSPHRASE_VARIABLE, "", 1);
    args.passphrase_file = NULL;
    EXPECT_EQ(-1, peer_take_passphrase(&args, ring, error, sizeof error)) << "empty";
    args.passphrase_file = "/nonexistent/passphrase";
    EXPECT_EQ(-1, peer_take_passphrase(&args, ring, error, sizeof error));
    EXPECT_NE(nullptr, strstr(error, "/nonexistent/passphrase")) << error;
    unsetenv(PEER_PASSPHRASE_VARIABLE);
    unlink(path);
    delete ring;
}

TEST(PeerSeal, WhatThePeerSealsOpensForAReceiverOfTheGroupOnly)
{
    SealKeyring *sender = new SealKeyring, *receiver = new SealKeyring, *other = new SealKeyring;
    /* A failed ASSERT ends the test there, leaving the keyrings: no matter. */
    /* NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDeleteLeaks) */
    ASSERT_EQ(1, seal_keyring_init(sender, (const unsigned char *)"group", 5));
    ASSERT_EQ(1, seal_keyring_init(receiver, (const unsigned char *)"group", 5));
    ASSERT_EQ(1, seal_keyring_init(other, (const unsigned char *)"other", 5));
    SealReplayCache *replay = new SealReplayCache;
    // Starting ten seconds back keeps a body stamped now from counting as older than the receiver.
    seal_replay_init(replay, seal_crypto_now() - 10);
    // The explicit length keeps the NUL; without it the string would end after four characters.
    const std::string data("text\0", 5);
    int32_t size = 0;
    unsigned char *body =
        peer_seal_body(sender, "TEXT", (const unsigned char *)data.data(), 5, &size);
    ASSERT_TRUE(body != NULL);
    std::vector<unsigned char> copy(body, body + size);
    char type[SHARE_VALUE_BYTES];
    int32_t other_size = size;
    // The wrong group tries first, with the same replay cache. The receiver's success below shows
    // that a failed opening does not use up the body's nonce.
    EXPECT_EQ(SEAL_FORGED,
              peer_open_body(other, replay, copy.data(), &other_size, type, seal_crypto_now()));
    // Opens in place: body then starts with the data itself, and size shrinks from the sealed
    // length to 5.
    ASSERT_EQ(SEAL_OPENED, peer_open_body(receiver, replay, body, &size, type, seal_crypto_now()));
    EXPECT_STREQ("TEXT", type);
    EXPECT_EQ(data, std::string((const char *)body, (size_t)size));
    free(body);
    delete sender;
    delete receiver;
    delete other;
    delete replay;
}
