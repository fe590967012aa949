/* Clipboard formats by name on this machine (see clipboard_formats_win.h). */
#include "share/clipboard_formats_win.h"
#include "share/wire/transfer_formats.h"
#include "share/wire/protocol.h"
#include "support/ascii_case.h"

// Turns format names into clipboard format numbers, with 0 for no match. The sending side searches
// what the clipboard holds now, the receiving side may register a new name, and the last function
// only scans names already registered. The first two try the standard table before anything else.
UINT find_available_format(const char *type_name, const char **wire_name)
{
    const char *wire = wire_type_name(type_name);
    *wire_name = wire;
    if (wire == NULL || wire[0] == '\0')
        return 0;
    UINT standard = lookup_standard_format(wire);
    if (standard != 0 && IsClipboardFormatAvailable(standard))
        return standard;
    UINT format = 0;
    // Starting from 0 asks for the first format, and each result is the position for the next
    // call.
    while ((format = EnumClipboardFormats(format)) != 0) {
        char name[128];
        /* Standard formats have no registered name: the call fails and they
         * do not match. */
        if (GetClipboardFormatNameA(format, name, sizeof name) > 0 &&
            ascii_equal_nocase_text(name, wire))
            return format;
    }
    return 0;
}

UINT format_for_received(const char *type_name, int may_register)
{
    UINT standard = lookup_standard_format(type_name);
    if (standard != 0)
        return standard;
    // Standard names have returned by now, so may_register limits only the others.
    if (!may_register || type_name == NULL || type_name[0] == '\0')
        return 0;
    return RegisterClipboardFormatA(type_name);
}

UINT registered_format_number(const char *type_name)
{
    if (type_name == NULL || type_name[0] == '\0')
        return 0;
    // UINT is wider than 16 bits, so the counter reaches 0x10000 and the loop ends.
    for (UINT format = 0xC000; format <= 0xFFFF; format++) {
        char name[SHARE_VALUE_BYTES];
        if (GetClipboardFormatNameA(format, name, sizeof name) > 0 &&
            lstrcmpiA(name, type_name) == 0)
            return format;
    }
    return 0;
}
