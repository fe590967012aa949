/*
 * Stands in for the web browser in the test prefixes: registered as the
 * shell's command for http and https addresses (tools/wine-prefix-settings.sh),
 * it appends the address it was asked to open to a log file, one line per
 * address, so that tests can read back what a plug-in handed to the shell.
 * The log is the file named by NIRU_URL_LOG, or C:\niru-urls.log.
 */
#include <windows.h>
#include <stdlib.h>
#include <string.h>

#include <string>

int main(int argc, char **argv)
{
    std::string line;
    for (int i = 1; i < argc; i++) {
        if (i > 1)
            line += ' ';
        line += argv[i];
    }
    line += "\r\n";
    const char *log = getenv("NIRU_URL_LOG");
    if (log == NULL || log[0] == '\0')
        log = "C:\\niru-urls.log";
    /* Several recorders may start at once (one per address): the file is
     * opened exclusively, with retries for a few seconds. */
    for (int attempt = 0; attempt < 250; attempt++) {
        HANDLE file =
            CreateFileA(log, FILE_APPEND_DATA, 0, NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
        if (file != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            WriteFile(file, line.data(), (DWORD)line.size(), &written, NULL);
            CloseHandle(file);
            return written == line.size() ? 0 : 1;
        }
        Sleep(20);
    }
    return 1;
}
