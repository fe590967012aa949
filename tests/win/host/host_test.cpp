/* The shared fixture of the stand-in host's tests (see host_test.h). */
#include "tests/win/helpers/host_test.h"

#include <stdlib.h>

#include "tests/win/helpers/test_util.h"

void HostTest::SetUp()
{
    host = standin_start();
    ASSERT_TRUE(host != NULL) << "the host did not start (no display?)";
    window = standin_window(host);
    ASSERT_EQ(3, standin_load_plugin(host, test_bin_file("host_fixture.dll").c_str()));
    fixture = standin_plugin_module(host, "host_fixture.dll");
    ASSERT_TRUE(fixture != NULL);
    clear_log();
}

void HostTest::TearDown()
{
    // TearDown runs even when SetUp stopped at a failed start.
    if (host == NULL)
        return;
    int count = standin_shutdown(host);
    // With accepted 1 and a count of 3, violations 1 and 2 are reported.
    for (int i = accepted; i < count; i++)
        ADD_FAILURE() << "violation: " << standin_violation(host, i);
    standin_stop(host);
    host = NULL;
}

std::string HostTest::log()
{
    typedef const char *(*LogFunction)(void);
    LogFunction read = (LogFunction)(void *)GetProcAddress(fixture, "fx_log");
    return read != NULL ? read() : "(no fx_log)";
}

void HostTest::clear_log()
{
    typedef void (*ClearFunction)(void);
    ClearFunction clear = (ClearFunction)(void *)GetProcAddress(fixture, "fx_clear_log");
    if (clear != NULL)
        clear();
}

std::string HostTest::violations()
{
    std::string all;
    for (int i = 0; i < standin_violation_count(host); i++)
        all += std::string(standin_violation(host, i)) + "\n";
    return all;
}

std::string HostTest::history()
{
    char *text = standin_describe_history(host);
    std::string copy = text != NULL ? text : "(null)";
    free(text);
    return copy;
}

std::string HostTest::top_text()
{
    HostItem *top = standin_root(host)->child;
    HostItem *format =
        (HostItem *)SendMessageA(window, WM_HOST_ITEM_FIND_FORMAT, (WPARAM) "TEXT", (LPARAM)top);
    if (format == NULL || format->data == NULL)
        return "(none)";
    std::string text((const char *)GlobalLock(format->data));
    GlobalUnlock(format->data);
    return text;
}
