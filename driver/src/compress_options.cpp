/*
 * Keeps the settings of a compression run and moves them between numbers, check box states and the
 * text of dialog controls. Text passes through ConvertText both when it is checked and when it is
 * stored, so the value that ValidateText accepts is the one ValueFromText writes.
 * ApplyDialogFields validates each number it is going to store before it changes a member, so a
 * refused dialog leaves the object as it was. The setters check no range themselves, so callers
 * have to validate first. The description text is derived from the settings and rebuilt in the
 * object's own buffer on each request.
 */
#include <qor/driver/compress_options.h>

#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// Both limits are inclusive. The name is the label RangeMessage prints and points to a string
// literal, so nobody has to free it.
struct ValueRange {
    const char* name;
    int32_t low;
    int32_t high;
};

// Fills range only when it returns true. Callers declare the struct without initial values, so
// they must test the result before they read it.
bool ValueRangeOf(int valueIndex, ValueRange& range) {
    switch (valueIndex) {
        case OV_PERF_MODE:
            range = {"Performance Mode", 0, 2};
            return true;
        case OV_PERF_LEVEL:
            range = {"Performance Level", 0, 255};
            return true;
        case OV_BLOCK_SIZE:
            range = {"Block Size", 1, CCompressOptions::kMaxBlockSize};
            return true;
        default:
            return false;
    }
}

// The same six characters as isspace in the C locale, but defined for a negative char as well.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Decimal conversion of the C library (leading blanks, sign, digits), saturating at the limits
// of a 32-bit long as that conversion does on overflow.
int32_t ConvertDecimal(std::string_view text) {
    // The dialog reads at most 38 characters of a control.
    if (text.size() > 38) text = text.substr(0, 38);
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int64_t value = 0;
    // Stops at the first character that is not a digit: "12abc" gives 12, while an empty text or a
    // lone "-" gives 0.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // The cap is one above INT32_MAX so that the magnitude of INT32_MIN, 2147483648, still
        // fits. "-2147483649" is capped to it and ends as INT32_MIN; "2147483648" is cut to
        // INT32_MAX further down. Capping inside the loop also keeps the next multiplication by
        // ten within 64 bits.
        if (value > int64_t{INT32_MAX} + 1) value = int64_t{INT32_MAX} + 1;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    if (value < INT32_MIN) value = INT32_MIN;
    return static_cast<int32_t>(value);
}

}  // namespace

CCompressOptions::CCompressOptions()
    : m_nPerfLevel(7),
      m_nPerfMode(2),
      m_bFixedBlock(0),
      m_nBlockSize(kMaxBlockSize),
      m_bUseHeader(1),
      m_bResetHistory(0),
      m_bAllowExpansion(0),
      m_pszDescription(new char[kDescriptionSize]()) {}

// Copies the settings but allocates a fresh zeroed buffer, since the text can be rebuilt and two
// objects must not write into the same one.
CCompressOptions::CCompressOptions(const CCompressOptions& other)
    : m_nPerfLevel(other.m_nPerfLevel),
      m_nPerfMode(other.m_nPerfMode),
      m_bFixedBlock(other.m_bFixedBlock),
      m_nBlockSize(other.m_nBlockSize),
      m_bUseHeader(other.m_bUseHeader),
      m_bResetHistory(other.m_bResetHistory),
      m_bAllowExpansion(other.m_bAllowExpansion),
      m_pszDescription(new char[kDescriptionSize]()) {}

// Leaves the description buffer alone: a pointer obtained earlier from Description shows the old
// settings until the text is formatted again.
CCompressOptions& CCompressOptions::operator=(const CCompressOptions& other) {
    m_nPerfLevel = other.m_nPerfLevel;
    m_nPerfMode = other.m_nPerfMode;
    m_bFixedBlock = other.m_bFixedBlock;
    m_nBlockSize = other.m_nBlockSize;
    m_bUseHeader = other.m_bUseHeader;
    m_bResetHistory = other.m_bResetHistory;
    m_bAllowExpansion = other.m_bAllowExpansion;
    return *this;
}

