/*
 * standin.exe: the stand-in host driven by a script (docs/standin.md). Reads
 * the script file named on the command line, or standard input, one command
 * a line, and writes what the commands print to standard output as UTF-8.
 * Exit code 0 when everything went well, 1 when an expectation failed or
 * the host recorded a violation, 2 when the script itself was at fault.
 */
#include <fcntl.h>
#include <io.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "standin/standin.h"

enum {
    EXIT_EXPECTATION = 1,
    EXIT_SCRIPT = 2,
    // Upper limit for each single wait on the host; a command that waits twice can take up to
    // twice as long.
    SYNC_TIMEOUT_MS = 10000,
};

// State handed to every command; status starts at 0 and only gets worse: an unmet expectation sets
// 1 only over 0, while a script error sets 2 over anything.
struct Script {
    StandinHost *host;
    int line_number;
    int status;
};

// Prints formatted text of any length: short results come from the stack, longer ones are
// formatted a second time into a heap block of the exact size.
static void say(const char *format, ...)
{
    char stack_text[1024];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(stack_text, sizeof stack_text, format, args);
    va_end(args);
    if (n < 0)
        return;
    // vsnprintf returns the length the whole text needs, without the terminator, so 1023 still
    // fits here and 1024 goes to the heap.
    if ((size_t)n < sizeof stack_text) {
        fwrite(stack_text, 1, (size_t)n, stdout);
    } else {
        char *text = (char *)malloc((size_t)n + 1);
        if (text == NULL)
            return;
        // The first pass used up the argument list, so it has to be started again before
        // formatting a second time.
        va_start(args, format);
        vsnprintf(text, (size_t)n + 1, format, args);
        va_end(args);
        fwrite(text, 1, (size_t)n, stdout);
        free(text);
    }
    // Flushing at each call keeps the output so far even if a plug-in brings the process down in a
    // later command.
    fflush(stdout);
}

// Reports a fault in the script and returns to the caller, which must leave the command itself.
// Messages are cut at 511 bytes.
static void script_error(Script *script, const char *format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    say("error: line %d: %s\n", script->line_number, text);
    script->status = EXIT_SCRIPT;
}

// Accepts a number only if it fills the whole text, so "5x" and "5 " with a trailing blank both
// fail. Null and empty text fail without touching *value.
static int parse_number(const char *text, long *value)
{
    char *end;
    if (text == NULL || *text == '\0')
        return 0;
    *value = strtol(text, &end, 0);
    // Base 0 lets the prefix choose: "0x10" gives 16, "010" gives 8 and "10" gives 10. Without any
    // digits, end stays at the start of the text and the test fails.
    return *end == '\0';
}

/* Splits off the next token: a quoted string (escapes kept for decoding) or
 * a run of non-space bytes. Null when there is none. */
static char *next_token(char **cursor)
{
    char *at = *cursor;
    while (*at == ' ' || *at == '\t')
        at++;
    if (*at == '\0')
        return NULL;
    char *token = at;
    if (*at == '"') {
        // An empty pair of quotes gives an empty token, which callers can tell from a missing one,
        // since that is null.
        token = ++at;
        while (*at != '\0' && *at != '"') {
            // Steps over the byte after a backslash so that an escaped quote does not end the
            // string. A string with no closing quote runs to the end of the line.
            if (*at == '\\' && at[1] != '\0')
                at++;
            at++;
        }
    } else {
        while (*at != '\0' && *at != ' ' && *at != '\t')
            at++;
    }
    // At the end of the line the cursor stays on the terminator, so the next call finds nothing
    // and returns null.
    if (*at != '\0')
        *at++ = '\0';
    *cursor = at;
    return token;
}

/* A script text as code page 932 (escapes decoded); free() it. */
static char *script_text(const char *text)
{
    char *decoded = standin_decode_text(text, NULL);
    // Text that cannot be decoded becomes an empty string, so callers have one kind of result to
    // use and free.
    return decoded != NULL ? decoded : _strdup("");
}

