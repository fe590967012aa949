/*
 * The stand-in host's answers: tool enumeration and binding, command lines,
 * start-up and shut-down calls, the item messages, the option block, the
 * tray icon, import patching, and the history notation both ways.
 */
#include "tests/win/helpers/host_test.h"

#include <shellapi.h>
#include <string.h>

#include <string>

#include "tests/win/helpers/test_util.h"

TEST_F(HostTest, ToolsAreEnumeratedAndBoundByName)
{
    typedef void *(*HostDataFunction)(void);
    HostDataFunction host_data =
        (HostDataFunction)(void *)GetProcAddress(fixture, "fx_info_host_data");
    ASSERT_TRUE(host_data != NULL);
    EXPECT_TRUE(host_data() != NULL) << "get_tool_info gets a host pointer";

    ASSERT_EQ(4, standin_tool_count(host)) << "enumeration runs until get_tool_info answers 0";
    // The rows are in the order in which the fixture reports its tools. Titles are written in
    // UTF-8 here and converted to code page 932 for the comparison. The flags are bits: 0x03 lets
    // fx_do be called with both 0x01 and 0x02, the two user calls seen in its log.
    static const struct {
        const char *func_name;
        const char *title;
        uint32_t flags;
    } ROWS[] = {{"fx_added", "フィクスチャ", 0x10},
                {"fx_do", "Do &it", 0x03},
                {"fx_life", "Life", 0xC0},
                {"fx_missing", "Missing", 0x01}};
    for (int i = 0; i < 4; i++) {
        ToolDescriptor d;
        ASSERT_EQ(1, standin_tool_descriptor(host, i, &d));
        EXPECT_STREQ(ROWS[i].func_name, d.func_name) << "row " << i;
        EXPECT_EQ(test_cp932(ROWS[i].title), std::string(d.title)) << "row " << i;
        EXPECT_EQ(ROWS[i].flags, d.call_flags) << "row " << i;
    }
    // Index 4 is one past the last tool and must be refused.
    ToolDescriptor none;
    EXPECT_EQ(0, standin_tool_descriptor(host, 4, &none));
    // A tool that is not bound answers -1, which keeps it apart from the 1 that a tool returns
    // itself. fx_missing is listed with a descriptor, yet there is no function behind it to call.
    EXPECT_EQ(-1, standin_call_tool(host, "fx_missing", CALL_USER)) << "not exported, not bound";
    EXPECT_EQ(-1, standin_call_tool(host, "no_such_tool", CALL_USER));
    EXPECT_EQ(1, standin_call_property(host, "fx_do"));
    EXPECT_EQ(-1, standin_call_property(host, "fx_added")) << "it has no _property export";
    EXPECT_EQ("property window data\n", log());
}

// The command line comes from the tool's descriptor until it is set, and a set one stays for later
// calls: the first call logs "nothing", the next two "other words".
TEST_F(HostTest, CommandLineDefaultsToTheDescriptorsAndCanBeSet)
{
    EXPECT_STREQ("nothing", standin_cmd_line(host, "fx_do"));
    EXPECT_EQ(1, standin_call_tool(host, "fx_do", CALL_USER));
    ASSERT_EQ(1, standin_set_cmd_line(host, "fx_do", "other words"));
    EXPECT_EQ(1, standin_call_tool(host, "fx_do", CALL_USER_ALT));
    // The last argument makes the host pass a null item tree, logged as "null" where the other
    // calls log "items".
    EXPECT_EQ(1, standin_call_tool_items(host, "fx_do", CALL_USER, 1));
    EXPECT_EQ("do 0x01 items cmd=nothing\ndo 0x02 items cmd=other words\n"
              "do 0x01 null cmd=other words\n",
              log());
    EXPECT_EQ(0, standin_set_cmd_line(host, "no_such_tool", "x"));
}

TEST_F(HostTest, StartupAndShutdownReachTheirToolsWithNullItems)
{
    standin_startup(host);
    EXPECT_EQ("life startup null\n", log());
    clear_log();
    // The result is the number of violations, so 0 means that the run kept to the rules.
    EXPECT_EQ(0, standin_shutdown(host));
    EXPECT_EQ("life shutdown null\n", log());
    clear_log();
    EXPECT_EQ(0, standin_shutdown(host));
    EXPECT_EQ("", log()) << "shut-down comes once";
}

