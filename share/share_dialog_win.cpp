/*
 * NIRUShare's settings dialog (dialog 101) on the Win32 side: the flags and
 * the server port in plain controls, the TYPE and CLIENT lists in two
 * report-view list views edited in place. The last row of each list is a
 * blank row that takes a new entry; labels are edited by the list view's
 * own editor, started by F2 or by a letter or digit key; a client's port is
 * edited in a small pop-up editor laid over its cell.
 */
#include "share/share_dialog_win.h"
#include "share/auto_entries.h"
#include "share/passphrase_dialog_win.h"
#include "share/wire/port_text.h"
#include "share/wire/seal_keys.h"
#include "share/wire/share_lists.h"
#include "share/share_resource.h"

#include <commctrl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Sent to the dialog by itself once a label edit has ended, so that rows
 * are deleted and added after the list view has finished with its editor. */
#define WM_LABEL_EDITED (WM_APP + 1)

#define TYPE_ACTION_TEXT "\x8e\xf3\x90\x4d\x2f\x91\x97\x90\x4d" /* 受信/送信 */
/* The client list's third column: rows added automatically say 自動. */
#define AUTO_MARK_TEXT "\x8e\xa9\x93\xae"

enum {
    CELL_TEXT_BYTES = 256, /* a label or cell is read up to 255 characters */
    PORT_DIGITS = 5,
    NAME_COLUMN_WIDTH = 150,
    VALUE_COLUMN_WIDTH = 100,
    AUTO_COLUMN_WIDTH = 40
};

/* The dialog's one cell editor; editor is null while none is open. The
 * editor window holds its address (GWLP_USERDATA). */
struct CellEditor {
    HWND editor;
    HWND dialog;
    HWND list;
    int row;
    int column;
    WNDPROC edit_proc;
};

/* One run of the dialog, on show_share_dialog's stack; the dialog window
 * holds its address (DWLP_USER). */
struct ShareDialogState {
    HWND window;
    ShareSettings *settings;     /* the copy being edited */
    uint16_t opening_port;       /* SERVERPORT as the dialog opened: the port of a new client */
    HWND label_editor;           /* the list view's label editor while it is open */
    char label[CELL_TEXT_BYTES]; /* a finished label edit, until WM_LABEL_EDITED */
    HINSTANCE module;
    /* A passphrase set with the passphrase dialog, taken at OK; wiped when
     * the dialog ends. */
    int passphrase_set;
    size_t passphrase_length;
    unsigned char passphrase[SEAL_PASSPHRASE_MAX];
    CellEditor cell;
};

/* The dialog that runs now, for share_dialog_raise: NIRU's window may call
 * the property function again while it is open. Host thread only. */
static ShareDialogState *showing;

static int row_count(HWND list)
{
    return (int)SendMessageA(list, LVM_GETITEMCOUNT, 0, 0);
}

static int selected_row(HWND list)
{
    return (int)SendMessageA(list, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED);
}

static void select_row(HWND list, int row)
{
    LVITEMA item = {};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(list, LVM_SETITEMSTATE, (WPARAM)row, (LPARAM)&item);
    SendMessageA(list, LVM_ENSUREVISIBLE, (WPARAM)row, FALSE);
}

/* 1 and the text of a cell (cut to size - 1 bytes), 0 when the row cannot
 * be read. */
static int get_cell(HWND list, int row, int column, char *text, int size)
{
    text[0] = '\0';
    LVITEMA item = {};
    item.mask = LVIF_TEXT;
    item.iItem = row;
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = size;
    return SendMessageA(list, LVM_GETITEMA, 0, (LPARAM)&item) ? 1 : 0;
}

static void set_cell(HWND list, int row, int column, const char *text)
{
    LVITEMA item = {};
    item.iSubItem = column;
    item.pszText = (char *)text;
    SendMessageA(list, LVM_SETITEMTEXTA, (WPARAM)row, (LPARAM)&item);
}

/* Appends a row with the two texts; the blank row is inserted by
 * append_blank_row. */
static void add_row(HWND list, const char *name, const char *value)
{
    LVITEMA item = {};
    item.mask = LVIF_TEXT;
    item.iItem = row_count(list);
    item.pszText = (char *)name;
    int row = (int)SendMessageA(list, LVM_INSERTITEMA, 0, (LPARAM)&item);
    if (row >= 0)
        set_cell(list, row, 1, value);
}

