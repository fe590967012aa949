/*
 * The stand-in host's paste option block (WM_HOST_GET_OPTIONS) and the
 * switches of its clipboard watch.
 */
#include "standin/standin_internal.h"

#include <stdlib.h>
#include <string.h>

// The block is embedded in the host, so the pointer is valid only as long as the host itself. A
// null host gives null.
HostOptions *standin_options(StandinHost *host)
{
    return host != NULL ? &host->options : NULL;
}

void standin_set_default_paste(StandinHost *host, int32_t modifiers, int32_t key, uint32_t wait)
{
    host->options.default_modifiers = modifiers;
    host->options.default_key = key;
    host->options.default_wait = wait;
}

static char *copy_pattern(const char *pattern)
{
    return pattern != NULL ? _strdup(pattern) : NULL;
}

// Appends one rule and returns 1, or returns 0 with the existing rules untouched when the array
// cannot grow. The patterns are duplicated, so the caller keeps ownership of its strings, and a
// null pattern is stored as null.
int standin_add_paste_rule(StandinHost *host, const char *title_pattern, const char *class_pattern,
                           int32_t modifiers, int32_t key, uint32_t wait)
{
    HostOptions *options = &host->options;
    if (options->rule_count == host->rule_capacity) {
        // Capacity goes 0, 8, 16, 32: the ninth rule makes the array grow from 8 to 16.
        int capacity = host->rule_capacity ? host->rule_capacity * 2 : 8;
        PasteRule *grown = (PasteRule *)realloc(options->rules, (size_t)capacity * sizeof *grown);
        if (grown == NULL)
            return 0;
        options->rules = grown;
        host->rule_capacity = capacity;
    }
    PasteRule *rule = &options->rules[options->rule_count];
    memset(rule, 0, sizeof *rule);
    rule->title_pattern = copy_pattern(title_pattern);
    rule->class_pattern = copy_pattern(class_pattern);
    rule->modifiers = modifiers;
    rule->key = key;
    rule->wait = wait;
    options->rule_count++;
    return 1;
}

// Frees the copied patterns but keeps the array and its capacity, so rules added later reuse the
// same storage.
void standin_clear_paste_rules(StandinHost *host)
{
    HostOptions *options = &host->options;
    for (int i = 0; i < options->rule_count; i++) {
        free((void *)options->rules[i].title_pattern);
        free((void *)options->rules[i].class_pattern);
    }
    options->rule_count = 0;
}

void standin_set_options_null(StandinHost *host, int null_options)
{
    host->options_null = null_options;
}

void standin_set_skip_repeats(StandinHost *host, int skip)
{
    // Any non-zero value is stored as 1, and a null host is ignored.
    if (host != NULL)
        InterlockedExchange(&host->skip_repeats, skip != 0);
}
