/*
 * Clipboard formats by name on this machine's clipboard: which format a
 * TYPE entry finds on the clipboard now (sending side) and under which
 * format number a received type name is set (receiving side). Builds on the
 * portable format names in transfers (wire/transfer_formats.h).
 */
#ifndef SHARE_CLIPBOARD_FORMATS_WIN_H
#define SHARE_CLIPBOARD_FORMATS_WIN_H

#include <windows.h>

/* A format on the clipboard now for the TYPE entry type_name, or 0 when
 * there is none. *wire_name receives the name to put on the wire: "DIB" (a
 * static string) for the entry "BITMAP" in any ASCII case, else type_name
 * itself. A standard name is looked up in the table first; any other name
 * is matched against the registered names of the formats present (at most
 * 127 characters of a name are read), in the clipboard's own order. The
 * caller has the clipboard open. */
UINT find_available_format(const char *type_name, const char **wire_name);

/* The format number under which received data of type_name is set: a
 * standard name's number; else, when may_register is non-zero, the number
 * that Windows registers (or already has) for the name; else 0 (not set).
 * 0 also when Windows refuses to register the name. */
UINT format_for_received(const char *type_name, int may_register);

/* The number of a format that some program has registered under type_name
 * already (Windows compares format names without regard to case), found
 * without registering anything; 0 when none has. Looks through every
 * registered format number (0xC000 to 0xFFFF): for a receiver past its cap
 * on names registered for peers, which still sets known formats. */
UINT registered_format_number(const char *type_name);

#endif