static void add_column(HWND list, int index, const char *title, int width)
{
    LVCOLUMNA column = {};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    column.pszText = (char *)title;
    column.cx = width;
    column.iSubItem = index;
    SendMessageA(list, LVM_INSERTCOLUMNA, (WPARAM)index, (LPARAM)&column);
}

/* Inserts the empty row that stands for a new entry at the end, keeps the
 * selection (row 0 when none), and gives the list label editing, full-row
 * selection and grid lines. */
static void append_blank_row(HWND list)
{
    add_row(list, "", "");
    int selected = selected_row(list);
    select_row(list, selected >= 0 ? selected : 0);
    LONG_PTR style = GetWindowLongPtrA(list, GWL_STYLE);
    SetWindowLongPtrA(list, GWL_STYLE, style | LVS_EDITLABELS);
    DWORD extended = LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES;
    SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, extended, (LPARAM)extended);
}

/* 1004 acts only with a passphrase: without one it stays greyed (its
 * tick kept as it is, and inert). */
static void enable_autoreg(HWND dialog, int passphrase)
{
    EnableWindow(GetDlgItem(dialog, IDC_SHARE_AUTOREG), passphrase ? TRUE : FALSE);
}

static void settings_to_dialog(HWND dialog, const ShareSettings *record)
{
    CheckDlgButton(dialog, IDC_SHARE_ANY_CLIENT, record->DENYCLIENT == 0 ? BST_CHECKED : 0);
    CheckDlgButton(dialog, IDC_SHARE_AUTOREG, record->AUTOREG != 0 ? BST_CHECKED : 0);
    CheckDlgButton(dialog, IDC_SHARE_ANY_TYPE, record->SAMETYPE == 0 ? BST_CHECKED : 0);
    SetDlgItemInt(dialog, IDC_SHARE_PORT, record->SERVERPORT, FALSE);

    HWND types = GetDlgItem(dialog, IDC_SHARE_TYPE_LIST);
    for (int32_t i = 0; i < record->type_count; i++)
        add_row(types, record->type_names[i], TYPE_ACTION_TEXT);
    append_blank_row(types);

    HWND clients = GetDlgItem(dialog, IDC_SHARE_CLIENT_LIST);
    for (int32_t i = 0; i < record->client_count; i++) {
        char port[8];
        snprintf(port, sizeof port, "%u", (unsigned)record->client_ports[i]);
        add_row(clients, record->client_hosts[i], port);
        if (client_entry_listed(record->auto_hosts, record->auto_ports, record->auto_count,
                                record->client_hosts[i], record->client_ports[i]))
            set_cell(clients, i, 2, AUTO_MARK_TEXT);
    }
    append_blank_row(clients);
    enable_autoreg(dialog, record->seal_required);
}

/* Column 1 of every row but the blank one, as owned copies; 1, or 0 when
 * memory runs out (nothing is then left allocated). */
static int read_names(HWND list, char ***names, int32_t *count)
{
    *names = NULL;
    *count = 0;
    int rows = row_count(list) - 1;
    if (rows <= 0)
        return 1;
    char **copies = (char **)calloc((size_t)rows, sizeof(char *));
    if (copies == NULL)
        return 0;
    for (int i = 0; i < rows; i++) {
        char text[CELL_TEXT_BYTES];
        get_cell(list, i, 0, text, sizeof text);
        copies[i] = (char *)malloc(strlen(text) + 1);
        if (copies[i] == NULL) {
            free_string_list(copies, i);
            return 0;
        }
        strcpy(copies[i], text);
    }
    *names = copies;
    *count = rows;
    return 1;
}

/* The client list's ports; the list is released when they cannot be had
 * (check_client_list). */
static void read_client_ports(HWND list, ShareSettings *record)
{
    size_t count = (size_t)record->client_count;
    if (count == 0)
        return;
    record->client_ports = (uint16_t *)malloc(count * sizeof(uint16_t));
    if (record->client_ports != NULL) {
        for (size_t i = 0; i < count; i++) {
            char text[CELL_TEXT_BYTES];
            get_cell(list, (int)i, 1, text, sizeof text);
            uint16_t port;
            record->client_ports[i] = parse_port_text(text, &port) ? port : record->SERVERPORT;
        }
    }
    check_client_list(record);
}

