/* Wildcard matching of titles and class names: the anchored byte match,
 * the folding of ASCII capitals only, and patterns that would take
 * exponential time with naive backtracking. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clip/wildcard.h"

TEST(Wildcard, Table)
{
    struct Row {
        const char *pattern;
        const char *text;
        int expected;
    };
    static const Row rows[] = {
        {"*", "", 1},
        {"*editor", "Report - Editor", 1},
        {"a?c", "abc", 1},
        {"a?c", "ac", 0},
        /* 表 is one character of two bytes: "?" is one byte. */
        {"?", "\x95\x5C", 0},
        {"??", "\x95\x5C", 1},
        {"abc", "abcd", 0},
        {"abcd", "abc", 0},
        {"", "", 1},
        {"", "a", 0},
        {"a", "", 0},
        {"?", "", 0},
        {"*?", "", 0},
        {"*?", "x", 1},
        {"?*?", "x", 0},
        {"**", "abc", 1},
        {"a*", "a", 1},
        {"*b", "ab", 1},
        {"*b", "abc", 0},
        {"a*b*c", "axxbyyc", 1},
        {"a*b*c", "axxbyy", 0},
        {"a*b*c", "abcbc", 1},
        /* Shortest run first must still retry longer runs. */
        {"*ab", "aab", 1},
        {"*aab", "aaab", 1},
        {"*a*ab", "xaxaab", 1},
        {"Notepad*", "notepad - a.txt", 1},
        {"*Mozilla*", "Page - Mozilla Firefox", 1},
        /* Folding covers A to Z alone, in pattern and text alike, trail
         * bytes included (ア is 83 41, ャ is 83 61). */
        {"ABC", "abc", 1},
        {"abc", "ABC", 1},
        {"[@]", "[@]", 1},
        {"[", "{", 0},
        {"@", "`", 0},
        {"\xC0", "\xE0", 0},
        {"\x83\x41", "\x83\x61", 1},
        /* No escape: "*" and "?" in a pattern are always wildcards, and
         * match themselves in a text like any byte. */
        {"a?c", "a*c", 1},
        {"\\*", "\\anything", 1},
        {"*\\", "C:\\", 1},
    };
    for (const Row &row : rows)
        EXPECT_EQ(row.expected, match_wildcard(row.pattern, row.text))
            << "pattern \"" << row.pattern << "\" text \"" << row.text << "\"";
}

TEST(Wildcard, NullCountsAsEmpty)
{
    EXPECT_EQ(1, match_wildcard(NULL, NULL));
    EXPECT_EQ(1, match_wildcard("*", NULL));
    EXPECT_EQ(0, match_wildcard(NULL, "a"));
    EXPECT_EQ(0, match_wildcard("a", NULL));
}

/* The definition itself, by recursion: what the iterative match must equal. */
static int reference_match(const char *p, const char *t)
{
    if (*p == '\0')
        return *t == '\0';
    if (*p == '*')
        return reference_match(p + 1, t) || (*t != '\0' && reference_match(p, t + 1));
    if (*t == '\0')
        return 0;
    if (*p == '?')
        return reference_match(p + 1, t + 1);
    unsigned char a = (unsigned char)*p, b = (unsigned char)*t;
    if (a >= 'A' && a <= 'Z')
        a = (unsigned char)(a + 32);
    if (b >= 'A' && b <= 'Z')
        b = (unsigned char)(b + 32);
    return a == b && reference_match(p + 1, t + 1);
}

static void all_strings(const std::string &alphabet, size_t max_length,
                        std::vector<std::string> *out)
{
    out->push_back("");
    for (size_t begin = 0, length = 1; length <= max_length; length++) {
        size_t end = out->size();
        for (size_t i = begin; i < end; i++)
            for (char c : alphabet)
                out->push_back((*out)[i] + c);
        begin = end;
    }
}

TEST(Wildcard, AgreesWithTheRecursiveDefinitionOnAllShortCases)
{
    std::vector<std::string> patterns, texts;
    all_strings("aB*?", 5, &patterns);
    all_strings("abA", 5, &texts);
    int mismatches = 0;
    for (const std::string &pattern : patterns)
        for (const std::string &text : texts) {
            int expected = reference_match(pattern.c_str(), text.c_str());
            int got = match_wildcard(pattern.c_str(), text.c_str());
            if (expected != got && mismatches++ < 10)
                ADD_FAILURE() << "pattern \"" << pattern << "\" text \"" << text << "\": expected "
                              << expected << ", got " << got;
        }
    EXPECT_EQ(0, mismatches);
}

TEST(Wildcard, ManyStarsOnALongTextFinish)
{
    /* Naive backtracking needs about C(n + k, k) steps here; the
     * iterative match needs at most pattern length times text length. */
    const std::string text(20000, 'a');
    EXPECT_EQ(0, match_wildcard("*a*a*a*a*a*a*a*a*a*a*b", text.c_str()));
    EXPECT_EQ(1, match_wildcard("*a*a*a*a*a*a*a*a*a*a*", text.c_str()));
    EXPECT_EQ(1, match_wildcard("*a*a*a*a*a*a*a*a*a*a", (text + "ba").c_str()));
    EXPECT_EQ(0, match_wildcard("*?*?*?*?*?*?*?*?*?*?*?*?b", text.c_str()));
}
