// write_inputs FOLDER: writes every generated input into FOLDER, one file per input named as the
// input (e.g. text-2047), and two larger ones (text-152089, noise-40000), for the tests that
// drive other programs with files.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "generated_inputs.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_inputs FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    std::vector<qor_inputs::NamedInput> inputs = qor_inputs::StandardInputs();
    inputs.push_back(
        {"text-152089", qor_inputs::GenerateInput(qor_inputs::InputKind::Text, 152089)});
    inputs.push_back(
        {"noise-40000", qor_inputs::GenerateInput(qor_inputs::InputKind::Noise, 40000)});
    for (const auto& input : inputs) {
        std::ofstream file(folder / input.name, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(input.data.data()),
                   static_cast<std::streamsize>(input.data.size()));
        if (!file) {
            std::perror(input.name.c_str());
            return 1;
        }
    }
    return 0;
}
