/*
 * niru-share: a command-line peer of NIRUShare. "send" puts a file or
 * standard input on a NIRUShare machine's clipboard; "listen" receives what
 * NIRUShare machines send, with the same rules and limits as NIRUShare's
 * own server. Portable; the platform comes in through peer_net.h and
 * peer_system.h.
 */
#include "niru_version.h"
#include "peer/peer_accept.h"
#include "peer/peer_args.h"
#include "peer/peer_discover.h"
#include "peer/peer_net.h"
#include "peer/peer_output.h"
#include "peer/peer_progress.h"
#include "peer/peer_receive.h"
#include "peer/peer_seal.h"
#include "peer/peer_send.h"
#include "peer/peer_system.h"
#include "peer/peer_terminal.h"
#include "peer/peer_text.h"
#include "share/wire/transfer_formats.h"
#include "share/wire/protocol.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Runs the command line program: main parses the arguments, answers help and version itself, and
// starts the socket layer before it hands over to run_send, run_listen or run_discover, whose
// result becomes the exit status. A send goes through read_input and make_body, is sealed when a
// passphrase was given, and only then resolves the host and connects, so bad input never opens a
// connection. Listening sets up rules, keys and the listener first, then receive_listen calls
// deliver with the bodies it accepts. Messages go to stderr through complain, which passes the
// exit status through.
enum PeerExit {
    PEER_EXIT_OK = 0,
    PEER_EXIT_FAILED = 1,     /* a transfer broke off, or an output failed */
    PEER_EXIT_USAGE = 2,      /* the command line is wrong */
    PEER_EXIT_INPUT = 3,      /* the input cannot be read, is too large or does not convert */
    PEER_EXIT_UNREACHABLE = 4 /* no such host, no connection, or the port cannot be listened on */
};

// Gives status back unchanged, so that a caller can report and return in one statement. detail is
// the one argument of format, so format must hold exactly one string conversion; text built
// elsewhere goes in as detail under "%s", so that a percent sign in it is printed and not
// interpreted.
static int complain(int status, const char *format, const char *detail)
{
    fprintf(stderr, "niru-share: ");
    fprintf(stderr, format, detail);
    fputc('\n', stderr);
    return status;
}

/* The whole input, with room for one more byte (the NUL a text may need).
 * Returns the buffer (malloc'd) or null with *status and a message given. */
static unsigned char *read_input(const char *file, int32_t *size, int *status)
{
    FILE *stream = stdin;
    if (file != NULL && strcmp(file, "-") != 0) {
        stream = fopen(file, "rb");
        if (stream == NULL) {
            *status = complain(PEER_EXIT_INPUT, "cannot open %s", file);
            return NULL;
        }
    }
    size_t capacity = 65536, length = 0;
    unsigned char *bytes = (unsigned char *)malloc(capacity);
    while (bytes != NULL) {
        // One byte of the buffer is kept free at all times, so the buffer counts as full at
        // capacity - 1. It starts at 65536 and doubles: with 65535 bytes read it grows to 131072.
        if (length + 1 >= capacity) {
            // This bounds the buffer, not the exact size: growth stops once capacity has passed
            // the limit, so an input somewhat over SHARE_BODY_MAX can still be returned. make_body
            // makes the exact check after conversion and the added NUL.
            if (capacity > (size_t)SHARE_BODY_MAX) {
                *status = complain(PEER_EXIT_INPUT, "the input is larger than %s",
                                   "the 256 MiB a receiver takes");
                free(bytes);
                bytes = NULL;
                break;
            }
            // The result goes to a second pointer because a failed realloc leaves the old block
            // allocated, and it must still be freed.
            unsigned char *grown = (unsigned char *)realloc(bytes, capacity * 2);
            if (grown == NULL) {
                free(bytes);
                bytes = NULL;
                break;
            }
            bytes = grown;
            capacity *= 2;
        }
        size_t n = fread(bytes + length, 1, capacity - 1 - length, stream);
        length += n;
        // fread gives 0 both at the end of the input and on an error; ferror tells them apart. A
        // short read that is not 0 just goes round again, which suits pipes.
        if (n == 0) {
            if (ferror(stream)) {
                *status = complain(PEER_EXIT_INPUT, "cannot read %s",
                                   stream == stdin ? "standard input" : file);
                free(bytes);
                bytes = NULL;
            }
            break;
        }
    }
    if (stream != stdin)
        fclose(stream);
    if (bytes == NULL) {
        // Only the failed allocations arrive here with *status still PEER_EXIT_OK, which the
        // caller must have set; the other failures have given their message already.
        if (*status == PEER_EXIT_OK)
            *status = complain(PEER_EXIT_INPUT, "out of memory reading %s", "the input");
        return NULL;
    }
    *size = (int32_t)length;
    return bytes;
}

