// Settings: defaults, description, derived values and the Options dialog transfer.
#include <gtest/gtest.h>
#include <qor/driver/compress_options.h>

#include <cstring>
#include <string>

namespace {

// Checks a settings object from its defaults through the values derived from it to the exchange
// with dialog text and check boxes. Tests write the public fields directly and then ask for the
// description, header mode or flags, which follow the fields as they are at the call. In the
// transfer, ValidateText judges a text without storing it, ValueFromText stores it and ValueToText
// reads it back. ApplyDialogFields puts the checks before the storing, so a refused dialog leaves
// the settings as they were. Each case starts from a new object, so 7, 2 and 16384 are the
// baseline of later expectations.
TEST(CompressOptions, DefaultsAsAFreshRunStarts) {
    CCompressOptions options;
    EXPECT_EQ(options.m_nPerfLevel, 7);
    EXPECT_EQ(options.m_nPerfMode, 2);
    EXPECT_EQ(options.m_bFixedBlock, 0);
    EXPECT_EQ(options.m_nBlockSize, 16384);
    EXPECT_EQ(options.m_bUseHeader, 1);
    EXPECT_EQ(options.m_bResetHistory, 0);
    EXPECT_EQ(options.m_bAllowExpansion, 0);
    EXPECT_STREQ(options.Description(), "Perf Level = 7, Perf Mode = 2");
    EXPECT_EQ(options.HeaderMode(), 0);
}

// The field types match what the cases need: 65535 fits the unsigned 16 bits and -5 the signed 32
// bits, where brace initialization would reject a narrowing constant.
struct DescriptionCase {
    uint16_t level;
    uint16_t mode;
    int32_t fixedBlock;
    int32_t blockSize;
    const char* text;
};

class Description : public ::testing::TestWithParam<DescriptionCase> {};

TEST_P(Description, Text) {
    const DescriptionCase& c = GetParam();
    CCompressOptions options;
    options.m_nPerfLevel = c.level;
    options.m_nPerfMode = c.mode;
    options.m_bFixedBlock = c.fixedBlock;
    options.m_nBlockSize = c.blockSize;
    EXPECT_STREQ(options.Description(), c.text);
    // The length leaves out the terminating zero: "Perf Level = 7, Perf Mode = 2" counts 29.
    EXPECT_EQ(options.DescriptionLength(), static_cast<int32_t>(std::strlen(c.text)));
}

// The smallest int32_t is written as -2147483647 - 1 because 2147483648 does not fit an int and
// the minus sign is not part of the literal.
INSTANTIATE_TEST_SUITE_P(
    Cases, Description,
    ::testing::Values(
        DescriptionCase{7, 2, 0, 16384, "Perf Level = 7, Perf Mode = 2"},
        DescriptionCase{7, 2, 1, 16384, "Perf Level = 7, Perf Mode = 2, Fixed Block = 16384"},
        // The block size shows only with the block body on.
        DescriptionCase{7, 2, 0, 100, "Perf Level = 7, Perf Mode = 2"},
        DescriptionCase{0, 0, 1, 1, "Perf Level = 0, Perf Mode = 0, Fixed Block = 1"},
        // Values outside the dialog ranges are shown as they are: unsigned 16-bit, signed 32-bit.
        DescriptionCase{65535, 65535, 1, -5,
                        "Perf Level = 65535, Perf Mode = 65535, Fixed Block = -5"},
        DescriptionCase{255, 1, 1, -2147483647 - 1,
                        "Perf Level = 255, Perf Mode = 1, Fixed Block = -2147483648"}));

// Reset history adds 2 only when the fixed block is on: 0/1 gives 0, while 1/1 gives 1 + 2 = 3.
TEST(CompressOptions, HeaderModeFollowsBlockSettings) {
    struct Case {
        int32_t fixedBlock;
        int32_t resetHistory;
        int mode;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{0, 1, 0}, Case{1, 0, 1}, Case{1, 1, 3}}) {
        CCompressOptions options;
        options.m_bFixedBlock = c.fixedBlock;
        options.m_bResetHistory = c.resetHistory;
        EXPECT_EQ(options.HeaderMode(), c.mode) << c.fixedBlock << "/" << c.resetHistory;
    }
}