/* The rows marked as added automatically become the record's automatic
 * entries; when memory runs out there are none (the rows stay clients). */
static void read_auto_marks(HWND list, ShareSettings *record)
{
    free_string_list(record->auto_hosts, record->auto_count);
    free(record->auto_ports);
    record->auto_count = 0;
    record->auto_hosts = NULL;
    record->auto_ports = NULL;
    if (record->client_count == 0)
        return;
    record->auto_hosts = (char **)calloc((size_t)record->client_count, sizeof(char *));
    record->auto_ports = (uint16_t *)calloc((size_t)record->client_count, sizeof(uint16_t));
    if (record->auto_hosts == NULL || record->auto_ports == NULL) {
        free(record->auto_hosts);
        free(record->auto_ports);
        record->auto_hosts = NULL;
        record->auto_ports = NULL;
        return;
    }
    for (int32_t i = 0; i < record->client_count; i++) {
        char mark[CELL_TEXT_BYTES];
        get_cell(list, i, 2, mark, sizeof mark);
        size_t length = strlen(record->client_hosts[i]);
        char *host = mark[0] != '\0' ? (char *)malloc(length + 1) : NULL;
        if (host == NULL)
            continue;
        memcpy(host, record->client_hosts[i], length + 1);
        record->auto_hosts[record->auto_count] = host;
        record->auto_ports[record->auto_count++] = record->client_ports[i];
    }
}

/* Sets the record's flags, port and lists from the controls. The keys the
 * dialog does not show (the listening address, the time limits) and the
 * passphrase stay as they are. */
static void dialog_to_settings(HWND dialog, ShareSettings *record)
{
    free_string_list(record->type_names, record->type_count);
    free_string_list(record->client_hosts, record->client_count);
    free(record->client_ports);
    record->type_names = NULL;
    record->type_count = 0;
    record->client_hosts = NULL;
    record->client_ports = NULL;
    record->client_count = 0;

    /* Only the ticked state counts: an indeterminate box is not ticked. */
    record->DENYCLIENT = IsDlgButtonChecked(dialog, IDC_SHARE_ANY_CLIENT) == BST_CHECKED ? 0 : 1;
    record->AUTOREG = IsDlgButtonChecked(dialog, IDC_SHARE_AUTOREG) == BST_CHECKED ? 1 : 0;
    record->SAMETYPE = IsDlgButtonChecked(dialog, IDC_SHARE_ANY_TYPE) == BST_CHECKED ? 0 : 1;
    record->SERVERPORT = (uint16_t)GetDlgItemInt(dialog, IDC_SHARE_PORT, NULL, FALSE);

    /* When memory runs out a list stays empty, as after loading. */
    read_names(GetDlgItem(dialog, IDC_SHARE_TYPE_LIST), &record->type_names, &record->type_count);
    HWND clients = GetDlgItem(dialog, IDC_SHARE_CLIENT_LIST);
    if (read_names(clients, &record->client_hosts, &record->client_count))
        read_client_ports(clients, record);
    read_auto_marks(clients, record);
}

/* Takes the port field when it holds a number from 1 to 65535. Otherwise
 * the user is told so, the field's text is selected for typing over, and 0
 * is returned: a port of 0 cannot be listened on, and a larger number
 * would silently become another port (its low 16 bits). */
static int port_field_is_valid(HWND dialog)
{
    char text[16];
    GetDlgItemTextA(dialog, IDC_SHARE_PORT, text, sizeof text);
    uint16_t port;
    if (parse_port_text(text, &port))
        return 1;
    MessageBoxA(dialog,
                "\x83\x7c\x81\x5b\x83\x67\x94\xd4\x8d\x86\x82\xc9\x82\xcd"
                "1"
                "\x82\xa9\x82\xe7"
                "65535"
                "\x82\xdc\x82\xc5\x82\xcc\x90\x94\x82\xf0\x93\xfc\x97\xcd\x82\xb5\x82\xc4\x82\xad"
                "\x82\xbe\x82\xb3\x82\xa2" /* ポート番号には1から65535までの数を入力してください */,
                "NIRUShare", MB_OK | MB_ICONWARNING);
    HWND field = GetDlgItem(dialog, IDC_SHARE_PORT);
    SendMessageA(dialog, WM_NEXTDLGCTL, (WPARAM)field, TRUE);
    SendMessageA(field, EM_SETSEL, 0, -1);
    return 0;
}

