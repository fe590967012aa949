/* NIRUClip's settings through the in-memory store: the ten keys read in
 * order with their defaults, empty values, numbers taken as the settings
 * file reads them, long strings cut to the fields, and saving every key in
 * the file's order, refused writes included. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "clip/clip_settings.h"
#include "tests/unit/settings_store_log.h"

// Checks how a record of ten settings is loaded from and saved to an in-memory store that holds
// text under a section and a key. One table ties each key to its section and, through a member
// pointer, to its field, so a test can walk the rows instead of naming the fields. The fixture
// gives each test its own store and record; a test sets keys, loads or saves, then compares
// fields, stored values or the logged order of calls. Because the table's order is also the
// expected order of reads, a key added to the record needs a row in the matching place.
static std::string hex_of(const char *text)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    // Plain char may be signed, and the byte 81 would then shift to a negative index into digits;
    // as unsigned it gives 8 and 1.
    for (const unsigned char *at = (const unsigned char *)text; *at != '\0'; at++) {
        if (!hex.empty())
            hex += ' ';
        hex += digits[*at >> 4];
        hex += digits[*at & 15];
    }
    return hex;
}

/* One key of the record: where it lives and how to reach its field. */
struct ClipKey {
    const char *section;
    const char *key;
    // Tells which of the two member pointers below may be used: nonzero means number is set and
    // text is NULL, zero the reverse. Going through the NULL one is undefined.
    int is_number;
    int32_t ClipSettings::*number;
    char (ClipSettings::*text)[CLIP_NAME_BYTES];
};

/* In the order the record and the file keep them. */
static const ClipKey CLIP_KEYS[] = {
    {"clip_history", "HistoryMax", 1, &ClipSettings::HistoryMax, NULL},
    {"clip_history", "FolderMax", 1, &ClipSettings::FolderMax, NULL},
    {"clip_history", "FolderItemMax", 1, &ClipSettings::FolderItemMax, NULL},
    {"clip_history", "FolderNameFormat", 0, NULL, &ClipSettings::FolderNameFormat},
    {"clip_tray", "SleepIconName", 0, NULL, &ClipSettings::SleepIconName},
    {"clip_tray", "QueueIconName", 0, NULL, &ClipSettings::QueueIconName},
    {"clip_tray", "ChangeIconName", 0, NULL, &ClipSettings::ChangeIconName},
    {"clip_tray", "ChangeCount", 1, &ClipSettings::ChangeCount, NULL},
    {"clip_tray", "ChangeInterval", 1, &ClipSettings::ChangeInterval, NULL},
    {"clip_save", "SaveFolder", 0, NULL, &ClipSettings::SaveFolder},
};

/* A field of the record as text: a number in decimal, a string as it stands. */
static std::string field_text(const ClipSettings &record, const ClipKey &key)
{
    if (key.is_number)
        return std::to_string(record.*key.number);
    const char *text = record.*key.text;
    // The length is bounded by the field, so a string without its NUL comes back as
    // CLIP_NAME_BYTES bytes instead of running into the next field.
    return std::string(text, strnlen(text, CLIP_NAME_BYTES));
}

// The store is made from the address of logged, so both live side by side in the fixture and last
// for the whole test.
struct ClipSettingsStore : ::testing::Test {
    LoggedSettings logged;
    SettingsStore store;
    ClipSettings record;
    void SetUp() override
    {
        store = logged_settings_start(&logged);
        memset(&record, 0x7F, sizeof record); /* no field may stay as it was */
    }
    void TearDown() override
    {
        // Tests that empty the store midway initialise it again at once, so there is a valid store
        // to free here.
        memory_settings_free(&logged.memory);
    }
    void set(const char *section, const char *key, const std::string &value)
    {
        // A failed ASSERT returns from this helper alone; the calling test is marked failed but
        // runs on.
        ASSERT_EQ(1, memory_settings_set(&logged.memory, section, key, value.c_str()));
    }
};

TEST_F(ClipSettingsStore, AbsentKeysGiveTheDefaults)
{
    load_clip_settings_from(&store, &record);
    EXPECT_EQ(10, record.HistoryMax);
    EXPECT_EQ(5, record.FolderMax);
    EXPECT_EQ(10, record.FolderItemMax);
    // Compared as hex so that a failure shows the double-byte wave dash 81 60 as bytes whatever
    // the console's code page.
    EXPECT_EQ("25 31 81 60 25 32", hex_of(record.FolderNameFormat)) << "%1, wave dash, %2";
    EXPECT_STREQ("", record.SleepIconName);
    EXPECT_STREQ("", record.QueueIconName);
    EXPECT_STREQ("", record.ChangeIconName);
    EXPECT_EQ(0, record.ChangeCount);
    EXPECT_EQ(0, record.ChangeInterval);
    EXPECT_STREQ("", record.SaveFolder);
    EXPECT_EQ(0, logged.memory.writes) << "loading must not write";
}