/* The body of a send: the input converted when asked, a text's NUL added. */
static unsigned char *make_body(const PeerArgs *args, int32_t *size, int *status)
{
    unsigned char *bytes = read_input(args->file, size, status);
    if (bytes == NULL)
        return NULL;
    int text = is_code_page_text_name(args->type_name);
    int unicode = is_unicode_text_name(args->type_name);
    // An empty input skips the conversion and keeps the buffer of read_input, which has 65536
    // bytes and so room for either NUL below.
    if (args->utf8 && *size > 0) {
        char *converted = NULL;
        size_t count = 0, where = 0;
        PeerConvert result = convert_utf8_input(args->type_name, (const char *)bytes, (size_t)*size,
                                                &converted, &count, &where);
        if (result != PEER_CONVERT_OK) {
            char place[96], detail[160];
            // The place is described from the unconverted bytes, so this must come before they are
            // freed.
            describe_utf8_at((const char *)bytes, (size_t)*size, where, place, sizeof place);
            snprintf(detail, sizeof detail, "%s, %s",
                     result == PEER_CONVERT_UNMAPPABLE
                         ? "a character that code page 932 cannot hold"
                     : result == PEER_CONVERT_INVALID ? "the input is not UTF-8"
                                                      : "no memory for the conversion",
                     place);
            free(bytes);
            *status = complain(PEER_EXIT_INPUT, "cannot send the text: %s", detail);
            return NULL;
        }
        // From here the converted text replaces the input. It is checked against the limit as a
        // size_t, before the cast to int32_t, so that a large count cannot wrap.
        free(bytes);
        /* converted has room for the NUL (2 bytes). */
        if (count + 2 > (size_t)SHARE_BODY_MAX) {
            free(converted);
            *status = complain(PEER_EXIT_INPUT, "the input is larger than %s",
                               "the 256 MiB a receiver takes");
            return NULL;
        }
        bytes = (unsigned char *)converted;
        *size = (int32_t)count;
    }
    /* A text block ends with its NUL, as NIRUShare sends it; a UNICODE
     * TEXT made from UTF-8 with its NUL unit. */
    if (text && (*size == 0 || bytes[*size - 1] != '\0'))
        bytes[(*size)++] = '\0';
    // Both bytes of the last unit must be 0 for the text to count as ended: 41 00 has a zero last
    // byte but is the letter A, so it becomes 41 00 00 00. Without --utf8 a UNICODE TEXT goes out
    // as it was read.
    if (unicode && args->utf8 && (*size < 2 || bytes[*size - 1] != 0 || bytes[*size - 2] != 0)) {
        bytes[(*size)++] = '\0';
        bytes[(*size)++] = '\0';
    }
    // Checked after the NUL is added: a text of exactly SHARE_BODY_MAX bytes without its NUL is
    // one byte too long here.
    if (*size > SHARE_BODY_MAX) {
        free(bytes);
        *status = complain(PEER_EXIT_INPUT, "the input is larger than %s",
                           "the 256 MiB a receiver takes");
        return NULL;
    }
    return bytes;
}

