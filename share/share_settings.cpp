/* NIRUShare's record: the stopped state and the release of its lists. */
#include "share/share_settings.h"

#include <stdlib.h>
#include <string.h>

static ShareSettings settings;

ShareSettings *share_settings(void)
{
    return &settings;
}

static void free_strings(char **strings, int32_t count)
{
    if (strings == NULL)
        return;
    for (int32_t i = 0; i < count; i++)
        free(strings[i]);
    free(strings);
}

void clear_share_settings(ShareSettings *record)
{
    free_strings(record->type_names, record->type_count);
    free_strings(record->client_hosts, record->client_count);
    free(record->client_ports);
    free(record->client_sockets);
    free(record->client_threads);
    memset(record, 0, sizeof *record);
    record->server_socket = SHARE_NO_SOCKET;
    record->server_thread = SHARE_NO_THREAD;
}
