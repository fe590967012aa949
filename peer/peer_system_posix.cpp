/* peer_system.h on Linux: glibc's iconv, popen, the monotonic clock. */
#include "peer/peer_system.h"

#include <stdio.h>
#include <termios.h>

#include <errno.h>
#include <iconv.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

int peer_stderr_is_terminal(void)
{
    return isatty(STDERR_FILENO);
}

int64_t peer_clock_ms(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

void peer_binary_stdio(void)
{
}

/* glibc's CP932 is the Windows table (U+FF5E, not U+301C, at 81 60). It
 * holds no characters that iconv would replace unasked: a character that
 * has no place stops the conversion with EILSEQ, and so does an invalid
 * input sequence; the two are told apart by converting the rest from that
 * character on to UTF-16, which a valid character survives. */
static PeerConvert convert(const char *to, const char *from, const char *in, size_t count,
                           char **out, size_t *out_count, size_t *where)
{
    *out = NULL;
    iconv_t descriptor = iconv_open(to, from);
    if (descriptor == (iconv_t)-1)
        return PEER_CONVERT_NO_MEMORY;
    size_t room = count * 2 + 16; /* CP932 to UTF-8 at most 3 bytes for 2 or 3 for 1 */
    if (strcmp(to, "UTF-8") == 0)
        room = count * 3 + 16;
    char *buffer = (char *)malloc(room);
    if (buffer == NULL) {
        iconv_close(descriptor);
        return PEER_CONVERT_NO_MEMORY;
    }
    char *next_in = (char *)in;
    size_t in_left = count;
    char *next_out = buffer;
    size_t out_left = room;
    size_t result = iconv(descriptor, &next_in, &in_left, &next_out, &out_left);
    int error = errno;
    iconv_close(descriptor);
    if (result == (size_t)-1) {
        free(buffer);
        *where = (size_t)(next_in - in);
        if (error == E2BIG)
            return PEER_CONVERT_NO_MEMORY;
        if (error == EINVAL)
            return PEER_CONVERT_INVALID; /* cut inside a character */
        /* EILSEQ: unmappable, unless the character is not valid input. */
        iconv_t check = iconv_open("UTF-16LE", from);
        if (check == (iconv_t)-1)
            return PEER_CONVERT_UNMAPPABLE;
        char probe[16];
        char *probe_in = next_in;
        size_t probe_in_left = in_left;
        char *probe_out = probe;
        size_t probe_left = sizeof probe;
        size_t checked = iconv(check, &probe_in, &probe_in_left, &probe_out, &probe_left);
        int check_error = errno;
        iconv_close(check);
        if (checked == (size_t)-1 && check_error == EILSEQ && probe_in == next_in)
            return PEER_CONVERT_INVALID;
        return PEER_CONVERT_UNMAPPABLE;
    }
    *out = buffer;
    *out_count = room - out_left;
    return PEER_CONVERT_OK;
}

PeerConvert peer_utf8_to_cp932(const char *in, size_t count, char **out, size_t *out_count,
                               size_t *where)
{
    return convert("CP932", "UTF-8", in, count, out, out_count, where);
}

PeerConvert peer_cp932_to_utf8(const char *in, size_t count, char **out, size_t *out_count,
                               size_t *where)
{
    return convert("UTF-8", "CP932", in, count, out, out_count, where);
}

FILE *peer_open_command(const char *command)
{
    fflush(stdout);
    return popen(command, "w");
}

int peer_close_command(FILE *pipe)
{
    int status = pclose(pipe);
    if (status == -1 || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

long peer_read_secret(const char *prompt, char *out, size_t out_size)
{
    FILE *terminal = fopen("/dev/tty", "r+");
    if (terminal == NULL)
        return -1;
    struct termios saved, quiet;
    int fd = fileno(terminal);
    if (tcgetattr(fd, &saved) != 0) {
        fclose(terminal);
        return -1;
    }
    quiet = saved;
    quiet.c_lflag &= ~(tcflag_t)ECHO;
    fputs(prompt, terminal);
    fflush(terminal);
    tcsetattr(fd, TCSAFLUSH, &quiet);
    size_t length = 0, seen = 0;
    int c;
    while ((c = fgetc(terminal)) != EOF && c != '\n') {
        if (length < out_size)
            out[length++] = (char)c;
        seen++;
    }
    tcsetattr(fd, TCSAFLUSH, &saved);
    fputc('\n', terminal);
    fclose(terminal);
    if (length > 0 && out[length - 1] == '\r')
        length--;
    return seen > out_size ? (long)out_size + 1 : (long)length;
}

long peer_read_environment(const char *name, char *out, size_t out_size)
{
    const char *value = getenv(name);
    if (value == NULL)
        return -1;
    size_t length = strlen(value);
    if (length > out_size)
        return (long)out_size + 1;
    memcpy(out, value, length);
    return (long)length;
}
