/* Paste-key injection (see paste_keys_win.h). */
#include "clip/paste_keys_win.h"

#include <string.h>

#include "clip/wildcard.h"
#include "support/host_interface_win.h"

enum {
    PASTE_NAME_BYTES = 256,
    PASTE_MAX_RECORDS = 10, /* four presses, key press and release, four releases */
    PASTE_KEY_POLL_MS = 100,
};

/* The modifier bits in the order in which they are pressed and released. */
static const struct {
    int32_t bit;
    WORD vk;
} PASTE_MODIFIERS[] = {
    {PASTE_MOD_ALT, VK_MENU},
    {PASTE_MOD_CONTROL, VK_CONTROL},
    {PASTE_MOD_SHIFT, VK_SHIFT},
    {PASTE_MOD_WIN, VK_LWIN},
};

static void put_key_record(INPUT *record, UINT key, DWORD flags)
{
    memset(record, 0, sizeof *record);
    record->type = INPUT_KEYBOARD;
    record->ki.wVk = (WORD)(key & 0xFFFF);
    record->ki.wScan = (WORD)MapVirtualKeyA(key, 0);
    record->ki.dwFlags = flags;
}

int send_key_combo(uint32_t wait, int32_t modifiers, int32_t key)
{
    const DWORD press = KEYEVENTF_EXTENDEDKEY;
    const DWORD release = KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP;
    const size_t modifier_count = sizeof PASTE_MODIFIERS / sizeof PASTE_MODIFIERS[0];
    INPUT records[PASTE_MAX_RECORDS];
    UINT count = 0;

    if (wait != 0)
        Sleep(wait);
    for (size_t i = 0; i < modifier_count; i++) {
        if (modifiers & PASTE_MODIFIERS[i].bit)
            put_key_record(&records[count++], PASTE_MODIFIERS[i].vk, press);
    }
    if (key != 0) {
        put_key_record(&records[count++], (UINT)key, press);
        put_key_record(&records[count++], (UINT)key, release);
    }
    /* Released in the order of the presses, not the reverse. */
    for (size_t i = 0; i < modifier_count; i++) {
        if (modifiers & PASTE_MODIFIERS[i].bit)
            put_key_record(&records[count++], PASTE_MODIFIERS[i].vk, release);
    }
    if (count == 0)
        return 0;
    /* One call, so that no other input comes between the records. */
    return SendInput(count, records, sizeof(INPUT)) != 0 ? 1 : 0;
}

/* The paste keys must not mix with the user's own modifiers, such as the
 * Ctrl of the hot key that started the tool: wait until Alt, Ctrl and Shift
 * are all up, as long as that takes. */
static void wait_for_modifiers_up(void)
{
    static const int HELD_KEYS[] = {VK_MENU, VK_CONTROL, VK_SHIFT};
    for (;;) {
        int held = 0;
        for (size_t i = 0; i < sizeof HELD_KEYS / sizeof HELD_KEYS[0] && !held; i++)
            held = GetAsyncKeyState(HELD_KEYS[i]) < 0;
        if (!held)
            return;
        Sleep(PASTE_KEY_POLL_MS);
    }
}

/* A null or empty pattern places no condition. */
static int pattern_allows(const char *pattern, const char *text)
{
    return pattern == NULL || pattern[0] == '\0' || match_wildcard(pattern, text);
}

int send_paste_keys(HWND host, HWND target)
{
    /* NIRU's block: read within this call only, never kept or written. */
    const HostOptions *options = (const HostOptions *)SendMessageA(host, WM_HOST_GET_OPTIONS, 0, 0);
    char title[PASTE_NAME_BYTES] = "";
    char class_name[PASTE_NAME_BYTES] = "";
    if (GetWindowTextA(target, title, sizeof title) <= 0)
        title[0] = '\0';
    if (GetClassNameA(target, class_name, sizeof class_name) <= 0)
        class_name[0] = '\0';
    title[sizeof title - 1] = '\0';
    class_name[sizeof class_name - 1] = '\0';

    wait_for_modifiers_up();

    if (options == NULL)
        return send_key_combo(0, PASTE_FALLBACK_MODIFIERS, PASTE_FALLBACK_KEY);
    int applied = 0;
    /* A rule count without a rule array is read as no rules. */
    int32_t rule_count = options->rules != NULL ? options->rule_count : 0;
    for (int32_t i = 0; i < rule_count; i++) {
        const PasteRule *rule = &options->rules[i];
        if (!pattern_allows(rule->title_pattern, title) ||
            !pattern_allows(rule->class_pattern, class_name))
            continue;
        if (rule->modifiers == 0 && rule->key == 0)
            continue; /* neither sends nor counts as applied */
        send_key_combo(rule->wait, rule->modifiers, rule->key);
        applied = 1;
    }
    if (applied)
        return 1;
    return send_key_combo(options->default_wait, options->default_modifiers, options->default_key);
}