/* Ends the cell editor, if one is open: commit non-zero sends its text to
 * its cell (as focus loss does), zero discards it (as Escape does). */
static void close_cell_editor(CellEditor *cell, int commit)
{
    HWND editor = cell->editor;
    if (editor == NULL)
        return;
    if (!commit) {
        SetWindowLongPtrA(editor, GWLP_WNDPROC, (LONG_PTR)cell->edit_proc);
        cell->editor = NULL;
    }
    DestroyWindow(editor);
    cell->editor = NULL;
}

static LRESULT CALLBACK cell_edit_proc(HWND editor, UINT message, WPARAM wparam, LPARAM lparam)
{
    CellEditor *cell = (CellEditor *)GetWindowLongPtrA(editor, GWLP_USERDATA);
    WNDPROC edit_proc = cell->edit_proc;
    /* The editor is closed by a posted WM_CLOSE: it must not be destroyed
     * under the Edit window's own handling of the message at hand. */
    if (message == WM_KEYDOWN && wparam == VK_RETURN) {
        PostMessageA(editor, WM_CLOSE, 0, 0);
    } else if (message == WM_KEYDOWN && wparam == VK_ESCAPE) {
        /* With its own procedure back the editor's destruction sends no
         * WM_CELL_EDITED: the typed digits are discarded. */
        SetWindowLongPtrA(editor, GWLP_WNDPROC, (LONG_PTR)edit_proc);
        if (cell->editor == editor)
            cell->editor = NULL;
        PostMessageA(editor, WM_CLOSE, 0, 0);
    } else if (message == WM_KILLFOCUS || message == WM_CANCELMODE) {
        PostMessageA(editor, WM_CLOSE, 0, 0);
    } else if (message == WM_DESTROY) {
        char text[CELL_TEXT_BYTES];
        GetWindowTextA(editor, text, sizeof text);
        if (cell->editor == editor)
            cell->editor = NULL;
        SendMessageA(cell->dialog, WM_CELL_EDITED, (WPARAM)text, (LPARAM)cell->list);
    }
    return CallWindowProcA(edit_proc, editor, message, wparam, lparam);
}

/* Opens the pop-up editor over a cell, holding the cell's text, all of it
 * selected. An editor still open is closed first (its text taken), so that
 * there is only ever one. Returns the editor, or null when the row cannot
 * be read or the editor cannot be made. */
static HWND edit_cell(CellEditor *cell, HWND list, int row, int column)
{
    close_cell_editor(cell, 1);
    char text[CELL_TEXT_BYTES];
    if (!get_cell(list, row, column, text, sizeof text))
        return NULL;
    /* The list view's own rectangle of the cell, so that the editor covers
     * it whatever the horizontal scroll position and the column widths. */
    RECT box = {};
    box.top = column;
    box.left = column == 0 ? LVIR_LABEL : LVIR_BOUNDS;
    if (!SendMessageA(list, LVM_GETSUBITEMRECT, (WPARAM)row, (LPARAM)&box))
        return NULL;
    MapWindowPoints(list, NULL, (POINT *)&box, 2);
    HWND editor = CreateWindowExA(0, "EDIT", text, WS_POPUP | WS_VISIBLE | ES_AUTOHSCROLL, box.left,
                                  box.top, box.right - box.left, box.bottom - box.top, list, NULL,
                                  (HINSTANCE)GetWindowLongPtrA(list, GWLP_HINSTANCE), NULL);
    if (editor == NULL)
        return NULL;
    cell->dialog = GetParent(list);
    cell->list = list;
    cell->row = row;
    cell->column = column;
    SetWindowLongPtrA(editor, GWLP_USERDATA, (LONG_PTR)cell);
    cell->edit_proc = (WNDPROC)SetWindowLongPtrA(editor, GWLP_WNDPROC, (LONG_PTR)cell_edit_proc);
    cell->editor = editor;
    SendMessageA(editor, WM_SETFONT, (WPARAM)SendMessageA(list, WM_GETFONT, 0, 0), TRUE);
    SendMessageA(editor, EM_SETSEL, 0, -1);
    SetFocus(editor);
    return editor;
}

/* The port editor's final text becomes the cell's text when it is a port
 * from 1 to 65535; the cell otherwise keeps its text. */
