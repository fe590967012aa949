/* Where a received body goes (see peer_output.h). */
#include "peer/peer_output.h"
#include "peer/peer_send.h"
#include "peer/peer_system.h"
#include "peer/peer_terminal.h"
#include "peer/peer_text.h"
#include "support/ascii_case.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Turns one received body into the bytes to output and sends them to standard output, a new
// numbered file or a command. write_body runs the stages in order: cut the text at its terminator,
// convert it to UTF-8 when asked, escape it when a terminal will show it, then write and check
// that the write went through. The file branch advances the caller's sequence number, so passing
// the same variable for each body avoids trying used numbers again.
int32_t written_length(const char *type_name, const unsigned char *bytes, int32_t size, int raw)
{
    if (raw || !is_code_page_text_name(type_name) || size == 0)
        return size;
    const void *nul = memchr(bytes, 0, (size_t)size);
    return nul != NULL ? (int32_t)((const unsigned char *)nul - bytes) : size;
}

// For sequence 7 and "OEM TEXT" the result is "000007-OEM_TEXT.txt": the extension is chosen from
// the type name as received, not from the cleaned copy.
int transfer_file_name(int32_t sequence, const char *type_name, int utf8, char *out,
                       size_t out_size)
{
    char safe[64];
    size_t n = 0;
    for (const char *c = type_name; *c != '\0' && n < sizeof safe - 1; c++) {
        // Explicit ASCII ranges keep the result independent of the locale, and a byte above 127
        // falls to "_" whether char is signed or not.
        int keep = (*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9');
        safe[n++] = keep ? *c : '_';
    }
    safe[n] = '\0';
    const char *extension = ".bin";
    if (is_code_page_text_name(type_name) || (utf8 && is_unicode_text_name(type_name)))
        extension = ".txt";
    else if (ascii_equal_nocase_text(type_name, "DIB"))
        extension = ".dib";
    int length = snprintf(out, out_size, "%06ld-%s%s", (long)sequence, safe, extension);
    // snprintf returns the length it wanted, so a value of out_size or more means the name was cut
    // and counts as a failure.
    return length > 0 && (size_t)length < out_size ? length : 0;
}

int check_output_folder(const char *folder, char *error, size_t error_size)
{
    const char *why = NULL;
    switch (peer_check_folder(folder)) {
    case PEER_FOLDER_OK:
        return 1;
    case PEER_FOLDER_MISSING:
        why = "no such folder";
        break;
    case PEER_FOLDER_NOT_FOLDER:
        why = "not a folder";
        break;
    case PEER_FOLDER_NOT_WRITABLE:
        why = "no file can be made in it";
        break;
    }
    snprintf(error, error_size, "--folder %s: %s", folder, why);
    return 0;
}

static int write_all(FILE *stream, const void *bytes, size_t count)
{
    // An empty body can come with a null pointer, so a count of 0 succeeds without calling fwrite.
    return count == 0 || fwrite(bytes, 1, count, stream) == count;
}

/* Makes the next file in folder from number *sequence on: a number whose
 * name is taken (a file of an earlier run, or a link put there) is passed
 * over, never opened. Returns the file, with its path in *path (malloc'd),
 * or null. */
static FILE *create_transfer_file(const char *folder, int32_t *sequence, const char *type_name,
                                  int utf8, char **path)
{
    // Large enough for any name made below: 6 digits, a dash, at most 63 type bytes and a 4-byte
    // extension make 74.
    char name[128];
    size_t path_size = strlen(folder) + sizeof name + 2;
    *path = (char *)malloc(path_size);
    // From here on the caller owns *path and frees it, also when no file could be made.
    if (*path == NULL)
        return NULL;
    // If the names for 1 and 2 are taken, the file gets 000003 and *sequence is left at 4. The
    // limit keeps the number at six digits.
    for (; *sequence <= 999999; (*sequence)++) {
        transfer_file_name(*sequence, type_name, utf8, name, sizeof name);
        snprintf(*path, path_size, "%s/%s", folder, name);
        FILE *file = NULL;
        int made = peer_create_new_file(*path, &file);
        if (made > 0) {
            (*sequence)++;
            return file;
        }
        // Zero means try the next number; a negative result ends the search, so that one error is
        // not repeated for every number left.
        if (made < 0)
            break;
    }
    return NULL;
}

// data and converted_count describe what is written next. Each stage points them at its own
// buffer, while converted and shown keep the ownership for the frees; bytes stays the caller's.
int write_body(const PeerArgs *args, int32_t *sequence, const char *type_name,
               const unsigned char *bytes, int32_t size, char *error, size_t error_size)
{
    int32_t length = written_length(type_name, bytes, size, args->raw);
    const char *data = (const char *)bytes;
    char *converted = NULL;
    size_t converted_count = length;
    int code_page_text = is_code_page_text_name(type_name);
    int unicode_text = args->utf8 && is_unicode_text_name(type_name);
    // written_length leaves UNICODE TEXT whole, since a single zero byte is half of an ordinary
    // UTF-16 unit; the end is looked for here in whole units.
    if (unicode_text && !args->raw)
        length = (int32_t)utf16le_text_length(bytes, (size_t)size);
    // An empty text skips the conversion and goes on as zero bytes, so it still yields an empty
    // file or runs the command.
    if (args->utf8 && (code_page_text || unicode_text) && length > 0) {
        size_t where = 0;
        PeerConvert result =
            unicode_text
                ? peer_utf16le_to_utf8(data, (size_t)length, &converted, &converted_count, &where)
                : peer_cp932_to_utf8(data, (size_t)length, &converted, &converted_count, &where);
        if (result != PEER_CONVERT_OK) {
            snprintf(error, error_size, "the text is not %s (byte %lu)",
                     unicode_text ? "UTF-16LE" : "code page 932", (unsigned long)where);
            return 0;
        }
        data = converted;
    } else {
        converted_count = (size_t)length;
    }
    int ok = 1;
    if (args->output == PEER_OUTPUT_STDOUT) {
        /* On a terminal a peer's bytes are shown, never obeyed. */
        char *shown = NULL;
        if (!args->raw && peer_stdout_is_terminal()) {
            // The kind follows what data holds by now: after a conversion both text types are
            // UTF-8, otherwise TEXT is still in its code page.
            TerminalText kind = !code_page_text && !unicode_text ? TERMINAL_BYTES
                                : args->utf8                     ? TERMINAL_UTF8_TEXT
                                                                 : TERMINAL_CODE_PAGE_TEXT;
            shown = escape_for_terminal(data, converted_count, kind, &converted_count);
            if (shown == NULL) {
                free(converted);
                snprintf(error, error_size, "no memory to show the body");
                return 0;
            }
            data = shown;
        }
        // The flush brings out errors that buffering would hide, such as a full disk behind a
        // redirection.
        ok = write_all(stdout, data, converted_count) && fflush(stdout) == 0;
        if (!ok)
            snprintf(error, error_size, "cannot write to standard output");
        free(shown);
    } else if (args->output == PEER_OUTPUT_FOLDER) {
        char *path = NULL;
        FILE *file =
            create_transfer_file(args->output_target, sequence, type_name, args->utf8, &path);
        ok = file != NULL && write_all(file, data, converted_count);
        // fclose writes the last buffered bytes, so its failure fails the body too. It runs even
        // after a failed write, to release the file.
        if (file != NULL && fclose(file) != 0)
            ok = 0;
        if (!ok)
            snprintf(error, error_size, "cannot write a new file in %s", args->output_target);
        else
            fprintf(stderr, "niru-share: wrote %s\n", path);
        free(path);
    } else {
        FILE *pipe = peer_open_command(args->output_target);
        if (pipe == NULL) {
            snprintf(error, error_size, "cannot run the command");
            ok = 0;
        } else {
            int wrote = write_all(pipe, data, converted_count);
            // The command is closed whether or not the write succeeded, and the body counts as
            // delivered only when all bytes were written and the status is 0.
            int status = peer_close_command(pipe);
            ok = wrote && status == 0;
            if (!ok)
                snprintf(error, error_size, "the command failed (exit status %d)", status);
        }
    }
    free(converted);
    return ok;
}
