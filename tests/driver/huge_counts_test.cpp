// Files of more than 2 GiB: the lines show the true 64-bit counts.
#include <gtest/gtest.h>
#include <unistd.h>

#include "test_support.h"

namespace {

using namespace drivertest;

class HugeCounts : public DriverTest {};

TEST_F(HugeCounts, LinesOfAFileAbove2GiB) {
    // A sparse file of zeros: large on paper, cheap on disk, quick to compress.
    const uint64_t size = (uint64_t{1} << 31) + 12345;
    std::string in = dir / "big";
    Put("big", {});
    ASSERT_EQ(truncate(in.c_str(), static_cast<off_t>(size)), 0);
    std::string packed = dir / "big.qor";

    ASSERT_EQ(codec.CompressFile(in.c_str(), packed.c_str()), 1);
    const uint64_t body = fs::file_size(packed) - 6;
    auto lines = sink.Take();
    ASSERT_EQ(lines.size(), 1u);
    char expected[128];
    std::snprintf(expected, sizeof expected, "2147495993-->%7llu %3d%% %5.2f:1  ",
                  (unsigned long long)body, int((size - body) * 100 / size),
                  double(size) / double(body));
    EXPECT_EQ(lines[0], expected + in);
    EXPECT_EQ(codec.TotalIn(), size);

    ASSERT_EQ(codec.DecompressFile(packed.c_str(), "/dev/null"), 1);
    lines = sink.Take();
    std::snprintf(expected, sizeof expected, "  %7llu-->2147495993", (unsigned long long)body);
    EXPECT_EQ(lines, std::vector<std::string>{packed + " --> /dev/null" + expected});
}

}  // namespace