static void take_cell_text(const CellEditor *cell, const char *text, HWND list)
{
    uint16_t port;
    if (list != cell->list || cell->row >= row_count(list) - 1 || !parse_port_text(text, &port))
        return;
    char digits[8];
    snprintf(digits, sizeof digits, "%u", (unsigned)port);
    char before[8];
    get_cell(list, cell->row, cell->column, before, sizeof before);
    /* An entry the user changed is the user's. */
    if (strcmp(before, digits) != 0)
        set_cell(list, cell->row, 2, "");
    set_cell(list, cell->row, cell->column, digits);
}

/* A label edit ended with text (not cancelled): an empty text removes the
 * row, any other becomes its label; the blank row so becomes an entry and a
 * new blank row follows. */
static void take_label(const ShareDialogState *state, HWND list, int row, const char *text)
{
    int last = row_count(list) - 1;
    if (row < 0 || row > last)
        return;
    if (text[0] == '\0') {
        SendMessageA(list, LVM_DELETEITEM, (WPARAM)row, 0);
        if (row == last)
            append_blank_row(list);
        else
            select_row(list, row);
        return;
    }
    int is_client = GetDlgCtrlID(list) == IDC_SHARE_CLIENT_LIST;
    /* A separator in a name would split it into other entries when the list
     * is saved and read again: the label keeps its text. */
    if (!label_is_acceptable(text, is_client)) {
        MessageBeep(MB_ICONWARNING);
        return;
    }
    char before[CELL_TEXT_BYTES];
    get_cell(list, row, 0, before, sizeof before);
    if (is_client && strcmp(before, text) != 0)
        set_cell(list, row, 2, ""); /* an entry the user changed is the user's */
    set_cell(list, row, 0, text);
    if (row == last) {
        char port[8];
        snprintf(port, sizeof port, "%u", (unsigned)state->opening_port);
        set_cell(list, row, 1, is_client ? port : TYPE_ACTION_TEXT);
        append_blank_row(list);
    }
}

/* Starts the list view's label editor on a row, with its text replaced by
 * first (when not null) and the caret after it. */
static void start_label_edit(HWND list, int row, const char *first)
{
    SetFocus(list);
    HWND editor = (HWND)SendMessageA(list, LVM_EDITLABELA, (WPARAM)row, 0);
    if (editor == NULL || first == NULL)
        return;
    /* The key's character is still queued for the list view, where it
     * would move the selection by incremental search: it is the editor's
     * text already. */
    MSG queued;
    while (PeekMessageA(&queued, list, WM_CHAR, WM_CHAR, PM_REMOVE))
        ;
    SetWindowTextA(editor, first);
    SendMessageA(editor, EM_SETSEL, 1, 1);
}

/* The keys of both lists, on the selected row. */
static void list_key(HWND list, WORD key)
{
    int row = selected_row(list);
    if (row < 0)
        return;
    if (key == VK_DELETE) {
        if (row < row_count(list) - 1) {
            SendMessageA(list, LVM_DELETEITEM, (WPARAM)row, 0);
            select_row(list, row);
        }
    } else if (key == VK_F2) {
        start_label_edit(list, row, NULL);
    } else if (GetKeyState(VK_CONTROL) >= 0 &&
               ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9'))) {
        char first[2] = {(char)key, '\0'};
        if (key >= 'A' && key <= 'Z') {
            int shift = GetKeyState(VK_SHIFT) < 0;
            int caps_lock = (GetKeyState(VK_CAPITAL) & 1) != 0;
            if (shift == caps_lock)
                first[0] = (char)(key - 'A' + 'a');
        }
        start_label_edit(list, row, first);
    }
}

