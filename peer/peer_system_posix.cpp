/* peer_system.h on Linux: glibc's iconv, popen, the monotonic clock. */
#include "peer/peer_system.h"

#include <stdio.h>
#include <termios.h>

#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

int peer_stderr_is_terminal(void)
{
    return isatty(STDERR_FILENO);
}

int peer_stdout_is_terminal(void)
{
    return isatty(STDOUT_FILENO);
}

int64_t peer_clock_ms(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

void peer_sleep_ms(int32_t milliseconds)
{
    struct timespec wait = {milliseconds / 1000, (long)(milliseconds % 1000) * 1000000};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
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
    /* NOLINTNEXTLINE(cert-env33-c): --exec runs the user's own command line. */
    return popen(command, "w");
}

int peer_close_command(FILE *pipe)
{
    int status = pclose(pipe);
    if (status == -1 || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

int peer_create_new_file(const char *path, FILE **file)
{
    /* O_EXCL fails on any existing name, a link (even a dangling one)
     * included, and never follows it; O_NOFOLLOW says so twice. */
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno == EEXIST ? 0 : -1;
    *file = fdopen(fd, "wb");
    if (*file == NULL) {
        close(fd);
        unlink(path);
        return -1;
    }
    return 1;
}

PeerFolderCheck peer_check_folder(const char *path)
{
    struct stat info;
    if (stat(path, &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? PEER_FOLDER_MISSING : PEER_FOLDER_NOT_WRITABLE;
    if (!S_ISDIR(info.st_mode))
        return PEER_FOLDER_NOT_FOLDER;
    /* A file made and removed again: access() would answer yes for root
     * in a folder where nothing can be made (a read-only file system, a
     * virtual one). */
    size_t size = strlen(path) + 64;
    char *probe = (char *)malloc(size);
    if (probe == NULL)
        return PEER_FOLDER_NOT_WRITABLE;
    PeerFolderCheck result = PEER_FOLDER_NOT_WRITABLE;
    for (int attempt = 0; attempt < 100; attempt++) {
        snprintf(probe, size, "%s/.niru-share-check-%ld-%d", path, (long)getpid(), attempt);
        int fd = open(probe, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd >= 0) {
            close(fd);
            unlink(probe);
            result = PEER_FOLDER_OK;
        }
        break;
    }
    free(probe);
    return result;
}

/* The terminal's settings while echo is off, for a signal that ends the
 * program before the line is read. */
static int secret_terminal = -1;
static struct termios secret_saved;

static void restore_terminal_and_end(int signal_number)
{
    tcsetattr(secret_terminal, TCSAFLUSH, &secret_saved);
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

static void write_terminal(int fd, const char *text)
{
    size_t left = strlen(text);
    while (left > 0) {
        ssize_t n = write(fd, text, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text += n;
        left -= (size_t)n;
    }
}

long peer_read_secret(const char *prompt, char *out, size_t out_size)
{
    /* The terminal's descriptor, no stdio stream: a stream opened for both
     * reading and writing may not switch from one to the other without a
     * positioning call, and its buffer would keep the line after it is
     * freed. */
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct termios quiet;
    if (tcgetattr(fd, &secret_saved) != 0) {
        close(fd);
        return -1;
    }
    quiet = secret_saved;
    quiet.c_lflag &= ~(tcflag_t)ECHO;
    static const int ending[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    struct sigaction restore, previous[4];
    memset(&restore, 0, sizeof restore);
    restore.sa_handler = restore_terminal_and_end;
    sigemptyset(&restore.sa_mask);
    secret_terminal = fd;
    for (int i = 0; i < 4; i++)
        sigaction(ending[i], &restore, &previous[i]);
    /* Echo off before the prompt shows: what is typed once it shows is
     * neither echoed nor flushed away. */
    tcsetattr(fd, TCSAFLUSH, &quiet);
    write_terminal(fd, prompt);
    size_t length = 0, seen = 0;
    char c = 0;
    for (;;) {
        ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || c == '\n')
            break;
        if (length < out_size)
            out[length++] = c;
        seen++;
    }
    c = 0;
    tcsetattr(fd, TCSAFLUSH, &secret_saved);
    for (int i = 0; i < 4; i++)
        sigaction(ending[i], &previous[i], NULL);
    secret_terminal = -1;
    write_terminal(fd, "\n");
    close(fd);
    if (length > 0 && out[length - 1] == '\r')
        length--;
    return seen > out_size ? (long)out_size + 1 : (long)length;
}

long peer_take_environment(const char *name, char *out, size_t out_size)
{
    size_t name_length = strlen(name);
    long length = -1;
    for (char **entry = environ; entry != NULL && *entry != NULL; entry++) {
        if (strncmp(*entry, name, name_length) != 0 || (*entry)[name_length] != '=')
            continue;
        char *value = *entry + name_length + 1;
        size_t count = strlen(value);
        /* The first entry is the one getenv gives. */
        if (length < 0) {
            if (count > out_size) {
                length = (long)out_size + 1;
            } else {
                memcpy(out, value, count);
                length = (long)count;
            }
        }
        /* The environment's strings are this process's memory (the block
         * it started with, which /proc/PID/environ also shows): wiped in
         * place before the entry goes. */
        memset(value, 0, count);
    }
    if (length >= 0) {
        /* NOLINTNEXTLINE(concurrency-mt-unsafe): read at the start, before any thread. */
        unsetenv(name);
    }
    return length;
}
