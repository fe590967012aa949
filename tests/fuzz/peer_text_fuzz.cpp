/* What listen does with a received body's bytes before they are written,
 * and send --utf8 with its input: the input as UTF-16LE made UTF-8 (and,
 * when it converts, back to the same units), as UTF-8 made UTF-16LE (and
 * back to the same bytes), through send's input conversion, and escaped
 * for a terminal in each kind, which never lets a control byte through. */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "peer/peer_terminal.h"
#include "peer/peer_text.h"

static void check_escaped(const char *bytes, size_t count, TerminalText kind)
{
    size_t shown_count = 0;
    char *shown = escape_for_terminal(bytes, count, kind, &shown_count);
    if (shown == NULL)
        abort();
    if (shown_count > count * 4)
        abort();
    for (size_t i = 0; i < shown_count; i++) {
        unsigned char c = (unsigned char)shown[i];
        int control = c < 0x20 && c != '\t' && c != '\n' && c != '\r';
        if (control || c == 0x7F || (kind == TERMINAL_BYTES && (c >= 0x7F || c == '\t')))
            abort();
        if (c == '\r' && (i + 1 == shown_count || shown[i + 1] != '\n'))
            abort(); /* a CR only before its LF */
        if (kind == TERMINAL_UTF8_TEXT && c == 0xC2 && i + 1 < shown_count &&
            (unsigned char)shown[i + 1] >= 0x80 && (unsigned char)shown[i + 1] <= 0x9F)
            abort(); /* no C1 control */
    }
    free(shown);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *in = (const char *)data;
    char *utf8 = NULL, *utf16 = NULL;
    size_t utf8_count = 0, utf16_count = 0, where = 0;

    size_t text_length = utf16le_text_length(data, size);
    if (text_length > size || (text_length != size && text_length % 2 != 0))
        abort();
    PeerConvert result = peer_utf16le_to_utf8(in, size, &utf8, &utf8_count, &where);
    if (result == PEER_CONVERT_OK) {
        if (peer_utf8_to_utf16le(utf8, utf8_count, &utf16, &utf16_count, &where) !=
                PEER_CONVERT_OK ||
            utf16_count != size || memcmp(utf16, data, size) != 0)
            abort();
        check_escaped(utf8, utf8_count, TERMINAL_UTF8_TEXT);
    } else if (result == PEER_CONVERT_INVALID && (where >= size || utf8 != NULL)) {
        abort();
    }
    free(utf8);
    free(utf16);
    utf8 = utf16 = NULL;

    result = peer_utf8_to_utf16le(in, size, &utf16, &utf16_count, &where);
    if (result == PEER_CONVERT_OK) {
        if (utf16_count > size * 2 ||
            peer_utf16le_to_utf8(utf16, utf16_count, &utf8, &utf8_count, &where) !=
                PEER_CONVERT_OK ||
            utf8_count != size || memcmp(utf8, data, size) != 0)
            abort();
    } else if (result == PEER_CONVERT_INVALID && where >= size) {
        abort();
    }
    free(utf8);
    free(utf16);

    char *body = NULL;
    size_t body_count = 0;
    result = convert_utf8_input("UNICODE TEXT", in, size, &body, &body_count, &where);
    if (result == PEER_CONVERT_OK) {
        body[body_count] = body[body_count + 1] = '\0'; /* the room for the NUL unit */
        free(body);
    } else if (result == PEER_CONVERT_INVALID && where >= size) {
        abort();
    }

    /* The input as a name a peer chose, for a log line. */
    char name[128], logged[96];
    size_t name_length = size < sizeof name - 1 ? size : sizeof name - 1;
    memcpy(name, in, name_length);
    name[name_length] = '\0';
    size_t logged_length = escape_name_for_log(name, logged, sizeof logged);
    if (logged_length >= sizeof logged || strlen(logged) != logged_length)
        abort();
    for (size_t i = 0; i < logged_length; i++)
        if ((unsigned char)logged[i] < 0x20 || logged[i] == 0x7F)
            abort();

    check_escaped(in, size, TERMINAL_CODE_PAGE_TEXT);
    check_escaped(in, size, TERMINAL_BYTES);
    return 0;
}