/* WM_NOTIFY from either list; 1 with *result when the dialog answers. */
static int list_notify(ShareDialogState *state, HWND dialog, NMHDR *header, LRESULT *result)
{
    HWND list = header->hwndFrom;
    switch (header->code) {
    case LVN_KEYDOWN:
        list_key(list, ((NMLVKEYDOWN *)header)->wVKey);
        return 0;
    case LVN_BEGINLABELEDITA: {
        /* One editor at a time: no label edit over an open port editor. */
        if (state->cell.editor != NULL) {
            *result = TRUE;
            return 1;
        }
        HWND editor = (HWND)SendMessageA(list, LVM_GETEDITCONTROL, 0, 0);
        state->label_editor = editor;
        if (editor != NULL)
            SendMessageA(editor, EM_LIMITTEXT, CELL_TEXT_BYTES - 1, 0);
        return 0;
    }
    case LVN_ENDLABELEDITA: {
        NMLVDISPINFOA *info = (NMLVDISPINFOA *)header;
        HWND editor = state->label_editor;
        state->label_editor = NULL;
        if (info->item.pszText != NULL) {
            lstrcpynA(state->label, info->item.pszText, sizeof state->label);
        } else if (GetKeyState(VK_ESCAPE) < 0 || editor == NULL || !IsWindow(editor)) {
            /* Cancelled. */
            *result = FALSE;
            return 1;
        } else {
            /* Some list views (Wine's) report an edit that ends with an
             * empty or unchanged text as cancelled; only Escape cancels
             * here, so the editor's text is taken. */
            GetWindowTextA(editor, state->label, sizeof state->label);
        }
        PostMessageA(dialog, WM_LABEL_EDITED, (WPARAM)info->item.iItem, (LPARAM)list);
        /* The list view sets no text itself: take_label does. */
        *result = FALSE;
        return 1;
    }
    case NM_CLICK: {
        if (header->idFrom != IDC_SHARE_CLIENT_LIST)
            return 0;
        LVHITTESTINFO hit = {};
        hit.pt = ((NMITEMACTIVATE *)header)->ptAction;
        SendMessageA(list, LVM_SUBITEMHITTEST, 0, (LPARAM)&hit);
        if (hit.iItem >= 0 && hit.iItem < row_count(list) - 1 && hit.iSubItem == 1) {
            HWND editor = edit_cell(&state->cell, list, hit.iItem, 1);
            if (editor != NULL) {
                LONG_PTR style = GetWindowLongPtrA(editor, GWL_STYLE);
                SetWindowLongPtrA(editor, GWL_STYLE, style | ES_NUMBER);
                SendMessageA(editor, EM_LIMITTEXT, PORT_DIGITS, 0);
            }
        }
        return 0;
    }
    case NM_CUSTOMDRAW: {
        NMLVCUSTOMDRAW *draw = (NMLVCUSTOMDRAW *)header;
        if (draw->nmcd.dwDrawStage == CDDS_PREPAINT) {
            *result = CDRF_NOTIFYITEMDRAW;
        } else if (draw->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
            draw->clrText = GetSysColor(COLOR_INFOTEXT);
            draw->clrTextBk = GetSysColor(COLOR_INFOBK);
            *result = CDRF_DODEFAULT;
        } else {
            *result = CDRF_DODEFAULT;
        }
        return 1;
    }
    }
    return 0;
}

static void init_dialog(ShareDialogState *state, HWND dialog)
{
    state->window = dialog;
    state->opening_port = state->settings->SERVERPORT;
    HWND types = GetDlgItem(dialog, IDC_SHARE_TYPE_LIST);
    add_column(types, 0, "\x83\x5e\x83\x43\x83\x76\x96\xbc" /* タイプ名 */, NAME_COLUMN_WIDTH);
    add_column(types, 1, "\x93\xae\x8d\xec" /* 動作 */, VALUE_COLUMN_WIDTH);
    HWND clients = GetDlgItem(dialog, IDC_SHARE_CLIENT_LIST);
    add_column(clients, 0,
               "\x83\x4e\x83\x89\x83\x43\x83\x41\x83\x93\x83\x67\x96\xbc" /* クライアント名 */,
               NAME_COLUMN_WIDTH);
    add_column(clients, 1, "\x83\x7c\x81\x5b\x83\x67\x94\xd4\x8d\x86" /* ポート番号 */,
               VALUE_COLUMN_WIDTH);
    add_column(clients, 2, AUTO_MARK_TEXT, AUTO_COLUMN_WIDTH);
    SendDlgItemMessageA(dialog, IDC_SHARE_PORT, EM_LIMITTEXT, PORT_DIGITS, 0);
    settings_to_dialog(dialog, state->settings);
}

/* 合言葉を設定できませんでした / 設定は変更されていません: the passphrase
 * could not be set, and nothing was changed. */
#define PASSPHRASE_NOT_SET_TEXT                                                                    \
    "\x8d\x87\x8c\xbe\x97\x74\x82\xf0\x90\xdd\x92\xe8\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82" \
    "\xc5\x82\xb5\x82\xbd\n"                                                                       \
    "\x90\xdd\x92\xe8\x82\xcd\x95\xcf\x8d\x58\x82\xb3\x82\xea\x82\xc4\x82\xa2\x82\xdc\x82\xb9\x82" \
    "\xf1"

