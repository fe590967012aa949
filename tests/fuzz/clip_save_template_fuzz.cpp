/* Fuzzes the save tool's command line and template expansion. Input: the
 * command line, then a NUL, then the entry's data (no NUL: no data). The
 * expansion is checked against a plain reference written from the template
 * rules, and the split against the bytes of the command line. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "clip/save_template.h"

// Checks split_save_command and expand_save_template against results worked out here. The entry
// point cuts the input at its first NUL, compares the split's fields with the command line, then
// expands one template through the tool's code and through reference_expand and compares the
// texts. Each side calls counting_clock with its own counter starting at 0, so an extra, missing
// or reordered reading can show up as a different number.
static void counting_clock(void *ctx, SaveClock *out)
{
    int *readings = (int *)ctx;
    /* Values that change at each reading, negative and wide ones included. */
    int n = (*readings)++;
    out->year = 1990 + n * 37;
    out->month = n % 13;
    out->day = -n;
    out->hour = n * 1000003;
    out->minute = n;
    out->second = 59 - n;
}

static std::string reference_expand(const std::string &tmpl, const std::string &data)
{
    std::string out;
    int readings = 0;
    size_t i = 0;
    while (i < tmpl.size()) {
        if (tmpl[i] != '$') {
            out += tmpl[i++];
            continue;
        }
        // Both dollars are consumed together, so "$${Y}" gives "${Y}" and takes no clock reading.
        if (i + 1 < tmpl.size() && tmpl[i + 1] == '$') {
            out += '$';
            i += 2;
            continue;
        }
        // strchr would also match a NUL, but the template comes from a C string and holds none.
        if (i + 3 < tmpl.size() && tmpl[i + 1] == '{' && tmpl[i + 3] == '}' &&
            strchr("YMDhms", tmpl[i + 2]) != NULL) {
            SaveClock clock;
            counting_clock(&readings, &clock);
            int value = 0;
            switch (tmpl[i + 2]) {
            case 'Y':
                value = clock.year;
                break;
            case 'M':
                value = clock.month;
                break;
            case 'D':
                value = clock.day;
                break;
            case 'h':
                value = clock.hour;
                break;
            case 'm':
                value = clock.minute;
                break;
            default:
                value = clock.second;
                break;
            }
            char text[32];
            // The widths are minimums, not limits: the second reading gives hour 1000003 in full
            // and day -1 as "-1".
            snprintf(text, sizeof text, tmpl[i + 2] == 'Y' ? "%04d" : "%02d", value);
            out += text;
            i += 4;
            continue;
        }
        if (i + 1 < tmpl.size() && tmpl[i + 1] == '{') {
            size_t j = i + 2;
            // No digits at all is accepted too: "${}" leaves digits empty and inserts nothing.
            while (j < tmpl.size() && tmpl[j] >= '0' && tmpl[j] <= '9')
                j++;
            if (j < tmpl.size() && tmpl[j] == '}') {
                /* Leading zeros dropped, then compared by length and digits. */
                std::string digits = tmpl.substr(i + 2, j - i - 2);
                size_t z = digits.find_first_not_of('0');
                digits = z == std::string::npos ? "" : digits.substr(z);
                std::string size_text = std::to_string(data.size());
                size_t count = data.size();
                // Comparing as text keeps a long run of digits from overflowing. With 12 data
                // bytes, "${007}" becomes "7", shorter than "12", so 7 bytes are taken; "${99}" is
                // greater, so count stays 12.
                if (digits.size() < size_text.size() ||
                    (digits.size() == size_text.size() && digits <= size_text))
                    count = digits.empty() ? 0 : (size_t)strtoull(digits.c_str(), NULL, 10);
                for (size_t k = 0; k < count; k++) {
                    unsigned char c = (unsigned char)data[k];
                    // Each byte is judged alone, whatever character it belongs to, and gives
                    // exactly one output byte.
                    out += (c == 0 || strchr("\t\n\r\"*/:<>?\\|", c) != NULL) ? ' ' : (char)c;
                }
                i = j + 1;
                continue;
            }
        }
        // A dollar that begins no complete field is copied alone and scanning resumes at the next
        // byte, so "${12x}" comes out unchanged.
        out += '$';
        i++;
    }
    return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size)
{
    const uint8_t *nul = (const uint8_t *)memchr(input, 0, size);
    size_t line_length = nul != NULL ? (size_t)(nul - input) : size;
    /* Exact-size heap copies, so that the sanitizer sees any over-read. */
    char *cmd_line = (char *)malloc(line_length + 1);
    memcpy(cmd_line, input, line_length);
    cmd_line[line_length] = '\0';
    size_t data_size = nul != NULL ? size - line_length - 1 : 0;
    // An entry without data is passed as NULL with size 0.
    void *data = data_size > 0 ? malloc(data_size) : NULL;
    if (data != NULL)
        memcpy(data, input + line_length + 1, data_size);

    SaveCommand command;
    int ok = split_save_command(cmd_line, &command);
    if (ok != (line_length > 0 ? 1 : 0))
        abort();
    const char *colon = strchr(cmd_line, ':');
    // Read even when the split refused an empty line, so format_name must be a terminated string
    // in that case too.
    size_t name_length = strlen(command.format_name);
    size_t full_name = colon != NULL ? (size_t)(colon - cmd_line) : line_length;
    // A name of up to 255 bytes must come back whole. A longer one, say 300 bytes, may be cut to
    // 254 or 255, and must still match the start of the command line.
    if (name_length > 255 || name_length > full_name ||
        (full_name <= 255 && name_length != full_name) || (full_name > 255 && name_length < 254) ||
        memcmp(command.format_name, cmd_line, name_length) != 0)
        abort();
    // The template must point into cmd_line itself, just past the first colon; later colons belong
    // to the template. cmd_line therefore has to outlive the expansion.
    if (ok && command.template_text != (colon != NULL ? colon + 1 : NULL))
        abort();

    // Without a colon the whole command line serves as the template, so such inputs still exercise
    // the expansion.
    const char *tmpl = ok && command.template_text != NULL ? command.template_text : cmd_line;
    int readings = 0;
    // Text already in the builder must survive, including its backslash, which would become a
    // space if it came from the data.
    TextBuilder builder = text_append(NULL, "F\\", 2);
    builder =
        expand_save_template(builder, tmpl, counting_clock, &readings, data, (uint32_t)data_size);
    char *joined = text_join(builder);
    if (joined == NULL)
        abort();
    std::string expected =
        "F\\" +
        reference_expand(tmpl, std::string((const char *)data, data != NULL ? data_size : 0));
    if ((size_t)text_length(builder) != expected.size() || expected != std::string(joined))
        abort();
    free(joined);
    text_free(builder);
    free(data);
    free(cmd_line);
    return 0;
}
