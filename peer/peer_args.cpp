/* The command line of niru-share (see peer_args.h). */
#include "peer/peer_args.h"
#include "peer/peer_discover.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

// Turns the words of the command line into one PeerArgs record, or into a one-line refusal in its
// error field. parse_peer_args fills in the defaults, takes the command from the first word, then
// walks the rest: operands are set aside, while an option is split into name and value, with
// takes_value deciding whether a value belongs to it, and handed to apply_option. Rules that span
// several options or concern the operands are checked after the walk, so the order of the words
// does not matter to them. Both steps need the command settled first, since it decides which
// options are accepted and what they mean.
const char peer_usage_text[] =
    "Usage: niru-share send HOST[:PORT] [--type NAME] [--utf8]\n"
    "                       [--passphrase-file FILE | --passphrase-prompt] [FILE]\n"
    "       niru-share listen [--port N] [--address ADDRESS] [--allow ADDRESS]...\n"
    "                         [--allow-any] [--type NAME]... [--folder DIR | --exec COMMAND]\n"
    "                         [--count N] [--raw] [--utf8]\n"
    "                         [--header-timeout MS] [--idle-timeout MS]\n"
    "                         [--passphrase-file FILE | --passphrase-prompt]\n"
    "       niru-share discover [--timeout MS] [--passphrase-file FILE | --passphrase-prompt]\n"
    "       niru-share --help | --version\n"
    "\n"
    "Shares a clipboard with NIRUShare over TCP (port 10000 by default).\n"
    "\n"
    "send: sends FILE (standard input when absent or -) as one clipboard format.\n"
    "  --type NAME        the format's name: TEXT (default), DIB, UNICODE TEXT,\n"
    "                     Rich Text Format, ...; a TEXT or OEM TEXT body gets its\n"
    "                     terminating NUL\n"
    "  --utf8             the input is UTF-8 text (a byte order mark at its start\n"
    "                     is dropped): TEXT and OEM TEXT are sent in code page 932,\n"
    "                     where a character it cannot hold is an error; UNICODE\n"
    "                     TEXT as UTF-16LE with its NUL\n"
    "\n"
    "listen: receives transfers, up to 8 at once, with NIRUShare's rules and limits.\n"
    "  --port N           the port to listen on (default 10000)\n"
    "  --address ADDRESS  listen on this local IPv4 address only\n"
    "  --allow ADDRESS    take connections from this address or host name; may be\n"
    "                     repeated (default: this machine's 127.0.0.1 only)\n"
    "  --allow-any        take connections from every address\n"
    "  --type NAME        take this format; may be repeated or a list such as\n"
    "                     \"TEXT;DIB\" (default: TEXT and DIB)\n"
    "  --folder DIR       write each body to a new file in DIR\n"
    "  --exec COMMAND     run COMMAND (through the shell) for each body, the body\n"
    "                     on its standard input\n"
    "                     (default: every body to standard output)\n"
    "  --count N          stop after N bodies (default: run until interrupted)\n"
    "  --raw              write bodies byte for byte (by default a text ends at its\n"
    "                     terminating NUL, and on a terminal control characters\n"
    "                     are shown escaped, such as \\x1B)\n"
    "  --utf8             write received TEXT, OEM TEXT and UNICODE TEXT as UTF-8\n"
    "  --header-timeout MS, --idle-timeout MS\n"
    "                     the receiver's deadlines (default 20000 and 30000)\n"
    "\n"
    "discover: lists the members of the passphrase's group on the local network\n"
    "          that answer (ADDRESS:PORT NAME per line); status 1 when none does.\n"
    "  --timeout MS       how long answers are waited for (default 2000)\n"
    "\n"
    "Sealed transfers, for machines that share a passphrase:\n"
    "  --passphrase-file FILE  the passphrase is the first line of FILE\n"
    "  --passphrase-prompt     ask for the passphrase on the terminal\n"
    "                     Without either, the environment variable NIRU_SHARE_PASSPHRASE\n"
    "                     is used when set. With a passphrase, send seals what it sends\n"
    "                     and listen takes only transfers sealed with the same one.\n"
    "                     The passphrase is never taken on the command line.\n"
    "\n"
    "Exit status: 0 success, 1 a transfer or an output failed (for send also:\n"
    "the receiver reset the connection without reading all of it), 2 a usage\n"
    "error (for listen also: the --folder cannot be written), 3 the input could\n"
    "not be read or converted, 4 the host could not be reached (or the port\n"
    "could not be listened on).\n";