// The pointer leads into the object's own buffer, and the next call of Description or
// DescriptionLength rewrites the text behind it.
const char* CCompressOptions::Description() {
    FormatDescription();
    return m_pszDescription.get();
}

int32_t CCompressOptions::DescriptionLength() {
    FormatDescription();
    return static_cast<int32_t>(std::strlen(m_pszDescription.get()));
}

void CCompressOptions::FormatDescription() {
    char* text = m_pszDescription.get();
    // With the constructor's defaults this gives "Perf Level = 7, Perf Mode = 2".
    int length = std::snprintf(text, kDescriptionSize, "Perf Level = %u, Perf Mode = %u",
                               unsigned{m_nPerfLevel}, unsigned{m_nPerfMode});
    // snprintf returns the length it wanted, not the length it wrote. The upper bound therefore
    // keeps text + length inside the buffer and the remaining size above zero.
    if (m_bFixedBlock && length > 0 && length < kDescriptionSize) {
        std::snprintf(text + length, kDescriptionSize - length, ", Fixed Block = %ld",
                      static_cast<long>(m_nBlockSize));
    }
}

// Only sets bits, so the mode bits in flags must be clear on entry or the old and new modes mix.
void CCompressOptions::AddModeToFlags(CodecFlags& flags) const {
    flags = static_cast<CodecFlags>(flags | static_cast<uint16_t>(m_nPerfMode << CF_MODE_SHIFT));
}

// Resetting the history counts only together with fixed blocks, so without them the mode is 0
// whatever the other flag says. On reading, a nonzero mode means block records, and 3 lets
// DecodeBlocks work in parallel when there is more than one worker.
int CCompressOptions::HeaderMode() const {
    if (!m_bFixedBlock) return 0;
    return m_bResetHistory ? 3 : 1;
}

std::string CCompressOptions::ValueToText(int valueIndex) const {
    switch (valueIndex) {
        case OV_PERF_MODE:
            // Shown as signed 16 bits, matching ConvertText: a stored 65535 appears as "-1", and
            // "-1" read back stores 65535 again.
            return std::to_string(static_cast<int16_t>(m_nPerfMode));
        case OV_PERF_LEVEL:
            return std::to_string(static_cast<int16_t>(m_nPerfLevel));
        case OV_BLOCK_SIZE:
            return std::to_string(m_nBlockSize);
        default:
            return std::string();
    }
}

int32_t CCompressOptions::ConvertText(int valueIndex, std::string_view text) {
    int32_t value = ConvertDecimal(text);
    if (valueIndex == OV_PERF_MODE || valueIndex == OV_PERF_LEVEL) {
        // Keeps the low 16 bits and reads them as signed before any range is checked: "40000"
        // becomes -25536 and is refused, "65543" becomes 7.
        return static_cast<int16_t>(static_cast<uint16_t>(value));
    }
    return value;
}

void CCompressOptions::ValueFromText(int valueIndex, std::string_view text) {
    int32_t value = ConvertText(valueIndex, text);
    switch (valueIndex) {
        case OV_PERF_MODE:
            m_nPerfMode = static_cast<uint16_t>(value);
            break;
        case OV_PERF_LEVEL:
            m_nPerfLevel = static_cast<uint16_t>(value);
            break;
        case OV_BLOCK_SIZE:
            m_nBlockSize = value;
            break;
        default:
            break;
    }
}

// Only exactly 1 counts as checked, while HeaderMode and WriteHeader take any nonzero value as
// set. The two agree as long as the members hold 0 or 1, which is all CheckFromControl stores.
bool CCompressOptions::CheckToControl(int checkIndex) const {
    switch (checkIndex) {
        case OC_FIXED_BLOCK:
            return m_bFixedBlock == 1;
        case OC_USE_HEADER:
            return m_bUseHeader == 1;
        case OC_RESET_HISTORY:
            return m_bResetHistory == 1;
        case OC_ALLOW_EXPANSION:
            return m_bAllowExpansion == 1;
        default:
            return false;
    }
}

