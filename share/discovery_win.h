/*
 * The discovery worker of a sharing group found by passphrase (AUTOREG):
 * a thread of its own, started with sharing when AUTOREG is set and a
 * passphrase can be read (otherwise nothing: no thread, no socket). It
 * joins the announcement group (announce.h) on every IPv4 interface,
 * announces this machine on its schedule (auto_clients.h), judges every
 * datagram within the bounds of discovery_judge.h, answers within
 * AutoRate, and keeps the running list of clients added automatically.
 *
 * Its running state is a record of its own, apart from ShareSettings: the
 * list of members heard sits under a slim lock that every thread holds for
 * a few instructions only (a copy, a lookup, an insert), never across a
 * system call, so the host's thread may take it at each copy without
 * waiting on anything that could wait for it. The host's thread reads the
 * list at every copy (discovery_members) and keeps the senders of the
 * members in step with it; the listener reports sealed transfers from
 * strangers (discovery_heard_transfer); the worker alone writes the
 * settings file (CLIENT and AUTOCLIENT, auto_entries.h), so the host's
 * thread never waits for the file.
 *
 * Two UDP sockets: one bound to ANNOUNCE_UDP_PORT with SO_REUSEADDR and
 * joined to the group, for what the group brings; one on a port of the
 * system's choosing that sends this machine's announcements and takes the
 * answers to them (so that several members on one host address each get
 * their own answers). The stop sets the worker's stop event; the worker
 * closes its own sockets and ends through end_plugin_thread.
 */
#ifndef SHARE_DISCOVERY_WIN_H
#define SHARE_DISCOVERY_WIN_H

#include "share/auto_clients.h"
#include "share/share_settings_win.h"

/* Starts the worker for the record's settings when AUTOREG is set and the
 * passphrase's keyring is there, and no worker runs. Returns 1 when one
 * runs now, 0 otherwise. Host's thread. */
int start_discovery(ShareSettings *record);

/* Stops the worker and waits for it to end, answering the messages sent
 * to the calling thread meanwhile; the running list of members is
 * dropped. Returns 0 when none ran. Host's thread. */
int stop_discovery(void);

/* Only sets the worker's stop event, waiting for nothing (library detach). */
void discovery_signal_stop(void);

/* 1 while a worker runs (or has not been stopped yet). */
int discovery_running(void);

/* The listener: a sealed transfer from address (network order), outside
 * the client list, opened with the passphrase. */
void discovery_heard_transfer(uint32_t address);

/* A copy of the running list of members into out; returns the count (0
 * when no worker runs). */
int32_t discovery_members(AutoClient out[AUTO_CLIENTS_MAX]);

#endif
