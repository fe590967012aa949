/*
 * Where sealed transfers meet the server and the sender: the shape of the
 * request an entry goes out as (the clipboard bytes, laid out for sealing
 * when a passphrase is set), sealing it once on the host's thread before
 * it is offered to the clients' senders, and the receiver's judgement of a
 * request by the record's passphrase.
 * With no passphrase set, nothing changes but one rule: a sealed request
 * is never applied, so that ciphertext never replaces a clipboard.
 */
#ifndef SHARE_SEAL_TRANSFER_WIN_H
#define SHARE_SEAL_TRANSFER_WIN_H

#include "share/sender_win.h"
#include "share/share_settings_win.h"

/* Host's thread, before sends start: 1 when sends may go (sealing off, or
 * the sender's key is ready, derived now at the first send), 0 when
 * sealing is required and there is no key. Runs on the host's thread,
 * like seal_request: sealing is done there, once per entry for all
 * clients (one nonce per entry: every client gets the same bytes). */
int sends_may_go(ShareSettings *record);

/* The name and body size that the request of an entry of size bytes
 * under wire_name goes out with: unchanged without a passphrase, the
 * sealed type and the sealed body's size with one. Returns 0 when the data
 * is too large to seal. */
int sealed_request_shape(const ShareSettings *record, const char *wire_name, const char **name,
                         uint32_t *size);

/* With a passphrase: lays the clipboard's size bytes out behind the shared
 * request's header as a sealed body of wire_name, seals it with the
 * sender's key and publishes it whole. Returns 1, or 0 when it could not be
 * sealed (nothing may then be sent). Without a passphrase: nothing, 1. */
int seal_request(const ShareSettings *record, SharedRequest *request, const char *wire_name,
                 const unsigned char *bytes, uint32_t size);

/* Listener: the process's memory of received nonces (start_replay_memory),
 * which the receiving core judges sealed bodies against. */
struct SealReplayCache *received_replay_memory(void);

/* Starts the process's memory of received nonces, once, at the first
 * call: transfers stamped before it are refused. Called by start_server
 * when the settings have a keyring, before the listener runs. */
void start_replay_memory(void);

#endif
