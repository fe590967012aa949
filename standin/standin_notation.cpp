/*
 * The history notation of the stand-in host (docs/standin.md): parsing a
 * notation into item records and describing a tree in the same language, and
 * the readable display of code page 932 text (UTF-8 with escapes).
 * Host thread only.
 */
#include "standin/standin_internal.h"
#include "support/cp932.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Appends a NUL-terminated string. A NULL from text_append leaves the old builder in use, so a
// failed append loses that piece and callers can write out = append_string(out, ...) without
// losing the builder.
TextBuilder append_string(TextBuilder out, const char *text)
{
    TextBuilder grown = text_append(out, text, (int32_t)strlen(text));
    return grown != NULL ? grown : out;
}

// Does the same for a counted run of bytes, which may contain NULs.
static TextBuilder append_bytes(TextBuilder out, const void *bytes, size_t count)
{
    TextBuilder grown = text_append(out, bytes, (int32_t)count);
    return grown != NULL ? grown : out;
}

// The second byte of a two-byte character. The range includes ASCII values such as 0x5C, the
// backslash, so text has to be walked with next_char; a byte-by-byte scan would take such a trail
// byte for a special character.
static int is_trail_byte(unsigned char c)
{
    return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC);
}

/* Converts one code page 932 character of count bytes to UTF-8 in out
 * (at least 8 bytes); the UTF-8 length, or 0 when the bytes are no
 * character. */
static int char_to_utf8(const char *bytes, int count, char *out)
{
    WCHAR wide[2];
    // MB_ERR_INVALID_CHARS makes the call fail on a bad pair instead of substituting a character,
    // so the caller can escape the original bytes. Anything but exactly one UTF-16 unit counts as
    // no character.
    int n = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes, count, wide, 2);
    if (n != 1)
        return 0;
    return WideCharToMultiByte(CP_UTF8, 0, wide, 1, out, 8, NULL, NULL);
}

/* Length in bytes of the character at bytes[0] (1 or 2), with its UTF-8 form
 * in utf8 and its length in *utf8_length; *utf8_length is 0 when the bytes must be escaped. */
static size_t next_char(const char *bytes, size_t count, char *utf8, int *utf8_length)
{
    unsigned char c = (unsigned char)bytes[0];
    *utf8_length = 0;
    // Printable ASCII stands for itself. Control bytes and 0x7F fall through to the end with
    // length 0 and are escaped.
    if (c >= 0x20 && c < 0x7F) {
        utf8[0] = (char)c;
        *utf8_length = 1;
        return 1;
    }
    // A lead byte followed by a valid trail byte is consumed as a pair even when the conversion
    // yields 0; the caller then escapes both bytes. A lead byte at the end of the text, or before
    // a byte that cannot trail, is consumed and escaped alone.
    if (is_cp932_lead(c) && count >= 2 && is_trail_byte((unsigned char)bytes[1])) {
        *utf8_length = char_to_utf8(bytes, 2, utf8);
        return 2;
    }
    // The single-byte half-width katakana: one byte in, three bytes of UTF-8 out.
    if (c >= 0xA1 && c <= 0xDF)
        *utf8_length = char_to_utf8(bytes, 1, utf8);
    return 1;
}

// Writes one byte as an escape that decode turns back into the same byte. The hex form always has
// two digits, so a digit that follows in the text is not taken into it: byte 01 then '2' gives
// \x012, which reads back as 01 and '2'.
static TextBuilder append_escaped_byte(TextBuilder out, unsigned char c)
{
    char piece[8];
    switch (c) {
    case '\n':
        return append_string(out, "\\n");
    case '\r':
        return append_string(out, "\\r");
    case '\t':
        return append_string(out, "\\t");
    default:
        snprintf(piece, sizeof piece, "\\x%02X", c);
        return append_string(out, piece);
    }
}