// Prints bytes in the readable form the host library makes of them; prints nothing when that form
// cannot be made.
static void print_display(const void *bytes, size_t count, int quoted)
{
    char *text = standin_display_text(bytes, count, quoted);
    if (text != NULL)
        say("%s", text);
    free(text);
}

// Maps a call type's name to its value. A missing name means a user call, and a positive number
// such as 0x10 is passed through as 16. For anything else, zero and negative numbers included, *ok
// becomes 0 and the result has no meaning.
static uint32_t call_type_of(const char *name, int *ok)
{
    static const struct {
        const char *name;
        uint32_t value;
    } TYPES[] = {{"user", CALL_USER},
                 {"alt", CALL_USER_ALT},
                 {"added", CALL_HISTORY_ADDED},
                 {"startup", CALL_STARTUP},
                 {"shutdown", CALL_SHUTDOWN}};
    *ok = 1;
    if (name == NULL)
        return CALL_USER;
    for (size_t i = 0; i < sizeof TYPES / sizeof TYPES[0]; i++) {
        if (strcmp(TYPES[i].name, name) == 0)
            return TYPES[i].value;
    }
    long value;
    if (parse_number(name, &value) && value > 0)
        return (uint32_t)value;
    *ok = 0;
    return 0;
}

// Loads a plug-in and reports how many tools it added. A path with blanks must be quoted, since
// only the first token is used.
static void do_load(Script *script, char *args)
{
    char *name = next_token(&args);
    if (name == NULL) {
        script_error(script, "load needs a DLL");
        return;
    }
    char path[MAX_PATH * 2];
    /* A bare file name is looked for beside standin.exe. */
    if (strpbrk(name, "\\/:") == NULL) {
        char self[MAX_PATH];
        DWORD n = GetModuleFileNameA(NULL, self, sizeof self);
        // Cuts the program's own path back to just after its last separator: C:\t\standin.exe
        // becomes C:\t\. If the path could not be read, n is 0 and the bare name is used alone.
        while (n > 0 && self[n - 1] != '\\' && self[n - 1] != '/')
            n--;
        self[n] = '\0';
        snprintf(path, sizeof path, "%s%s", self, name);
    } else {
        snprintf(path, sizeof path, "%s", name);
    }
    // The load result tells only how many tools are exported, so the number added is found by
    // counting before and after: from 2 to 5 tools with 2 bound prints "3 tools, 1 not exported".
    int before = standin_tool_count(script->host);
    int bound = standin_load_plugin(script->host, path);
    if (bound < 0) {
        script_error(script, "cannot load %s", name);
        return;
    }
    int count = standin_tool_count(script->host) - before;
    say("loaded %s: %d tool%s", name, count, count == 1 ? "" : "s");
    if (bound < count)
        say(", %d not exported", count - bound);
    say("\n");
}

// Lists each tool on a line of its own, with the command line currently set for it; a tool without
// one is shown with an empty string.
static void do_tools(Script *script, char *args)
{
    (void)args;
    int count = standin_tool_count(script->host);
    for (int i = 0; i < count; i++) {
        ToolDescriptor d;
        standin_tool_descriptor(script->host, i, &d);
        const char *line = standin_cmd_line(script->host, d.func_name);
        say("[%d] %s flags=0x%02X cmd=", i, d.func_name, (unsigned)d.call_flags);
        print_display(line != NULL ? line : "", line != NULL ? strlen(line) : 0, 1);
        say(" title=");
        print_display(d.title, strlen(d.title), 1);
        int exports = standin_tool_exports(script->host, i);
        // Bit 0 of exports means the tool itself is exported and bit 1 that it has a property
        // export, so 3 prints only "(property)" and 0 only "(not exported)".
        say("%s%s\n", exports & 2 ? " (property)" : "", exports & 1 ? "" : " (not exported)");
    }
}

