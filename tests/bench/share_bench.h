/*
 * What the benchmarks between two Wine prefixes share: this machine (A)
 * copies, the second machine (B, share_machine.exe) waits for its
 * clipboard to change (median_of, in share_fixture.h, for the rounds).
 */
#ifndef TESTS_BENCH_SHARE_BENCH_H
#define TESTS_BENCH_SHARE_BENCH_H

#include <string>
#include <vector>

#include "tests/win/helpers/share_fixture.h"

/* The settings of the two machines on loopback: B serves on remote_port,
 * taking TEXT from any peer and sending to none; A serves on local_port
 * and sends its TEXT to B. */
static inline void bench_machine_keys(uint16_t local_port, uint16_t remote_port, SettingsKeys *a,
                                      SettingsKeys *b)
{
    *b = {{"SERVERPORT", std::to_string(remote_port)},
          {"SERVERADDRESS", "127.0.0.1"},
          {"TYPE", "TEXT"},
          {"DENYCLIENT", "0"},
          {"CLIENT", ""}};
    *a = {{"SERVERPORT", std::to_string(local_port)},
          {"SERVERADDRESS", "127.0.0.1"},
          {"TYPE", "TEXT"},
          {"CLIENT", "127.0.0.1:" + std::to_string(remote_port)}};
}

/* Starts waiting on B for its clipboard to change to a block of size
 * bytes; B's answer is the next line on its link. */
static inline bool bench_wait_begin(RemoteMachine *remote, size_t size)
{
    Fields seq = reply_fields(remote_call(remote, "seq"));
    return link_write_line(&remote->link, "waitclip seq=" + seq["seq"] + " size=" +
                                              std::to_string(size) + " timeout_ms=120000");
}

/* Both histories emptied: a 32-bit process holds only a few large copies. */
static inline void bench_forget(ShareMachine *local, RemoteMachine *remote)
{
    standin_sync(local->host, 60000);
    remote_call(remote, "sync", 60000);
    standin_set_history(local->host, "");
    remote_call(remote, "clear", 60000);
}

#endif
