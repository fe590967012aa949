/* niru-share's listen loop over loopback with real sockets and clocks:
 * peers on 127.0.0.2 and 127.0.0.3 (every loopback address is this
 * machine's), so that one address can hold slots while another is served:
 * a silent peer, or every slot full when one ends, never blocks the loop;
 * one address holds at most its share; forged salts cost a genuine sender
 * nothing; a recorded transfer cannot be taken twice across connections
 * judged out of order. */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "peer/peer_receive.h"
#include "peer/peer_system.h"
#include "share/wire/seal.h"

static uint32_t ipv4(const char *text)
{
    uint32_t address;
    inet_pton(AF_INET, text, &address);
    return address;
}

/* A raw client from a source address of its own. */
static int connect_from(const char *source, uint16_t port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in from;
    memset(&from, 0, sizeof from);
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = ipv4(source);
    struct sockaddr_in to = from;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, (struct sockaddr *)&from, sizeof from) != 0 ||
        connect(fd, (struct sockaddr *)&to, sizeof to) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

static bool send_all(int fd, const std::string &bytes)
{
    return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == (ssize_t)bytes.size();
}

/* Whether the receiver closed the connection within ms (reads to the end). */
static bool closed_within(int fd, int ms)
{
    struct pollfd entry = {fd, POLLIN, 0};
    char drain[256];
    return poll(&entry, 1, ms) > 0 && recv(fd, drain, sizeof drain, 0) <= 0;
}

/* A whole transfer: sent, half closed, waited for the receiver's close. */
static bool transfer_from(const char *source, uint16_t port, const std::string &bytes)
{
    int fd = connect_from(source, port);
    if (fd < 0)
        return false;
    bool sent = send_all(fd, bytes) && shutdown(fd, SHUT_WR) == 0 && closed_within(fd, 10000);
    close(fd);
    return sent;
}

static std::string request(const std::string &type, const std::string &body)
{
    char header[SHARE_HEADER_BYTES];
    int32_t length =
        format_request_header(type.c_str(), (int32_t)body.size(), header, sizeof header);
    return std::string(header, (size_t)length) + body;
}

/* listen running on a thread of its own, collecting what it takes. */
class PeerListen : public ::testing::Test
{
  protected:
    PeerSocket listener = PEER_NO_SOCKET;
    uint16_t port = 0;
    ReceiveRules rules;
    std::thread loop;
    std::mutex lock;
    std::vector<std::string> taken; /* "TYPE:body" in order */
    std::vector<int64_t> taken_at;
    int64_t started = 0;