// Walks the text character by character, writing UTF-8 where a character converts and escapes
// where it does not. Quotes and backslashes get a backslash only when quoted is set, so an
// unquoted result can be parsed again only if is_bare accepted the text first.
TextBuilder append_display(TextBuilder out, const char *bytes, size_t count, int quoted)
{
    if (quoted)
        out = append_string(out, "\"");
    size_t at = 0;
    while (at < count) {
        char utf8[8];
        int utf8_length;
        size_t used = next_char(bytes + at, count - at, utf8, &utf8_length);
        if (utf8_length == 0) {
            // used is 2 for a well-formed pair that has no mapping, so both bytes are written as
            // escapes.
            for (size_t i = 0; i < used; i++)
                out = append_escaped_byte(out, (unsigned char)bytes[at + i]);
        } else {
            if (quoted && utf8_length == 1 && (utf8[0] == '"' || utf8[0] == '\\'))
                out = append_string(out, "\\");
            out = append_bytes(out, utf8, (size_t)utf8_length);
        }
        at += used;
    }
    if (quoted)
        out = append_string(out, "\"");
    return out;
}

/* Whether bytes can stand bare: no byte that needs an escape, none of the
 * characters in specials, and (when no_edge_space) no space at either end.
 * Spaces inside are allowed only when spaces is set. */
static int is_bare(const char *bytes, size_t count, const char *specials, int spaces)
{
    if (count == 0)
        return 0;
    if (bytes[0] == ' ' || bytes[count - 1] == ' ')
        return 0;
    size_t at = 0;
    while (at < count) {
        char utf8[8];
        int utf8_length;
        size_t used = next_char(bytes + at, count - at, utf8, &utf8_length);
        if (utf8_length == 0)
            return 0;
        // Only ASCII is compared with specials. Katakana also use one byte but have a longer UTF-8
        // form, and pairs have used == 2.
        if (used == 1 && utf8_length == 1) {
            if (utf8[0] == ' ' && !spaces)
                return 0;
            if (strchr(specials, utf8[0]) != NULL)
                return 0;
        }
        at += used;
    }
    return 1;
}

/* A word ends at white space and at these; a backslash starts an escape. */
static const char WORD_SPECIALS[] = "[]<>{}\"\\";
/* Titles and format names end at ':' and may hold inner spaces. */
static const char NAME_SPECIALS[] = "[]<>{}\"\\:,";

// Writes the text bare when is_bare allows it and quoted otherwise: abc stays abc, while "a b"
// gets quotes because a word ends at white space.
TextBuilder append_word_or_quoted(TextBuilder out, const char *bytes, size_t count)
{
    return append_display(out, bytes, count, !is_bare(bytes, count, WORD_SPECIALS, 0));
}

// An empty name writes nothing, so an unnamed folder appears as [:], which read_name accepts as an
// empty title. Inner spaces may stay bare here because a name runs on to its ':'.
static TextBuilder append_name(TextBuilder out, const char *name)
{
    size_t count = strlen(name);
    if (count == 0)
        return out;
    return append_display(out, name, count, !is_bare(name, count, NAME_SPECIALS, 1));
}

// The value of a hex digit in either case, or -1, which callers use as the test for a bad digit.
static int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/* Code page 932 holds some characters under the code points of Windows'
 * mapping only: the wave dash written as U+301C is 81 60 (U+FF5E) there. */
static WCHAR windows_form(WCHAR c)
{
    static const WCHAR PAIRS[][2] = {
        {0x301C, 0xFF5E}, {0x2016, 0x2225}, {0x2212, 0xFF0D}, {0x00A2, 0xFFE0},
        {0x00A3, 0xFFE1}, {0x00AC, 0xFFE2}, {0x2014, 0x2015},
    };
    for (size_t i = 0; i < sizeof PAIRS / sizeof PAIRS[0]; i++) {
        if (PAIRS[i][0] == c)
            return PAIRS[i][1];
    }
    return c;
}

/* Appends a run of literal text, UTF-8 converted to code page 932 (or the
 * bytes unchanged when they are not UTF-8). */
