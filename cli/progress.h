// A one-line progress indicator on standard error: shown only when standard error is a terminal,
// and only once a job has run for a moment, so short jobs and scripts see nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace qor_cli {

class Progress {
public:
    // `total` is the input size in bytes, or 0 when it is not known (standard input, pipes).
    Progress(bool enabled, std::string name, uint64_t total);
    ~Progress();  // clears the line
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Reports that `done` input bytes have been handled; redraws at most a few times a second.
    void Update(uint64_t done);

private:
    // Removes the line from the terminal.
    void Clear();

    using Clock = std::chrono::steady_clock;
    bool m_enabled;
    std::string m_name;
    uint64_t m_total;
    Clock::time_point m_start;
    Clock::time_point m_lastDraw;
    size_t m_shownLength = 0;
};

}  // namespace qor_cli