// Writes the refusal into args->error and returns 0, so that a caller can refuse in a single
// return statement. vsnprintf cuts a message that is longer than the field and still ends it with
// a NUL, which matters because several messages quote the user's own words.
static int fail(PeerArgs *args, const char *format, ...)
{
    va_list list;
    va_start(list, format);
    vsnprintf(args->error, sizeof args->error, format, list);
    va_end(list);
    return 0;
}

/* A decimal number from first to last inclusive, nothing else in the text.
 * Each digit is checked before it is added, so that no number is ever
 * past last: a long has 32 bits on Windows, where a longer text would wrap
 * into the range instead of being refused. */
static int parse_number(const char *text, long first, long last, long *value)
{
    // The loop below would pass an empty text as 0, so it is refused here; "--count=" and "HOST:"
    // both end at this test.
    if (text == NULL || *text == '\0')
        return 0;
    long number = 0;
    for (const char *c = text; *c != '\0'; c++) {
        if (*c < '0' || *c > '9')
            return 0;
        long digit = *c - '0';
        // With last 65535 and number 6553, the digit 5 gives 65530 / 10 = 6553 and is taken, while
        // 6 gives 65529 / 10 = 6552 and is refused. The test relies on last being at least 9, as
        // it is for every caller here: with last 5, the digit 7 would give -2 / 10 = 0 and slip
        // through.
        if (number > (last - digit) / 10)
            return 0;
        number = number * 10 + digit;
    }
    // The lower bound can be judged only on the finished number, since 100 starts out as 1. *value
    // is written only on success, so a caller's default survives a refusal.
    if (number < first)
        return 0;
    *value = number;
    return 1;
}

int split_host_port(const char *text, char *host, size_t host_size, uint16_t *port)
{
    if (text == NULL || host == NULL || host_size == 0)
        return 0;
    const char *colon = strrchr(text, ':');
    size_t length = colon != NULL ? (size_t)(colon - text) : strlen(text);
    // Stays in force when the text has no colon, because parse_number is then not called.
    long number = PEER_DEFAULT_PORT;
    // A host as long as the buffer is refused too, since the NUL needs a byte: 256 bytes hold at
    // most 255 characters. An empty host, as in ":80", also ends here.
    if (length == 0 || length >= host_size)
        return 0;
    if (colon != NULL && !parse_number(colon + 1, 1, 65535, &number))
        return 0;
    // Reached only once both parts are valid, so a refused text leaves host and *port untouched.
    memcpy(host, text, length);
    host[length] = '\0';
    *port = (uint16_t)number;
    return 1;
}

/* Options that take a value. */
static const char *const valued_options[] = {
    "--type",  "--port",           "--address",      "--allow",           "--folder",  "--exec",
    "--count", "--header-timeout", "--idle-timeout", "--passphrase-file", "--timeout",
};

// Decides whether parse_peer_args looks for a value, and so whether the next word is consumed. An
// option whose branch in apply_option reads value must be in valued_options, or it would arrive
// there with a null pointer.
static int takes_value(const char *name)
{
    for (size_t i = 0; i < sizeof valued_options / sizeof valued_options[0]; i++)
        if (strcmp(name, valued_options[i]) == 0)
            return 1;
    return 0;
}

/* Applies one option of the command; name is the option without any
 * "=value", value its value (null for a flag). */