static TextBuilder append_run(TextBuilder out, const char *run, size_t count, int convert)
{
    if (count == 0)
        return out;
    int ascii = 1;
    for (size_t i = 0; i < count && ascii; i++)
        ascii = (unsigned char)run[i] < 0x80;
    // Pure ASCII is the same in both encodings and skips the conversion. With convert off the run
    // stays UTF-8, which the u"..." values rely on.
    if (ascii || !convert)
        return append_bytes(out, run, count);
    // This first call measures and validates at once. A result of 0 means the run is not valid
    // UTF-8, and its bytes are then kept as they are.
    int wide_count = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, run, (int)count, NULL, 0);
    if (wide_count <= 0)
        return append_bytes(out, run, count);
    WCHAR *wide = (WCHAR *)malloc((size_t)wide_count * sizeof *wide);
    if (wide == NULL)
        return out;
    MultiByteToWideChar(CP_UTF8, 0, run, (int)count, wide, wide_count);
    for (int i = 0; i < wide_count; i++)
        wide[i] = windows_form(wide[i]);
    // The length is measured after windows_form has run, on the same units the second call
    // converts, so the buffer fits exactly.
    int length = WideCharToMultiByte(932, 0, wide, wide_count, NULL, 0, NULL, NULL);
    char *bytes = length > 0 ? (char *)malloc((size_t)length) : NULL;
    if (bytes != NULL) {
        WideCharToMultiByte(932, 0, wide, wide_count, bytes, length, NULL, NULL);
        out = append_bytes(out, bytes, (size_t)length);
    }
    free(bytes);
    free(wide);
    return out;
}

/* Escapes decoded; convert: UTF-8 runs to code page 932. */
static char *decode(const char *text, size_t count, size_t *length, int convert)
{
    TextBuilder out = text_append(NULL, "", 0);
    size_t run = 0, at = 0;
    while (at < count) {
        // A backslash that is the last byte has nothing to escape and stays in the literal run.
        if (text[at] != '\\' || at + 1 >= count) {
            at++;
            continue;
        }
        out = append_run(out, text + run, at - run, convert);
        char c = text[at + 1];
        char byte = c;
        at += 2;
        if (c == 'n')
            byte = '\n';
        else if (c == 'r')
            byte = '\r';
        else if (c == 't')
            byte = '\t';
        else if (c == 'x' && at + 2 <= count && hex_value(text[at]) >= 0 &&
                 hex_value(text[at + 1]) >= 0) {
            // For \x4A the digits give 4 * 16 + 10 = 74, the byte 0x4A, and at moves past both of
            // them.
            byte = (char)(hex_value(text[at]) * 16 + hex_value(text[at + 1]));
            at += 2;
        }
        out = append_bytes(out, &byte, 1);
        run = at;
    }
    out = append_run(out, text + run, count - run, convert);
    *length = (size_t)text_length(out);
    char *joined = text_join(out);
    text_free(out);
    return joined;
}

// The decoding used for names and ordinary text: escapes resolved, literal UTF-8 turned into code
// page 932. The caller frees the result.
char *decode_text(const char *text, size_t count, size_t *length)
{
    return decode(text, count, length, 1);
}

/* --- parsing --- */

struct NotationParser {
    StandinHost *host;
    const char *start;
    const char *at;
    const char *end;
    char *error;
    size_t error_size;
    int failed;
    int depth;
};

// Records the first error only; later calls leave its message and offset alone, so callers further
// up can report a failure again without hiding the cause. It returns 0, and functions that return
// pointers add a NULL after a comma.
static int fail(NotationParser *p, const char *message)
{
    if (!p->failed)
        snprintf(p->error, p->error_size, "%s at offset %d", message, (int)(p->at - p->start));
    p->failed = 1;
    return 0;
}

static void skip_space(NotationParser *p)
{
    while (p->at < p->end && (*p->at == ' ' || *p->at == '\t' || *p->at == '\r' || *p->at == '\n'))
        p->at++;
}

/* The span of a quoted string, p->at on its opening quote; escapes left in. */
static int read_quoted(NotationParser *p, const char **start, size_t *count)
{
    const char *from = ++p->at;
    while (p->at < p->end && *p->at != '"') {
        // Steps over the escaped character as well, so \" does not end the string. The check
        // against end keeps at from passing the end of the text.
        if (*p->at == '\\' && p->at + 1 < p->end)
            p->at++;
        p->at++;
    }
    if (p->at >= p->end)
        return fail(p, "missing closing quote");
    *start = from;
    *count = (size_t)(p->at - from);
    // The span excludes both quotes, and at is left just behind the closing one.
    p->at++;
    return 1;
}

