/*
 * What NIRUShare's Wine tests share: line links to the Python peer
 * (tests/peers/share_peer.py, port in SHARE_PEER_PORT) and to machine
 * agents, requests written out byte by byte, free loopback ports and the
 * TCP table, clipboard snapshots, an in-process machine (stand-in host plus
 * a copy of NIRUShare.dll in a folder of its own, with its own settings
 * file), and a watch on what the plug-in asks of the system (threads,
 * sockets, Winsock references, clipboard sets) through its import table.
 */
#ifndef TESTS_WIN_SHARE_FIXTURE_H
#define TESTS_WIN_SHARE_FIXTURE_H

#include <winsock2.h>
#include <windows.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "standin/standin.h"

/* --- line links --- */

struct LineLink {
    SOCKET socket = INVALID_SOCKET;
    std::string buffer;
};

/* Connects to 127.0.0.1:port, retrying until timeout_ms has passed. */
bool link_open(LineLink *link, uint16_t port, DWORD timeout_ms);
/* Accepts one connection on a listening socket, at most timeout_ms. */
bool link_accept(LineLink *link, SOCKET listening, DWORD timeout_ms);
void link_close(LineLink *link);
/* Sends one command line and returns the reply line ("" on failure or time-out). */
std::string link_call(LineLink *link, const std::string &command, DWORD timeout_ms);
/* Reads one line; "" on failure or time-out. */
std::string link_read_line(LineLink *link, DWORD timeout_ms);
bool link_write_line(LineLink *link, const std::string &line);

/* "ok a=1 b=2" as {"": "ok", "a": "1", "b": "2"}. */
typedef std::map<std::string, std::string> Fields;
Fields reply_fields(const std::string &reply);

std::string to_hex(const std::string &bytes); /* "-" for no bytes */
std::string from_hex(const std::string &hex);

/* --- the Python peer --- */

/* The process's link to the peer (opened on first use); null when the
 * program runs without it. */
LineLink *share_peer(void);

struct PeerSend {
    bool answered = false; /* the peer replied */
    bool connected = false;
    std::string received; /* bytes the server sent back (never any) */
    int closed_ms = -1;   /* connect to the server's close; -1: not closed in time */
};

/* Sends bytes to 127.0.0.1:port from the peer; options as the peer takes
 * them ("pieces=10,5 end=hold wait_ms=3000"). */
PeerSend peer_send(uint16_t port, const std::string &bytes, const std::string &options = "");
/* The same in the background: returns the job id (0 on failure). */
int peer_send_async(uint16_t port, const std::string &bytes, const std::string &options = "");
PeerSend peer_wait(int job, DWORD timeout_ms);
/* Waits until a background send has sent all its bytes. */
bool peer_sent(int job, DWORD timeout_ms);

struct PeerListener {
    int id = 0;
    uint16_t port = 0;
};
/* mode "capture" (reads every connection to its end), "noread", "gate"
 * (captures, but reads only once peer_release has come) or "noaccept"
 * (never accepts, its backlog full: a connect to it is never answered). */
PeerListener peer_listen(const char *mode, int rcvbuf = 0);
/* Lets a "gate" listener read. */
bool peer_release(const PeerListener &listener);
struct Capture {
    std::string bytes; /* all of them, or the first head bytes */
    size_t length = 0; /* how many arrived */
    std::string end;   /* "eof" (the sender shut down), "reset" or "timeout" */
};
/* Waits until count connections have ended (or timeout_ms has passed) and
 * returns those that have, in order; head >= 0 returns only their first
 * head bytes. */
std::vector<Capture> peer_captures(const PeerListener &listener, int count, DWORD timeout_ms,
                                   int head = -1);
/* Waits until count connections were accepted; returns the number accepted. */
int peer_accepted(const PeerListener &listener, int count, DWORD timeout_ms);
void peer_unlisten(const PeerListener &listener);

/* --- requests and ports --- */

/* A request as the sender writes it: header lines for the type and the
 * body's length, the User-Agent line, the empty line, the body. */
std::string share_request(const std::string &type, const std::string &body);

/* A loopback port that nothing listens on now. */
uint16_t share_free_port(void);
/* Whether a socket listens on the port now (the system's TCP table). */
bool share_is_listening(uint16_t port);
bool share_wait_listening(uint16_t port, bool listening, DWORD timeout_ms);

/* --- the clipboard --- */

struct ClipFormat {
    UINT format;
    std::string bytes; /* GlobalSize bytes of a memory block; empty for handle formats */
};
std::vector<ClipFormat> clipboard_contents(void);
/* The format's bytes (GlobalSize of its block), or "" with *present false. */
std::string clipboard_bytes(UINT format, bool *present = NULL);
/* Puts formats on the clipboard as another application would. */
bool clipboard_put(const std::vector<std::pair<UINT, std::string>> &formats);
/* Polls until the clipboard's TEXT is text (NUL included) or timeout_ms passes. */
bool wait_clipboard_text(const std::string &text, DWORD timeout_ms);
/* A 2 x 2 pixel, 24-bit packed DIB. */
std::string small_dib(void);