static int apply_option(PeerArgs *args, const char *name, const char *value)
{
    // The same name can mean different things per command, so args->command must be set before the
    // call. Discover is narrowed first: past the test below it is left with --timeout and the
    // names that start with the 12 characters of --passphrase.
    int send = args->command == PEER_COMMAND_SEND;
    long number;
    if (args->command == PEER_COMMAND_DISCOVER && strcmp(name, "--timeout") != 0 &&
        strncmp(name, "--passphrase", 12) != 0)
        return fail(args, "discover does not take %s", name);
    if (strcmp(name, "--utf8") == 0) {
        args->utf8 = 1;
    } else if (strcmp(name, "--passphrase-file") == 0) {
        // value cannot be null for a listed option; only the empty string, from
        // "--passphrase-file=" or an empty word, remains to be caught.
        if (*value == '\0')
            return fail(args, "--passphrase-file needs a file");
        args->passphrase_file = value;
    } else if (strcmp(name, "--passphrase-prompt") == 0) {
        // Both exact names have to be tested before the prefix branch that follows, which refuses
        // whatever else starts with --passphrase.
        args->passphrase_prompt = 1;
    } else if (strncmp(name, "--passphrase", 12) == 0) {
        /* Other users can read a command line: refused outright. */
        return fail(args, "a passphrase is never taken on the command line: use "
                          "--passphrase-file, --passphrase-prompt or "
                          "NIRU_SHARE_PASSPHRASE");
    } else if (strcmp(name, "--type") == 0) {
        if (*value == '\0')
            return fail(args, "--type needs a format name");
        if (send) {
            // A later --type replaces an earlier one for send, whereas listen collects them.
            args->type_name = value;
        } else {
            // Tested before the store, because the array has exactly PEER_LIST_MAX slots: the 64th
            // value goes to index 63 and a 65th is refused.
            if (args->type_count == PEER_LIST_MAX)
                return fail(args, "--type given more than %d times", PEER_LIST_MAX);
            args->types[args->type_count++] = value;
        }
    } else if (args->command == PEER_COMMAND_DISCOVER) {
        // Only --timeout can get here for discover, as its other names were handled or refused
        // above, so the name is not compared again.
        if (!parse_number(value, PEER_TIMEOUT_MIN_MS, PEER_TIMEOUT_MAX_MS, &number))
            return fail(args, "--timeout needs milliseconds from %d to %d, not '%s'",
                        PEER_TIMEOUT_MIN_MS, PEER_TIMEOUT_MAX_MS, value);
        args->timeout_ms = (int32_t)number;
    } else if (strcmp(name, "--timeout") == 0) {
        return fail(args, "only discover takes --timeout");
    } else if (send) {
        // This list changes only the wording: an option known to listen is reported as misplaced,
        // and any other name as unknown.
        static const char *const listen_only[] = {
            "--port", "--address", "--allow", "--allow-any",      "--folder",
            "--exec", "--count",   "--raw",   "--header-timeout", "--idle-timeout"};
        for (size_t i = 0; i < sizeof listen_only / sizeof listen_only[0]; i++)
            if (strcmp(name, listen_only[i]) == 0)
                return fail(args, "send does not take %s", name);
        return fail(args, "unknown option %s", name);
    } else if (strcmp(name, "--port") == 0) {
        if (!parse_number(value, 0, 65535, &number))
            return fail(args, "--port needs a number from 0 to 65535, not '%s'", value);
        args->port = (uint16_t)number;
    } else if (strcmp(name, "--address") == 0) {
        args->bind_address = value;
    } else if (strcmp(name, "--allow") == 0) {
        if (*value == '\0')
            return fail(args, "--allow needs an address or host name");
        if (args->allow_count == PEER_LIST_MAX)
            return fail(args, "--allow given more than %d times", PEER_LIST_MAX);
        args->allow[args->allow_count++] = value;
    } else if (strcmp(name, "--allow-any") == 0) {
        args->allow_any = 1;
    } else if (strcmp(name, "--folder") == 0 || strcmp(name, "--exec") == 0) {
        // PEER_OUTPUT_STDOUT is the zero left by the memset, so it means that neither option has
        // been seen. A second --folder is therefore refused just like --folder together with
        // --exec.
        if (args->output != PEER_OUTPUT_STDOUT)
            return fail(args, "--folder and --exec exclude each other, and are given once");
        if (*value == '\0')
            return fail(args, "%s needs a value", name);
        // Only two names reach this line, and their first letter after the dashes, f or e, tells
        // them apart.
        args->output = name[2] == 'f' ? PEER_OUTPUT_FOLDER : PEER_OUTPUT_COMMAND;
        args->output_target = value;
    } else if (strcmp(name, "--count") == 0) {
        // The upper bound keeps the cast to int32_t below exact.
        if (!parse_number(value, 0, INT32_MAX, &number))
            return fail(args, "--count needs a number, not '%s'", value);
        args->count = (int32_t)number;
    } else if (strcmp(name, "--raw") == 0) {
        args->raw = 1;
    } else if (strcmp(name, "--header-timeout") == 0 || strcmp(name, "--idle-timeout") == 0) {
        if (!parse_number(value, PEER_TIMEOUT_MIN_MS, PEER_TIMEOUT_MAX_MS, &number))
            return fail(args, "%s needs milliseconds from %d to %d, not '%s'", name,
                        PEER_TIMEOUT_MIN_MS, PEER_TIMEOUT_MAX_MS, value);
        // Again the first letter is enough: h for --header-timeout, i for --idle-timeout.
        if (name[2] == 'h')
            args->header_timeout_ms = (int32_t)number;
        else
            args->idle_timeout_ms = (int32_t)number;
    } else {
        return fail(args, "unknown option %s", name);
    }
    return 1;
}