// Does one send from start to end and returns the exit status. The type name is checked before the
// passphrase is taken and the input read, so a wrong command line fails without waiting on
// standard input. Each early return frees what has been made up to that point.
static int run_send(const PeerArgs *args)
{
    const char *type = args->type_name;
    // The name is cut to 60 characters in the message only; the check itself is on the full
    // length, and a line break anywhere in the name refuses it too.
    if (strlen(type) > SHARE_TYPE_NAME_MAX || strpbrk(type, "\r\n") != NULL)
        return complain(PEER_EXIT_USAGE, "--type: '%.60s' is not a format name (127 bytes at most)",
                        type);
    if (is_handle_format_name(type))
        return complain(PEER_EXIT_USAGE,
                        "--type %s: a handle format cannot travel (send a picture as DIB)", type);
    if (args->utf8 && !is_code_page_text_name(type) && !is_unicode_text_name(type))
        return complain(PEER_EXIT_USAGE, "--utf8 is for TEXT, OEM TEXT and UNICODE TEXT, not %s",
                        type);
    SealKeyring *ring = (SealKeyring *)malloc(sizeof *ring);
    char seal_error[400];
    int sealed =
        ring != NULL ? peer_take_passphrase(args, ring, seal_error, sizeof seal_error) : -1;
    // sealed has three outcomes: below 0 is a failure, 0 means to send the body as it is, and
    // above 0 means that ring holds a key to seal with.
    if (sealed < 0) {
        free(ring);
        return complain(PEER_EXIT_USAGE, "%s", ring != NULL ? seal_error : "out of memory");
    }
    int status = PEER_EXIT_OK;
    int32_t size = 0;
    unsigned char *body = make_body(args, &size, &status);
    if (body == NULL) {
        seal_keyring_wipe(ring);
        free(ring);
        return status;
    }
    if (sealed) {
        int32_t sealed_size = 0;
        // The real format name goes into the sealing call, because the transfer itself is then
        // labelled SEAL_TYPE_NAME. The plain body and the keyring are given up at once, before the
        // result is looked at, so neither outlives this block.
        unsigned char *sealed_body = peer_seal_body(ring, type, body, size, &sealed_size);
        free(body);
        seal_keyring_wipe(ring);
        free(ring);
        if (sealed_body == NULL)
            return complain(PEER_EXIT_INPUT, "cannot seal the input: %s",
                            "too large, or no key could be made");
        body = sealed_body;
        size = sealed_size;
        type = SEAL_TYPE_NAME;
    } else {
        free(ring);
    }

    uint32_t address;
    if (!peer_resolve_ipv4(args->host, &address)) {
        free(body);
        return complain(PEER_EXIT_UNREACHABLE, "%s: no such host", args->host);
    }
    PeerSocket connection = peer_connect(address, args->port, args->idle_timeout_ms);
    if (connection == PEER_NO_SOCKET) {
        char detail[320];
        // The error text is taken before anything else is called, since it describes the last
        // socket error and a later failure would replace it.
        snprintf(detail, sizeof detail, "cannot connect to %s port %u: %s", args->host,
                 (unsigned)args->port, peer_net_error_text());
        free(body);
        return complain(PEER_EXIT_UNREACHABLE, "%s", detail);
    }
    // The job only points at type and body, so body must stay allocated until send_transfer has
    // returned.
    SendJob job = {type, body, size, args->idle_timeout_ms, peer_stderr_is_terminal()};
    char error[256];
    SendResult result = send_transfer(connection, &job, error, sizeof error);
    peer_close(connection);
    free(body);
    if (result != SEND_DONE)
        return complain(result == SEND_BAD_REQUEST ? PEER_EXIT_INPUT : PEER_EXIT_FAILED, "%s",
                        error);
    return PEER_EXIT_OK;
}

/* What each delivery needs: the command line and the file sequence. */
struct Delivery {
    const PeerArgs *args;
    // Handed to write_body by address, so that its value carries over from one delivery to the
    // next within a run.
    int32_t sequence;
};

/* Logs and writes one accepted body, then frees it. Returns 1, or 0 when
 * the output failed (logged). */
static int deliver(void *context, ReceivedBody *body, const char *peer_text)
{
    Delivery *delivery = (Delivery *)context;
    char size_text[32], error[320];
    format_size(body->size, size_text, sizeof size_text);
    char type_text[SHARE_VALUE_BYTES * 4];
    escape_name_for_log(body->type_name, type_text, sizeof type_text); /* the peer's bytes */
    fprintf(stderr, "niru-share: received %s, %s from %s\n", type_text, size_text, peer_text);
    int written = write_body(delivery->args, &delivery->sequence, body->type_name, body->bytes,
                             body->size, error, sizeof error);
    // The body is freed whether or not it was written, and the pointer is cleared so that the
    // caller's ReceivedBody does not keep an address that is no longer valid.
    free(body->bytes);
    body->bytes = NULL;
    if (written)
        return 1;
    complain(PEER_EXIT_FAILED, "%s", error);
    return 0;
}