static void do_call(Script *script, char *args)
{
    char *func = next_token(&args);
    char *type = next_token(&args);
    int ok;
    uint32_t call_type = call_type_of(type, &ok);
    // The type is optional but must be valid when given; both faults give the same usage line
    // before anything is called.
    if (func == NULL || !ok) {
        script_error(script, "call <func> [user|alt|added|startup|shutdown|0xNN]");
        return;
    }
    if (standin_call_tool(script->host, func, call_type) < 0)
        script_error(script, "no tool %s", func);
}

// Sets a tool's command line to the rest of the line after the function name. That rest is not
// split into tokens, so inner blanks are kept, and an empty rest sets an empty text.
static void do_cmdline(Script *script, char *args)
{
    char *func = next_token(&args);
    while (*args == ' ' || *args == '\t')
        args++;
    if (func == NULL) {
        script_error(script, "cmdline <func> <text>");
        return;
    }
    char *text = script_text(args);
    if (!standin_set_cmd_line(script->host, func, text))
        script_error(script, "no tool %s", func);
    free(text);
}

static void do_history(Script *script, char *args)
{
    char *mode = next_token(&args);
    // Any mode other than the exact word "full", or none, gives the short form.
    int full = mode != NULL && strcmp(mode, "full") == 0;
    char *text = standin_describe_history_lines(script->host, full);
    if (text == NULL) {
        script_error(script, "cannot describe the history");
        return;
    }
    say("history:%s\n%s", *text == '\0' ? " empty" : "", text);
    free(text);
}

// True when the only zero byte is the last one: 'a' 'b' 0 counts as text, 'a' 0 'b' 0 does not,
// and a single zero byte is an empty text.
static int is_text(const unsigned char *bytes, size_t count)
{
    return count > 0 && bytes[count - 1] == 0 && memchr(bytes, 0, count - 1) == NULL;
}

// Prints UTF-16 text as UTF-8 between quotes. The caller must have checked that count is even, at
// least 2, and ends in a zero unit.
static void print_wide(const unsigned char *bytes, size_t count)
{
    // Leaves out the terminator: 6 bytes are 3 units, of which 2 are text. With 2 bytes units is
    // 0, the conversion yields no bytes, and an empty u"" is printed.
    int units = (int)(count / 2) - 1;
    // The first conversion only measures; the length excludes a terminator because units is given
    // explicitly, so the bytes are later printed by count.
    int n = WideCharToMultiByte(CP_UTF8, 0, (const WCHAR *)bytes, units, NULL, 0, NULL, NULL);
    char *utf8 = (char *)malloc((size_t)n + 1);
    if (utf8 == NULL)
        return;
    WideCharToMultiByte(CP_UTF8, 0, (const WCHAR *)bytes, units, utf8, n, NULL, NULL);
    say("u\"");
    for (int i = 0; i < n; i++) {
        unsigned char c = (unsigned char)utf8[i];
        // Control bytes go through the escaping printer. Bytes of 0x80 and above are pieces of
        // UTF-8 sequences and must be written unchanged and in order.
        if (c < 0x20 || c == 0x7F)
            print_display(&utf8[i], 1, 0);
        else
            say("%s%c", c == '"' || c == '\\' ? "\\" : "", c);
    }
    say("\"");
    free(utf8);
}

