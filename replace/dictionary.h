/*
 * Dictionary engine of NIRUReplace: reads a dictionary file (one rule per
 * line: search text, TAB, replacement text), resolves the escapes of each
 * half and rewrites a text through the rules in file order. Portable; no
 * Windows header: the file's bytes come in through a read callback.
 *
 * Text mode. The reader takes the file's raw bytes and applies the text-mode
 * rules itself: CR LF is read as LF (also when the CR ends one 256-byte block
 * and the LF starts the next), a CR not followed by LF stays a byte, and a
 * byte 0x1A (Ctrl-Z) ends the file. So the Win32 side opens the file in
 * binary mode ("rb") and reads it through dictionary_read_stream: the lines
 * are the ones a text-mode ("r") stream would give, translated once, here,
 * the same on every platform. Opened in text mode the file would be
 * translated twice, and CR CR LF would lose a CR.
 *
 * NUL bytes in a dictionary file. A NUL ends its line's text as it would end
 * a C string: the bytes from the NUL up to the next LF are dropped, the LF
 * still ends the line, and the next line is read as usual. A TAB after the
 * NUL is dropped with the rest, so such a line may have no replacement text.
 * This depends only on the line, not on where the 256-byte blocks fall.
 *
 * Cost. Lines and texts of any length are read and rewritten in time
 * linear in their length, for every search text. When memory runs out the
 * run stops: the text stays as the rules before left it and the rest of the
 * file is not applied (only the final builder can come out short, when it
 * cannot get a chunk); apply_dictionary_rules then answers 0.
 */
#ifndef REPLACE_DICTIONARY_H
#define REPLACE_DICTIONARY_H

#include <stdint.h>

#include "support/text_builder.h"

enum { DICTIONARY_BLOCK_BYTES = 256 };

/* Source of a dictionary file's raw bytes, called with max =
 * DICTIONARY_BLOCK_BYTES: puts up to max bytes into buffer and returns how
 * many. Fewer than max (0, or a negative value for a read error) means that
 * the file ends there, as with fread: the reader asks no more. */
typedef int32_t (*DictionaryReadFn)(void *context, char *buffer, int32_t max);

/* A DictionaryReadFn over a C stream: context is a FILE * opened in binary
 * mode ("rb"); returns what fread returns. The caller opens and closes the
 * stream. */
int32_t dictionary_read_stream(void *context, char *buffer, int32_t max);

/* A dictionary file being read line by line. Set up with
 * dictionary_reader_init; the fields are the reader's own. */
struct DictionaryReader {
    DictionaryReadFn read;
    void *context;
    /* The current block after text-mode translation: a CR carried over from
     * the block before can add one byte to the 256. */
    char block[DICTIONARY_BLOCK_BYTES + 1];
    int32_t block_used;
    int32_t block_at; /* next byte of block to hand out */
    int carried_cr;   /* the last raw byte read was a CR whose LF may follow */
    int at_end;       /* no more raw bytes will be read */
    int failed;       /* memory ran out; the rest of the file is not read */
};

/* Prepares reader to read the file that read(context, ...) delivers from its
 * first byte. Nothing is read yet; nothing needs freeing afterwards (the
 * caller closes its own file). */
void dictionary_reader_init(DictionaryReader *reader, DictionaryReadFn read, void *context);

/* The next line of the file as a new NUL-terminated heap string without its
 * LF (free() it), its byte count in *length when length is not null. Null at
 * the end of the rules: after the last line, also when the file ends with LF
 * (no empty last line), or when memory ran out (reader->failed is then 1).
 * The line holds no NUL byte (see NUL bytes above). */
char *read_dictionary_line(DictionaryReader *reader, int32_t *length);

/* Resolves the escapes of one half of a line in place, left to right, byte
 * by byte: backslash n, r, t yield LF, CR, TAB; a backslash before any other
 * byte yields that byte; a backslash at the end is dropped. A 0x5C trail byte
 * of a double-byte character starts an escape like any other backslash.
 * Returns text (null for null); the result is never longer than the input. */
char *unescape_dictionary_text(char *text);

/* Replaces every occurrence of search in text (used up to its first NUL) by
 * replacement, leftmost first and without overlaps, comparing bytes; the
 * replacement is not searched again. An empty or null search text replaces
 * nothing (the text is still cut at a NUL); a null replacement is empty. Takes ownership of text
 * and returns the resulting builder: the same builder when nothing changed,
 * null for an empty result. When memory runs out text comes back
 * unchanged. */
TextBuilder replace_all(TextBuilder text, const char *search, const char *replacement);

/* Rewrites text through every rule that reader yields, in file order, each
 * rule working on the result of the ones before. text holds size bytes and
 * is used up to the first NUL among them; it stays the caller's. A line is
 * split at its first TAB into search and replacement text (no TAB: an empty
 * replacement), both halves are unescaped, and a line whose search text is
 * empty changes nothing. *result receives the rewritten text, which the
 * caller frees with text_free (null for an empty text). Returns 1, or 0 when
 * text, reader or result is null (*result is then null when result is not)
 * or memory ran out on the way (see Cost above). */
int apply_dictionary_rules(const char *text, uint32_t size, DictionaryReader *reader,
                           TextBuilder *result);

#endif