TEST_F(HostTest, AsyncCallIsWaitedFor)
{
    // The call runs while the test goes on, so the log and the result may be read only after
    // standin_wait_call has answered 1.
    ASSERT_EQ(1, standin_call_tool_async(host, "fx_do", CALL_USER));
    int result = 0;
    ASSERT_EQ(1, standin_wait_call(host, 5000, &result));
    EXPECT_EQ(1, result);
    EXPECT_EQ("do 0x01 items cmd=nothing\n", log());
    // Starting a call that is not bound answers 0 here, unlike the -1 of the direct call.
    EXPECT_EQ(0, standin_call_tool_async(host, "fx_missing", CALL_USER));
}

TEST_F(HostTest, StopWaitsForThePluginsThreadsBeforeUnloading)
{
    // The event has a name so that the plug-in can signal the same one. CreateEventA opens an
    // event that exists already with the state it has, hence the reset that follows.
    HANDLE done = CreateEventA(NULL, TRUE, FALSE, "host_fixture_worker_done");
    ASSERT_TRUE(done != NULL);
    ResetEvent(done);
    ASSERT_EQ(1, standin_set_cmd_line(host, "fx_do", "worker"));
    standin_call_tool(host, "fx_do", CALL_USER);
    // A timeout of 0 just asks for the state. The event must still be unset here, or the test
    // could not show that stopping the host waited for the worker.
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(done, 0)) << "the worker sleeps first";
    EXPECT_EQ(0, standin_shutdown(host)) << violations();
    standin_stop(host);
    // The host is gone after the stop, so the pointer must not be used again.
    host = NULL;
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(done, 0)) << "stop did not wait for the worker";
    EXPECT_EQ(NULL, GetModuleHandleA("host_fixture.dll")) << "and then unloaded the plug-in";
    CloseHandle(done);
}

// WM_HOST_ITEM_CREATE takes the kind in wParam and the name in lParam, and the name may be null.
// The kinds are 0 for a format, 1 for an entry and 2 for a folder. New items come without links or
// data; the caller has to put them into the tree.
TEST_F(HostTest, CreateMakesUnlinkedItemsWithTheirNames)
{
    HostItem *format = (HostItem *)SendMessageA(window, WM_HOST_ITEM_CREATE, ITEM_KIND_FORMAT,
                                                (LPARAM) "Rich Text Format");
    HostItem *folder =
        (HostItem *)SendMessageA(window, WM_HOST_ITEM_CREATE, ITEM_KIND_FOLDER, (LPARAM) "F1");
    HostItem *entry = (HostItem *)SendMessageA(window, WM_HOST_ITEM_CREATE, 1, 0);
    ASSERT_TRUE(format != NULL && folder != NULL && entry != NULL);
    EXPECT_EQ(0u, format->kind);
    EXPECT_EQ(2u, folder->kind);
    EXPECT_EQ(1u, entry->kind);
    for (HostItem *item : {format, folder, entry}) {
        EXPECT_EQ(NULL, item->child);
        EXPECT_EQ(NULL, item->next);
        EXPECT_EQ(NULL, item->data);
        EXPECT_EQ(0u, item->size);
    }
    /* The names live in the host's record: a folder shows its title. */
    HostItem *root = standin_root(host);
    // The folder comes first, the entry after it, and the format lies under the entry. The parts
    // are joined before the root points to them, so the tree is whole once it can be reached.
    folder->next = entry;
    entry->child = format;
    root->child = folder;
    char *full = standin_describe_history_full(host);
    // The folder has no children and the format no data, which the notation writes as "[F1:]" and
    // "none".
    EXPECT_STREQ("[F1:] {Rich Text Format:none}", full);
    free(full);
}