/* A span up to one of stops (or white space when stop_at_space), escapes
 * skipped over. */
static size_t read_span(NotationParser *p, const char *stops, int stop_at_space, const char **start)
{
    *start = p->at;
    while (
        p->at < p->end && strchr(stops, *p->at) == NULL &&
        !(stop_at_space && (*p->at == ' ' || *p->at == '\t' || *p->at == '\r' || *p->at == '\n'))) {
        if (*p->at == '\\' && p->at + 1 < p->end)
            p->at++;
        p->at++;
    }
    return (size_t)(p->at - *start);
}

static size_t trim_end(const char *start, size_t count)
{
    while (count > 0 && (start[count - 1] == ' ' || start[count - 1] == '\t'))
        count--;
    return count;
}

/* A title or format name: quoted, or everything up to ':' without the
 * spaces around it. Returns a malloc()ed code page 932 string. */
static char *read_name(NotationParser *p, const char *what)
{
    skip_space(p);
    const char *start = NULL;
    size_t count = 0;
    if (p->at < p->end && *p->at == '"') {
        if (!read_quoted(p, &start, &count))
            return NULL;
        skip_space(p);
    } else {
        // Stopping at brackets and commas as well as ':' makes a forgotten colon fail here,
        // instead of taking the following items into the name.
        count = read_span(p, ":[]<>{},\"", 0, &start);
        count = trim_end(start, count);
    }
    if (p->at >= p->end || *p->at != ':') {
        char message[80];
        snprintf(message, sizeof message, "expected ':' after the %s", what);
        fail(p, message);
        return NULL;
    }
    p->at++;
    size_t length;
    // Decoding comes before the length check because the limit applies to the code page 932 bytes,
    // not to the notation's spelling. Longer names are cut so that they fit HOST_NAME_BYTES with
    // their NUL.
    char *name = decode_text(start, count, &length);
    if (name != NULL && length >= HOST_NAME_BYTES)
        name[HOST_NAME_BYTES - 1] = '\0';
    return name;
}

// Builds the entry that a plain word or string stands for: one TEXT format whose size counts the
// terminating NUL, so abc has size 4.
static HostRecord *text_entry(StandinHost *host, const char *text, size_t length)
{
    HostRecord *entry = new_record(host, HOST_KIND_ENTRY, "");
    if (entry == NULL)
        return NULL;
    HostRecord *format = new_format(host, "TEXT", text, (uint32_t)length + 1);
    if (format != NULL)
        entry->item.child = &format->item;
    return entry;
}

