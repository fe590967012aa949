/*
 * Dictionary engine benchmark: a text of 1, 4 and 16 MiB, mixed ASCII and
 * code page 932 double-byte words, rewritten through a dictionary of 100
 * rules (80 that match, 20 that do not), against the same replacements made
 * with std::string (find and append per rule into a new string) in the same
 * run. Both must give the same text. Time per byte and rule must stay flat
 * across the sizes. --quick runs 64 KiB once, so that the test command keeps
 * it working.
 */
#include <chrono>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

#include "replace/dictionary.h"

enum { RULES = 100, MATCHING_RULES = 80 };

struct Random {
    uint32_t state;
};

static uint32_t next_random(Random *random)
{
    uint32_t x = random->state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    random->state = x;
    return x;
}

/* A word of 2 to 5 characters: ASCII letters, or hiragana, katakana (0x83
 * 0x5C among them) or kanji (0x95 0x5C among them). */
static std::string random_word(Random *random)
{
    std::string word;
    int kind = (int)(next_random(random) % 4);
    int characters = 2 + (int)(next_random(random) % 4);
    for (int i = 0; i < characters; i++) {
        uint32_t r = next_random(random);
        switch (kind) {
        case 0:
            word += (char)('a' + r % 26);
            break;
        case 1: /* hiragana 0x82 0x9F..0xF1 */
            word += '\x82';
            word += (char)(0x9F + r % 0x53);
            break;
        case 2: /* katakana 0x83 0x40..0x96, 0x7F excluded */
            word += '\x83';
            word += (char)(r % 2 == 0 ? 0x5C : 0x40 + r % 0x3F);
            break;
        default: /* kanji, lead 0x88..0x9F */
            word += (char)(0x88 + r % 0x18);
            word += (char)(r % 5 == 0 ? 0x5C : 0x80 + r % 0x7C);
            break;
        }
    }
    return word;
}

/* A dictionary half with its TAB, CR, LF and backslash bytes escaped. */
static std::string escaped(const std::string &half)
{
    std::string out;
    for (char c : half) {
        if (c == '\\' || c == '\t' || c == '\r' || c == '\n') {
            out += '\\';
            out += c == '\t' ? 't' : c == '\r' ? 'r' : c == '\n' ? 'n' : '\\';
        } else {
            out += c;
        }
    }
    return out;
}

struct Rule {
    std::string search;
    std::string replacement;
};

static std::string make_text(Random *random, const std::vector<std::string> &words, size_t size)
{
    static const char *const separators[] = {" ", "\r\n", "\x81\x42" /* 。 */, ", ", "\x81\x41"};
    std::string text;
    text.reserve(size + 64);
    while (text.size() < size) {
        text += words[next_random(random) % words.size()];
        text += separators[next_random(random) % 5];
    }
    text.resize(size);
    return text;
}

static int32_t read_memory(void *context, char *buffer, int32_t max)
{
    std::string *file = (std::string *)context;
    size_t count = file->size() < (size_t)max ? file->size() : (size_t)max;
    memcpy(buffer, file->data(), count);
    file->erase(0, count);
    return (int32_t)count;
}

static double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/* The engine as the tool uses it: read the dictionary, rewrite, join. */
static double run_engine(const std::string &dictionary, const std::string &text, std::string *out)
{
    std::string file = dictionary;
    auto start = std::chrono::steady_clock::now();
    DictionaryReader reader;
    dictionary_reader_init(&reader, read_memory, &file);
    TextBuilder result = NULL;
    int ok = apply_dictionary_rules(text.data(), (uint32_t)text.size(), &reader, &result);
    char *joined = text_join(result);
    double elapsed = seconds_since(start);
    if (!ok || joined == NULL) {
        fprintf(stderr, "engine run failed\n");
        exit(1);
    }
    out->assign(joined);
    free(joined);
    text_free(result);
    return elapsed;
}

static double run_baseline(const std::vector<Rule> &rules, const std::string &text,
                           std::string *out)
{
    auto start = std::chrono::steady_clock::now();
    std::string current = text;
    for (const Rule &rule : rules) {
        std::string next;
        next.reserve(current.size());
        size_t from = 0;
        for (;;) {
            size_t at = current.find(rule.search, from);
            if (at == std::string::npos)
                break;
            next.append(current, from, at - from);
            next += rule.replacement;
            from = at + rule.search.size();
        }
        next.append(current, from, std::string::npos);
        current.swap(next);
    }
    double elapsed = seconds_since(start);
    out->swap(current);
    return elapsed;
}

int main(int argc, char **argv)
{
    bool quick = argc > 1 && strcmp(argv[1], "--quick") == 0;
    const size_t MIB = 1024 * 1024;
    std::vector<size_t> sizes =
        quick ? std::vector<size_t>{64 * 1024} : std::vector<size_t>{1 * MIB, 4 * MIB, 16 * MIB};
    int runs = quick ? 1 : 3;

    Random random = {0x2545F491u};
    std::vector<std::string> words;
    for (int i = 0; i < 400; i++)
        words.push_back(random_word(&random));
    /* The first 80 rules rewrite words of the text into other words; the
     * last 20 look for words that the text does not hold. */
    std::vector<Rule> rules;
    std::string dictionary;
    for (int i = 0; i < RULES; i++) {
        Rule rule;
        rule.search = i < MATCHING_RULES ? words[(size_t)i * 5] : "zq" + random_word(&random);
        rule.replacement = i % 10 == 9 ? "" : random_word(&random);
        dictionary += escaped(rule.search) + "\t" + escaped(rule.replacement) + "\r\n";
        rules.push_back(rule);
    }

    printf("%-8s %12s %12s %8s %16s\n", "size", "engine ms", "baseline ms", "ratio",
           "engine ns/B/rule");
    for (size_t size : sizes) {
        std::string text = make_text(&random, words, size);
        double best_engine = 1e9, best_baseline = 1e9;
        for (int i = 0; i < runs; i++) {
            std::string engine_out, baseline_out;
            double e = run_engine(dictionary, text, &engine_out);
            double b = run_baseline(rules, text, &baseline_out);
            if (engine_out != baseline_out) {
                fprintf(stderr, "engine and baseline differ at %zu bytes\n", size);
                return 1;
            }
            if (e < best_engine)
                best_engine = e;
            if (b < best_baseline)
                best_baseline = b;
        }
        printf("%5zu KiB %12.1f %12.1f %8.2f %16.3f\n", size / 1024, best_engine * 1e3,
               best_baseline * 1e3, best_engine / best_baseline,
               best_engine * 1e9 / (double)size / RULES);
    }
    return 0;
}