void CCompressOptions::CheckFromControl(int checkIndex, bool checked) {
    int32_t value = checked ? 1 : 0;
    switch (checkIndex) {
        case OC_FIXED_BLOCK:
            m_bFixedBlock = value;
            break;
        case OC_USE_HEADER:
            m_bUseHeader = value;
            break;
        case OC_RESET_HISTORY:
            m_bResetHistory = value;
            break;
        case OC_ALLOW_EXPANSION:
            m_bAllowExpansion = value;
            break;
        default:
            break;
    }
}

std::string CCompressOptions::RangeMessage(int valueIndex) {
    ValueRange range;
    if (!ValueRangeOf(valueIndex, range)) return std::string();
    char message[100];
    std::snprintf(message, sizeof message, "%s must be between %ld and %ld.", range.name,
                  static_cast<long>(range.low), static_cast<long>(range.high));
    return message;
}

OptionsCheck CCompressOptions::ValidateText(int valueIndex, std::string_view text) const {
    OptionsCheck check;
    ValueRange range;
    // An unknown index is refused without a message; a known one that is out of range gets the
    // text of RangeMessage.
    if (!ValueRangeOf(valueIndex, range)) {
        check.valid = false;
        return check;
    }
    int32_t value = ConvertText(valueIndex, text);
    if (value >= range.low && value <= range.high) return check;
    check.valid = false;
    check.message = RangeMessage(valueIndex);
    return check;
}

OptionsDialogFields CCompressOptions::ToDialogFields() const {
    OptionsDialogFields fields;
    fields.level = ValueToText(OV_PERF_LEVEL);
    fields.mode = ValueToText(OV_PERF_MODE);
    fields.blockSize = ValueToText(OV_BLOCK_SIZE);
    fields.useHeader = CheckToControl(OC_USE_HEADER);
    fields.fixedBlock = CheckToControl(OC_FIXED_BLOCK);
    fields.resetHistory = CheckToControl(OC_RESET_HISTORY);
    fields.allowExpansion = CheckToControl(OC_ALLOW_EXPANSION);
    return fields;
}

OptionsApplyResult CCompressOptions::ApplyDialogFields(const OptionsDialogFields& fields,
                                                       bool fullLayout) {
    struct Field {
        int index;
        const std::string* text;
    };
    // The order decides which fault is reported when several fields are wrong: level, then mode,
    // then block size. The pointers refer to the caller's strings and are used only during this
    // call.
    const Field checked[] = {{OV_PERF_LEVEL, &fields.level},
                             {OV_PERF_MODE, &fields.mode},
                             {OV_BLOCK_SIZE, &fields.blockSize}};
    OptionsApplyResult result;
    for (const Field& field : checked) {
        // Leaving the loop is enough because the block size is the last entry; an entry placed
        // after it would go unchecked in the short layout.
        if (field.index == OV_BLOCK_SIZE && !fullLayout) break;
        OptionsCheck check = ValidateText(field.index, *field.text);
        if (!check.valid) {
            result.ok = false;
            result.failedValueIndex = field.index;
            result.message = check.message;
            return result;
        }
    }
    ValueFromText(OV_PERF_LEVEL, fields.level);
    ValueFromText(OV_PERF_MODE, fields.mode);
    CheckFromControl(OC_USE_HEADER, fields.useHeader);
    // In the short layout the block size and these three flags keep their previous values.
    if (fullLayout) {
        ValueFromText(OV_BLOCK_SIZE, fields.blockSize);
        CheckFromControl(OC_FIXED_BLOCK, fields.fixedBlock);
        CheckFromControl(OC_RESET_HISTORY, fields.resetHistory);
        CheckFromControl(OC_ALLOW_EXPANSION, fields.allowExpansion);
    }
    return result;
}