TEST_F(ClipSettingsStore, TheTenKeysAreReadInTheFilesOrderAndNoOther)
{
    load_clip_settings_from(&store, &record);
    std::vector<std::string> expected;
    for (const ClipKey &key : CLIP_KEYS)
        expected.push_back(std::string(key.is_number ? "int " : "string ") + key.section + "/" +
                           key.key);
    // Comparing whole vectors catches a missing, extra, repeated or misplaced read at once.
    EXPECT_EQ(expected, logged.reads);
}

TEST_F(ClipSettingsStore, EveryKeyReachesItsOwnField)
{
    /* Each key alone with a value of its own: that field takes it and the
     * others keep their defaults. */
    ClipSettings defaults;
    // Must come before the loop, while the store is still empty, since these values are what the
    // untouched fields are held against.
    load_clip_settings_from(&store, &defaults);
    for (const ClipKey &key : CLIP_KEYS) {
        SCOPED_TRACE(key.key);
        // Emptied each round; otherwise the keys of earlier rounds would still be set and their
        // fields would no longer show defaults.
        memory_settings_free(&logged.memory);
        memory_settings_init(&logged.memory);
        // Number keys can share 4321 because it is none of the defaults: landing in a wrong field
        // changes that field and leaves the right one at its default. Strings carry the key's name
        // and a double-byte character.
        std::string value = key.is_number ? "4321" : std::string("C:\\\x83\x65\\") + key.key;
        set(key.section, key.key, value);
        memset(&record, 0x7F, sizeof record);
        load_clip_settings_from(&store, &record);
        // Rows are told apart by address, so exactly one row per round expects the new value.
        for (const ClipKey &other : CLIP_KEYS)
            EXPECT_EQ(&other == &key ? value : field_text(defaults, other),
                      field_text(record, other))
                << other.key;
    }
}

TEST_F(ClipSettingsStore, KeysInAnotherSectionAreNotRead)
{
    // The keys of clip_save go to clip_tray and the others to clip_save, so no key sits in its own
    // section. The value 77 would show up in a number and in a string alike.
    for (const ClipKey &key : CLIP_KEYS)
        set(strcmp(key.section, "clip_save") == 0 ? "clip_tray" : "clip_save", key.key, "77");
    load_clip_settings_from(&store, &record);
    EXPECT_EQ(10, record.HistoryMax);
    EXPECT_EQ(0, record.ChangeCount);
    EXPECT_STREQ("", record.SaveFolder);
    EXPECT_EQ("25 31 81 60 25 32", hex_of(record.FolderNameFormat));
}

TEST_F(ClipSettingsStore, EmptyValuesGiveDefaultNumbersButEmptyStrings)
{
    for (const ClipKey &key : CLIP_KEYS)
        set(key.section, key.key, "");
    load_clip_settings_from(&store, &record);
    EXPECT_EQ(10, record.HistoryMax);
    EXPECT_EQ(5, record.FolderMax);
    EXPECT_EQ(10, record.FolderItemMax);
    EXPECT_STREQ("", record.FolderNameFormat) << "an empty pattern is the user's";
    EXPECT_EQ(0, record.ChangeCount);
    EXPECT_EQ(0, record.ChangeInterval);
    for (const ClipKey &key : CLIP_KEYS)
        if (!key.is_number)
            EXPECT_STREQ("", record.*key.text) << key.key;
}

TEST_F(ClipSettingsStore, NumbersAreTakenAsTheFileReadsThemWithoutBounds)
{
    /* The record keeps what the file says, negative and huge values too;
     * each tool decides what a number it cannot use means. */
    struct Row {
        const char *value;
        int32_t number;
    };
    // These rules differ from those for a command-line number: 4294967295 wraps to -1 instead of
    // being held at the upper limit, and 0x10 is read as hexadecimal 16, not as 0.
    static const Row rows[] = {
        {"-3", -3},         {"0", 0},      {"2147483647", 2147483647},
        {"4294967295", -1}, {"12abc", 12}, {"abc", 0},
        {" 7", 7},          {"0x10", 16},
    };
    for (const Row &row : rows) {
        for (const ClipKey &key : CLIP_KEYS) {
            if (!key.is_number)
                continue;
            SCOPED_TRACE(std::string(key.key) + "=" + row.value);
            set(key.section, key.key, row.value);
            // The record is not refilled between loads, but neighbouring rows expect different
            // numbers, so a value left from the row before cannot pass.
            load_clip_settings_from(&store, &record);
            EXPECT_EQ(row.number, record.*key.number);
        }
    }
}

TEST_F(ClipSettingsStore, LongStringsAreCutTo255Bytes)
{
    // 254 and 255 bytes must come back whole; 256 is the first length to lose a byte.
    for (size_t length : {254u, 255u, 256u, 300u, 4000u}) {
        for (const ClipKey &key : CLIP_KEYS) {
            if (key.is_number)
                continue;
            SCOPED_TRACE(std::string(key.key) + " of " + std::to_string(length) + " bytes");
            std::string value(length, 'a');
            // A distinct first byte shows that the start of the value is kept, not its tail.
            value[0] = 'Z';
            set(key.section, key.key, value);
            memset(&record, 0x7F, sizeof record);
            load_clip_settings_from(&store, &record);
            const char *field = record.*key.text;
            // Has to stop the test before the next line, which reads the field as a C string and
            // would run past its end without a NUL.
            ASSERT_TRUE(memchr(field, '\0', CLIP_NAME_BYTES) != NULL) << "no NUL in the field";
            EXPECT_EQ(value.substr(0, 255), field);
        }
    }
}

