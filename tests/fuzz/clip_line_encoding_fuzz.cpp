/* Fuzzes the search-address builder on any clipboard text: one address per
 * non-empty line (lines end at LF or CR LF), in order, each the prefix and
 * an encoding made only of address-safe bytes that decodes back to the line
 * exactly and equals the encoding written out from its rules. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "clip/line_encoding.h"

static const char PREFIX[] = "http://h/search?num=50&lr=lang_ja&q=";

static int collect(void *ctx, const char *address)
{
    ((std::vector<std::string> *)ctx)->push_back(address);
    return 1;
}

static int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1; /* lower-case hex digits are not produced */
}

static std::string decode(const std::string &encoded)
{
    std::string out;
    for (size_t i = 0; i < encoded.size(); i++) {
        char c = encoded[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            if (i + 2 >= encoded.size())
                abort();
            int high = hex_value(encoded[i + 1]), low = hex_value(encoded[i + 2]);
            if (high < 0 || low < 0)
                abort();
            out += (char)(high * 16 + low);
            i += 2;
        } else if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                   c == '_' || c == '-' || c == '.' || c == '*') {
            out += c;
        } else {
            abort();
        }
    }
    return out;
}

/* The encoding written out from its rules, one byte at a time. */
static std::string reference_encode(const std::string &line)
{
    std::string out;
    for (size_t i = 0; i < line.size(); i++) {
        unsigned char c = (unsigned char)line[i];
        unsigned char before = i > 0 ? (unsigned char)line[i - 1] : 0;
        int after_lead = (before >= 0x81 && before <= 0x9F) || (before >= 0xE0 && before <= 0xFC);
        int letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        if ((c >= '0' && c <= '9') || c == '-' || c == '.' || c == '*' || (letter && !after_lead)) {
            out += (char)c;
        } else if (c == ' ') {
            out += '+';
        } else {
            char form[8];
            snprintf(form, sizeof form, "%%%02lX", (unsigned long)c);
            out += form;
        }
    }
    return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size)
{
    char *text = (char *)malloc(size + 1);
    memcpy(text, input, size);
    text[size] = '\0';

    std::vector<std::string> lines;
    std::string line;
    for (const char *at = text;; at++) {
        if (*at == '\n' || *at == '\0') {
            /* The CR of a CR LF line end is no part of the line; one that
             * ends the text is. */
            if (*at == '\n' && !line.empty() && line.back() == '\r')
                line.pop_back();
            if (!line.empty())
                lines.push_back(line);
            line.clear();
            if (*at == '\0')
                break;
        } else {
            line += *at;
        }
    }

    std::vector<std::string> addresses;
    int count = build_search_addresses(text, PREFIX, collect, &addresses);
    if (count != (int)lines.size() || addresses.size() != lines.size())
        abort();
    const size_t prefix_length = strlen(PREFIX);
    for (size_t i = 0; i < lines.size(); i++) {
        if (addresses[i].compare(0, prefix_length, PREFIX) != 0)
            abort();
        std::string encoded = addresses[i].substr(prefix_length);
        if (decode(encoded) != lines[i] || encoded != reference_encode(lines[i]))
            abort();
    }
    free(text);
    return 0;
}
