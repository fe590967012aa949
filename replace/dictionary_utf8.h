/*
 * Dictionaries saved as UTF-8. Notepad saves UTF-8 with a byte order mark
 * (EF BB BF) by default, while the rules work on code page 932 text: a
 * file that begins with the mark is converted to code page 932 line by
 * line before the dictionary reader (dictionary.h) sees it; a file without
 * the mark passes through unchanged, byte for byte. Portable; no Windows
 * header: the conversion of one line comes in through a callback (the
 * Win32 side uses the system's code page tables).
 *
 * Lines. The UTF-8 bytes are split where the reader splits them: at each
 * LF (a CR before it is ASCII and converts to itself, so the reader still
 * reads CR LF as LF). A byte 0x1A ends the file as it does for the reader;
 * bytes from a NUL up to the LF are dropped, as the reader drops them, so
 * they cannot make a line fail. In a converted line each 0x5C that is the
 * second byte of a double-byte character (表, ソ) is doubled, so that the
 * character is written in UTF-8 as it is, with no escape to think of (a
 * code page 932 file has it doubled by hand). A line whose bytes do not convert (a
 * character that code page 932 cannot hold, or bytes that are not UTF-8)
 * is handed on as an empty line, which is no rule, and counted: the first
 * such line's number (1 for the line that holds the mark) is kept for the
 * notice that tells the user.
 */
#ifndef REPLACE_DICTIONARY_UTF8_H
#define REPLACE_DICTIONARY_UTF8_H

#include <stddef.h>
#include <stdint.h>

#include "replace/dictionary.h"

/* Converts length UTF-8 bytes (length >= 1; no LF, no NUL among them) into
 * code page 932 at out, which has room for length bytes (no character of
 * code page 932 takes more bytes than its UTF-8 form). Returns the number
 * of bytes written, or -1 when a character has no code page 932 form or the
 * bytes are not UTF-8. */
typedef int32_t (*DictionaryConvertFn)(void *context, const char *utf8, int32_t length, char *out);

/* 1 when the count bytes at bytes begin with the UTF-8 byte order mark. */
int has_utf8_bom(const char *bytes, size_t count);

/* A dictionary file as the reader is to see it. Set up with
 * utf8_dictionary_init, read through utf8_dictionary_read, released with
 * utf8_dictionary_free; the fields are its own, but the counts below may be
 * read once the reading is done. */
struct Utf8Dictionary {
    DictionaryReadFn read;
    void *context;
    DictionaryConvertFn convert;
    void *convert_context;
    char raw[DICTIONARY_BLOCK_BYTES];
    int32_t raw_used, raw_at;
    int started;   /* the first block was read and looked at */
    int utf8;      /* the file began with the mark */
    int raw_ended; /* the file gave its last byte */
    int finished;  /* nothing more is handed on (end, Ctrl-Z or memory) */
    char *line;    /* UTF-8 bytes of the line being gathered */
    size_t line_used, line_capacity;
    int after_nul; /* the line's bytes are dropped up to its LF */
    char *out;     /* converted bytes waiting to be handed on */
    size_t out_used, out_at, out_capacity;
    /* Lines begun (the current one included), lines skipped, and the first
     * skipped line's number (0 for none). */
    int32_t line_number;
    int32_t skipped_count;
    int32_t first_skipped;
    int failed; /* memory ran out: the rest of the file was not handed on */
};

/* Prepares dictionary to read the file that read(context, ...) delivers,
 * converting lines with convert(convert_context, ...) when it begins with
 * the mark. Nothing is read yet. */
void utf8_dictionary_init(Utf8Dictionary *dictionary, DictionaryReadFn read, void *context,
                          DictionaryConvertFn convert, void *convert_context);

/* A DictionaryReadFn (context: the Utf8Dictionary): puts the next bytes of
 * the file as the reader is to see it into buffer, max of them unless the
 * file ends there, and returns how many. After it has returned fewer than
 * max, failed tells whether memory ran out on the way (the reading must
 * then count as failed, since rules are missing). */
int32_t utf8_dictionary_read(void *context, char *buffer, int32_t max);

/* Releases what dictionary holds (not the file). */
void utf8_dictionary_free(Utf8Dictionary *dictionary);

#endif
