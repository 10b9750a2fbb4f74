#include "presets.h"

#include <cstdio>

namespace qor_cli {

// Chosen with bench/level_table.sh over the test corpus: each step buys ratio with speed. Mode 2
// is both faster and tighter than modes 0 and 1 from level 1 on, and searches beyond level 16
// gain little. The figures are the median of three runs on one core.
const Preset kPresets[10] = {
    {"-0,--fast", "0", "0", 1.72, 371, 564}, {"-1", "0", "2", 1.82, 255, 592},
    {"-2", "1", "2", 1.93, 197, 639},        {"-3", "2", "2", 1.99, 174, 659},
    {"-4", "3", "2", 2.02, 160, 672},        {"-5", "4", "2", 2.05, 152, 679},
    {"-6", "5", "2", 2.06, 145, 690},        {"-7", "7", "2", 2.09, 135, 699},
    {"-8", "16", "2", 2.12, 112, 714},       {"-9,--best", "255", "2", 2.15, 86, 719},
};

std::string PresetTable() {
    std::string table;
    for (const Preset& preset : kPresets) {
        std::string names = preset.names;
        if (const size_t comma = names.find(','); comma != std::string::npos) {
            names.replace(comma, 1, ", ");
        }
        // Each row reads as an option and its description, also to the manual page's generator.
        char line[128];
        std::snprintf(line, sizeof line, "  %-11s level %3s, mode %s  %.2f:1  %3d / %3d MB/s%s\n",
                      names.c_str(), preset.level, preset.mode, preset.ratio, preset.compressSpeed,
                      preset.decompressSpeed, &preset == &kPresets[7] ? "  (default)" : "");
        table += line;
    }
    return table;
}

}  // namespace qor_cli