/* --- this process's memory --- */

/* Bytes of private memory committed in this process now (every MEM_COMMIT,
 * MEM_PRIVATE region that VirtualQuery finds): a block counts in full once
 * it is made, whether its pages were written or not. */
uint64_t process_committed_bytes(void);
/* Polls until process_committed_bytes() is at least bytes; false when
 * timeout_ms passes first. */
bool wait_committed_at_least(uint64_t bytes, DWORD timeout_ms);

/* --- an in-process machine --- */

typedef std::vector<std::pair<std::string, std::string>> SettingsKeys;

struct ShareMachine {
    StandinHost *host = NULL;
    std::string folder; /* with final backslash */
    HMODULE module = NULL;
};

/* Fresh folder (named after name) with a copy of NIRUShare.dll and a
 * settings file holding the keys of the "NIRUShare" section; starts a
 * stand-in host and loads the copy. CALL_STARTUP is left to the caller
 * (standin_startup). */
bool machine_start(ShareMachine *machine, const char *name, const SettingsKeys &keys);
/* standin_stop (CALL_SHUTDOWN, unload); returns the host's violation count. */
int machine_stop(ShareMachine *machine);
/* Path of the machine's settings file. */
std::string machine_settings_path(const ShareMachine *machine);
/* The newest entry's TEXT, or "" when there is none. */
std::string machine_newest_text(ShareMachine *machine);
/* The TEXT of every top-level entry, newest first. */
std::vector<std::string> machine_texts(ShareMachine *machine);

/* --- the second machine --- */

/* share_machine.exe in the second Wine prefix, started by the peer through
 * tests/peers/second_machine.sh (an X display of its own: the prefixes'
 * clipboards would otherwise meet through the X selection), driven over a
 * line link. The paths come from the environment, all Unix paths:
 * SHARE_SECOND_PREFIX, SHARE_AGENT (the program), SHARE_SECOND_MACHINE
 * (the script). */
struct RemoteMachine {
    LineLink link;
    int child = 0;
};
bool remote_start(RemoteMachine *remote, const char *name, DWORD timeout_ms);
std::string remote_call(RemoteMachine *remote, const std::string &command,
                        DWORD timeout_ms = 30000);
/* Ends the program (stop, quit) and waits for it; returns its host's violation count,
 * or -1 when it did not answer. */
int remote_end(RemoteMachine *remote);
/* The "start" command's keys argument. */
std::string remote_keys(const SettingsKeys &keys);
/* The remote machine's history texts, newest first. */
std::vector<std::string> remote_texts(RemoteMachine *remote);
/* Poll until the newest history entry of the remote or the in-process
 * machine is text; false when timeout_ms passes first. */
bool remote_wait_newest(RemoteMachine *remote, const std::string &text, DWORD timeout_ms);
bool machine_wait_newest(ShareMachine *machine, const std::string &text, DWORD timeout_ms);

/* --- the watch on the plug-in --- */

struct WatchCounts {
    int threads_created;
    int threads_terminated; /* ended, but not through FreeLibraryAndExitThread */
    int winsock_started;
    int winsock_cleaned;
    int sockets_opened;
    int sockets_open_now;
    int bad_closes; /* closes of a socket not open: double closes */
    int clipboard_sets;
};

/* Patches the module's imports of CreateThread, FreeLibraryAndExitThread
 * (every thread of the plug-in ends through it), WSAStartup, WSACleanup, socket, accept,
 * closesocket and SetClipboardData and resets the counts. One module at a time. */
bool watch_install(HMODULE module);
WatchCounts watch_counts(void);
/* Every thread the module created has ended (waits up to timeout_ms). */
bool watch_threads_ended(DWORD timeout_ms);
/* The same for the threads created from the n-th on. */
bool watch_threads_ended_from(int first, DWORD timeout_ms);
/* Handle of the n-th thread created (duplicated; owned by the watch). */
HANDLE watch_thread(int n);
/* The format and block size of each SetClipboardData call, in order. */
std::vector<std::pair<UINT, SIZE_T>> watch_clipboard_sets(void);
/* How long the last SetClipboardData call took, in ms. */
double watch_last_set_ms(void);

/* --- time --- */

/* The performance counter in ms: one clock for every process of the
 * machine (the second machine reports its moments on it). */
double counter_ms(void);
/* The median of the values (the upper one of an even count), 0 for none. */
double median_of(std::vector<double> values);

#endif