static ClipSettings sample_record(void)
{
    ClipSettings record;
    // Clears the bytes after each string's NUL too, so the returned copy holds no indeterminate
    // bytes.
    memset(&record, 0, sizeof record);
    record.HistoryMax = -3;
    record.FolderMax = 0;
    record.FolderItemMax = 2147483647;
    strcpy(record.FolderNameFormat, "%a \x81\x60 %2");
    strcpy(record.SleepIconName, "C:\\i\\sleep.ico");
    strcpy(record.QueueIconName, "");
    strcpy(record.ChangeIconName, "C:\\i\\change");
    record.ChangeCount = 4;
    record.ChangeInterval = -250;
    // The semicolon and equals sign must be saved as plain text, neither cut off nor escaped.
    strcpy(record.SaveFolder, "C:\\Clips;=x\\");
    return record;
}

TEST_F(ClipSettingsStore, SaveWritesTheTenKeysInOrderAsDecimalAndText)
{
    ClipSettings saved = sample_record();
    ASSERT_EQ(1, save_clip_settings_to(&store, &saved));
    const std::vector<std::string> expected = {
        "clip_history/HistoryMax=-3",
        "clip_history/FolderMax=0",
        "clip_history/FolderItemMax=2147483647",
        "clip_history/FolderNameFormat=%a \x81\x60 %2",
        "clip_tray/SleepIconName=C:\\i\\sleep.ico",
        "clip_tray/QueueIconName=",
        "clip_tray/ChangeIconName=C:\\i\\change",
        "clip_tray/ChangeCount=4",
        "clip_tray/ChangeInterval=-250",
        "clip_save/SaveFolder=C:\\Clips;=x\\",
    };
    EXPECT_EQ(expected, logged.writes);
    EXPECT_TRUE(logged.reads.empty()) << "saving reads nothing";

    /* What was saved loads back as the same record. */
    load_clip_settings_from(&store, &record);
    // Compared field by field as text, because the bytes behind each NUL may differ: zeros in
    // saved, perhaps the 0x7F filling in record.
    for (const ClipKey &key : CLIP_KEYS)
        EXPECT_EQ(field_text(saved, key), field_text(record, key)) << key.key;
}

TEST_F(ClipSettingsStore, SaveOfAFieldWithoutItsNulStopsAtTheField)
{
    ClipSettings saved = sample_record();
    // Fills the whole field, leaving no room for a NUL. The value expected in the store is 255
    // bytes, one fewer than field_text would return for this field.
    memset(saved.FolderNameFormat, 'p', CLIP_NAME_BYTES);
    memset(saved.SaveFolder, 's', CLIP_NAME_BYTES); /* the last field of the record */
    ASSERT_EQ(1, save_clip_settings_to(&store, &saved));
    EXPECT_EQ(std::string(255, 'p'),
              memory_settings_value(&logged.memory, "clip_history", "FolderNameFormat"));
    EXPECT_EQ(std::string(255, 's'),
              memory_settings_value(&logged.memory, "clip_save", "SaveFolder"));
}

TEST_F(ClipSettingsStore, RefusedWritesAreReportedAndTheOthersStillTried)
{
    ClipSettings saved = sample_record();
    logged.memory.refuse_writes = 1;
    EXPECT_EQ(0, save_clip_settings_to(&store, &saved));
    // This counter includes refused attempts: ten writes here, yet nothing stored.
    EXPECT_EQ(10, logged.memory.writes) << "every key is tried";
    EXPECT_EQ(0, logged.memory.count);
    // Switched off again so that the rounds below refuse a single key and not all ten.
    logged.memory.refuse_writes = 0;

    /* One key refused, whichever: 0, and the other nine are in the store. */
    for (const ClipKey &refused : CLIP_KEYS) {
        SCOPED_TRACE(refused.key);
        // Without emptying, the second round would find FolderMax still stored from the first,
        // when just HistoryMax was refused, and take it for a refused key that got through.
        memory_settings_free(&logged.memory);
        memory_settings_init(&logged.memory);
        logged.refused_key = refused.key;
        EXPECT_EQ(0, save_clip_settings_to(&store, &saved));
        for (const ClipKey &key : CLIP_KEYS) {
            const char *value = memory_settings_value(&logged.memory, key.section, key.key);
            if (&key == &refused)
                EXPECT_TRUE(value == NULL) << "a refused key was stored";
            else
                EXPECT_TRUE(value != NULL && field_text(saved, key) == value) << key.key;
        }
    }
}
