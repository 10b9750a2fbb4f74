/*
 * Draws one status line on standard error and redraws it in place with a carriage return. Update
 * is called as often as the job likes and drops calls that come too early; m_shownLength links it
 * to Clear, which blanks what was last drawn.
 */
#include "progress.h"

#include <cstdio>

namespace qor_cli {

namespace {

constexpr auto kDelayBeforeFirstDraw = std::chrono::milliseconds(500);
constexpr auto kDrawInterval = std::chrono::milliseconds(200);

// The text of one progress line, without the carriage return.
std::string ProgressText(const std::string& name, uint64_t done, uint64_t total) {
    char text[64];
    const double megabytes = static_cast<double>(done) / 1e6;
    if (total > 0) {
        // Multiplied before dividing to keep the fraction: 3 of 4 bytes gives 300 / 4 = 75. An
        // input that grew past its total stays at 100.
        const unsigned percent = static_cast<unsigned>(done >= total ? 100 : done * 100 / total);
        std::snprintf(text, sizeof text, "%3u%%  %.1f MB", percent, megabytes);
    } else {
        std::snprintf(text, sizeof text, "%.1f MB", megabytes);
    }
    return name + ": " + text;
}

}  // namespace

Progress::Progress(bool enabled, std::string name, uint64_t total)
    : m_enabled(enabled),
      m_name(std::move(name)),
      m_total(total),
      m_start(Clock::now()),
      m_lastDraw(m_start) {}

Progress::~Progress() { Clear(); }

void Progress::Update(uint64_t done) {
    if (!m_enabled) return;
    const auto now = Clock::now();
    if (now - m_start < kDelayBeforeFirstDraw || now - m_lastDraw < kDrawInterval) return;
    m_lastDraw = now;
    std::string line = ProgressText(m_name, done, m_total);
    const size_t length = line.size();
    // After 20 characters, a line of 17 gets 3 spaces; m_shownLength then becomes 17, without the
    // padding.
    if (length < m_shownLength) line.append(m_shownLength - length, ' ');  // cover a longer line
    std::fprintf(stderr, "\r%s", line.c_str());
    std::fflush(stderr);
    m_shownLength = length;
}

void Progress::Clear() {
    // Zero means nothing is on screen, so a disabled or short job writes nothing here.
    if (m_shownLength == 0) return;
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(m_shownLength), "");
    std::fflush(stderr);
    m_shownLength = 0;
}

}  // namespace qor_cli
