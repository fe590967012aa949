/* Where a received body goes (see peer_output.h). */
#include "peer/peer_output.h"
#include "peer/peer_send.h"
#include "peer/peer_system.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int32_t written_length(const char *type_name, const unsigned char *bytes, int32_t size, int raw)
{
    if (raw || !is_code_page_text_name(type_name) || size == 0)
        return size;
    const void *nul = memchr(bytes, 0, (size_t)size);
    return nul != NULL ? (int32_t)((const unsigned char *)nul - bytes) : size;
}

int transfer_file_name(int32_t sequence, const char *type_name, char *out, size_t out_size)
{
    char safe[64];
    size_t n = 0;
    for (const char *c = type_name; *c != '\0' && n < sizeof safe - 1; c++) {
        int keep = (*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9');
        safe[n++] = keep ? *c : '_';
    }
    safe[n] = '\0';
    const char *extension = ".bin";
    if (is_code_page_text_name(type_name))
        extension = ".txt";
    else if (strcmp(safe, "DIB") == 0 || strcmp(safe, "dib") == 0)
        extension = ".dib";
    int length = snprintf(out, out_size, "%06ld-%s%s", (long)sequence, safe, extension);
    return length > 0 && (size_t)length < out_size ? length : 0;
}

static int write_all(FILE *stream, const void *bytes, size_t count)
{
    return count == 0 || fwrite(bytes, 1, count, stream) == count;
}

int write_body(const PeerArgs *args, int32_t *sequence, const char *type_name,
               const unsigned char *bytes, int32_t size, char *error, size_t error_size)
{
    int32_t length = written_length(type_name, bytes, size, args->raw);
    const char *data = (const char *)bytes;
    char *converted = NULL;
    size_t converted_count = length;
    if (args->utf8 && is_code_page_text_name(type_name) && length > 0) {
        size_t where = 0;
        PeerConvert result =
            peer_cp932_to_utf8(data, (size_t)length, &converted, &converted_count, &where);
        if (result != PEER_CONVERT_OK) {
            snprintf(error, error_size, "the text is not code page 932 (byte %lu)",
                     (unsigned long)where);
            return 0;
        }
        data = converted;
    }
    int ok = 1;
    if (args->output == PEER_OUTPUT_STDOUT) {
        ok = write_all(stdout, data, converted_count) && fflush(stdout) == 0;
        if (!ok)
            snprintf(error, error_size, "cannot write to standard output");
    } else if (args->output == PEER_OUTPUT_FOLDER) {
        char name[128];
        size_t path_size = strlen(args->output_target) + sizeof name + 2;
        char *path = (char *)malloc(path_size);
        FILE *file = NULL;
        /* The first number from *sequence on whose file does not exist:
         * never over an earlier transfer's file, also of an earlier run. */
        for (; path != NULL && *sequence < 999999; (*sequence)++) {
            transfer_file_name(*sequence, type_name, name, sizeof name);
            snprintf(path, path_size, "%s/%s", args->output_target, name);
            FILE *existing = fopen(path, "rb");
            if (existing == NULL) {
                file = fopen(path, "wb");
                (*sequence)++;
                break;
            }
            fclose(existing);
        }
        ok = file != NULL && write_all(file, data, converted_count);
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
            int status = peer_close_command(pipe);
            ok = wrote && status == 0;
            if (!ok)
                snprintf(error, error_size, "the command failed (exit status %d)", status);
        }
    }
    free(converted);
    return ok;
}
