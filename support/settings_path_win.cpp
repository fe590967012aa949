/* The per-user settings file of the running plug-in, from Windows' answers. */
#include <windows.h>

#include "support/plugin_module_win.h"
#include "support/settings_path.h"

int get_settings_path(char *buffer, size_t size)
{
    if (buffer == NULL || size == 0)
        return 0;
    buffer[0] = '\0';
    char module_path[260];
    DWORD n = GetModuleFileNameA(get_plugin_module(), module_path, sizeof module_path);
    /* A path that filled the whole buffer was cut: it names no file of ours. */
    if (n == 0 || n >= sizeof module_path)
        return 0;
    char folder[260];
    if (!get_module_folder(module_path, folder, sizeof folder))
        return 0;
    char user[260];
    DWORD user_size = sizeof user;
    if (!GetUserNameA(user, &user_size))
        lstrcpynA(user, get_plugin_fallback_user(), sizeof user);
    return build_settings_path(folder, user, buffer, size);
}