/* One format value after "name:" into a new format record. */
static HostRecord *read_value(NotationParser *p, const char *name)
{
    skip_space(p);
    StandinHost *host = p->host;
    const char *start;
    size_t count, length;
    if (p->at >= p->end)
        return fail(p, "expected a format value"), (HostRecord *)NULL;
    char c = *p->at;
    if (c == '"' || (c == 'u' && p->at + 1 < p->end && p->at[1] == '"')) {
        int wide = c == 'u';
        if (wide)
            p->at++;
        if (!read_quoted(p, &start, &count))
            return NULL;
        // Wide text is decoded without conversion, so it is still UTF-8 when it is turned into
        // UTF-16 below.
        char *text = decode(start, count, &length, !wide);
        if (text == NULL)
            return NULL;
        HostRecord *record = NULL;
        if (!wide) {
            record = new_format(host, name, text, (uint32_t)length + 1);
        } else {
            // An empty string skips the call, because MultiByteToWideChar treats a source length
            // of 0 as an error.
            int n = length ? MultiByteToWideChar(CP_UTF8, 0, text, (int)length, NULL, 0) : 0;
            // calloc supplies the terminating zero unit. Each unit is 2 bytes, so u"ab" has n = 2
            // and is stored as (2 + 1) * 2 = 6 bytes.
            WCHAR *units = (WCHAR *)calloc((size_t)n + 1, sizeof *units);
            if (units != NULL) {
                if (n > 0)
                    MultiByteToWideChar(CP_UTF8, 0, text, (int)length, units, n);
                record = new_format(host, name, units, (uint32_t)(n + 1) * 2);
            }
            free(units);
        }
        free(text);
        return record;
    }
    if (c == '#') {
        p->at++;
        count = read_span(p, ",}", 1, &start);
        if (count % 2 != 0)
            return fail(p, "odd number of hex digits"), (HostRecord *)NULL;
        // The extra byte keeps the request above zero, so a lone # gives a format of 0 bytes and
        // not an allocation failure. Hex data gets no terminator: #4142 is exactly 2 bytes.
        unsigned char *bytes = (unsigned char *)malloc(count / 2 + 1);
        if (bytes == NULL)
            return NULL;
        for (size_t i = 0; i < count / 2; i++) {
            int high = hex_value(start[2 * i]), low = hex_value(start[2 * i + 1]);
            if (high < 0 || low < 0) {
                free(bytes);
                return fail(p, "bad hex digit"), (HostRecord *)NULL;
            }
            bytes[i] = (unsigned char)(high * 16 + low);
        }
        HostRecord *record = new_format(host, name, bytes, (uint32_t)(count / 2));
        free(bytes);
        return record;
    }
    count = read_span(p, ",}", 1, &start);
    // A format record with a name and no data block; append_value writes the same word for it.
    if (count == 4 && strncmp(start, "none", 4) == 0)
        return new_record(host, ITEM_KIND_FORMAT, name);
    char *number_end;
    unsigned long size = strtoul(start, &number_end, 10);
    // The number must fill the whole span, so 12x is rejected. In "12 bytes" the first span ends
    // at the space and the unit is read as a second span.
    if (count > 0 && number_end == start + count) {
        skip_space(p);
        count = read_span(p, ",}", 1, &start);
        if ((count == 5 && strncmp(start, "bytes", 5) == 0) ||
            (count == 4 && strncmp(start, "byte", 4) == 0)) {
            // The content is all zeros; only the size is given by the notation. For size 0 one
            // byte is allocated, so that a NULL can only mean lack of memory.
            void *zeros = calloc(size ? size : 1, 1);
            if (zeros == NULL)
                return NULL;
            HostRecord *record = new_format(host, name, zeros, (uint32_t)size);
            free(zeros);
            return record;
        }
    }
    return fail(p, "expected \"text\", u\"text\", #hex, N bytes or none"), (HostRecord *)NULL;
}

/* {name: value, ...} -> an entry with those formats in that order. */
static HostRecord *read_formats(NotationParser *p)
{
    p->at++;
    HostRecord *entry = new_record(p->host, HOST_KIND_ENTRY, "");
    if (entry == NULL)
        return NULL;
    // link points at the place where the next format goes, first the entry's child and then the
    // last format's next, which keeps the written order without a special first case.
    HostItem **link = &entry->item.child;
    skip_space(p);
    if (p->at < p->end && *p->at == '}') {
        p->at++;
        return entry;
    }
    for (;;) {
        char *name = read_name(p, "format name");
        if (name == NULL)
            return NULL;
        HostRecord *format = read_value(p, name);
        free(name);
        if (format == NULL)
            return NULL;
        *link = &format->item;
        link = &format->item.next;
        skip_space(p);
        if (p->at < p->end && *p->at == ',') {
            p->at++;
            continue;
        }
        if (p->at < p->end && *p->at == '}') {
            p->at++;
            return entry;
        }
        return fail(p, "expected ',' or '}'"), (HostRecord *)NULL;
    }
}

static HostItem *read_list(NotationParser *p, char close);

