/*
 * What the Wine tests of sealed transfers add to the share fixture:
 * passphrases protected for the settings file, sealed requests made and
 * opened in the test program with the portable sealing code, as another
 * machine of the group (or a stranger) would.
 */
#ifndef TESTS_WIN_SHARE_SEAL_FIXTURE_H
#define TESTS_WIN_SHARE_SEAL_FIXTURE_H

#include <stdint.h>

#include <string>
#include <vector>

/* The PASSPHRASE value for a passphrase (UTF-8), protected for this user. */
std::string seal_protected(const std::string &passphrase);

/* A whole sealed request of data under type, sealed with the passphrase
 * by a sender of its own salt, stamped at this machine's clock plus
 * clock_offset seconds. */
std::string seal_request(const std::string &passphrase, const std::string &type,
                         const std::string &data, int64_t clock_offset = 0);

/* Whole sealed requests of each of datas under type, all from one sender
 * (one salt), stamped now. */
std::vector<std::string> seal_requests(const std::string &passphrase, const std::string &type,
                                       const std::vector<std::string> &datas);

/* Opens a whole request as a receiver with the passphrase would (no replay
 * memory). Returns true with the real type and data when it is a sealed
 * request that opens. */
bool seal_open_request(const std::string &passphrase, const std::string &request, std::string *type,
                       std::string *data);

#endif
