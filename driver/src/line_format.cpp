#include "line_format.h"

#include <cstring>

namespace qor_driver {
namespace {

constexpr char kEllipsis[] = "...";
constexpr size_t kEllipsisLength = 3;

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Length of text[0, length) without a UTF-8 sequence cut off at its end.
size_t DropIncompleteSequence(const char* text, size_t length) {
    size_t start = length;
    size_t back = 0;
    while (start > 0 && back < 4 && IsContinuationByte(text[start - 1])) {
        --start;
        ++back;
    }
    if (start == 0) return length;
    unsigned char lead = static_cast<unsigned char>(text[start - 1]);
    size_t expected = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (expected > 1 && back + 1 < expected) return start - 1;
    return length;
}

// Appends at most room bytes of text to out; returns the bytes appended.
size_t Append(char* out, size_t room, const char* text, size_t length) {
    size_t n = length < room ? length : room;
    std::memcpy(out, text, n);
    return n;
}

// Appends text, keeping only its last `budget` bytes behind "..." when it is longer.
size_t AppendTail(char* out, const char* text, size_t length, size_t budget) {
    if (length <= budget) return Append(out, budget, text, length);
    if (budget <= kEllipsisLength) return Append(out, budget, kEllipsis, budget);
    size_t start = length - (budget - kEllipsisLength);
    while (start < length && IsContinuationByte(text[start])) ++start;
    size_t n = Append(out, budget, kEllipsis, kEllipsisLength);
    return n + Append(out + n, budget - n, text + start, length - start);
}

}  // namespace

void ComposeLine(char* buffer, size_t capacity, std::initializer_list<LinePart> parts) {
    if (capacity == 0) return;
    const size_t limit = capacity - 1;
    size_t fixedLength = 0;
    size_t pathLength = 0;
    size_t pathCount = 0;
    for (const LinePart& part : parts) {
        size_t length = part.text ? std::strlen(part.text) : 0;
        if (part.isPath) {
            pathLength += length;
            ++pathCount;
        } else {
            fixedLength += length;
        }
    }

    size_t used = 0;
    if (fixedLength + pathLength <= limit) {
        for (const LinePart& part : parts) {
            if (part.text)
                used += Append(buffer + used, limit - used, part.text, std::strlen(part.text));
        }
    } else if (fixedLength + pathCount * (kEllipsisLength + 8) <= limit) {
        // Share the room left by the fixed texts among the paths; a path shorter than its share
        // leaves the rest to the paths after it.
        size_t room = limit - fixedLength;
        size_t pathsLeft = pathCount;
        size_t longLeft = pathLength;
        for (const LinePart& part : parts) {
            if (!part.text) continue;
            size_t length = std::strlen(part.text);
            if (!part.isPath) {
                used += Append(buffer + used, limit - used, part.text, length);
                continue;
            }
            size_t others = longLeft - length;
            size_t reserve = room - room / pathsLeft;
            if (others < reserve) reserve = others;
            size_t n = AppendTail(buffer + used, part.text, length, room - reserve);
            used += n;
            room -= n;
            longLeft -= length;
            --pathsLeft;
        }
    } else {
        // The fixed texts alone are too long: keep the start of the line and mark the cut.
        size_t keep = limit - kEllipsisLength;
        for (const LinePart& part : parts) {
            if (!part.text || used >= keep) continue;
            used += Append(buffer + used, keep - used, part.text, std::strlen(part.text));
        }
        used = DropIncompleteSequence(buffer, used);
        used += Append(buffer + used, limit - used, kEllipsis, kEllipsisLength);
    }
    buffer[used] = '\0';
}

}  // namespace qor_driver
