/*
 * NIRUShare's running state (see share_running_win.h): the plug-in's one
 * record and its settings in force, the stopped state, the senders' slots.
 */
#include "share/share_running_win.h"
#include "share/client_addresses_win.h"

#include <stdlib.h>
#include <string.h>

static ShareSettings settings;
static ShareRunning running;

ShareSettings *share_settings(void)
{
    return &settings;
}

ShareRunning *share_running(void)
{
    return &running;
}

void init_share_running(ShareRunning *record, ShareSettings *in_force)
{
    memset(record, 0, sizeof *record);
    record->settings = in_force;
    record->server_socket = SHARE_NO_SOCKET;
    record->server_thread = SHARE_NO_THREAD;
}

void release_share_running(ShareRunning *record)
{
    /* The senders were stopped (stop_sends) before: only the array is left. */
    free(record->client_senders);
    client_addresses_release(record->client_addresses);
    init_share_running(record, record->settings);
}

int make_client_slots(ShareRunning *record)
{
    int32_t count = record->settings->client_count;
    if (record->client_senders != NULL || count == 0)
        return 1;
    /* NOLINTNEXTLINE(bugprone-sizeof-expression): an array of pointers. */
    record->client_senders = (ClientSender **)calloc((size_t)count, sizeof(ClientSender *));
    if (record->client_senders == NULL)
        return 0;
    record->sender_count = count;
    return 1;
}
