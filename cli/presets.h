// The level presets -0 to -9 of the qor tool: each names a performance level and mode.
#pragma once

#include <string>

namespace qor_cli {

struct Preset {
    const char* names;  // the option names, e.g. "-0,--fast"
    const char* level;
    const char* mode;
    // Measured over the test corpus, for the help text.
    double ratio;
    int compressSpeed;    // MB/s
    int decompressSpeed;  // MB/s
};

// -0 to -9 in order; -7 is the default setting.
extern const Preset kPresets[10];

// The help text's table of the presets with their measured figures.
std::string PresetTable();

}  // namespace qor_cli
