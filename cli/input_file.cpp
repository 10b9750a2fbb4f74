/*
 * Opens one input and keeps its stat data beside the stream, which is where Size() gets its
 * answer. Input::Open only fills in an error text, while OpenInput prints it and adds the terminal
 * check for compressed data.
 */
#include "input_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "file_jobs.h"
#include "terminal.h"

namespace qor_cli {

namespace {

// Why a file of this type cannot be an input, or null when it can be read.
const char* Unreadable(const struct stat& info) {
    if (S_ISDIR(info.st_mode)) return "is a directory";
    if (S_ISSOCK(info.st_mode)) return "is a socket, not a file that can be read";
    return nullptr;
}

}  // namespace

Input::~Input() {
    // stdin was not opened here, so it is left open for the rest of the process.
    if (m_file && m_file != stdin) std::fclose(m_file);
}

bool Input::Open(const std::string& name, std::string& error) {
    if (name == "-") {
        // A zeroed mode matches no file type, so a failed fstat passes the check below and Size()
        // reports 0, meaning unknown.
        if (fstat(STDIN_FILENO, &m_stat) != 0) m_stat = {};
        if (const char* why = Unreadable(m_stat)) {
            error = "standard input " + std::string(why);
            return false;
        }
        m_file = stdin;
        return true;
    }
    if (stat(name.c_str(), &m_stat) != 0) {
        error = name + ": " + std::strerror(errno);
        return false;
    }
    // Checked before fopen, which on Linux opens a directory for reading and lets only the later
    // reads fail.
    if (const char* why = Unreadable(m_stat)) {
        error = name + ": " + why;
        return false;
    }
    m_file = std::fopen(name.c_str(), "rb");
    if (!m_file) {
        error = name + ": " + std::strerror(errno);
        return false;
    }
    fstat(fileno(m_file), &m_stat);  // the file actually opened
    return true;
}

bool OpenInput(const std::string& name, bool compressedData, Input& input) {
    std::string error;
    if (!input.Open(name, error)) {
        PrintError(error);
        return false;
    }
    // Has to follow Open, since IsStdin() compares the stream that Open stored.
    if (compressedData && input.IsStdin() && IsTerminal(STDIN_FILENO)) {
        PrintError("compressed data is not read from a terminal (use a file or a redirect)");
        return false;
    }
    return true;
}

}  // namespace qor_cli