TEST(CompressOptions, AddModeToFlagsOrsModeIntoBitsThreeAndFour) {
    struct Case {
        uint16_t mode;
        CodecFlags before;
        CodecFlags after;
    };
    // Shifted left by three, mode 1 is 8 and mode 2 is 16, so 4 becomes 12 or 20. In 0xFFE7 only
    // the two mode bits of the low 16 are clear, which would reveal a change to a neighbouring
    // bit. The last case has 16 set already: adding instead of OR would give 32.
    for (const Case& c : {Case{0, 4, 4}, Case{1, 4, 12}, Case{2, 4, 20}, Case{2, 1 | 4, 21},
                          Case{1, 0xFFE7, 0xFFEF}, Case{2, 16, 16}}) {
        CCompressOptions options;
        options.m_nPerfMode = c.mode;
        // AddModeToFlags changes its argument in place, so it gets a copy and the case keeps the
        // value for the failure message.
        CodecFlags flags = c.before;
        options.AddModeToFlags(flags);
        EXPECT_EQ(flags, c.after) << "mode " << c.mode << " flags " << c.before;
    }
}

// The value is given for refused texts too, since the single-value transfer stores the converted
// number whether or not it is in range.
struct ValidateCase {
    int index;
    const char* text;
    const char* message;  // nullptr when valid
    int32_t value;        // the value stored by the transfer
};

class Validate : public ::testing::TestWithParam<ValidateCase> {};

TEST_P(Validate, RangeCheckAndConversion) {
    const ValidateCase& c = GetParam();
    CCompressOptions options;
    OptionsCheck check = options.ValidateText(c.index, c.text);
    if (c.message) {
        EXPECT_FALSE(check.valid);
        EXPECT_EQ(check.message, c.message);
    } else {
        EXPECT_TRUE(check.valid);
        EXPECT_EQ(check.message, "");
    }
    // Checking stores nothing.
    EXPECT_EQ(options.m_nPerfLevel, 7);
    EXPECT_EQ(options.m_nPerfMode, 2);
    EXPECT_EQ(options.m_nBlockSize, 16384);

    // This stores without checking: "999" ends up in the level although ValidateText has just
    // refused it. A caller that wants the range kept must check first.
    options.ValueFromText(c.index, c.text);
    // The conversion needs no object and must agree with what the field gives back: "40000" for
    // the level is -25536 on both ways.
    EXPECT_EQ(CCompressOptions::ConvertText(c.index, c.text), c.value);
    EXPECT_EQ(options.ValueToText(c.index), std::to_string(c.value));
}

// Whole messages are compared, so these texts must match those of the class down to the final
// period.
constexpr const char* kLevel = "Performance Level must be between 0 and 255.";
constexpr const char* kMode = "Performance Mode must be between 0 and 2.";
constexpr const char* kBlock = "Block Size must be between 1 and 16384.";

// Leading blanks and a sign are taken, digits count up to the first other character, and a text
// without digits gives 0. An empty text therefore passes for the level, whose range includes 0,
// but fails for the block size, which starts at 1. The block size has no 16-bit cut: 65537 stays
// 65537 and is refused, where a cut would have turned it into a valid 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, Validate,
    ::testing::Values(
        // Level (index 1).
        ValidateCase{OV_PERF_LEVEL, "", nullptr, 0}, ValidateCase{OV_PERF_LEVEL, "0", nullptr, 0},
        ValidateCase{OV_PERF_LEVEL, "007", nullptr, 7},
        ValidateCase{OV_PERF_LEVEL, "255", nullptr, 255},
        ValidateCase{OV_PERF_LEVEL, "256", kLevel, 256},
        ValidateCase{OV_PERF_LEVEL, "999", kLevel, 999},
        ValidateCase{OV_PERF_LEVEL, "-1", kLevel, -1},
        ValidateCase{OV_PERF_LEVEL, "  +12abc", nullptr, 12},
        ValidateCase{OV_PERF_LEVEL, "\t 9 9", nullptr, 9},
        ValidateCase{OV_PERF_LEVEL, "abc", nullptr, 0},
        // The 16-bit cut of the transfer: 65543 is 7, 40000 is negative.
        ValidateCase{OV_PERF_LEVEL, "65543", nullptr, 7},
        ValidateCase{OV_PERF_LEVEL, "40000", kLevel, 40000 - 65536},
        // Mode (index 0): one character of any kind.
        ValidateCase{OV_PERF_MODE, "0", nullptr, 0}, ValidateCase{OV_PERF_MODE, "2", nullptr, 2},
        ValidateCase{OV_PERF_MODE, "3", kMode, 3}, ValidateCase{OV_PERF_MODE, "9", kMode, 9},
        ValidateCase{OV_PERF_MODE, "x", nullptr, 0}, ValidateCase{OV_PERF_MODE, "-", nullptr, 0},
        // Block size (index 2): full 32 bits, saturating as the C conversion does.
        ValidateCase{OV_BLOCK_SIZE, "1", nullptr, 1},
        ValidateCase{OV_BLOCK_SIZE, "16384", nullptr, 16384},
        ValidateCase{OV_BLOCK_SIZE, "0", kBlock, 0}, ValidateCase{OV_BLOCK_SIZE, "", kBlock, 0},
        ValidateCase{OV_BLOCK_SIZE, "16385", kBlock, 16385},
        ValidateCase{OV_BLOCK_SIZE, "65537", kBlock, 65537},
        ValidateCase{OV_BLOCK_SIZE, "99999999999", kBlock, 2147483647},
        ValidateCase{OV_BLOCK_SIZE, "-99999999999", kBlock, -2147483647 - 1}));

