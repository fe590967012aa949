/* The plug-in's module handle and fallback profile name, kept from attach on. */
#include "support/plugin_module_win.h"

static HMODULE plugin_module;
static const char *plugin_fallback_user = "";

void set_plugin_module(HMODULE module, const char *fallback_user)
{
    plugin_module = module;
    plugin_fallback_user = fallback_user != NULL ? fallback_user : "";
}

HMODULE get_plugin_module(void)
{
    return plugin_module;
}

const char *get_plugin_fallback_user(void)
{
    return plugin_fallback_user;
}
