/* Wildcard match (see wildcard.h). */
#include "clip/wildcard.h"

#include <stddef.h>

#include "support/ascii_case.h"

int match_wildcard(const char *pattern, const char *text)
{
    const unsigned char *p = (const unsigned char *)(pattern != NULL ? pattern : "");
    const unsigned char *t = (const unsigned char *)(text != NULL ? text : "");
    /* Shortest run first with backtracking, done without recursion: only the
     * latest "*" is ever retried, since anything an earlier star could take
     * the latest one can take too. That keeps patterns such as "*a*a*a*b"
     * from blowing up on long texts while giving the same answer. */
    const unsigned char *star_pattern = NULL; /* just after the latest "*" */
    const unsigned char *star_text = NULL;    /* where that star's run ends now */
    while (*t != '\0') {
        if (*p == '*') {
            star_pattern = ++p;
            star_text = t;
        } else if (*p != '\0' && (*p == '?' || ascii_lower(*p) == ascii_lower(*t))) {
            p++;
            t++;
        } else if (star_pattern != NULL) {
            p = star_pattern;
            t = ++star_text;
        } else {
            return 0;
        }
    }
    while (*p == '*')
        p++;
    return *p == '\0' ? 1 : 0;
}
