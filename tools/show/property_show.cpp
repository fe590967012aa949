/*
 * property_show.exe DLL TOOL [BUTTON]: opens TOOL's property dialog through
 * the stand-in host, as NIRU opens it, for a person to look at and use
 * (tools/show-dialog.sh), and waits until it is closed. With BUTTON (a
 * control id) that button of the dialog is clicked once it shows, for a
 * dialog that is reached only from the property dialog. Prints the property
 * function's result; 1 as exit code when the dialog could not be run.
 */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

#include "standin/standin.h"

int main(int argc, char **argv)
{
    if (argc != 3 && argc != 4) {
        fprintf(stderr, "usage: property_show DLL TOOL [BUTTON]\n");
        return 2;
    }
    StandinHost *host = standin_start();
    if (host == NULL || standin_load_plugin(host, argv[1]) < 0) {
        fprintf(stderr, "property_show: %s does not load\n", argv[1]);
        return 1;
    }
    standin_startup(host);
    if (!standin_call_property_async(host, argv[2])) {
        fprintf(stderr, "property_show: %s has no property function\n", argv[2]);
        standin_stop(host);
        return 1;
    }
    int button = argc == 4 ? atoi(argv[3]) : 0;
    /* The property dialog, owned by the host's window, within 10 s. */
    for (int i = 0; button != 0 && i < 500; i++) {
        Sleep(20);
        HWND found = NULL;
        while ((found = FindWindowExA(NULL, found, "#32770", NULL)) != NULL)
            if (GetWindow(found, GW_OWNER) == standin_window(host) && IsWindowVisible(found))
                break;
        if (found != NULL) {
            PostMessageA(GetDlgItem(found, button), BM_CLICK, 0, 0);
            button = 0;
        }
    }
    int result = 0;
    while (!standin_wait_call(host, 1000, &result))
        ;
    printf("%s_property returned %d\n", argv[2], result);
    standin_stop(host);
    return 0;
}