TEST_F(HostTest, GetBytesAndFindFormat)
{
    ASSERT_EQ(1, standin_set_history(host, "{TEXT:\"hello\", DIB:#0A0B0C} {TEXT:none}"));
    HostItem *first = standin_root(host)->child;
    HostItem *second = first->next;

    struct FindRow {
        const char *name;
        HostItem *entry;
        // Kept as text so that null can mean "not found", as opposed to "0", a format item that
        // exists without data.
        const char *expected_size; /* null: no item */
    };
    // "hello" has size 6 with its NUL. Names match without regard to case. A format that the entry
    // lacks, a null entry and a null name all find nothing.
    const FindRow FINDS[] = {
        {"TEXT", first, "6"},      {"text", first, "6"}, {"DIB", first, "3"},
        {"OEM TEXT", first, NULL}, {"TEXT", NULL, NULL}, {NULL, first, NULL},
        {"TEXT", second, "0"},
    };
    for (const FindRow &row : FINDS) {
        SCOPED_TRACE(row.name != NULL ? row.name : "(null name)");
        HostItem *found = (HostItem *)SendMessageA(window, WM_HOST_ITEM_FIND_FORMAT,
                                                   (WPARAM)row.name, (LPARAM)row.entry);
        if (row.expected_size == NULL) {
            EXPECT_EQ(NULL, found);
            continue;
        }
        ASSERT_TRUE(found != NULL);
        EXPECT_EQ(0u, found->kind);
        EXPECT_EQ(row.expected_size, std::to_string(found->size));
    }

    HostItem *text = first->child;
    // The odd starting value shows that the message really writes the count, also further down
    // where the count must become 0.
    uint32_t count = 0xDEADBEEF;
    char *copy = (char *)SendMessageA(window, WM_HOST_ITEM_GET_BYTES, (WPARAM)&count, (LPARAM)text);
    ASSERT_TRUE(copy != NULL);
    EXPECT_EQ(6u, count);
    EXPECT_EQ(std::string("hello", 6), std::string(copy, 6));
    // LocalSize may report more than was asked for, so the test requires at least 6.
    EXPECT_GE(LocalSize(copy), 6u) << "a LocalAlloc block";
    // The copy belongs to the caller. LocalFree answers NULL when it has freed the block.
    EXPECT_TRUE(LocalFree(copy) == NULL);

    count = 0xDEADBEEF;
    EXPECT_EQ(0,
              SendMessageA(window, WM_HOST_ITEM_GET_BYTES, (WPARAM)&count, (LPARAM)second->child));
    EXPECT_EQ(0u, count) << "no data: nothing to copy";
}

TEST_F(HostTest, FreeOfNothingFreesNothing)
{
    ASSERT_EQ(1, standin_set_history(host, "A"));
    // A null item is accepted and changes nothing, but the message itself is still counted.
    SendMessageA(window, WM_HOST_ITEM_FREE, 0, 0);
    EXPECT_EQ("A", history());
    EXPECT_EQ(1, standin_message_count(host, WM_HOST_ITEM_FREE));
}

TEST_F(HostTest, OptionBlockHoldsTheConfiguredPasteKeys)
{
    // The message answers with the host's own option block, not a copy. That is why the settings
    // made below can be read through this same pointer without asking again.
    HostOptions *options = (HostOptions *)SendMessageA(window, WM_HOST_GET_OPTIONS, 0, 0);
    ASSERT_EQ(standin_options(host), options);
    EXPECT_EQ(0x2, options->default_modifiers);
    EXPECT_EQ(0x56, options->default_key);
    EXPECT_EQ(0u, options->default_wait);
    EXPECT_EQ(0, options->rule_count);

    standin_set_default_paste(host, 0x4, 0x2D, 50);
    ASSERT_EQ(1, standin_add_paste_rule(host, "*Editor", "", 0x1, 0x41, 10));
    ASSERT_EQ(1, standin_add_paste_rule(host, NULL, "Edit", 0x2, 0x56, 0));
    EXPECT_EQ(0x4, options->default_modifiers);
    EXPECT_EQ(0x2D, options->default_key);
    EXPECT_EQ(50u, options->default_wait);
    ASSERT_EQ(2, options->rule_count);
    // The rules stand in the order in which they were added. A pattern keeps the form it was given
    // in: the empty string of rule 0 stays empty and the NULL of rule 1 stays NULL.
    const PasteRule *rules = options->rules;
    EXPECT_STREQ("*Editor", rules[0].title_pattern);
    EXPECT_STREQ("", rules[0].class_pattern);
    EXPECT_EQ(0x41, rules[0].key);
    EXPECT_EQ(10u, rules[0].wait);
    EXPECT_EQ(NULL, rules[1].title_pattern);
    EXPECT_STREQ("Edit", rules[1].class_pattern);
    EXPECT_EQ(0x2, rules[1].modifiers);
    standin_clear_paste_rules(host);
    EXPECT_EQ(0, options->rule_count);

    // From here on the message answers null, as if the host had no option block, so a plug-in's
    // handling of that can be tested.
    standin_set_options_null(host, 1);
    EXPECT_EQ(0, SendMessageA(window, WM_HOST_GET_OPTIONS, 0, 0));
    // Both messages count, the first and the one answered with null; reading through
    // standin_options does not.
    EXPECT_EQ(2, standin_message_count(host, WM_HOST_GET_OPTIONS));
}