TEST(CompressOptions, OnlyThirtyEightCharactersAreRead) {
    // 37 blanks and a digit are read; a 39th character is not.
    std::string text(37, ' ');
    EXPECT_EQ(CCompressOptions::ConvertText(OV_BLOCK_SIZE, text + "5"), 5);
    // The 38 blanks use up the limit, so the digit is dropped without an error and the rest
    // converts to 0.
    EXPECT_EQ(CCompressOptions::ConvertText(OV_BLOCK_SIZE, text + " 5"), 0);
}

// Values have the indices 0 to 2 and checks 0 to 3, so 3 and 4 are the first ones past the end.
TEST(CompressOptions, UnknownIndicesDoNothing) {
    CCompressOptions options;
    // The text "1" is valid for all three values, so only the index can make this fail.
    EXPECT_FALSE(options.ValidateText(3, "1").valid);
    EXPECT_FALSE(options.ValidateText(-1, "1").valid);
    options.ValueFromText(3, "1");
    // Of the four checks only the header starts at 1, so passing false would reveal a stray write
    // to it.
    options.CheckFromControl(4, false);
    EXPECT_EQ(options.ValueToText(3), "");
    EXPECT_FALSE(options.CheckToControl(4));
    EXPECT_EQ(options.m_bUseHeader, 1);
    EXPECT_EQ(options.m_nBlockSize, 16384);
}

TEST(CompressOptions, ChecksTransferByIndex) {
    CCompressOptions options;
    // The order of this array is the index order that callers of the check transfer rely on: 0
    // fixed block, 1 header, 2 reset history, 3 allow expansion.
    int32_t CCompressOptions::*const fields[] = {
        &CCompressOptions::m_bFixedBlock, &CCompressOptions::m_bUseHeader,
        &CCompressOptions::m_bResetHistory, &CCompressOptions::m_bAllowExpansion};
    for (int index = 0; index < 4; ++index) {
        // True comes before false so that each field is seen to change, including the header
        // field, which is 1 from the start.
        options.CheckFromControl(index, true);
        EXPECT_EQ(options.*fields[index], 1) << index;
        EXPECT_TRUE(options.CheckToControl(index));
        options.CheckFromControl(index, false);
        EXPECT_EQ(options.*fields[index], 0) << index;
        EXPECT_FALSE(options.CheckToControl(index));
    }
}

// Above 32767 the edit text and the description differ: a level of 65535 reads "-1" here but is
// shown as 65535 by Description(). Passing that "-1" back through the dialog check would be
// refused.
TEST(CompressOptions, ValueToTextSignExtendsSixteenBits) {
    CCompressOptions options;
    options.m_nPerfLevel = 65535;
    options.m_nPerfMode = 32768;
    options.m_nBlockSize = -3;
    EXPECT_EQ(options.ValueToText(OV_PERF_LEVEL), "-1");
    EXPECT_EQ(options.ValueToText(OV_PERF_MODE), "-32768");
    EXPECT_EQ(options.ValueToText(OV_BLOCK_SIZE), "-3");
}

// On success failedIndex is -1 and the message is empty, so a caller can't confuse it with value
// index 0, the mode.
struct ApplyCase {
    const char* level;
    const char* mode;
    bool ok;
    int failedIndex;
    const char* message;
};

