/*
 * The decisions of a sharing group found by passphrase alone (AUTOREG): the
 * bounded list of clients a machine adds by itself, added or refreshed
 * when a sealed transfer or an announcement from them verifies and aged
 * out of the running list when they fall silent; the schedule of this
 * machine's own announcements; and a per-address bound on answers, so that
 * a flood costs bounded work. Every function takes the clock (milliseconds
 * of a monotonic clock) and, where chance matters, a random number as
 * parameters, so tests replay any order of events without waiting.
 * Portable; no locking: one thread owns the record.
 */
#ifndef SHARE_AUTO_CLIENTS_H
#define SHARE_AUTO_CLIENTS_H

#include <stdint.h>

#include "share/announce.h"

enum {
    /* Clients added automatically, at most. Every copy goes to every
     * client, a connection and a worker each: sixteen machines are a large
     * desk group, and keep the fan-out of one copy (and the receivers' key
     * caches) in bounds. A further member is added once one ages out. */
    AUTO_CLIENTS_MAX = 16,
    /* The second announcement after the start, for a first datagram lost
     * (UDP is not repeated) or sent before the others' sockets were up. */
    AUTO_ANNOUNCE_RETRY_MS = 2000,
    /* Then one announcement every interval, give or take the jitter, so
     * that machines started together do not stay in step. */
    AUTO_ANNOUNCE_INTERVAL_MS = 120000,
    AUTO_ANNOUNCE_JITTER_MS = 30000,
    /* A client not heard for this long leaves the running list: more than
     * three of the longest intervals, so that one or two lost datagrams
     * never drop a member that is there. */
    AUTO_CLIENT_AGE_MS = 480000,
    /* One answer per address per second at most, and answers to at most
     * AUTO_RATE_SLOTS addresses per second in all. */
    AUTO_ANSWER_INTERVAL_MS = 1000,
    AUTO_RATE_SLOTS = 32
};

struct AutoClient {
    uint32_t address; /* IPv4, network byte order */
    uint16_t port;
    /* 0 while only a transfer was heard: its source port is not the
     * server's, so the port is this machine's own SERVERPORT until the
     * member's announcement names its own. */
    int32_t port_known;
    char name[ANNOUNCE_NAME_MAX + 1]; /* from the announcement; empty until one */
    int64_t last_heard;
};

struct AutoClients {
    int32_t count;
    AutoClient entries[AUTO_CLIENTS_MAX];
};

enum AutoChange {
    AUTO_REFRESHED, /* known already and unchanged: heard again */
    AUTO_ADDED,     /* a new entry */
    AUTO_UPDATED,   /* a known entry with another port or name now */
    AUTO_FULL,      /* new, but the list is full: not added */
    AUTO_NONE       /* nothing to do (this machine's own, a query) */
};

/* An empty list. */
void auto_clients_init(AutoClients *list);

/* The index of the entry for address and port, or -1. */
int32_t auto_clients_find(const AutoClients *list, uint32_t address, uint16_t port);

/* A verified announcement or answer from address naming port and name
 * (announce_name_usable) at now: refreshes the entry for address and port,
 * or takes over the entry of that address whose port was only guessed, or
 * adds one while there is room. */
AutoChange auto_clients_heard_announcement(AutoClients *list, uint32_t address, uint16_t port,
                                           const char *name, int64_t now);

/* A verified sealed transfer from address at now: refreshes every entry of
 * that address, or adds one on server_port (this machine's SERVERPORT) with
 * the port marked as guessed while there is room. */
AutoChange auto_clients_heard_transfer(AutoClients *list, uint32_t address, uint16_t server_port,
                                       int64_t now);

/* Removes the entries not heard for AUTO_CLIENT_AGE_MS at now, copying
 * each into removed (room for AUTO_CLIENTS_MAX; may be null) so that the
 * caller can drop its clients. Returns how many left. The order of the
 * others is kept. */
int32_t auto_clients_age(AutoClients *list, int64_t now, AutoClient *removed);

/* When the next entry would age out, or INT64_MAX for an empty list. */
int64_t auto_clients_next_expiry(const AutoClients *list);

/* This machine's announcements: at the start, AUTO_ANNOUNCE_RETRY_MS later,
 * then every AUTO_ANNOUNCE_INTERVAL_MS +- AUTO_ANNOUNCE_JITTER_MS. */
struct AutoSchedule {
    int64_t next;
    int32_t sent;
};

/* The first announcement is due at now. */
void auto_schedule_start(AutoSchedule *schedule, int64_t now);

/* 1 when an announcement is due at now: the caller sends one, and the next
 * is set from random (any 32-bit value; it picks the jitter). 0 when none
 * is due yet. A clock that jumped far ahead gives one announcement, not
 * one per interval missed. */
int auto_schedule_due(AutoSchedule *schedule, int64_t now, uint32_t random);

/* Per-address bound on a unit of work (an answer, say). */
struct AutoRateSlot {
    uint32_t address;
    uint16_t port; /* the source port; 0 where only the address counts */
    int64_t last;
};

struct AutoRate {
    int32_t count;
    AutoRateSlot slots[AUTO_RATE_SLOTS];
};

void auto_rate_init(AutoRate *rate);

/* 1 when address may have one more unit at now: none yet, or its last was
 * at least interval_ms ago; the unit is then counted. 0 otherwise. A new
 * address takes the slot of one served at least interval_ms ago; when all
 * AUTO_RATE_SLOTS were served within it, the new one is refused, so the
 * units of every address together stay under AUTO_RATE_SLOTS per
 * interval. */
int auto_rate_allow(AutoRate *rate, uint32_t address, int64_t now, int64_t interval_ms);

/* The same per source, address and port: members that share one address
 * (several on one host) are each answered, while the bound of
 * AUTO_RATE_SLOTS units per interval in all holds as it does. */
int auto_rate_allow_source(AutoRate *rate, uint32_t address, uint16_t port, int64_t now,
                           int64_t interval_ms);

/* The running state of a machine in a group: its added clients, its
 * schedule and its answers' bound. */
struct AutoGroup {
    AutoClients clients;
    AutoSchedule schedule;
    AutoRate answers;
};

/* Starts the group at now: no clients, the first announcement due. */
void auto_group_start(AutoGroup *group, int64_t now);

/* What to do about an opened announcement. */
struct AutoVerdict {
    AutoChange change; /* to the client list */
    int answer;        /* 1: send an answer to the datagram's source */
};

/* Judges an announcement that announce_open opened, from address at now;
 * own is 1 when it is this machine's own (its salt is this machine's: the
 * group's datagrams come back to their sender). An announcement adds or
 * refreshes its sender and is answered, an answer only adds or refreshes,
 * a query is only answered; answers stay within the rate bound; this
 * machine's own changes nothing. */
AutoVerdict auto_group_heard(AutoGroup *group, uint32_t address, const Announcement *announcement,
                             int own, int64_t now);

/* The same, with the answers bounded per source address and port
 * (auto_rate_allow_source). */
AutoVerdict auto_group_heard_from(AutoGroup *group, uint32_t address, uint16_t source_port,
                                  const Announcement *announcement, int own, int64_t now);

#endif