// NIM_MODIFY succeeds just for an icon that has been added under this window and number, so it
// serves as a question whether the icon exists.
TEST_F(HostTest, TrayIconOneIsTheHosts)
{
    NOTIFYICONDATAA icon;
    memset(&icon, 0, sizeof icon);
    icon.cbSize = NOTIFYICONDATAA_V1_SIZE;
    icon.hWnd = window;
    icon.uID = 1;
    icon.uFlags = NIF_ICON;
    // A system icon is shared, so it is not destroyed afterwards.
    icon.hIcon = LoadIconA(NULL, IDI_INFORMATION);
    EXPECT_TRUE(Shell_NotifyIconA(NIM_MODIFY, &icon)) << "the host added icon 1";
    icon.uID = 2;
    EXPECT_FALSE(Shell_NotifyIconA(NIM_MODIFY, &icon)) << "and no other";
}

static const char *fake_user = "somebody";

// Takes the place of GetUserNameA in the fixture's import table, so its signature and calling
// convention must be the same as the real function's.
static BOOL WINAPI fake_get_user_name(LPSTR buffer, LPDWORD size)
{
    // The size goes in as the room in the buffer and comes out as the length with the NUL, so it
    // has to be read before it is overwritten. For "somebody" the size becomes 9.
    lstrcpynA(buffer, fake_user, (int)*size);
    *size = (DWORD)lstrlenA(fake_user) + 1;
    return TRUE;
}

// Calls the tool once with the import replaced and once with it put back. Only the fixture's
// import is patched, so the test's own call to GetUserNameA still gives the real name for the
// second half of the expected log.
TEST_F(HostTest, HookedImportIsWhatThePluginCalls)
{
    ASSERT_EQ(1, standin_set_cmd_line(host, "fx_do", "user"));
    void *original = NULL;
    // The DLL name is matched without regard to case: it is given in capitals here and in small
    // letters below. The old address is handed back in original and is needed to undo the hook.
    ASSERT_EQ(1, standin_hook_import(fixture, "ADVAPI32.DLL", "GetUserNameA",
                                     (void *)fake_get_user_name, &original));
    ASSERT_TRUE(original != NULL);
    standin_call_tool(host, "fx_do", CALL_USER);
    /* Unhooking finds the slot by name although it holds the replacement. */
    ASSERT_EQ(1, standin_hook_import(fixture, "advapi32.dll", "GetUserNameA", original, NULL));
    standin_call_tool(host, "fx_do", CALL_USER);
    char real[260];
    DWORD size = sizeof real;
    ASSERT_TRUE(GetUserNameA(real, &size));
    EXPECT_EQ(std::string("do 0x01 items cmd=user\nuser somebody\ndo 0x01 items cmd=user\nuser ") +
                  real + "\n",
              log());
    // A function or a DLL that the fixture does not import has no slot to patch, so the answer is
    // 0.
    EXPECT_EQ(0, standin_hook_import(fixture, "advapi32.dll", "NoSuchFunction", original, NULL));
    EXPECT_EQ(0, standin_hook_import(fixture, "nosuch.dll", "GetUserNameA", original, NULL));
}

struct NotationRow {
    const char *notation;
    const char *described; /* null: the notation itself */
};

