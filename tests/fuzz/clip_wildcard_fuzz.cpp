/* Fuzzes the wildcard match against the recursive definition. Input: a
 * mode byte, a pattern-length byte, the pattern, then the text. Mode bit 0
 * maps every byte onto a small alphabet of letters in both cases, "*", "?"
 * and a lead byte, so that matches and near-matches are common. The
 * reference runs only on short inputs and within a call budget, since it
 * takes exponential time; the match under test runs on every input. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "clip/wildcard.h"

static long reference_budget;

/* 1 match, 0 no match, -1 budget spent. */
static int reference_match(const char *p, const char *t)
{
    if (--reference_budget < 0)
        return -1;
    if (*p == '\0')
        return *t == '\0';
    if (*p == '*') {
        int rest = reference_match(p + 1, t);
        if (rest != 0 || *t == '\0')
            return rest;
        return reference_match(p, t + 1);
    }
    if (*t == '\0')
        return 0;
    if (*p != '?') {
        unsigned char a = (unsigned char)*p, b = (unsigned char)*t;
        if (a >= 'A' && a <= 'Z')
            a = (unsigned char)(a + 32);
        if (b >= 'A' && b <= 'Z')
            b = (unsigned char)(b + 32);
        if (a != b)
            return 0;
    }
    return reference_match(p + 1, t + 1);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size)
{
    if (size < 2)
        return 0;
    static const char ALPHABET[] = "aAbB*?\x81z";
    int small_alphabet = input[0] & 1;
    size_t pattern_length = input[1];
    if (pattern_length > size - 2)
        pattern_length = size - 2;
    std::string bytes((const char *)input + 2, size - 2);
    for (char &c : bytes)
        if (small_alphabet)
            c = ALPHABET[(unsigned char)c % 8];
    /* Exact-size heap copies, cut at a NUL as C strings are. */
    char *pattern = strdup(bytes.substr(0, pattern_length).c_str());
    char *text = strdup(bytes.substr(pattern_length).c_str());

    int got = match_wildcard(pattern, text);
    if (got != 0 && got != 1)
        abort();
    if (strlen(pattern) <= 16 && strlen(text) <= 48) {
        reference_budget = 300000;
        int expected = reference_match(pattern, text);
        if (expected >= 0 && expected != got)
            abort();
    }
    free(pattern);
    free(text);
    return 0;
}