// Needs at on a character that is neither white space nor the end, which read_list ensures. It
// recurses with read_list for nested folders.
static HostRecord *read_item(NotationParser *p)
{
    char c = *p->at;
    const char *start;
    size_t count, length;
    if (c == '[' || c == '<') {
        // Each level uses stack through read_item and read_list, so nesting stops at 100 levels.
        if (++p->depth > 100)
            return fail(p, "folders nested too deep"), (HostRecord *)NULL;
        p->at++;
        char *title = read_name(p, c == '[' ? "folder title" : "container title");
        if (title == NULL)
            return NULL;
        HostRecord *record =
            new_record(p->host, c == '[' ? ITEM_KIND_FOLDER : ITEM_KIND_CONTAINER, title);
        free(title);
        if (record == NULL)
            return NULL;
        record->item.child = read_list(p, c == '[' ? ']' : '>');
        p->depth--;
        // read_list returns what it has even after an error, so failed decides whether the folder
        // is complete.
        return p->failed ? NULL : record;
    }
    if (c == '{')
        return read_formats(p);
    // read_list consumes the closer that it expects, so one seen here belongs to no open folder or
    // does not match it, as in [a: b>.
    if (c == ']' || c == '>' || c == '}' || c == ',')
        return fail(p, "unexpected closing bracket"), (HostRecord *)NULL;
    if (c == '"') {
        if (!read_quoted(p, &start, &count))
            return NULL;
    } else {
        // The first character is none of the stops, since those were handled above, so the span
        // holds at least one character and read_list always advances.
        count = read_span(p, "[]<>{}\"", 1, &start);
    }
    char *text = decode_text(start, count, &length);
    if (text == NULL)
        return NULL;
    HostRecord *entry = text_entry(p->host, text, length);
    free(text);
    return entry;
}

// Reads items up to close and links them in order. close is '\0' for the top level, where the end
// of the text is the normal finish; inside a folder it is an error.
static HostItem *read_list(NotationParser *p, char close)
{
    HostItem *first = NULL;
    HostItem **link = &first;
    for (;;) {
        skip_space(p);
        if (p->at >= p->end) {
            if (close != '\0')
                fail(p, close == ']' ? "missing ']'" : "missing '>'");
            return first;
        }
        if (close != '\0' && *p->at == close) {
            p->at++;
            return first;
        }
        HostRecord *record = read_item(p);
        if (record == NULL) {
            // This message takes effect only if read_item returned NULL without an error of its
            // own, which is the allocation case; otherwise fail keeps the earlier one.
            fail(p, "out of memory");
            return first;
        }
        *link = &record->item;
        link = &record->item.next;
    }
}

// Returns 1 with the list in *first, or 0 with *first NULL and a message in error. A NULL or blank
// notation succeeds with an empty list.
int parse_history(StandinHost *host, const char *notation, HostItem **first, char *error,
                  size_t error_size)
{
    *first = NULL;
    if (error_size > 0)
        error[0] = '\0';
    if (notation == NULL)
        notation = "";
    // Remembered so that a failed parse can find the records it made: they are the ones from this
    // index on.
    int before = host->record_count;
    // The values are positional and must follow the field order of NotationParser.
    NotationParser p = {host,  notation,   notation, notation + strlen(notation),
                        error, error_size, 0,        0};
    HostItem *list = read_list(&p, '\0');
    if (p.failed) {
        /* What was made before the error is dropped without a trace. */
        for (int i = before; i < host->record_count; i++) {
            host->records[i]->alive = 0;
            lstrcpynA(host->records[i]->freed_by, "set-history (bad notation)",
                      sizeof host->records[i]->freed_by);
        }
        return 0;
    }
    *first = list;
    return 1;
}

/* --- describing --- */

/* Copies the item's data (up to its size and its block) into a malloc()ed
 * buffer; *count receives the bytes copied. Null when it has none. */
static unsigned char *read_data(const HostItem *item, size_t *count)
{
    *count = 0;
    if (item->data == NULL)
        return NULL;
    SIZE_T have = GlobalSize(item->data);
    // The recorded size and the real block can differ, and the smaller one limits the copy so that
    // it stays inside both.
    size_t n = item->size < have ? item->size : have;
    unsigned char *bytes = (unsigned char *)malloc(n + 1);
    const void *from = bytes != NULL ? GlobalLock(item->data) : NULL;
    if (from == NULL) {
        free(bytes);
        return NULL;
    }
    memcpy(bytes, from, n);
    GlobalUnlock(item->data);
    *count = n;
    return bytes;
}

/* Text with exactly one NUL, at its end. */
static int is_text_data(const unsigned char *bytes, size_t count)
{
    if (count == 0 || bytes[count - 1] != 0)
        return 0;
    return memchr(bytes, 0, count - 1) == NULL;
}

