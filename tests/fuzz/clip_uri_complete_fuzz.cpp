/* Fuzzes URI completion. Input: one byte giving the prefix length (0 to
 * 15), the prefix, then the text. A completion only inserts bytes and
 * holds the whole prefix; with the default prefix a result completes
 * nothing more when run again. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "clip/uri_complete.h"

static std::string take(TextBuilder builder)
{
    char *joined = text_join(builder);
    if (joined == NULL)
        abort();
    std::string result(joined);
    if ((size_t)text_length(builder) != result.size())
        abort();
    free(joined);
    text_free(builder);
    return result;
}

/* 1 when every byte of text appears in result in order: a completion
 * only inserts bytes. */
static int is_subsequence(const std::string &text, const std::string &result)
{
    size_t t = 0;
    for (size_t r = 0; r < result.size() && t < text.size(); r++)
        if (result[r] == text[t])
            t++;
    return t == text.size();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size)
{
    if (size < 1)
        return 0;
    size_t prefix_length = input[0] & 0x0F;
    if (prefix_length > size - 1)
        prefix_length = size - 1;
    /* Exact-size heap copies, so that the sanitizer sees any over-read. */
    std::string prefix_bytes((const char *)input + 1, prefix_length);
    std::string text_bytes((const char *)input + 1 + prefix_length, size - 1 - prefix_length);
    std::string prefix = prefix_bytes.c_str(); /* up to a NUL, as C strings go */
    std::string text = text_bytes.c_str();
    char *prefix_copy = strdup(prefix.c_str());
    char *text_copy = strdup(text.c_str());

    TextBuilder builder = complete_uri(text_copy, prefix_copy);
    if (builder != NULL) {
        std::string result = take(builder);
        if (prefix.size() < 2 || text.empty() || result.size() <= text.size() ||
            result.find(prefix) == std::string::npos)
            abort();
        if (!is_subsequence(text, result))
            abort();
    }

    builder = complete_uri(text_copy, "http://");
    if (builder != NULL) {
        std::string once = take(builder);
        TextBuilder again = complete_uri(once.c_str(), "http://");
        if (again != NULL)
            abort();
    }
    free(prefix_copy);
    free(text_copy);
    return 0;
}
