// Shared pieces of the qor tool tests: a fresh folder per test, file helpers, the corpus.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "qor_process.h"

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);
// Names of the entries of a folder, sorted.
std::vector<std::string> FolderEntries(const std::string& folder);
// The files of the test corpus, as full paths.
std::vector<std::string> CorpusFiles();
// The corpus file with this name.
std::string CorpusFile(const std::string& name);
// Bytes that do not compress (a fixed pseudo-random sequence).
std::string NoiseBytes(size_t size);

class QorTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // A path inside this test's folder.
    std::string Path(const std::string& name) const { return m_folder + "/" + name; }
    const std::string& Folder() const { return m_folder; }
    // Runs qor in this test's folder.
    QorResult Run(const std::vector<std::string>& arguments, QorRun run = {}) const;

private:
    std::string m_folder;
};
