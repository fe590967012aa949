/* File names of the tray animation: the ".ico" ending of the animation
 * icon name, the frame file names, and their 264-byte bounds. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "clip/tray_names.h"

// The return value is 1 in all rows, also where nothing is dropped, so it tells a caller that the
// name fitted and not that an ending was found.
TEST(TrayNames, FrameBaseDropsAFinalIcoInAnyCase)
{
    struct Row {
        const char *name;
        const char *base;
    };
    // The near misses fix the comparison: ".icon" is longer than the ending, ".ic" is shorter, and
    // in "C:\\icons.d\\clip" the last dot begins ".d\\clip", so the name stays whole. A bare
    // ".ico" leaves an empty base, which still counts as success.
    static const Row rows[] = {
        {"C:\\icons\\clip.ico", "C:\\icons\\clip"},
        {"C:\\icons\\clip.ICO", "C:\\icons\\clip"},
        {"C:\\icons\\clip.iCo", "C:\\icons\\clip"},
        {"C:\\icons\\clip", "C:\\icons\\clip"},
        {"C:\\icons\\clip.icon", "C:\\icons\\clip.icon"},
        {"C:\\icons\\clip.ic", "C:\\icons\\clip.ic"},
        {"C:\\icons.d\\clip", "C:\\icons.d\\clip"},
        /* Only the last "." counts. */
        {"a.ico.ico", "a.ico"},
        {"a.ico.bak", "a.ico.bak"},
        {".ico", ""},
        {"clip.", "clip."},
        {"", ""},
        /* 表 (95 5C) in a folder name is no separator and no dot. */
        {"C:\\\x95\x5C\\clip.ico", "C:\\\x95\x5C\\clip"},
    };
    for (const Row &row : rows) {
        char base[TRAY_NAME_BYTES];
        EXPECT_EQ(1, make_frame_base_name(base, row.name)) << row.name;
        EXPECT_STREQ(row.base, base) << row.name;
    }
}

TEST(TrayNames, FrameFileNames)
{
    struct Row {
        const char *base;
        int32_t frame;
        const char *file;
    };
    // The number follows the base in plain decimal, with no separator and no padding, and ".ico"
    // is appended to whatever the base holds: "clip.icon" gives "clip.icon0.ico". An empty base is
    // accepted and gives "3.ico".
    static const Row rows[] = {
        {"C:\\icons\\clip", 0, "C:\\icons\\clip0.ico"},
        {"C:\\icons\\clip", 1, "C:\\icons\\clip1.ico"},
        {"C:\\icons\\clip", 2, "C:\\icons\\clip2.ico"},
        {"C:\\icons\\clip.icon", 0, "C:\\icons\\clip.icon0.ico"},
        {"c", 10, "c10.ico"},
        {"c", 2147483647, "c2147483647.ico"},
        {"", 3, "3.ico"},
    };
    for (const Row &row : rows) {
        char file[TRAY_NAME_BYTES];
        EXPECT_EQ(1, make_frame_file_name(file, row.base, row.frame)) << row.file;
        EXPECT_STREQ(row.file, file) << row.file;
    }
}

TEST(TrayNames, NamesThatDoNotFitAreRefusedNotCut)
{
    struct Row {
        size_t base_length;
        int32_t frame;
        int ok;
    };
    // The digits count towards the bound. Frame 10 adds six bytes, so 257 + 6 = 263 fits, while
    // 258 + 6 = 264 leaves no room for the NUL.
    static const Row rows[] = {
        {255, 0, 1}, /* the longest setting, first frame */
        {258, 0, 1}, /* 258 + "0.ico" = 263 bytes and the NUL */
        {259, 0, 0},          {257, 10, 1},
        {258, 10, 0},         {249, 2147483647, 1}, /* 249 + "2147483647.ico" = 263 */
        {250, 2147483647, 0},
    };
    for (const Row &row : rows) {
        std::string base(row.base_length, 'b');
        // The function is not told the buffer's size, so the 32 spare bytes serve as a guard zone
        // that shows a write past the bound.
        char file[TRAY_NAME_BYTES + 32];
        // The fill also proves that a refusal writes an empty string, since the buffer does not
        // start out as one.
        memset(file, 'Q', sizeof file);
        EXPECT_EQ(row.ok, make_frame_file_name(file, base.c_str(), row.frame))
            << row.base_length << " " << row.frame;
        if (row.ok)
            EXPECT_EQ(base + std::to_string(row.frame) + ".ico", std::string(file));
        else
            EXPECT_STREQ("", file) << row.base_length << " " << row.frame;
        for (size_t i = TRAY_NAME_BYTES; i < sizeof file; i++)
            ASSERT_EQ('Q', file[i]) << "byte " << i << " written";
    }
    // A null base is refused and still empties the buffer. With a null buffer there is nothing to
    // empty, and 0 is the whole answer.
    char file[TRAY_NAME_BYTES] = "old";
    EXPECT_EQ(0, make_frame_file_name(file, NULL, 0));
    EXPECT_STREQ("", file);
    EXPECT_EQ(0, make_frame_file_name(NULL, "b", 0));
}

TEST(TrayNames, LongNamesAreRefusedNotCut)
{
    struct Row {
        const char *desc;
        std::string name;
        int ok;
        std::string copy;
        std::string base;
    };
    // The bound applies to the name as given, before an ending is dropped. The 265-byte name cut
    // to 263 bytes would be 259 times "n" and ".ico", and its base would then look like a valid
    // one.
    const Row rows[] = {
        {"263 bytes", std::string(263, 'n'), 1, std::string(263, 'n'), std::string(263, 'n')},
        {"264 bytes", std::string(264, 'n'), 0, "", ""},
        {"263 bytes ending in .ico", std::string(259, 'n') + ".ico", 1,
         std::string(259, 'n') + ".ico", std::string(259, 'n')},
        /* Cutting this one would leave a .ico ending that is not its own. */
        {"265 bytes", std::string(259, 'n') + ".ico.x", 0, "", ""},
    };
    for (const Row &row : rows) {
        char copy[TRAY_NAME_BYTES], base[TRAY_NAME_BYTES];
        EXPECT_EQ(row.ok, copy_tray_name(copy, row.name.c_str())) << row.desc;
        EXPECT_EQ(row.copy, std::string(copy)) << row.desc;
        EXPECT_EQ(row.ok, make_frame_base_name(base, row.name.c_str())) << row.desc;
        EXPECT_EQ(row.base, std::string(base)) << row.desc;
    }
    // Here a null name counts as an empty one and succeeds, unlike the null base of a frame file
    // name. The buffer is set to "old" again before the second call because the first has already
    // emptied it.
    char base[TRAY_NAME_BYTES] = "old";
    EXPECT_EQ(1, copy_tray_name(base, NULL));
    EXPECT_STREQ("", base);
    strcpy(base, "old");
    EXPECT_EQ(1, make_frame_base_name(base, NULL));
    EXPECT_STREQ("", base);
    EXPECT_EQ(0, copy_tray_name(NULL, "a"));
    EXPECT_EQ(0, make_frame_base_name(NULL, "a.ico"));
}