// The same rule in 2-byte units: an even length, a zero unit at the end and none before it. A
// single zero byte is normal here, as in 41 00 00 00 for "A".
static int is_wide_text_data(const unsigned char *bytes, size_t count)
{
    if (count < 2 || count % 2 != 0 || bytes[count - 1] != 0 || bytes[count - 2] != 0)
        return 0;
    for (size_t i = 0; i + 2 < count; i += 2) {
        if (bytes[i] == 0 && bytes[i + 1] == 0)
            return 0;
    }
    return 1;
}

static TextBuilder append_wide_text(TextBuilder out, const unsigned char *bytes, size_t count)
{
    out = append_string(out, "u\"");
    // The bound leaves out the terminating unit. The bytes are little-endian, so 42 30 becomes
    // 0x3042.
    for (size_t i = 0; i + 2 < count; i += 2) {
        WCHAR unit = (WCHAR)(bytes[i] | bytes[i + 1] << 8);
        char utf8[8];
        if (unit < 0x20 || unit == 0x7F) {
            out = append_escaped_byte(out, (unsigned char)unit);
            continue;
        }
        if (unit == '"' || unit == '\\')
            out = append_string(out, "\\");
        WCHAR pair[2] = {unit, 0};
        int units = 1;
        // A high surrogate is converted together with the next unit, since half a pair has no
        // UTF-8 form of its own. i + 4 < count makes sure that the next unit is not the
        // terminator.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 4 < count) {
            pair[1] = (WCHAR)(bytes[i + 2] | bytes[i + 3] << 8);
            units = 2;
            i += 2;
        }
        int n = WideCharToMultiByte(CP_UTF8, 0, pair, units, utf8, sizeof utf8, NULL, NULL);
        out = append_bytes(out, utf8, (size_t)(n > 0 ? n : 0));
    }
    return append_string(out, "\"");
}

// Picks the most readable form that read_value accepts: wide text for UNICODE TEXT only, then
// quoted text, then hex for up to 32 bytes. Larger data is reduced to its size, so parsing "33
// bytes" again gives zeros, not the original content.
static TextBuilder append_value(TextBuilder out, HostRecord *format)
{
    size_t count;
    unsigned char *bytes = read_data(&format->item, &count);
    char piece[32];
    if (bytes == NULL) {
        out = append_string(out, format->item.data == NULL ? "none" : "0 bytes");
    } else if (compare_names(format->name, "UNICODE TEXT") == 0 &&
               is_wide_text_data(bytes, count)) {
        out = append_wide_text(out, bytes, count);
    } else if (is_text_data(bytes, count)) {
        out = append_display(out, (const char *)bytes, count - 1, 1);
    } else if (count <= 32 && count > 0) {
        out = append_string(out, "#");
        for (size_t i = 0; i < count; i++) {
            snprintf(piece, sizeof piece, "%02X", bytes[i]);
            out = append_string(out, piece);
        }
    } else {
        snprintf(piece, sizeof piece, "%lu bytes", (unsigned long)count);
        out = append_string(out, piece);
    }
    free(bytes);
    return out;
}

static TextBuilder append_format(TextBuilder out, HostRecord *format)
{
    out = append_name(out, format->name);
    out = append_string(out, ":");
    return append_value(out, format);
}

// Without full, an entry whose TEXT is proper text is shown as that text alone, and its other
// formats are not mentioned. Otherwise all its formats are listed in braces.
static TextBuilder append_entry(StandinHost *host, TextBuilder out, HostRecord *entry, int full)
{
    HostRecord *text = full ? NULL : entry_format(host, &entry->item, "TEXT");
    if (text != NULL) {
        size_t count;
        unsigned char *bytes = read_data(&text->item, &count);
        int plain = bytes != NULL && is_text_data(bytes, count);
        if (plain)
            out = append_word_or_quoted(out, (const char *)bytes, count - 1);
        free(bytes);
        if (plain)
            return out;
    }
    out = append_string(out, "{");
    // Limits the walk to one step more than there are records, so a chain of formats that loops
    // still ends.
    int steps = host->record_count + 1;
    int first = 1;
    for (HostItem *at = entry->item.child; at != NULL && steps-- > 0; at = at->next) {
        HostRecord *format = find_record(host, at);
        if (!first)
            out = append_string(out, ", ");
        first = 0;
        // The pointer belongs to no known record, so the walk stops before reading its next field.
        if (format == NULL) {
            out = append_string(out, "?");
            break;
        }
        // The ! marks a child of an entry that is not a format.
        if (format->item.kind != ITEM_KIND_FORMAT)
            out = append_string(out, "!");
        out = append_format(out, format);
    }
    return append_string(out, "}");
}