// Dumps every format on the clipboard, as text where the bytes look like text and otherwise as
// hex. The clipboard must stay open during the whole walk, because the enumeration and the data
// handles depend on it.
static void do_clipboard(Script *script, char *args)
{
    (void)args;
    if (!OpenClipboard(NULL)) {
        script_error(script, "cannot open the clipboard");
        return;
    }
    UINT format = 0;
    int any = 0;
    say("clipboard:");
    // Starting from 0 asks for the first format; each later call takes the previous format, and 0
    // comes back at the end.
    while ((format = EnumClipboardFormats(format)) != 0) {
        char name[256];
        standin_format_name(format, name, sizeof name);
        say("\n  %s (%u)", name, format);
        any = 1;
        HANDLE data = GetClipboardData(format);
        // The handle belongs to the clipboard, so it is locked and unlocked here but not freed.
        // Formats without readable global memory, such as a bitmap, end up with no bytes and are
        // printed as a handle.
        SIZE_T size = data != NULL ? GlobalSize(data) : 0;
        const unsigned char *bytes = size > 0 ? (const unsigned char *)GlobalLock(data) : NULL;
        if (bytes == NULL) {
            say(": handle");
            continue;
        }
        say(", %lu bytes: ", (unsigned long)size);
        // The size and the two closing zero bytes are checked here because print_wide relies on
        // them; Unicode data that fails the test falls through to the other forms.
        int wide = format == CF_UNICODETEXT && size % 2 == 0 && size >= 2 && bytes[size - 1] == 0 &&
                   bytes[size - 2] == 0;
        if (wide)
            print_wide(bytes, size);
        else if (is_text(bytes, size))
            print_display(bytes, size - 1, 1);
        else {
            say("#");
            // At most 32 bytes are shown, and the dots after them tell that more follow.
            for (SIZE_T i = 0; i < size && i < 32; i++)
                say("%02X", bytes[i]);
            if (size > 32)
                say("...");
        }
        GlobalUnlock(data);
    }
    CloseClipboard();
    say("%s\n", any ? "" : " empty");
}

// Compares the history with the notation on the rest of the line. The expected text is normalised
// first, so differences in how it was written do not fail a plain string comparison.
static void do_expect_history(Script *script, char *args)
{
    char *expected = standin_normalise_history_notation(script->host, args, 0);
    if (expected == NULL) {
        script_error(script, "bad history notation: %s", standin_notation_error(script->host));
        return;
    }
    char *actual = standin_describe_history(script->host);
    if (actual != NULL && strcmp(expected, actual) == 0) {
        say("expect-history: ok\n");
    } else {
        say("FAILED expect-history (line %d)\n  expected: %s\n  actual:   %s\n",
            script->line_number, expected, actual != NULL ? actual : "?");
        // Keeps an earlier status, so a script error's 2 is not lowered to 1 by a later failed
        // expectation.
        script->status = script->status ? script->status : EXIT_EXPECTATION;
    }
    free(expected);
    free(actual);
}

// Compares the clipboard's text with the decoded rest of the line. A clipboard that cannot be
// opened or holds no text counts as a failed expectation, not as a script error.
static void do_expect_clipboard(Script *script, char *args)
{
    size_t length;
    char *expected = standin_decode_text(args, &length);
    char *actual = NULL;
    if (OpenClipboard(NULL)) {
        // Windows makes CF_TEXT from Unicode text on request, so this also finds text that was
        // stored only as Unicode.
        HANDLE data = GetClipboardData(CF_TEXT);
        const char *bytes = data != NULL ? (const char *)GlobalLock(data) : NULL;
        if (bytes != NULL) {
            // The text is copied because the memory behind the handle may go once the clipboard is
            // closed.
            actual = _strdup(bytes);
            GlobalUnlock(data);
        }
        CloseClipboard();
    }
    if (expected != NULL && actual != NULL && strcmp(expected, actual) == 0) {
        say("expect-clipboard: ok\n");
    } else {
        say("FAILED expect-clipboard (line %d)\n  expected: ", script->line_number);
        print_display(expected != NULL ? expected : "", expected != NULL ? length : 0, 1);
        say("\n  actual:   ");
        if (actual != NULL)
            print_display(actual, strlen(actual), 1);
        else
            say("(no text)");
        say("\n");
        script->status = script->status ? script->status : EXIT_EXPECTATION;
    }
    free(expected);
    free(actual);
}

// Prints the violations the host holds, one a line, under the given heading. It leaves the
// script's status alone; callers decide what they mean for the exit code.
static void print_violations(Script *script, const char *heading)
{
    int count = standin_violation_count(script->host);
    if (count == 0) {
        say("%s: no violations\n", heading);
        return;
    }
    say("%s: %d violation%s\n", heading, count, count == 1 ? "" : "s");
    for (int i = 0; i < count; i++)
        say("  - %s\n", standin_violation(script->host, i));
}