    void SetUp() override
    {
        ASSERT_EQ(1, peer_net_start());
        listener = peer_listen(htonl(INADDR_LOOPBACK), 0, &port);
        ASSERT_NE(PEER_NO_SOCKET, listener) << peer_net_error_text();
        memset(&rules, 0, sizeof rules);
        rules.policy.allow_any = 1;
        static char text[] = "TEXT";
        static char *types[] = {text};
        rules.types = types;
        rules.policy.type_count = 1;
        rules.policy.header_timeout_ms = SHARE_HEADER_TIMEOUT_MS;
        rules.policy.idle_timeout_ms = SHARE_IDLE_TIMEOUT_MS;
    }
    void TearDown() override
    {
        if (loop.joinable())
            loop.join();
        peer_close(listener);
    }
    static int deliver(void *context, ReceivedBody *body, const char *)
    {
        PeerListen *self = (PeerListen *)context;
        std::lock_guard<std::mutex> hold(self->lock);
        self->taken.push_back(std::string(body->type_name) + ":" +
                              std::string((const char *)body->bytes, (size_t)body->size));
        self->taken_at.push_back(peer_clock_ms() - self->started);
        free(body->bytes);
        return 1;
    }
    void run(int32_t count)
    {
        started = peer_clock_ms();
        loop = std::thread([this, count] {
            char error[256];
            EXPECT_EQ(1,
                      receive_listen(listener, &rules, count, deliver, this, error, sizeof error))
                << error;
        });
    }
    /* How many bodies were taken, once count have been or after ms: the
     * loop closes a connection before it hands the body over. */
    size_t taken_count(size_t count = 0, int ms = 2000)
    {
        for (int waited = 0;; waited += 10) {
            {
                std::lock_guard<std::mutex> hold(lock);
                if (taken.size() >= count || waited >= ms)
                    return taken.size();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
};

TEST_F(PeerListen, ASilentPeerAndFullSlotsNeverBlockTheLoop)
{
    rules.policy.header_timeout_ms = 3000;
    run(3);
    /* B's transfer takes the first slot and waits for its last byte; then
     * four silent connections from A and three from B fill every other. */
    const std::string one = request("TEXT", std::string("one", 4));
    int first = connect_from("127.0.0.3", port);
    ASSERT_GE(first, 0);
    ASSERT_TRUE(send_all(first, one.substr(0, one.size() - 1)));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::vector<int> silent;
    for (int i = 0; i < SHARE_ADDRESS_CONNECTIONS; i++)
        silent.push_back(connect_from("127.0.0.2", port));
    for (int i = 0; i < SHARE_MAX_CONNECTIONS - SHARE_ADDRESS_CONNECTIONS - 1; i++)
        silent.push_back(connect_from("127.0.0.3", port));
    for (int fd : silent)
        ASSERT_GE(fd, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    /* All slots full, the first one ends: the next sender is served. */
    ASSERT_TRUE(send_all(first, one.substr(one.size() - 1)));
    shutdown(first, SHUT_WR);
    EXPECT_TRUE(closed_within(first, 5000));
    close(first);
    ASSERT_TRUE(transfer_from("127.0.0.3", port, request("TEXT", std::string("two", 4))));
    EXPECT_EQ(2u, taken_count(2));
    {
        std::lock_guard<std::mutex> hold(lock);
        ASSERT_EQ(2u, taken_at.size());
        EXPECT_LT(taken_at[1], 3000) << "served before the silent ones met their deadline";
    }
    /* The silent ones still meet their header deadline. */
    for (int fd : silent) {
        EXPECT_TRUE(closed_within(fd, 6000)) << "closed at its header deadline";
        close(fd);
    }
    ASSERT_TRUE(transfer_from("127.0.0.2", port, request("TEXT", std::string("three", 6))));
    loop.join();
    EXPECT_EQ((std::vector<std::string>{std::string("TEXT:one\0", 9), std::string("TEXT:two\0", 9),
                                        std::string("TEXT:three\0", 11)}),
              taken);
}

TEST_F(PeerListen, OneAddressHoldsItsShareWhileAnotherIsServed)
{
    run(1);
    /* A holds its share with bodies announced long and sent at the least
     * rate; a connection more from A is closed at once, unread. */
    std::vector<int> holding;
    for (int i = 0; i < SHARE_ADDRESS_CONNECTIONS; i++) {
        int fd = connect_from("127.0.0.2", port);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(send_all(fd, "SET CLIPBOARD TMXP/0.9\r\nContent-length: 1048576\r\n\r\n"));
        holding.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    int more = connect_from("127.0.0.2", port);
    ASSERT_GE(more, 0);
    EXPECT_TRUE(closed_within(more, 2000)) << "A's connection past its share";
    close(more);
    int64_t before = peer_clock_ms();
    ASSERT_TRUE(transfer_from("127.0.0.3", port, request("TEXT", std::string("from B", 7))));
    EXPECT_LT(peer_clock_ms() - before, 10000) << "B is served within 10 s";
    loop.join();
    EXPECT_EQ((std::vector<std::string>{std::string("TEXT:from B\0", 12)}), taken);
    for (int fd : holding)
        close(fd);
}

/* Sealing: the receiver's keyring and a replay memory that starts at 0,
 * so that a sender stamping close to the window's edge is taken. */
class PeerListenSealed : public PeerListen
{
  protected:
    SealKeyring *ring = new SealKeyring;
    SealReplayCache *replay = new SealReplayCache;
    void SetUp() override
    {
        PeerListen::SetUp();
        ASSERT_EQ(1, seal_keyring_init(ring, (const unsigned char *)"group", 5));
        seal_replay_init(replay, 0);
        rules.policy.seal = ring;
        rules.policy.replay = replay;
    }
    void TearDown() override
    {
        PeerListen::TearDown();
        delete ring;
        delete replay;
    }
    static std::string sealed(const SealKey *key, const std::string &text, int64_t skew)
    {
        std::string data = text + std::string(1, '\0');
        std::vector<unsigned char> body(sealed_body_size(4, data.size()));
        memcpy(sealed_body_data(body.data(), 4), data.data(), data.size());
        EXPECT_EQ(1, seal_body(key, "TEXT", body.data(), body.size(),
                               (uint64_t)((int64_t)seal_crypto_now() + skew)));
        return request(SEAL_TYPE_NAME, std::string((const char *)body.data(), body.size()));
    }
    static SealKey key_for(const char *passphrase, unsigned char salt_fill)
    {
        unsigned char salt[SEAL_SALT_BYTES];
        memset(salt, salt_fill, sizeof salt);
        SealKey key;
        EXPECT_EQ(
            1, seal_derive_key((const unsigned char *)passphrase, strlen(passphrase), salt, &key));
        return key;
    }
};

TEST_F(PeerListenSealed, AReplayJudgedAfterALaterTransferIsRefused)
{
    SealKey sender = key_for("group", 0x51);
    /* Stamped 298 s behind: within the window now, out of it 3 s later. */
    const std::string recorded = sealed(&sender, "recorded", -298);
    run(2);
    ASSERT_TRUE(transfer_from("127.0.0.2", port, recorded));
    /* The replay's connection is accepted while the recording is in its
     * window, and ends after a later transfer was judged (at whose accept
     * the recording has left it). */
    int replay_fd = connect_from("127.0.0.3", port);
    ASSERT_GE(replay_fd, 0);
    ASSERT_TRUE(send_all(replay_fd, recorded.substr(0, 100)));
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    ASSERT_TRUE(transfer_from("127.0.0.2", port, sealed(&sender, "later", 0)));
    ASSERT_TRUE(send_all(replay_fd, recorded.substr(100)));
    shutdown(replay_fd, SHUT_WR);
    EXPECT_TRUE(closed_within(replay_fd, 10000));
    close(replay_fd);
    loop.join();
    EXPECT_EQ((std::vector<std::string>{std::string("TEXT:recorded\0", 14),
                                        std::string("TEXT:later\0", 11)}),
              taken)
        << "the replay was not taken";
}

TEST_F(PeerListenSealed, ForgedSaltsCostAGenuineSenderNothing)
{
    SealKey sender = key_for("group", 0x52);
    run(2);
    ASSERT_TRUE(transfer_from("127.0.0.3", port, sealed(&sender, "genuine", 0)));
    /* A sends bodies under new salts that no key of the group opens. */
    for (int i = 0; i < SEAL_KEY_CACHE + 2; i++) {
        SealKey forger = key_for("a guess", (unsigned char)(0x70 + i));
        ASSERT_TRUE(transfer_from("127.0.0.2", port, sealed(&forger, "forged", 0)));
    }
    ASSERT_TRUE(transfer_from("127.0.0.3", port, sealed(&sender, "again", 0)));
    loop.join();
    EXPECT_EQ((std::vector<std::string>{std::string("TEXT:genuine\0", 13),
                                        std::string("TEXT:again\0", 11)}),
              taken);
    int kept = 0;
    for (int i = 0; i < SEAL_KEY_CACHE; i++)
        kept += ring->cache[i].ready;
    EXPECT_EQ(1, kept) << "only the genuine sender's key is kept";
    EXPECT_NE(nullptr, seal_keyring_find(ring, sender.salt));
}
