// The optional test corpus: real files that the corpus tests run over in addition to the
// generated inputs, where a corpus is present. Its folder is the environment's QOR_CORPUS_DIR
// when set, else the one configured at build time (by default the folder beside the repository).
#ifndef QOR_TESTS_CORPUS_H
#define QOR_TESTS_CORPUS_H

#include <string>
#include <vector>

#include "generated_inputs.h"

namespace qor_inputs {

std::string CorpusDir();
// True when the corpus folder exists and holds at least one file.
bool HaveCorpus();
// The one line a corpus test gives when it skips.
std::string NoCorpusReason();
// Full paths of the corpus's regular files, sorted; empty without a corpus.
std::vector<std::string> CorpusPaths();
// The corpus files' names and contents, sorted by name.
std::vector<NamedInput> CorpusFiles();
// The same for the regular files of any folder (none when it does not exist).
std::vector<std::string> PathsIn(const std::string& folder);
std::vector<NamedInput> FilesIn(const std::string& folder);

}  // namespace qor_inputs

// Skips the running test, with the reason, when there is no corpus.
#define QOR_SKIP_WITHOUT_CORPUS() \
    if (!::qor_inputs::HaveCorpus()) GTEST_SKIP() << ::qor_inputs::NoCorpusReason()

#endif  // QOR_TESTS_CORPUS_H