static TextBuilder indent(TextBuilder out, int depth)
{
    for (int i = 0; i < depth; i++)
        out = append_string(out, "  ");
    return out;
}

/* depth < 0: one line, items separated by spaces; otherwise one item a
 * line, indented by depth, a folder's items one level deeper. */
static TextBuilder describe_items(StandinHost *host, TextBuilder out, HostItem *first, int full,
                                  uint32_t epoch, int depth)
{
    int separate = 0;
    for (HostItem *at = first; at != NULL; at = at->next) {
        if (depth < 0 && separate)
            out = append_string(out, " ");
        separate = 1;
        // A negative depth adds nothing, because the loop in indent does not run.
        out = indent(out, depth);
        HostRecord *record = find_record(host, at);
        char piece[32];
        // As with formats, an unknown pointer is printed and not followed. The rest of this list
        // is given up, but the folders around it still get their closing brackets.
        if (record == NULL) {
            snprintf(piece, sizeof piece, "?0x%08lX", (unsigned long)(uintptr_t)at);
            out = append_string(out, piece);
            return append_string(out, depth < 0 ? "" : "\n");
        }
        // An item already marked in this epoch has been described before, through a loop or
        // because two lists share it. Stopping here bounds both the recursion and the loop, as
        // long as each description starts with a fresh epoch.
        if (record->mark_epoch == epoch) {
            out = append_string(out, "...");
            return append_string(out, depth < 0 ? "" : "\n");
        }
        record->mark_epoch = epoch;
        if (!record->alive)
            out = append_string(out, "freed:");
        uint32_t kind = record->item.kind;
        if (kind == ITEM_KIND_FOLDER || kind == ITEM_KIND_CONTAINER) {
            const char *close = kind == ITEM_KIND_FOLDER ? "]" : ">";
            out = append_string(out, kind == ITEM_KIND_FOLDER ? "[" : "<");
            out = append_name(out, record->name);
            out = append_string(out, ":");
            if (record->item.child != NULL && depth < 0) {
                out = append_string(out, " ");
                out = describe_items(host, out, record->item.child, full, epoch, depth);
            } else if (record->item.child != NULL) {
                out = append_string(out, "\n");
                out = describe_items(host, out, record->item.child, full, epoch, depth + 1);
                out = indent(out, depth);
            }
            out = append_string(out, close);
        } else if (kind == ITEM_KIND_FORMAT) {
            out = append_string(out, "!{");
            out = append_format(out, record);
            out = append_string(out, "}");
        } else {
            out = append_entry(host, out, record, full);
        }
        if (depth >= 0)
            out = append_string(out, "\n");
    }
    return out;
}

// Describes the list on one line. A NULL out starts a new builder, and new_epoch makes marks left
// by earlier descriptions count as unvisited.
TextBuilder describe_list(StandinHost *host, TextBuilder out, HostItem *first, int full)
{
    if (out == NULL)
        out = text_append(NULL, "", 0);
    return describe_items(host, out, first, full, new_epoch(host), -1);
}

// The variant with one item per line; depth is the starting indentation, and a negative value
// would give the one-line form.
TextBuilder describe_lines(StandinHost *host, TextBuilder out, HostItem *first, int full, int depth)
{
    if (out == NULL)
        out = text_append(NULL, "", 0);
    return describe_items(host, out, first, full, new_epoch(host), depth);
}

// The joined string is a separate copy, so it outlives the builder freed here.
char *standin_display_text(const void *bytes, size_t count, int quoted)
{
    TextBuilder text = append_display(text_append(NULL, "", 0), (const char *)bytes, count, quoted);
    char *joined = text_join(text);
    text_free(text);
    return joined;
}

// length may be NULL. A caller that expects \x00 in the text needs it, since strlen on the result
// would stop at that byte.
char *standin_decode_text(const char *text, size_t *length)
{
    size_t ignored;
    return decode_text(text, strlen(text), length != NULL ? length : &ignored);
}
