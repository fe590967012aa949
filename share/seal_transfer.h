/*
 * Where sealed transfers meet the server and the sender: the job data a
 * send takes (the clipboard bytes, laid out for sealing when a passphrase
 * is set), sealing it on the send thread, and the receiver's judgement of
 * a request by the record's passphrase. With no passphrase set, nothing
 * changes but one rule: a sealed request is never applied, so that
 * ciphertext never replaces a clipboard.
 */
#ifndef SHARE_SEAL_TRANSFER_H
#define SHARE_SEAL_TRANSFER_H

#include "share/sender.h"
#include "share/share_settings.h"

/* Host's thread, before sends start: 1 when sends may go (sealing off, or
 * the sender's key is ready, derived now at the first send), 0 when
 * sealing is required and there is no key. */
int sends_may_go(ShareSettings *record);

/* The bytes a send job owns (malloc): a copy of the clipboard block, or,
 * with sealing on, a sealed body of it not yet sealed (seal_job does that
 * on the send thread). *job_size is the number of bytes to send. Null when
 * memory runs out or the data is too large to seal. */
unsigned char *make_job_data(const ShareSettings *record, const void *bytes, uint32_t size,
                             const char *wire_name, uint32_t *job_size);

/* Send thread: with sealing on, seals the job's data in place and makes
 * its type name the sealed one. Returns 1 when the job may be sent. */
int seal_job(SendJob *job);

/* Listener, once a request's header is complete: 0 when its type name
 * refuses it (a sealed type without a passphrase, another type with one),
 * 1 when it is a sealed request for a receiver with a passphrase (the real
 * type is judged once opened), -1 when sealing has no say (no passphrase,
 * not the sealed type). */
int sealed_header_verdict(const ShareSettings *record, const char *type_name);

/* Listener: judges an accepted request's body of size bytes at body,
 * received under *type_name, the connection accepted at the clock reading
 * accepted_at. Returns 1 when it may be applied, with the data at
 * body + *offset, *data_size bytes, and *type_name its real type; 0 when
 * it is to be dropped: a sealed request without a passphrase, an unsealed
 * one with a passphrase, or one that does not open (another passphrase,
 * altered, stale or replayed). */
int open_received(ShareSettings *record, unsigned char *body, int32_t size, uint64_t accepted_at,
                  char *type_name, size_t type_name_size, int32_t *offset, int32_t *data_size);

/* Starts the process's memory of received nonces, once, at the first
 * call: transfers stamped before it are refused. Called when a passphrase
 * is loaded or set, before the server can run with it. */
void start_replay_memory(void);

#endif