// Sets up everything that can fail before it announces the port, then stays in receive_listen
// until that returns. Usage errors, a bad --address included, end with status 2, and a port that
// cannot be listened on with 4. Each exit after the rules are made has to release rules, ring and
// replay.
static int run_listen(const PeerArgs *args)
{
    ReceiveRules rules;
    char error[320];
    /* A folder that cannot take a file refuses the start, not each
     * transfer once it has arrived. */
    if (args->output == PEER_OUTPUT_FOLDER &&
        !check_output_folder(args->output_target, error, sizeof error))
        return complain(PEER_EXIT_USAGE, "%s", error);
    if (!make_receive_rules(args, &rules, error, sizeof error)) {
        free_rules(&rules);
        return complain(PEER_EXIT_USAGE, "%s", error);
    }
    rules.show_progress = peer_stderr_is_terminal();
    SealKeyring *ring = (SealKeyring *)malloc(sizeof *ring);
    SealReplayCache *replay = (SealReplayCache *)malloc(sizeof *replay);
    // When an allocation failed, the comma expression writes the message and yields -1, so both
    // kinds of failure share the branch below.
    int sealed = ring != NULL && replay != NULL
                     ? peer_take_passphrase(args, ring, error, sizeof error)
                     : (snprintf(error, sizeof error, "out of memory"), -1);
    if (sealed < 0) {
        free(ring);
        free(replay);
        free_rules(&rules);
        return complain(PEER_EXIT_USAGE, "%s", error);
    }
    if (sealed) {
        seal_replay_init(replay, seal_crypto_now());
        // The rules borrow ring and replay: both are freed by this function, and not until
        // receive_listen is done with them. Without a passphrase the policy is left as
        // make_receive_rules set it.
        rules.policy.seal = ring;
        rules.policy.replay = replay;
    }
    // 0 stands for every local address and stays in place when no --address is given.
    uint32_t bind_address = 0;
    if (args->bind_address != NULL && !peer_resolve_ipv4(args->bind_address, &bind_address)) {
        free_rules(&rules);
        seal_keyring_wipe(ring);
        free(ring);
        free(replay);
        return complain(PEER_EXIT_USAGE, "--address %s: not an address of this machine",
                        args->bind_address);
    }
    uint16_t port = 0;
    PeerSocket listener = peer_listen(bind_address, args->port, &port);
    if (listener == PEER_NO_SOCKET) {
        snprintf(error, sizeof error, "cannot listen on port %u: %s", (unsigned)args->port,
                 peer_net_error_text());
        free_rules(&rules);
        seal_keyring_wipe(ring);
        free(ring);
        free(replay);
        return complain(PEER_EXIT_UNREACHABLE, "%s", error);
    }
    // Prints the bound port and not the one asked for: with port 0 the system picks a free one,
    // and this line is how the user learns it.
    fprintf(stderr, "niru-share: listening on port %u\n", (unsigned)port);
    fflush(stderr);

    Delivery delivery = {args, 1};
    // Below 0 is a failure with its text in error; 0 also ends with status 1 but prints nothing
    // more here.
    int served =
        receive_listen(listener, &rules, args->count, deliver, &delivery, error, sizeof error);
    int status = PEER_EXIT_OK;
    if (served < 0)
        status = complain(PEER_EXIT_FAILED, "%s", error);
    else if (served == 0)
        status = PEER_EXIT_FAILED;
    peer_close(listener);
    free_rules(&rules);
    seal_keyring_wipe(ring);
    free(ring);
    free(replay);
    return status;
}

// args is freed only at the end because the parser's message lies inside it and the commands read
// from it throughout.
int main(int argc, char **argv)
{
    PeerArgs *args = (PeerArgs *)malloc(sizeof(PeerArgs));
    if (args == NULL)
        return PEER_EXIT_FAILED;
    int status = PEER_EXIT_OK;
    if (!parse_peer_args(argc, argv, args)) {
        fprintf(stderr, "niru-share: %s\nTry 'niru-share --help'.\n", args->error);
        status = PEER_EXIT_USAGE;
    } else if (args->command == PEER_COMMAND_HELP) {
        fputs(peer_usage_text, stdout);
    } else if (args->command == PEER_COMMAND_VERSION) {
        printf("niru-share %s\n", NIRU_VERSION_TEXT);
    } else if (!peer_net_start()) {
        status = complain(PEER_EXIT_FAILED, "%s", "sockets cannot be used");
    } else {
        // Comes after the help and version branches, so those are still written as ordinary text,
        // and before any command touches the data on standard input or output.
        peer_binary_stdio();
        status = args->command == PEER_COMMAND_SEND       ? run_send(args)
                 : args->command == PEER_COMMAND_DISCOVER ? run_discover(args)
                                                          : run_listen(args);
    }
    free(args);
    return status;
}
