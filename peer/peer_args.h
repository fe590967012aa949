/*
 * The command line of niru-share: "send HOST[:PORT] [options] [FILE]" and
 * "listen [options]", parsed into one plain record with every default
 * filled in, or refused with a message for the user. Portable; no platform
 * header.
 */
#ifndef PEER_PEER_ARGS_H
#define PEER_PEER_ARGS_H

#include <stddef.h>
#include <stdint.h>

#include "share/wire/protocol.h"

enum PeerCommand {
    PEER_COMMAND_HELP,    /* --help, or no command at all */
    PEER_COMMAND_VERSION, /* --version */
    PEER_COMMAND_SEND,
    PEER_COMMAND_LISTEN,
    PEER_COMMAND_DISCOVER
};

enum PeerOutput {
    PEER_OUTPUT_STDOUT, /* every body to standard output */
    PEER_OUTPUT_FOLDER, /* a file of its own per transfer in a folder */
    PEER_OUTPUT_COMMAND /* a command run per transfer, the body on its stdin */
};

enum {
    /* The protocol's own (share/protocol.h), so that the peer keeps the
     * port and time limits NIRUShare keeps. */
    PEER_DEFAULT_PORT = SHARE_DEFAULT_PORT,
    PEER_HEADER_TIMEOUT_MS = SHARE_HEADER_TIMEOUT_MS,
    PEER_IDLE_TIMEOUT_MS = SHARE_IDLE_TIMEOUT_MS,
    PEER_TIMEOUT_MIN_MS = 100,
    PEER_TIMEOUT_MAX_MS = 600000,
    /* Repeatable options keep at most this many values. */
    PEER_LIST_MAX = 64,
    PEER_ERROR_BYTES = 256
};

struct PeerArgs {
    PeerCommand command;
    /* send */
    const char *host;      /* the text before the last ":", or all of HOST */
    uint16_t port;         /* from HOST:PORT, else PEER_DEFAULT_PORT */
    const char *type_name; /* --type, "TEXT" by default */
    const char *file;      /* null or "-": standard input */
    /* listen */
    const char *bind_address;         /* --address, null: every local address */
    const char *allow[PEER_LIST_MAX]; /* --allow, in order */
    int32_t allow_count;
    int allow_any;                    /* --allow-any */
    const char *types[PEER_LIST_MAX]; /* --type values (each may be a ";" list) */
    int32_t type_count;
    PeerOutput output;
    const char *output_target; /* the folder or the command */
    int32_t count;             /* --count: stop after so many bodies; 0 never */
    int raw;                   /* --raw: bodies byte for byte */
    int32_t header_timeout_ms;
    int32_t idle_timeout_ms;
    /* discover */
    int32_t timeout_ms; /* --timeout: how long answers are waited for */
    /* all */
    int utf8;                     /* --utf8: the terminal side's text is UTF-8 */
    const char *passphrase_file;  /* --passphrase-file: seal with the passphrase it holds */
    int passphrase_prompt;        /* --passphrase-prompt: ask for it on the terminal */
    char error[PEER_ERROR_BYTES]; /* why parse_peer_args refused */
    char host_text[256];          /* host points here */
};

/* Parses argv[1..argc) into *args. Returns 1 when the command line is
 * usable (args->command says what to do), 0 when it is not, with a one-line
 * message in args->error naming the option or argument at fault. Strings in
 * *args point into argv, host into args->host_text. Numbers are decimal: a port 1-65535 (0 for
 * listen's --port means any free port), a count 0 or more, time-outs
 * PEER_TIMEOUT_MIN_MS to PEER_TIMEOUT_MAX_MS. "--opt=value" and
 * "--opt value" are both taken; "--" ends the options. */
int parse_peer_args(int argc, char *const *argv, PeerArgs *args);

/* Splits HOST[:PORT] at its last ":" (a bracketed IPv6 form is not
 * taken). Returns 1 with the host copied into host (NUL-terminated) and the
 * port (PEER_DEFAULT_PORT without one), 0 for an empty host, a port that is
 * not 1-65535 in decimal, or a host that does not fit host_size bytes. */
int split_host_port(const char *text, char *host, size_t host_size, uint16_t *port);

/* The text of --help. */
extern const char peer_usage_text[];

#endif