TEST(CompressOptions, ApplyDialogFieldsStoresOnlyWhenBothAreValid) {
    // An empty level and the mode "x" are accepted because both convert to 0, which is in range.
    for (const ApplyCase& c : {ApplyCase{"12", "1", true, -1, ""}, ApplyCase{"", "x", true, -1, ""},
                               ApplyCase{"300", "1", false, OV_PERF_LEVEL, kLevel},
                               ApplyCase{"12", "5", false, OV_PERF_MODE, kMode},
                               // Both wrong: only the level is reported.
                               ApplyCase{"300", "5", false, OV_PERF_LEVEL, kLevel}}) {
        CCompressOptions options;
        // The fields are filled from the current settings first, so whatever a case leaves alone
        // already holds a valid value.
        OptionsDialogFields fields = options.ToDialogFields();
        EXPECT_EQ(fields.level, "7");
        EXPECT_EQ(fields.mode, "2");
        EXPECT_TRUE(fields.useHeader);
        fields.level = c.level;
        fields.mode = c.mode;
        // The header is switched away from its default so that both outcomes can be told apart: 0
        // when the dialog was stored, 1 when it was refused.
        fields.useHeader = false;
        OptionsApplyResult result = options.ApplyDialogFields(fields);
        EXPECT_EQ(result.ok, c.ok) << c.level << "/" << c.mode;
        EXPECT_EQ(result.failedValueIndex, c.failedIndex);
        EXPECT_EQ(result.message, c.message);
        if (c.ok) {
            EXPECT_EQ(options.ValueToText(OV_PERF_LEVEL),
                      std::to_string(CCompressOptions::ConvertText(OV_PERF_LEVEL, c.level)));
            EXPECT_EQ(options.ValueToText(OV_PERF_MODE),
                      std::to_string(CCompressOptions::ConvertText(OV_PERF_MODE, c.mode)));
            EXPECT_EQ(options.m_bUseHeader, 0);
        } else {
            // In the case "12" and "5" the level alone is valid but must still be 7 here. Storing
            // it before the mode was checked would leave the settings half changed.
            EXPECT_EQ(options.m_nPerfLevel, 7);
            EXPECT_EQ(options.m_nPerfMode, 2);
            EXPECT_EQ(options.m_bUseHeader, 1);
        }
    }
}

TEST(CompressOptions, SmallLayoutLeavesBlockSettingsAlone) {
    CCompressOptions options;
    OptionsDialogFields fields = options.ToDialogFields();
    fields.blockSize = "0";  // invalid, but not part of the small layout
    fields.fixedBlock = true;
    fields.resetHistory = true;
    fields.allowExpansion = true;
    // Without the second argument the block fields are neither checked nor stored, so a block size
    // of "0" does not stop the transfer.
    EXPECT_TRUE(options.ApplyDialogFields(fields).ok);
    EXPECT_EQ(options.m_nBlockSize, 16384);
    EXPECT_EQ(options.m_bFixedBlock, 0);
    EXPECT_EQ(options.m_bResetHistory, 0);
    EXPECT_EQ(options.m_bAllowExpansion, 0);
}

TEST(CompressOptions, FullLayoutChecksAndStoresBlockSettings) {
    CCompressOptions options;
    OptionsDialogFields fields = options.ToDialogFields();
    fields.blockSize = "16385";
    fields.fixedBlock = true;
    // The second argument selects the full layout, which adds the block size to the range checks.
    OptionsApplyResult refused = options.ApplyDialogFields(fields, true);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.failedValueIndex, OV_BLOCK_SIZE);
    EXPECT_EQ(refused.message, kBlock);
    // The fixed block was requested along with the bad size, so a 0 here shows that a refused
    // number holds back the checks as well.
    EXPECT_EQ(options.m_bFixedBlock, 0);

    // The same fields are used again: fixedBlock is still true from the refused attempt, which is
    // why it is stored as 1 below.
    fields.blockSize = "4096";
    fields.resetHistory = true;
    fields.allowExpansion = true;
    EXPECT_TRUE(options.ApplyDialogFields(fields, true).ok);
    EXPECT_EQ(options.m_nBlockSize, 4096);
    EXPECT_EQ(options.m_bFixedBlock, 1);
    EXPECT_EQ(options.m_bResetHistory, 1);
    EXPECT_EQ(options.m_bAllowExpansion, 1);
    EXPECT_STREQ(options.Description(), "Perf Level = 7, Perf Mode = 2, Fixed Block = 4096");
}

TEST(CompressOptions, CopiesKeepTheirOwnDescription) {
    CCompressOptions options;
    options.m_bFixedBlock = 1;
    CCompressOptions copy(options);
    // The pointer is kept while the original changes and builds a new text. If both objects shared
    // one buffer, it would then show level 9.
    const char* copyText = copy.Description();
    options.m_nPerfLevel = 9;
    EXPECT_STREQ(options.Description(), "Perf Level = 9, Perf Mode = 2, Fixed Block = 16384");
    EXPECT_STREQ(copyText, "Perf Level = 7, Perf Mode = 2, Fixed Block = 16384");
    copy = options;
    EXPECT_STREQ(copy.Description(), options.Description());
    // This compares addresses, not characters: after assignment the texts are equal, but each
    // object must still point to its own storage.
    EXPECT_NE(copy.Description(), options.Description());
}

}  // namespace