/* The passphrase set in the passphrase dialog, made into the edited
 * settings' keyring before anything else of them is touched, so that a
 * passphrase that cannot be set (no memory, no key from the system's
 * cryptography) leaves them as they were. 1 when there is none to set or it
 * was set; 0 after telling the user. */
static int take_passphrase(ShareDialogState *state, HWND dialog)
{
    if (!state->passphrase_set ||
        share_set_passphrase(state->settings, state->passphrase, state->passphrase_length))
        return 1;
    MessageBoxA(dialog, PASSPHRASE_NOT_SET_TEXT, "NIRUShare", MB_OK | MB_ICONWARNING);
    return 0;
}

static INT_PTR CALLBACK share_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    ShareDialogState *state = (ShareDialogState *)GetWindowLongPtrA(dialog, DWLP_USER);
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrA(dialog, DWLP_USER, lparam);
        init_dialog((ShareDialogState *)lparam, dialog);
        return FALSE;
    }
    /* Messages before WM_INITDIALOG have no state yet. */
    if (state == NULL)
        return FALSE;
    switch (message) {
    case WM_NOTIFY: {
        NMHDR *header = (NMHDR *)lparam;
        if (header->idFrom != IDC_SHARE_TYPE_LIST && header->idFrom != IDC_SHARE_CLIENT_LIST)
            break;
        LRESULT result = 0;
        if (list_notify(state, dialog, header, &result)) {
            SetWindowLongPtrA(dialog, DWLP_MSGRESULT, result);
            return TRUE;
        }
        break;
    }
    case WM_LABEL_EDITED:
        take_label(state, (HWND)lparam, (int)wparam, state->label);
        break;
    case WM_CELL_EDITED:
        take_cell_text(&state->cell, (const char *)wparam, (HWND)lparam);
        break;
    case WM_COMMAND:
        if (LOWORD(wparam) == IDOK) {
            /* Digits typed into an open port editor count, as when it loses
             * the focus. */
            close_cell_editor(&state->cell, 1);
            if (!port_field_is_valid(dialog))
                break;
            if (!take_passphrase(state, dialog)) {
                /* Ends as Cancel: the settings in force stay, nothing is saved. */
                EndDialog(dialog, 0);
                break;
            }
            dialog_to_settings(dialog, state->settings);
            EndDialog(dialog, 1);
        } else if (LOWORD(wparam) == IDCANCEL) {
            close_cell_editor(&state->cell, 0);
            EndDialog(dialog, 0);
        } else if (LOWORD(wparam) == IDC_SHARE_PASSPHRASE) {
            close_cell_editor(&state->cell, 1);
            size_t length = 0;
            unsigned char typed[SEAL_PASSPHRASE_MAX];
            if (show_passphrase_dialog(state->module, dialog, typed, sizeof typed, &length)) {
                memcpy(state->passphrase, typed, length);
                state->passphrase_length = length;
                state->passphrase_set = 1;
                enable_autoreg(dialog, length > 0);
            }
            SecureZeroMemory(typed, sizeof typed);
        }
        break;
    case WM_DESTROY:
        close_cell_editor(&state->cell, 0);
        break;
    }
    return FALSE;
}

INT_PTR show_share_dialog(HINSTANCE module, HWND parent, ShareSettings *settings)
{
    if (share_dialog_raise())
        return -1;
    INITCOMMONCONTROLSEX controls = {};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_LISTVIEW_CLASSES;
    InitCommonControlsEx(&controls);
    ShareDialogState state = {};
    state.settings = settings;
    state.module = module;
    showing = &state;
    INT_PTR result = DialogBoxParamA(module, MAKEINTRESOURCEA(IDD_SHARE_SETTINGS), parent,
                                     share_dialog_proc, (LPARAM)&state);
    showing = NULL;
    SecureZeroMemory(state.passphrase, sizeof state.passphrase);
    return result;
}

int share_dialog_raise(void)
{
    if (showing == NULL)
        return 0;
    if (showing->window != NULL) {
        HWND front = GetLastActivePopup(showing->window);
        SetForegroundWindow(front != NULL ? front : showing->window);
    }
    return 1;
}