/* Notations as written and as the host writes them back. */
static const NotationRow NOTATIONS[] = {
    {"", NULL},
    {"E1 E2 [F1: E3 E4] <: E5>", NULL},
    {"  E1\tE2  ", "E1 E2"},
    {"\"two words\" \"tab\\there\" \"quote\\\"d\"", NULL},
    {"日本語 ｶﾅ", NULL},
    {"\"\\x8A\\x4B\\x91\\x77\"", "階層"},
    {"[F1〜3: a]", "[F1～3: a]"},
    {"\"\\x81\"", NULL},
    {"\"\\x01\\r\\n\"", NULL},
    {"[: x] [:] <:>", NULL},
    {"[a\\:b: x] [\"c]\": y]", "[\"a:b\": x] [\"c]\": y]"},
    {"[outer: [inner: deep] after]", NULL},
    {"{DIB:#01020304}", NULL},
    {"{DIB:40 bytes}", NULL},
    {"{DIB:#00000000}", NULL},
    {"{TEXT:\"a\", DIB:#01}", "a"},
    {"{TEXT:#616263}", NULL},
    {"{UNICODE TEXT:u\"é\"}", NULL},
    {"{}", NULL},
    {"{TEXT:none}", NULL},
    {"{\"odd:name\":\"v\"}", NULL},
    {"{TEXT:\"\"}", "\"\""},
};

// Checks two things for a row: the tree made from the notation is written back in its expected
// form, and that form is stable when read again. For example, blanks and a tab around E1 and E2
// shrink to "E1 E2", which then stays as it is.
TEST_F(HostTest, HistoryNotationComesBackAsWritten)
{
    for (const NotationRow &row : NOTATIONS) {
        SCOPED_TRACE(row.notation);
        ASSERT_EQ(1, standin_set_history(host, row.notation)) << standin_notation_error(host);
        EXPECT_EQ(row.described != NULL ? row.described : row.notation, history());
        /* Described text read again gives the same tree. */
        char *again = standin_normalise_history_notation(host, history().c_str(), 0);
        ASSERT_TRUE(again != NULL) << standin_notation_error(host);
        EXPECT_EQ(history(), again);
        // The caller owns the returned text and frees it.
        free(again);
    }
}

TEST_F(HostTest, HistoryNotationBytes)
{
    /* What the notation's texts become: code page 932 bytes and a NUL. */
    ASSERT_EQ(1, standin_set_history(host, "日本 \"\\x82\\xA0\" {DIB:3 bytes}"));
    HostItem *first = standin_root(host)->child;
    ASSERT_TRUE(first != NULL && first->next != NULL && first->next->next != NULL);
    // The two characters take four bytes in code page 932, and the item's size of 5 includes the
    // NUL. The comparison is made in hex so that a difference can be read.
    EXPECT_EQ(
        test_hex(test_cp932("日本") + std::string(1, '\0')),
        test_hex(std::string((const char *)GlobalLock(first->child->data), first->child->size)));
    GlobalUnlock(first->child->data);
    // Escaped bytes go into the item as they are, and the NUL is added after them, so two bytes
    // become three.
    EXPECT_EQ("82 A0 00", test_hex(std::string((const char *)GlobalLock(first->next->child->data),
                                               first->next->child->size)));
    GlobalUnlock(first->next->child->data);
    // A format given as a number of bytes gets exactly that size, without a NUL.
    EXPECT_EQ(3u, first->next->next->child->size);
    EXPECT_EQ(3, standin_entry_count(host));
}

TEST_F(HostTest, BadNotationIsRefusedAndChangesNothing)
{
    // Among these are a folder without its colon, an open quote, an odd number of hex digits,
    // digits that are not hex, brackets without a partner, a format without a usable value and two
    // formats without a comma between them.
    static const char *const BAD[] = {
        "[F E1]", "\"open", "{DIB:#123}", "{DIB:#zz}",  "E1 ]",
        "[F: E1", "<: E1",  "{DIB}",      "{DIB:lots}", "{TEXT:\"a\" DIB:#01}",
    };
    // This tree must survive all the refusals; a notation applied halfway would disturb it.
    ASSERT_EQ(1, standin_set_history(host, "kept"));
    for (const char *notation : BAD) {
        SCOPED_TRACE(notation);
        EXPECT_EQ(0, standin_set_history(host, notation));
        EXPECT_STRNE("", standin_notation_error(host));
        EXPECT_EQ("kept", history());
    }
    EXPECT_EQ(0, standin_check(host, 1)) << "what a refused notation made is not a leak";
}
