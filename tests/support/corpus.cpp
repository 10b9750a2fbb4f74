/*
 * Lists and reads the regular files directly inside a folder. The corpus functions get their
 * folder from CorpusDir and pass it to PathsIn or FilesIn; nothing is cached, so each call looks
 * at the environment and the disk again. An empty list is the only sign of a missing folder.
 */
#include "corpus.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace qor_inputs {

std::string CorpusDir() {
    const char* fromEnvironment = std::getenv("QOR_CORPUS_DIR");
    // An empty variable counts as unset.
    return fromEnvironment && *fromEnvironment ? fromEnvironment : QOR_CORPUS_DIR;
}

std::vector<std::string> PathsIn(const std::string& folder) {
    std::vector<std::string> paths;
    // With the error code, a missing folder ends the loop at once instead of throwing.
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error))
        if (it->is_regular_file()) paths.push_back(it->path().string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::vector<std::string> CorpusPaths() { return PathsIn(CorpusDir()); }

bool HaveCorpus() { return !CorpusPaths().empty(); }

std::string NoCorpusReason() {
    return "no corpus at " + CorpusDir() +
           " (set QOR_CORPUS_DIR to a folder of files); the generated inputs cover these cases";
}

std::vector<NamedInput> CorpusFiles() { return FilesIn(CorpusDir()); }

std::vector<NamedInput> FilesIn(const std::string& folder) {
    std::vector<NamedInput> files;
    for (const std::string& path : PathsIn(folder)) {
        std::ifstream in(path, std::ios::binary);
        files.push_back({std::filesystem::path(path).filename().string(),
                         Bytes(std::istreambuf_iterator<char>(in), {})});
    }
    return files;
}

}  // namespace qor_inputs
