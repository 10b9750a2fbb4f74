// CCompressOptions: the settings of a run (codec tuning, file header, block body), their
// description line, the flag and header-mode values derived from them, and the transfer of the
// settings to and from the Options dialog's fields, including the dialog's range checks.
#ifndef QOR_DRIVER_COMPRESS_OPTIONS_H
#define QOR_DRIVER_COMPRESS_OPTIONS_H

#include <qor/codec.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// Indices of the numeric settings in the dialog transfer.
enum OptionsValueIndex { OV_PERF_MODE = 0, OV_PERF_LEVEL = 1, OV_BLOCK_SIZE = 2 };
// Indices of the on/off settings in the dialog transfer.
enum OptionsCheckIndex {
    OC_FIXED_BLOCK = 0,
    OC_USE_HEADER = 1,
    OC_RESET_HISTORY = 2,
    OC_ALLOW_EXPANSION = 3
};

// Outcome of checking one field's text against its range.
struct OptionsCheck {
    bool valid = true;
    std::string message;  // e.g. "Performance Level must be between 0 and 255."; empty when valid
};

// The dialog's fields as plain texts and check states, so that a dialog (or a test) can hand
// them over without widgets.
struct OptionsDialogFields {
    std::string level;      // control 1001
    std::string mode;       // control 1002
    std::string blockSize;  // control 1003 (fuller layout only)
    bool useHeader = true;  // control 1009
    bool fixedBlock = false;
    bool resetHistory = false;
    bool allowExpansion = false;
};

// Result of confirming the dialog: ok, or the first field that failed and its message.
struct OptionsApplyResult {
    bool ok = true;
    int failedValueIndex = -1;  // an OptionsValueIndex when !ok
    std::string message;
};

class CCompressOptions {
public:
    CCompressOptions();
    ~CCompressOptions() = default;
    // Copies take the settings and get a description buffer of their own.
    CCompressOptions(const CCompressOptions& other);
    CCompressOptions& operator=(const CCompressOptions& other);

    // Rebuilds the description ("Perf Level = 7, Perf Mode = 2" and, with the block body on,
    // ", Fixed Block = 16384") and returns it. Valid until the next rebuild.
    const char* Description();
    // Rebuilds the description and returns its length without the terminator.
    int32_t DescriptionLength();
    void FormatDescription();

    // ORs the performance-mode bits (mode << 3) into flags.
    void AddModeToFlags(CodecFlags& flags) const;
    // Sixth byte of the file header: 0 stream body, 1 block body, 3 block body with history
    // reset at the end of every block.
    int HeaderMode() const;

    // --- Dialog transfer by index (no widgets) ---
    // The setting as signed decimal text (16-bit values sign-extended). Unknown index: "".
    std::string ValueToText(int valueIndex) const;
    // Converts text as the C library's decimal conversion does (leading blanks, optional sign,
    // digits up to the first other character, 0 when there are none; at most 38 characters are
    // read) and stores it; indices 0 and 1 keep the low 16 bits. Unknown index: nothing.
    void ValueFromText(int valueIndex, std::string_view text);
    // Check state of an on/off setting (true when the setting is 1). Unknown index: false.
    bool CheckToControl(int checkIndex) const;
    // Stores a check state (1 when set, 0 when clear). Unknown index: nothing.
    void CheckFromControl(int checkIndex, bool checked);
    // Converts text as ValueFromText does, without storing it, and checks the index's range.
    // Invalid: message "<name> must be between <low> and <high>.". Unknown index: invalid.
    OptionsCheck ValidateText(int valueIndex, std::string_view text) const;
    // The message of ValidateText for a value out of the index's range. Unknown index: "".
    static std::string RangeMessage(int valueIndex);
    // Converts text the way ValueFromText does and returns the value it would compare
    // (16-bit signed for indices 0 and 1, 32-bit signed for index 2).
    static int32_t ConvertText(int valueIndex, std::string_view text);

    // The fields an Options dialog shows when it opens.
    OptionsDialogFields ToDialogFields() const;
    // OK of the Options dialog: validates the level, then the mode (and with fullLayout the block
    // size); only when all are valid stores level, mode and the header check (with fullLayout
    // also the block size and the three block checks). Nothing is stored on failure.
    OptionsApplyResult ApplyDialogFields(const OptionsDialogFields& fields,
                                         bool fullLayout = false);

    uint16_t m_nPerfLevel;
    uint16_t m_nPerfMode;
    int32_t m_bFixedBlock;
    int32_t m_nBlockSize;
    int32_t m_bUseHeader;
    int32_t m_bResetHistory;
    int32_t m_bAllowExpansion;
    std::unique_ptr<char[]> m_pszDescription;  // 256 bytes

    static constexpr int kDescriptionSize = 256;
    static constexpr int32_t kMaxBlockSize = 16384;
};

#endif  // QOR_DRIVER_COMPRESS_OPTIONS_H