// All three numbers must parse before the host is changed, so a faulty line leaves the old default
// in place.
static void do_paste_default(Script *script, char *args)
{
    long values[3];
    for (int i = 0; i < 3; i++) {
        if (!parse_number(next_token(&args), &values[i])) {
            script_error(script, "paste-default <mods> <key> <wait>");
            return;
        }
    }
    standin_set_default_paste(script->host, (int32_t)values[0], (int32_t)values[1],
                              (uint32_t)values[2]);
}

static void do_paste_rule(Script *script, char *args)
{
    char *title = next_token(&args);
    char *window_class = next_token(&args);
    long values[3];
    for (int i = 0; i < 3; i++) {
        // Title and class are tested before each number is read, so a short line ends in the usage
        // message. Either may be given as "" since an empty token is not null.
        if (title == NULL || window_class == NULL || !parse_number(next_token(&args), &values[i])) {
            script_error(script, "paste-rule <title> <class> <mods> <key> <wait>");
            return;
        }
    }
    char *title_bytes = script_text(title);
    char *class_bytes = script_text(window_class);
    standin_add_paste_rule(script->host, title_bytes, class_bytes, (int32_t)values[0],
                           (int32_t)values[1], (uint32_t)values[2]);
    free(title_bytes);
    free(class_bytes);
}

// Prints the paste options as the host holds them, rules in index order; a rule without a pattern
// looks the same as one with an empty pattern.
static void do_options(Script *script, char *args)
{
    (void)args;
    const HostOptions *options = standin_options(script->host);
    say("paste: default mods=0x%X key=0x%02X wait=%u\n", (unsigned)options->default_modifiers,
        (unsigned)options->default_key, (unsigned)options->default_wait);
    for (int i = 0; i < options->rule_count; i++) {
        const PasteRule *rule = &options->rules[i];
        const char *title = rule->title_pattern != NULL ? rule->title_pattern : "";
        const char *window_class = rule->class_pattern != NULL ? rule->class_pattern : "";
        say("paste: rule %d title=", i);
        print_display(title, strlen(title), 1);
        say(" class=");
        print_display(window_class, strlen(window_class), 1);
        say(" mods=0x%X key=0x%02X wait=%u\n", (unsigned)rule->modifiers, (unsigned)rule->key,
            (unsigned)rule->wait);
    }
}

/* --- the commands without a function of their own above --- */

static int number_argument(Script *script, char *args, long *number, const char *usage)
{
    if (parse_number(args, number))
        return 1;
    script_error(script, "%s", usage);
    return 0;
}

/* A command that sets a switch of the host to 0 or 1 ("churn 1"). */
static void set_switch(Script *script, char *args, void (*set)(StandinHost *, int),
                       const char *usage)
{
    long number;
    // Any number but 0 switches on: "churn 5" passes 1 to the setter.
    if (number_argument(script, args, &number, usage))
        set(script->host, number != 0);
}

static void do_startup(Script *script, char *args)
{
    (void)args;
    standin_startup(script->host);
}

static void do_shutdown(Script *script, char *args)
{
    (void)args;
    standin_shutdown(script->host);
}

// Copies the rest of the line as text and waits for the host to settle, so that the next command
// sees the result of the copy. The wait is skipped when the copy itself failed.
static void do_copy(Script *script, char *args)
{
    char *text = script_text(args);
    if (!standin_copy_text(script->host, text))
        script_error(script, "cannot copy");
    else if (!standin_sync(script->host, SYNC_TIMEOUT_MS))
        script_error(script, "the host did not settle");
    free(text);
}

static void do_sync(Script *script, char *args)
{
    (void)args;
    if (!standin_sync(script->host, SYNC_TIMEOUT_MS))
        script_error(script, "the host did not settle");
}

static void do_wait_threads(Script *script, char *args)
{
    (void)args;
    // The host is synchronised only after the threads have ended, so work they left for it is
    // covered too. A timeout in either wait gives the same message.
    if (!standin_wait_plugin_threads(script->host, SYNC_TIMEOUT_MS) ||
        !standin_sync(script->host, SYNC_TIMEOUT_MS))
        script_error(script, "a plug-in's thread did not end");
}

