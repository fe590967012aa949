/* A small member of a sharing group for the discover test: it joins the
 * announcement group, announces itself on the schedule of auto_clients.h
 * and answers what the group's decisions say to answer, with NIRUShare's
 * portable announcement code over niru-share's UDP layer. Modes that a
 * member never has make the test's awkward peers:
 *
 *   member  as above
 *   blind   answers every datagram with an answer of its own, opened or
 *           not (one of another passphrase)
 *   replay  a member that sends each answer three times, and once more
 *           from another address (--replay-from)
 *   stale   answers only with answers stamped a minute ago and 400 s
 *           ahead: recordings replayed later
 *
 * Usage: peer_discover_member --from ADDRESS --port N --name NAME
 *        [--mode MODE] [--replay-from ADDRESS] [--seconds N]
 * The passphrase comes from NIRU_SHARE_PASSPHRASE. Prints "ready" once it
 * listens. Runs only where it is told to: a test's own network namespace. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "peer/peer_net.h"
#include "peer/peer_system.h"
#include "peer/peer_udp.h"
#include "share/wire/announce.h"
#include "share/wire/auto_clients.h"

static SealKeyring ring;
static SealReplayCache replay;

static void send_answer(PeerSocket from, PeerSocket replayer, const char *mode, uint16_t port,
                        const char *name, uint32_t to, uint16_t to_port)
{
    unsigned char datagram[ANNOUNCE_DATAGRAM_BYTES];
    uint64_t now = seal_crypto_now();
    if (strcmp(mode, "stale") == 0) {
        uint64_t stamps[2] = {now - 60, now + 400};
        for (uint64_t stamp : stamps)
            if (announce_seal(&ring.own, ANNOUNCE_KIND_ANSWER, port, name, stamp, datagram))
                peer_udp_send(from, datagram, sizeof datagram, to, to_port);
        return;
    }
    if (!announce_seal(&ring.own, ANNOUNCE_KIND_ANSWER, port, name, now, datagram))
        return;
    int copies = strcmp(mode, "replay") == 0 ? 3 : 1;
    for (int i = 0; i < copies; i++)
        peer_udp_send(from, datagram, sizeof datagram, to, to_port);
    if (replayer != PEER_NO_SOCKET)
        peer_udp_send(replayer, datagram, sizeof datagram, to, to_port);
}

int main(int argc, char **argv)
{
    const char *from_text = NULL, *name = "", *mode = "member", *replay_from = NULL;
    long port = 0, seconds = 10;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--from") == 0)
            from_text = argv[i + 1];
        else if (strcmp(argv[i], "--port") == 0)
            port = atol(argv[i + 1]);
        else if (strcmp(argv[i], "--name") == 0)
            name = argv[i + 1];
        else if (strcmp(argv[i], "--mode") == 0)
            mode = argv[i + 1];
        else if (strcmp(argv[i], "--replay-from") == 0)
            replay_from = argv[i + 1];
        else if (strcmp(argv[i], "--seconds") == 0)
            seconds = atol(argv[i + 1]);
    }
    const char *passphrase = getenv("NIRU_SHARE_PASSPHRASE");
    uint32_t from = 0, group = 0, replay_address = 0;
    if (from_text == NULL || passphrase == NULL || port < 1 || port > 65535 || !peer_net_start() ||
        !peer_resolve_ipv4(from_text, &from) || !peer_resolve_ipv4(ANNOUNCE_GROUP, &group) ||
        (replay_from != NULL && !peer_resolve_ipv4(replay_from, &replay_address))) {
        fprintf(stderr, "member: bad arguments\n");
        return 2;
    }
    if (!seal_keyring_init(&ring, (const unsigned char *)passphrase, strlen(passphrase)) ||
        seal_keyring_own_key(&ring) == NULL) {
        fprintf(stderr, "member: no key\n");
        return 2;
    }
    seal_replay_init(&replay, seal_crypto_now());
    PeerSocket listener = peer_udp_open(0, ANNOUNCE_UDP_PORT, 1, ANNOUNCE_TTL, NULL);
    PeerSocket sender = peer_udp_open(from, 0, 0, ANNOUNCE_TTL, NULL);
    PeerSocket replayer = replay_from != NULL
                              ? peer_udp_open(replay_address, 0, 0, ANNOUNCE_TTL, NULL)
                              : PEER_NO_SOCKET;
    if (listener == PEER_NO_SOCKET || sender == PEER_NO_SOCKET || !peer_udp_join(listener, group) ||
        (replay_from != NULL && replayer == PEER_NO_SOCKET)) {
        fprintf(stderr, "member: %s\n", peer_udp_error_text());
        return 1;
    }
    printf("ready\n");
    fflush(stdout);

    int64_t start = peer_clock_ms();
    AutoGroup state;
    auto_group_start(&state, start);
    int announces = strcmp(mode, "member") == 0 || strcmp(mode, "replay") == 0;
    for (;;) {
        int64_t now = peer_clock_ms();
        if (now - start >= seconds * 1000)
            break;
        if (announces && auto_schedule_due(&state.schedule, now, (uint32_t)rand())) {
            unsigned char datagram[ANNOUNCE_DATAGRAM_BYTES];
            if (announce_seal(&ring.own, ANNOUNCE_KIND_ANNOUNCE, (uint16_t)port, name,
                              seal_crypto_now(), datagram))
                peer_udp_send(sender, datagram, sizeof datagram, group, ANNOUNCE_UDP_PORT);
        }
        PeerSocket sockets[2] = {listener, sender};
        int ready[2];
        int64_t wait = state.schedule.next - now;
        if (wait > 200 || wait < 0)
            wait = 200;
        if (peer_wait_any(sockets, 2, (int32_t)wait, ready) <= 0)
            continue;
        for (int s = 0; s < 2; s++) {
            if (!ready[s])
                continue;
            unsigned char datagram[ANNOUNCE_DATAGRAM_BYTES + 1];
            uint32_t source = 0;
            uint16_t source_port = 0;
            int32_t size =
                peer_udp_receive(sockets[s], datagram, sizeof datagram, &source, &source_port);
            if (size < 0)
                continue;
            if (strcmp(mode, "blind") == 0) {
                if (source_port != 0)
                    send_answer(sender, PEER_NO_SOCKET, mode, (uint16_t)port, name, source,
                                source_port);
                continue;
            }
            int own = size >= SEAL_HEADER_BYTES &&
                      memcmp(announce_salt(datagram), ring.own.salt, SEAL_SALT_BYTES) == 0;
            if (own)
                continue;
            Announcement heard;
            if (announce_receive(&ring, &replay, datagram, (size_t)size, seal_crypto_now(),
                                 &heard) != SEAL_OPENED)
                continue;
            AutoVerdict verdict = auto_group_heard(&state, source, &heard, 0, peer_clock_ms());
            if (verdict.answer)
                send_answer(sender, replayer, mode, (uint16_t)port, name, source, source_port);
        }
    }
    peer_close(listener);
    peer_close(sender);
    peer_close(replayer);
    seal_keyring_wipe(&ring);
    return 0;
}
