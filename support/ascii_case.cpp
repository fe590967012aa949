/* ASCII case folding of code page 932 text (see ascii_case.h). */
#include "support/ascii_case.h"

#include "support/cp932.h"

int ascii_equal_nocase_bytes(const char *a, const char *b, size_t count)
{
    if (count == 0)
        return 1;
    if (a == NULL || b == NULL)
        return 0;
    const unsigned char *x = (const unsigned char *)a;
    const unsigned char *y = (const unsigned char *)b;
    for (size_t i = 0; i < count; i++)
        if (ascii_lower(x[i]) != ascii_lower(y[i]))
            return 0;
    return 1;
}

int ascii_equal_nocase_text(const char *a, const char *b)
{
    if (a == NULL || b == NULL)
        return 0;
    const unsigned char *x = (const unsigned char *)a;
    const unsigned char *y = (const unsigned char *)b;
    for (;;) {
        if (is_cp932_lead(*x)) {
            /* Both bytes exactly. The texts are in step: their lead bytes
             * are equal once this compares, as a lead byte is no letter. */
            if (*x != *y || x[1] != y[1])
                return 0;
            if (x[1] == '\0')
                return 1;
            x += 2;
            y += 2;
            continue;
        }
        if (ascii_lower(*x) != ascii_lower(*y))
            return 0;
        if (*x == '\0')
            return 1;
        x++;
        y++;
    }
}
