#include "settings.h"

#include <cctype>
#include <cstdint>
#include <optional>

namespace qor_cli {

namespace {

// The whole text as a decimal number: an optional sign and digits, nothing else. Unlike the
// dialog's conversion, nothing is cut to 16 bits and nothing trailing is ignored, so "65543" or
// "7x" are refused rather than read as 7.
std::optional<int64_t> ParseWholeNumber(const std::string& text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return std::nullopt;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
        if (value > 1000000000) return std::nullopt;  // far beyond every range
        value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

// Checks one value with the driver's range check; text that is not a plain number in range is
// refused with the same message.
bool CheckValue(const CCompressOptions& options, int valueIndex, const std::string& text,
                int32_t& value, std::string& error) {
    const std::optional<int64_t> number = ParseWholeNumber(text);
    if (number && *number == CCompressOptions::ConvertText(valueIndex, text) &&
        options.ValidateText(valueIndex, text).valid) {
        value = static_cast<int32_t>(*number);
        return true;
    }
    error = CCompressOptions::RangeMessage(valueIndex);
    return false;
}

}  // namespace

bool MakeCompressOptions(const CommandLine& commandLine, CCompressOptions& options,
                         std::string& error) {
    int32_t level = 0;
    int32_t mode = 0;
    int32_t blockSize = CCompressOptions::kMaxBlockSize;
    if (!CheckValue(options, OV_PERF_LEVEL, commandLine.levelText, level, error) ||
        !CheckValue(options, OV_PERF_MODE, commandLine.modeText, mode, error)) {
        return false;
    }
    if (commandLine.block &&
        !CheckValue(options, OV_BLOCK_SIZE, commandLine.blockSizeText, blockSize, error)) {
        return false;
    }
    options.m_nPerfLevel = static_cast<uint16_t>(level);
    options.m_nPerfMode = static_cast<uint16_t>(mode);
    options.m_bUseHeader = commandLine.noHeader ? 0 : 1;
    options.m_bFixedBlock = commandLine.block ? 1 : 0;
    options.m_nBlockSize = blockSize;
    options.m_bResetHistory = commandLine.resetHistory ? 1 : 0;
    options.m_bAllowExpansion = commandLine.allowExpansion ? 1 : 0;
    return true;
}

}  // namespace qor_cli
