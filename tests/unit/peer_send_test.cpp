/* niru-share's sender at the end of a transfer, over loopback against raw
 * receivers that share no code with it: a normal close after reading to
 * the end is success; a reset, also after the last byte, is failure, and
 * so is a receiver that never closes. And what the system says of the
 * bytes sent: acknowledged, not yet (a receiver that does not read), or
 * reset. */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "peer/peer_net.h"
#include "peer/peer_send.h"
#include "peer/peer_sent.h"
#include "share/wire/protocol.h"

enum ReceiverEnd {
    END_READ_TO_EOF,       /* reads everything and the end of the stream, then closes */
    END_ANSWER_THEN_CLOSE, /* reads to the end, writes a few bytes back, closes */
    END_RESET_AFTER_LAST,  /* reads every byte, then resets (SO_LINGER 0) */
    END_CLOSE_BODY_UNREAD, /* reads the header only, closes with the body unread */
    END_HOLD               /* reads to the end and never closes */
};

/* Accepts one connection on fd and ends it as end says; total is the
 * number of bytes the sender sends. */
static void raw_receiver(int listener, size_t total, size_t header, ReceiverEnd end)
{
    int fd = accept(listener, NULL, NULL);
    if (fd < 0)
        return;
    char buffer[65536];
    if (end == END_CLOSE_BODY_UNREAD) {
        /* Everything has arrived (peeked), then the header alone is read. */
        struct pollfd entry = {fd, POLLIN, 0};
        for (int i = 0; i < 500; i++) {
            ssize_t n = recv(fd, buffer, sizeof buffer, MSG_PEEK);
            if (n >= (ssize_t)total)
                break;
            poll(&entry, 1, 10);
            usleep(1000);
        }
        recv(fd, buffer, header, 0);
        close(fd);
        return;
    }
    size_t got = 0;
    while (got < total) {
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        got += (size_t)n;
    }
    if (end == END_RESET_AFTER_LAST) {
        struct linger abort_close = {1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_close, sizeof abort_close);
        close(fd);
        return;
    }
    while (recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
    if (end == END_ANSWER_THEN_CLOSE)
        send(fd, "no", 2, MSG_NOSIGNAL);
    if (end == END_HOLD)
        usleep(600 * 1000);
    close(fd);
}

TEST(PeerSend, TheEndOfATransfer)
{
    ASSERT_EQ(1, peer_net_start());
    const std::string body(100000, 'b');
    char header[SHARE_HEADER_BYTES];
    int32_t header_length =
        format_request_header("DIB", (int32_t)body.size(), header, sizeof header);
    ASSERT_GT(header_length, 0);
    struct Row {
        const char *name;
        ReceiverEnd end;
        SendResult result;
        const char *message_part;
    };
    const Row rows[] = {
        {"a normal close after the end", END_READ_TO_EOF, SEND_DONE, ""},
        {"bytes back, then a close", END_ANSWER_THEN_CLOSE, SEND_DONE, ""},
        {"a reset after the last byte", END_RESET_AFTER_LAST, SEND_FAILED, "did not take it"},
        {"a close with the body unread", END_CLOSE_BODY_UNREAD, SEND_FAILED, ""},
        {"no close at all", END_HOLD, SEND_FAILED, "did not close the connection within 300 ms"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        int listener = socket(AF_INET, SOCK_STREAM, 0);
        struct sockaddr_in at;
        memset(&at, 0, sizeof at);
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof at;
        ASSERT_EQ(0, bind(listener, (struct sockaddr *)&at, sizeof at));
        ASSERT_EQ(0, listen(listener, 1));
        ASSERT_EQ(0, getsockname(listener, (struct sockaddr *)&at, &length));
        std::thread receiver(raw_receiver, listener, (size_t)header_length + body.size(),
                             (size_t)header_length, row.end);
        PeerSocket connection = peer_connect(at.sin_addr.s_addr, ntohs(at.sin_port), 2000);
        ASSERT_NE(PEER_NO_SOCKET, connection) << peer_net_error_text();
        SendJob job = {"DIB", (const unsigned char *)body.data(), (int32_t)body.size(), 300, 0};
        char error[256] = "";
        SendResult result = send_transfer(connection, &job, error, sizeof error);
        peer_close(connection);
        receiver.join();
        close(listener);
        EXPECT_EQ(row.result, result) << error;
        EXPECT_NE(nullptr, strstr(error, row.message_part))
            << "expected '" << row.message_part << "' in '" << error << "'";
        if (row.result != SEND_DONE)
            EXPECT_STRNE("", error);
    }
}

TEST(PeerSend, WhatTheSystemSaysOfTheBytesSent)
{
    ASSERT_EQ(1, peer_net_start());
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    /* A small window that the receiver never empties. */
    int small = 4096;
    setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    struct sockaddr_in at;
    memset(&at, 0, sizeof at);
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    ASSERT_EQ(0, bind(listener, (struct sockaddr *)&at, sizeof at));
    ASSERT_EQ(0, listen(listener, 1));
    ASSERT_EQ(0, getsockname(listener, (struct sockaddr *)&at, &length));
    PeerSocket connection = peer_connect(at.sin_addr.s_addr, ntohs(at.sin_port), 2000);
    ASSERT_NE(PEER_NO_SOCKET, connection) << peer_net_error_text();
    int receiver = accept(listener, NULL, NULL);
    ASSERT_GE(receiver, 0);

    EXPECT_EQ(1, peer_sent_acknowledged(connection)) << "nothing sent yet";
    int large = 1 << 20;
    setsockopt((int)connection, SOL_SOCKET, SO_SNDBUF, &large, sizeof large);
    const std::string bytes(256 * 1024, 'x');
    int32_t sent = peer_send_some(connection, bytes.data(), (int32_t)bytes.size(), 1000);
    ASSERT_GT(sent, 64 * 1024);
    usleep(50 * 1000);
    EXPECT_EQ(0, peer_sent_acknowledged(connection)) << "more than the window is under way";

    struct linger abort_close = {1, 0};
    setsockopt(receiver, SOL_SOCKET, SO_LINGER, &abort_close, sizeof abort_close);
    close(receiver);
    usleep(50 * 1000);
    EXPECT_EQ(-1, peer_sent_acknowledged(connection)) << "reset";
    peer_close(connection);
    close(listener);
}