static void do_sleep(Script *script, char *args)
{
    long number;
    // Negative numbers are refused because the cast would turn -1 into INFINITE and the script
    // would never go on.
    if (parse_number(args, &number) && number >= 0)
        Sleep((DWORD)number);
    else
        script_error(script, "sleep <ms>");
}

static void do_echo(Script *script, char *args)
{
    (void)script;
    // The text is passed as an argument and not as the format, so a percent sign in it is printed
    // as it stands.
    say("%s\n", args);
}

static void do_paste_rules_clear(Script *script, char *args)
{
    (void)args;
    standin_clear_paste_rules(script->host);
}

static void do_options_null(Script *script, char *args)
{
    set_switch(script, args, standin_set_options_null, "options-null 0|1");
}

static void do_skip_repeats(Script *script, char *args)
{
    set_switch(script, args, standin_set_skip_repeats, "skip-repeats 0|1");
}

static void do_own_clipboard(Script *script, char *args)
{
    set_switch(script, args, standin_set_own_clipboard, "own-clipboard 0|1");
}

// Replaces the history by what the notation on the line describes; the reason for a refusal is
// fetched from the host right after the failed call.
static void do_set_history(Script *script, char *args)
{
    if (!standin_set_history(script->host, args))
        script_error(script, "bad history notation: %s", standin_notation_error(script->host));
}

// Has the host check itself and prints everything recorded so far. It does not change the status;
// violations reach the exit code through the final shutdown in main.
static void do_check(Script *script, char *args)
{
    (void)args;
    standin_check(script->host, 0);
    print_violations(script, "check");
}

/* --- the strict switches --- */

static void do_unload(Script *script, char *args)
{
    char *name = next_token(&args);
    if (name == NULL) {
        script_error(script, "unload <dll>");
        return;
    }
    if (standin_unload_plugin(script->host, name))
        say("unloaded %s\n", name);
    else
        script_error(script, "%s is not loaded", name);
}

static void do_unload_at_once(Script *script, char *args)
{
    set_switch(script, args, standin_set_unload_at_once, "unload-at-once 0|1");
}

static void do_check_unloaded(Script *script, char *args)
{
    long number;
    if (!number_argument(script, args, &number, "check-unloaded <ms>"))
        return;
    // A negative time is taken as 0, since the cast to DWORD would make it a very long one.
    int found = standin_check_unloaded(script->host, number > 0 ? (DWORD)number : 0);
    if (found == 0)
        say("check-unloaded: no code of an unloaded plug-in runs\n");
    else
        print_violations(script, "check-unloaded");
}

static void do_churn(Script *script, char *args)
{
    set_switch(script, args, standin_set_tree_churn, "churn 0|1");
}

static void do_refuse_puts(Script *script, char *args)
{
    // The answer is optional and stays 0 when left out, while a second word that is no number is
    // an error.
    long count, answer = 0;
    char *first = next_token(&args);
    char *second = next_token(&args);
    if (first == NULL || !parse_number(first, &count) ||
        (second != NULL && !parse_number(second, &answer))) {
        script_error(script, "refuse-puts <count|-1> [answer]");
        return;
    }
    standin_refuse_puts(script->host, (int)count, (int)answer);
}

