/*
 * Text builder benchmark: building 1, 4 and 16 MiB in appends of 1 and of
 * 100 bytes, against std::string appends of the same pieces in the same run.
 * Time per byte must stay flat across the sizes (appends are constant time).
 * --quick builds 64 KiB once, so that the test command keeps it working.
 */
#include <chrono>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>

#include "support/text_builder.h"

// Times the same series of appends through TextBuilder and through std::string, and prints both
// with their ratio. main fills one source buffer and hands each build function to best_of, which
// keeps the fastest run and ends the program with status 1 if a built length is wrong. The two
// build functions share one signature so that best_of can call either.
static double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

static double build_with_builder(const char *bytes, size_t total, size_t piece, size_t *check)
{
    auto start = std::chrono::steady_clock::now();
    TextBuilder builder = NULL;
    for (size_t at = 0; at < total; at += piece)
        builder = text_append(builder, bytes + at, (int32_t)piece);
    // The join is inside the timed span, so the builder's figure covers producing one C string.
    // The length check and the frees come after the clock is read.
    char *joined = text_join(builder);
    double elapsed = seconds_since(start);
    *check = strlen(joined);
    free(joined);
    text_free(builder);
    return elapsed;
}

static double build_with_string(const char *bytes, size_t total, size_t piece, size_t *check)
{
    auto start = std::chrono::steady_clock::now();
    std::string text;
    for (size_t at = 0; at < total; at += piece)
        text.append(bytes + at, piece);
    double elapsed = seconds_since(start);
    *check = text.size();
    return elapsed;
}

static double best_of(int runs, double (*build)(const char *, size_t, size_t, size_t *),
                      const char *bytes, size_t total, size_t piece)
{
    // Larger than any real run in seconds, so the first run replaces it.
    double best = 1e9;
    for (int i = 0; i < runs; i++) {
        size_t check = 0;
        double t = build(bytes, total, piece, &check);
        if (check != total) {
            fprintf(stderr, "built %zu bytes, expected %zu\n", check, total);
            exit(1);
        }
        if (t < best)
            best = t;
    }
    return best;
}

int main(int argc, char **argv)
{
    bool quick = argc > 1 && strcmp(argv[1], "--quick") == 0;
    const size_t MIB = 1024 * 1024;
    size_t sizes_full[] = {1 * MIB, 4 * MIB, 16 * MIB};
    size_t sizes_quick[] = {64 * 1024};
    size_t *sizes = quick ? sizes_quick : sizes_full;
    int size_count = quick ? 1 : 3;
    int runs = quick ? 1 : 5;

    size_t largest = sizes[size_count - 1];
    char *bytes = (char *)malloc(largest + 100);
    // Letters only: a NUL here would end strlen early in build_with_builder and fail the length
    // check.
    for (size_t i = 0; i < largest + 100; i++)
        bytes[i] = (char)('a' + i % 26);

    printf("%-8s %-7s %12s %12s %12s %8s\n", "size", "append", "builder ms", "string ms",
           "builder ns/B", "ratio");
    for (size_t piece : {(size_t)1, (size_t)100}) {
        for (int s = 0; s < size_count; s++) {
            // Rounded down to whole pieces, since the build loops append full pieces only: 1048576
            // bytes in pieces of 100 become 1048500. Without this the last append would overshoot
            // total and best_of would exit.
            size_t total = sizes[s] / piece * piece;
            double b = best_of(runs, build_with_builder, bytes, total, piece);
            double r = best_of(runs, build_with_string, bytes, total, piece);
            // The size column shows the unrounded size, while ns/B divides by the bytes really
            // built.
            printf("%5zu KiB %4zu B %12.2f %12.2f %12.3f %8.2f\n", sizes[s] / 1024, piece, b * 1e3,
                   r * 1e3, b * 1e9 / (double)total, b / r);
        }
    }
    free(bytes);
    return 0;
}
