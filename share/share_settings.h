/*
 * NIRUShare's one record: the settings of the "NIRUShare" section, the
 * lists built from them, and the sockets and threads of the server and of
 * the sends in flight. Every operation of the plug-in works on this record.
 */
#ifndef SHARE_SHARE_SETTINGS_H
#define SHARE_SHARE_SETTINGS_H

#include <winsock2.h>
#include <windows.h>
#include <stdint.h>

/* "None" for sockets and thread handles: all bits set, not 0. */
#define SHARE_NO_SOCKET INVALID_SOCKET
#define SHARE_NO_THREAD INVALID_HANDLE_VALUE

struct ShareSettings {
    int32_t SAMETYPE;   /* accept listed type names only */
    int32_t DENYCLIENT; /* serve client addresses only */
    int32_t AUTOREG;    /* kept and shown; nothing acts on it */
    uint16_t SERVERPORT;
    int32_t type_count;
    char **type_names;
    int32_t client_count;
    char **client_hosts;
    uint16_t *client_ports;
    SOCKET server_socket;
    SOCKET *client_sockets;
    HANDLE server_thread;
    HANDLE *client_threads;
    struct sockaddr_in last_peer; /* the peer accepted last; all zero when none */
};

/* The library's one record. */
ShareSettings *share_settings(void);

/* Releases the lists and puts the record into the stopped state (every
 * field zero, server socket and thread none). */
void clear_share_settings(ShareSettings *record);

#endif
