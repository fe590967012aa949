/*
 * Shared pieces of the stand-in host's own tests: a gtest fixture that
 * starts a host with the fixture plug-in (host_fixture.dll) loaded, reads
 * the plug-in's call log, and fails a test on any violation it did not
 * ask for.
 */
#ifndef TESTS_WIN_HOST_TEST_H
#define TESTS_WIN_HOST_TEST_H

#include <gtest/gtest.h>

#include <string>

#include "standin/standin.h"

class HostTest : public ::testing::Test
{
  protected:
    void SetUp() override;
    void TearDown() override;

    /* The fixture plug-in's record of its calls, one line each. */
    std::string log();
    void clear_log();
    /* Every violation so far, one a line. */
    std::string violations();
    /* Violations up to now were asked for: TearDown does not fail on them. */
    void accept_violations()
    {
        accepted = standin_violation_count(host);
    }
    /* The history as standin_describe_history writes it. */
    std::string history();
    /* The TEXT of the newest top-level entry. */
    std::string top_text();

    StandinHost *host = NULL;
    HWND window = NULL;
    HMODULE fixture = NULL;
    int accepted = 0;
};

#endif
