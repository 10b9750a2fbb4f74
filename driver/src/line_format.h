// Building log lines into the fixed message buffer without overrunning it.
#ifndef QOR_DRIVER_LINE_FORMAT_H
#define QOR_DRIVER_LINE_FORMAT_H

#include <cstddef>
#include <initializer_list>

namespace qor_driver {

// One piece of a line: fixed text (message, numbers) or a path that may be shortened.
struct LinePart {
    const char* text;
    bool isPath;
};

inline LinePart Text(const char* text) { return {text, false}; }
inline LinePart Path(const char* text) { return {text, true}; }

// Joins the parts into buffer (capacity bytes, terminator included). When the line does not fit,
// paths lose their beginnings, marked by "...", so that the fixed texts and the ends of the paths
// stay readable; if even the fixed texts do not fit, the line is cut at its end and ends in "...".
// Cuts never split a UTF-8 sequence.
void ComposeLine(char* buffer, size_t capacity, std::initializer_list<LinePart> parts);

}  // namespace qor_driver

#endif  // QOR_DRIVER_LINE_FORMAT_H