int parse_peer_args(int argc, char *const *argv, PeerArgs *args)
{
    // Clears every pointer, count and flag, so that only the defaults that are not zero need
    // setting below. The optional strings stay null until their option is given.
    memset(args, 0, sizeof *args);
    args->command = PEER_COMMAND_HELP;
    args->port = PEER_DEFAULT_PORT;
    args->type_name = "TEXT";
    args->header_timeout_ms = PEER_HEADER_TIMEOUT_MS;
    args->idle_timeout_ms = PEER_IDLE_TIMEOUT_MS;
    args->timeout_ms = PEER_DISCOVER_TIMEOUT_MS;
    if (argc < 2)
        return 1;
    const char *command = argv[1];
    if (strcmp(command, "--help") == 0 || strcmp(command, "-h") == 0)
        return 1;
    if (strcmp(command, "--version") == 0) {
        args->command = PEER_COMMAND_VERSION;
        return 1;
    }
    if (strcmp(command, "send") == 0)
        args->command = PEER_COMMAND_SEND;
    else if (strcmp(command, "listen") == 0)
        args->command = PEER_COMMAND_LISTEN;
    else if (strcmp(command, "discover") == 0)
        args->command = PEER_COMMAND_DISCOVER;
    else
        return fail(args, "unknown command '%s' (send, listen or discover)", command);

    const char *operands[2];
    int operand_count = 0;
    int options_done = 0;
    for (int i = 2; i < argc; i++) {
        const char *word = argv[i];
        // Ends the walk at once: the words after it are not checked, but a mistake before it has
        // already been refused. A --help consumed as the value of an option does not count.
        if (!options_done && (strcmp(word, "--help") == 0 || strcmp(word, "-h") == 0)) {
            args->command = PEER_COMMAND_HELP;
            return 1;
        }
        if (!options_done && strcmp(word, "--") == 0) {
            options_done = 1;
            continue;
        }
        // A lone "-" is an operand, since send reads it as standard input. After "--" a word with
        // a leading dash is one as well, as in "send HOST -- -notes.txt".
        if (options_done || word[0] != '-' || word[1] == '\0') {
            /* The word itself is not shown: it may be a passphrase typed
             * where none belongs, and error messages end up in logs. */
            if (operand_count == 2)
                return fail(args, "too many arguments (send takes HOST[:PORT] and one FILE)");
            operands[operand_count++] = word;
            continue;
        }
        // Holds a name of up to 31 characters, more than any option has, so a longer one is
        // unknown without a comparison.
        char name[32];
        const char *equals = strchr(word, '=');
        size_t length = equals != NULL ? (size_t)(equals - word) : strlen(word);
        if (length >= sizeof name)
            return fail(args, "unknown option %.40s", word);
        memcpy(name, word, length);
        name[length] = '\0';
        const char *value = NULL;
        if (takes_value(name)) {
            // Only the first "=" splits the word, so "--exec=A=1 run" has the value "A=1 run".
            // Without one the next word is taken whatever it looks like: "--folder --raw" names a
            // folder called --raw.
            if (equals != NULL)
                value = equals + 1;
            else if (i + 1 < argc)
                value = argv[++i];
            else
                return fail(args, "%s needs a value", name);
        } else if (equals != NULL) {
            // "--raw=1" is refused rather than read as a plain flag. A misspelt name with "=" ends
            // here too, before apply_option could call it unknown.
            return fail(args, "%s takes no value", name);
        }
        if (!apply_option(args, name, value))
            return 0;
    }

    if (args->command == PEER_COMMAND_SEND) {
        if (operand_count == 0)
            return fail(args, "send needs HOST[:PORT]");
        if (!split_host_port(operands[0], args->host_text, sizeof args->host_text, &args->port))
            return fail(args, "'%s' is not HOST or HOST:PORT (port 1-65535)", operands[0]);
        // This points into the record itself, so a copy of *args would still refer to the
        // original's host_text.
        args->host = args->host_text;
        args->file = operand_count == 2 ? operands[1] : NULL;
    } else {
        if (operand_count > 0)
            return fail(args, "%s takes no arguments, only options",
                        args->command == PEER_COMMAND_DISCOVER ? "discover" : "listen");
        // Either option may come first, so the clash shows only after the walk. Discover cannot
        // trip this test, as apply_option refuses both names for it.
        if (args->allow_any && args->allow_count > 0)
            return fail(args, "--allow-any and --allow exclude each other");
    }
    if (args->passphrase_file != NULL && args->passphrase_prompt)
        return fail(args, "--passphrase-file and --passphrase-prompt exclude each other");
    return 1;
}