/* Fault kinds by name, joined with commas ("malloc,thread"), or a number. */
static int fault_kinds(const char *text, uint32_t *kinds)
{
    static const struct {
        const char *name;
        uint32_t kind;
    } KINDS[] = {{"global-alloc", STANDIN_FAULT_GLOBAL_ALLOC},
                 {"global-realloc", STANDIN_FAULT_GLOBAL_REALLOC},
                 {"local-alloc", STANDIN_FAULT_LOCAL_ALLOC},
                 {"heap-alloc", STANDIN_FAULT_HEAP_ALLOC},
                 {"virtual-alloc", STANDIN_FAULT_VIRTUAL_ALLOC},
                 {"malloc", STANDIN_FAULT_MALLOC},
                 {"thread", STANDIN_FAULT_THREAD},
                 {"file", STANDIN_FAULT_FILE},
                 {"host-items", STANDIN_FAULT_HOST_ITEMS},
                 {"host-put", STANDIN_FAULT_HOST_PUT},
                 {"all", STANDIN_FAULT_ALL}};
    long number;
    // A number is tried first and taken as the mask itself, 0 included, whereas a list of names
    // must set at least one bit.
    if (parse_number(text, &number)) {
        *kinds = (uint32_t)number;
        return 1;
    }
    *kinds = 0;
    while (*text != '\0') {
        // For "malloc,thread" the first piece has length 6, matches, and the text moves past the
        // comma to "thread". An empty piece between two commas has length 0 and is refused; a
        // comma at the very end is accepted.
        size_t length = strcspn(text, ",");
        int known = 0;
        for (size_t i = 0; i < sizeof KINDS / sizeof KINDS[0] && !known; i++) {
            // The lengths are compared too, so a mere beginning such as "mal" does not match
            // "malloc".
            if (strlen(KINDS[i].name) == length && strncmp(KINDS[i].name, text, length) == 0) {
                *kinds |= KINDS[i].kind;
                known = 1;
            }
        }
        if (!known)
            return 0;
        text += length;
        if (*text == ',')
            text++;
    }
    return *kinds != 0;
}

static void do_fail_nth(Script *script, char *args)
{
    char *kinds_text = next_token(&args);
    char *nth_text = next_token(&args);
    char *after = next_token(&args);
    uint32_t kinds;
    long nth;
    // The checks run left to right, so the null tests come before the texts are read. The kinds
    // must be written without blanks, since a blank would end the token.
    if (kinds_text == NULL || nth_text == NULL || !fault_kinds(kinds_text, &kinds) ||
        !parse_number(nth_text, &nth) || nth < 0 ||
        (after != NULL && strcmp(after, "after") != 0)) {
        script_error(script, "fail-nth <kinds> <n> [after]");
        return;
    }
    standin_fail_nth(script->host, kinds, (int)nth, after != NULL);
}

static void do_faults(Script *script, char *args)
{
    (void)args;
    say("faults: %d calls, %d failed", standin_fault_calls(script->host),
        standin_faults_fired(script->host));
    const char *first = standin_first_fault(script->host);
    // The text is empty, not null, when no fault has fired, and then the "first" part is left out.
    say("%s%s\n", *first != '\0' ? ", first: " : "", first);
}

// Form of each command: args is the writable rest of the line without leading blanks, and it is an
// empty string, not null, when nothing follows.
typedef void (*CommandFunction)(Script *script, char *args);

// Maps command words to functions. The search goes from top to bottom and needs an exact match in
// the same case; a new command needs an entry here to be reachable.
static const struct {
    const char *name;
    CommandFunction run;
} COMMANDS[] = {
    {"load", do_load},
    {"tools", do_tools},
    {"startup", do_startup},
    {"shutdown", do_shutdown},
    {"copy", do_copy},
    {"call", do_call},
    {"cmdline", do_cmdline},
    {"history", do_history},
    {"clipboard", do_clipboard},
    {"sync", do_sync},
    {"wait-threads", do_wait_threads},
    {"sleep", do_sleep},
    {"echo", do_echo},
    {"paste-default", do_paste_default},
    {"paste-rule", do_paste_rule},
    {"options", do_options},
    {"paste-rules-clear", do_paste_rules_clear},
    {"options-null", do_options_null},
    {"skip-repeats", do_skip_repeats},
    {"own-clipboard", do_own_clipboard},
    {"set-history", do_set_history},
    {"expect-history", do_expect_history},
    {"expect-clipboard", do_expect_clipboard},
    {"check", do_check},
    {"unload", do_unload},
    {"unload-at-once", do_unload_at_once},
    {"check-unloaded", do_check_unloaded},
    {"churn", do_churn},
    {"refuse-puts", do_refuse_puts},
    {"fail-nth", do_fail_nth},
    {"faults", do_faults},
};

