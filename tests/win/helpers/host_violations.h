/*
 * The end of a test on the stand-in host: its tree and leak checks, every
 * violation they or the calls before them found failing the running test.
 */
#ifndef TESTS_WIN_HOST_VIOLATIONS_H
#define TESTS_WIN_HOST_VIOLATIONS_H

#include <gtest/gtest.h>

#include "standin/standin.h"

/* Returns the number of violations recorded so far. */
inline int expect_no_host_violations(StandinHost *host)
{
    standin_check(host, 1);
    int violations = standin_violation_count(host);
    for (int i = 0; i < violations; i++)
        ADD_FAILURE() << "host check: " << standin_violation(host, i);
    return violations;
}

#endif
