/* niru-share's command line: the input is split at NUL bytes into argv
 * words; whatever they are, parsing either refuses with a message or gives
 * a record whose strings point into the words. Then the same bytes as a
 * text whose fault is described at every offset, and the first word as a
 * received type name made into a file name. */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "peer/peer_args.h"
#include "peer/peer_output.h"
#include "peer/peer_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text((const char *)data, size);
    std::vector<std::string> words = {"niru-share"};
    size_t start = 0;
    for (size_t i = 0; i <= size; i++) {
        if (i == size || data[i] == '\0') {
            words.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(&word[0]);
    PeerArgs *args = (PeerArgs *)malloc(sizeof(PeerArgs));
    if (parse_peer_args((int)argv.size(), argv.data(), args)) {
        if (args->command == PEER_COMMAND_SEND && (args->host == NULL || *args->host == '\0'))
            abort();
        for (int32_t i = 0; i < args->allow_count; i++)
            if (strlen(args->allow[i]) == 0)
                abort();
    } else if (args->error[0] == '\0') {
        abort(); /* a refusal always says why */
    }
    free(args);
    char name[128];
    int length = transfer_file_name(1, words[1].c_str(), (int)(size % 2), name, sizeof name);
    if (length > 0 && (strchr(name, '/') != NULL || strchr(name, '\\') != NULL))
        abort(); /* a type name never leads out of the folder */
    char out[96];
    for (size_t where = 0; where <= size && where < 64; where++)
        if (describe_utf8_at(text.data(), size, where, out, sizeof out) == 0)
            abort();
    return 0;
}