// Runs one command. The line must hold at least one non-blank byte, as main makes sure, because
// the command word is compared without a null test.
static void run_command(Script *script, char *line)
{
    char *args = line;
    char *command = next_token(&args);
    // Commands that take the rest of the line untouched, such as echo, would otherwise print any
    // extra blanks before their text. Trailing blanks are kept.
    while (*args == ' ' || *args == '\t')
        args++;
    for (size_t i = 0; i < sizeof COMMANDS / sizeof COMMANDS[0]; i++) {
        if (strcmp(COMMANDS[i].name, command) == 0) {
            COMMANDS[i].run(script, args);
            return;
        }
    }
    script_error(script, "unknown command %s", command);
}

/* One line of any length without its line end; null at the end of input. */
static char *read_line(FILE *input)
{
    size_t capacity = 256, length = 0;
    char *line = (char *)malloc(capacity);
    if (line == NULL)
        return NULL;
    // An int, so that EOF can be told from a byte of value 0xFF.
    int c;
    while ((c = fgetc(input)) != EOF && c != '\n') {
        // One byte is always kept free for the terminator: with 256 bytes the block doubles to 512
        // once 255 are filled.
        if (length + 1 == capacity) {
            char *grown = (char *)realloc(line, capacity * 2);
            if (grown == NULL)
                break;
            line = grown;
            capacity *= 2;
        }
        line[length++] = (char)c;
    }
    // A last line without a line end is still returned, and an empty line gives an empty string,
    // so null really means the end.
    if (c == EOF && length == 0) {
        free(line);
        return NULL;
    }
    if (length > 0 && line[length - 1] == '\r')
        length--;
    line[length] = '\0';
    return line;
}

int main(int argc, char **argv)
{
    /* The bytes written are UTF-8 already; no translation on the way out. */
    _setmode(_fileno(stdout), _O_BINARY);
    FILE *input = stdin;
    if (argc > 1 && strcmp(argv[1], "-") != 0) {
        // Binary mode keeps the bytes as they are; in text mode a 0x1A byte would end the input
        // early. The carriage return is removed by read_line, so both kinds of line end work.
        input = fopen(argv[1], "rb");
        if (input == NULL) {
            fprintf(stderr, "standin: cannot open %s\n", argv[1]);
            return EXIT_SCRIPT;
        }
    } else {
        _setmode(_fileno(stdin), _O_BINARY);
    }
    standin_set_tray_visible(1);
    Script script = {standin_start(), 0, 0};
    if (script.host == NULL) {
        fprintf(stderr, "standin: the host cannot start (no display?)\n");
        return EXIT_SCRIPT;
    }
    char *line;
    while ((line = read_line(input)) != NULL) {
        // Blank and comment lines count too, so the numbers in messages match the script as seen
        // in an editor.
        script.line_number++;
        char *at = line;
        // Skips a UTF-8 byte order mark, which would otherwise become part of the first command's
        // name.
        if (script.line_number == 1 && strncmp(at, "\xEF\xBB\xBF", 3) == 0)
            at += 3;
        /* The three bytes skipped matched, so at is within the line. */
        /* NOLINTNEXTLINE(clang-analyzer-core.UndefinedBinaryOperatorResult) */
        while (*at == ' ' || *at == '\t')
            at++;
        // A # starts a comment only as the first non-blank byte: "echo a # b" prints all of "a #
        // b".
        if (*at != '\0' && *at != '#')
            run_command(&script, at);
        free(line);
    }
    if (input != stdin)
        fclose(input);
    // Runs at the end of each script, even one that has already used the shutdown command.
    // Violations raise a status of 0 to 1 but do not replace a script error's 2.
    if (standin_shutdown(script.host) > 0) {
        print_violations(&script, "violations");
        if (script.status == 0)
            script.status = EXIT_EXPECTATION;
    }
    // Comes last because print_violations still reads from the host.
    standin_stop(script.host);
    return script.status;
}
