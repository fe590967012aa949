/*
 * share_seal_protect.exe: reads a passphrase from standard input and prints
 * the PASSPHRASE value that stores it for this Wine prefix's user, for the
 * shell tests that write a settings file of their own.
 */
#include <stdio.h>

#include <string>

#include "tests/win/helpers/share_seal_fixture.h"

int main(void)
{
    std::string passphrase;
    int c;
    while ((c = getchar()) != EOF && c != '\n')
        passphrase += (char)c;
    std::string stored = seal_protected(passphrase);
    if (stored.empty())
        return 1;
    printf("%s\n", stored.c_str());
    return 0;
}
