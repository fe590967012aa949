/*
 * Requests that a NIRUShare receiver must refuse, as one table for every
 * receiver's tests (niru-share's own receiver takes them natively). Each
 * row is the bytes a peer sends, how it ends its side and the receiver's
 * TYPE list; a receiver with that list (SAMETYPE=1, and the short test
 * time-outs of 500 ms) sets nothing from any of them. The trickle row needs
 * the least body rate of 16 KiB/s once the idle time-out has passed. Portable; no Windows header.
 */
#ifndef TESTS_SHARE_REFUSED_REQUESTS_H
#define TESTS_SHARE_REFUSED_REQUESTS_H

#include <string>
#include <vector>

enum RefusedEnd {
    REFUSED_END_SHUTDOWN, /* the sender ends its half of the stream, as a sender does */
    REFUSED_END_HOLD,     /* the sender stays connected and says nothing more */
    REFUSED_END_TRICKLE   /* the header at once, then the rest a byte every 100 ms */
};

struct RefusedRequest {
    const char *name;
    std::string bytes;
    RefusedEnd end;
    const char *types; /* the receiver's TYPE list for this row */
};

/* The request line and a header announcing length (a text, taken as given). */
inline std::string refused_header(const std::string &type, const std::string &length)
{
    return "SET CLIPBOARD TMXP/0.9\r\nClipboard-type: " + type + "\r\nContent-length: " + length +
           "\r\nUser-Agent: test\r\n\r\n";
}

/* Bytes without CR, so without line ends: no header ever completes. */
inline std::string refused_junk(size_t count)
{
    std::string bytes;
    unsigned state = 12345;
    for (size_t i = 0; i < count; i++) {
        state = state * 1103515245u + 12345u;
        char c = (char)(state >> 16);
        bytes += c == '\r' ? '\x0E' : c;
    }
    return bytes;
}

inline std::vector<RefusedRequest> refused_requests()
{
    const std::string abc("abc\0", 4);
    const std::string filler = "X-Filler: " + std::string(9000, 'f') + "\r\n";
    return {
        {"no empty line",
         "SET CLIPBOARD TMXP/0.9\r\nClipboard-type: TEXT\r\nContent-length: 4\r\nabc",
         REFUSED_END_SHUTDOWN, "TEXT"},
        {"no Content-length", "SET CLIPBOARD TMXP/0.9\r\nClipboard-type: TEXT\r\n\r\n" + abc,
         REFUSED_END_SHUTDOWN, "TEXT"},
        {"no space after the colon",
         "SET CLIPBOARD TMXP/0.9\r\nClipboard-type: TEXT\r\nContent-length:4\r\n\r\n" + abc,
         REFUSED_END_SHUTDOWN, "TEXT"},
        {"negative length", refused_header("TEXT", "-4"), REFUSED_END_SHUTDOWN, "TEXT"},
        {"overflowing length", refused_header("TEXT", "99999999999999999999") + abc,
         REFUSED_END_SHUTDOWN, "TEXT"},
        {"non-numeric length", refused_header("TEXT", "four") + abc, REFUSED_END_SHUTDOWN, "TEXT"},
        {"length past what a block may hold", refused_header("TEXT", "268435457") + abc,
         REFUSED_END_SHUTDOWN, "TEXT"},
        {"body one byte short", refused_header("TEXT", "5") + abc, REFUSED_END_SHUTDOWN, "TEXT"},
        {"body one byte long", refused_header("TEXT", "3") + abc, REFUSED_END_SHUTDOWN, "TEXT"},
        {"header past the bound",
         "SET CLIPBOARD TMXP/0.9\r\n" + filler + refused_header("TEXT", "4") + abc,
         REFUSED_END_SHUTDOWN, "TEXT"},
        {"type not in the list", refused_header("UNICODE TEXT", "4") + abc, REFUSED_END_SHUTDOWN,
         "TEXT"},
        {"a handle format, even when listed", refused_header("BITMAP", "4") + abc,
         REFUSED_END_SHUTDOWN, "TEXT;BITMAP"},
        {"silent peer", "", REFUSED_END_HOLD, "TEXT"},
        {"slow header past its deadline", "SET CLIPBOARD TMXP/0.9\r\n", REFUSED_END_HOLD, "TEXT"},
        {"body pausing past the idle limit", refused_header("TEXT", "8") + "abcd", REFUSED_END_HOLD,
         "TEXT"},
        {"request line in lower case",
         "set clipboard tmxp/0.9\r\n" + refused_header("TEXT", "4").substr(24) + abc,
         REFUSED_END_SHUTDOWN, "TEXT"},
        {"another protocol version",
         "SET CLIPBOARD TMXP/1.0\r\n" + refused_header("TEXT", "4").substr(24) + abc,
         REFUSED_END_SHUTDOWN, "TEXT"},
        {"an HTTP request with a body",
         "POST / HTTP/1.1\r\nHost: x\r\nContent-length: 4\r\n\r\n" + abc, REFUSED_END_SHUTDOWN,
         "TEXT"},
        {"a space before the request line", " " + refused_header("TEXT", "4") + abc,
         REFUSED_END_SHUTDOWN, "TEXT"},
        {"body trickling below the least rate", refused_header("TEXT", "64") + std::string(64, 'x'),
         REFUSED_END_TRICKLE, "TEXT"},
        {"binary junk", refused_junk(3000), REFUSED_END_SHUTDOWN, "TEXT"},
        {"binary junk past the bound", refused_junk(20000), REFUSED_END_SHUTDOWN, "TEXT"},
    };
}

#endif
