// Every body form, through the qor binary both ways, on generated inputs and the corpus; what
// qor writes must be byte for byte what CFileCodec writes with the same settings, followed (with
// a file header, unless --no-check) by the checksum trailer of the input.
#include <qor/driver/compress_options.h>
#include <qor/driver/file_codec.h>
#include <xxhash.h>

#include <functional>

#include "cli_support.h"

namespace {

struct BodyFormCase {
    const char* name;
    std::vector<std::string> compressArguments;
    std::vector<std::string> restoreArguments;
    std::function<void(CCompressOptions&)> settings;  // the same choice for CFileCodec
    int headerMode;                                   // -1: no header
};

// Test names and failure messages show a case by its name.
void PrintTo(const BodyFormCase& form, std::ostream* out) { *out << form.name; }

const BodyFormCase kBodyForms[] = {
    {"StreamDefaults", {}, {"-d"}, [](CCompressOptions&) {}, 0},
    {"StreamLevel0Mode0",
     {"-L", "0", "-m", "0"},
     {"-d"},
     [](CCompressOptions& o) {
         o.m_nPerfLevel = 0;
         o.m_nPerfMode = 0;
     },
     0},
    {"StreamLevel255Mode1",
     {"--level=255", "--mode=1"},
     {"-d"},
     [](CCompressOptions& o) {
         o.m_nPerfLevel = 255;
         o.m_nPerfMode = 1;
     },
     0},
    {"StreamNoHeader",
     {"--no-header"},
     {"-d", "--no-header"},
     [](CCompressOptions& o) { o.m_bUseHeader = 0; },
     -1},
    {"BlockDefaultSize", {"--block"}, {"-d"}, [](CCompressOptions& o) { o.m_bFixedBlock = 1; }, 1},
    {"Block1000ResetHistory",
     {"--block=1000", "--reset-history"},
     {"-d"},
     [](CCompressOptions& o) {
         o.m_bFixedBlock = 1;
         o.m_nBlockSize = 1000;
         o.m_bResetHistory = 1;
     },
     3},
    {"Block4096AllowExpansion",
     {"--block=4096", "--allow-expansion", "-L", "20"},
     {"-d"},
     [](CCompressOptions& o) {
         o.m_bFixedBlock = 1;
         o.m_nBlockSize = 4096;
         o.m_bAllowExpansion = 1;
         o.m_nPerfLevel = 20;
     },
     1},
    {"BlockNoHeader",
     {"--no-header", "--block=5000", "-m", "0"},
     {"-d", "--no-header", "--block"},
     [](CCompressOptions& o) {
         o.m_bUseHeader = 0;
         o.m_bFixedBlock = 1;
         o.m_nBlockSize = 5000;
         o.m_nPerfMode = 0;
     },
     -1},
};

// The trailer as written down here, apart from the driver's code: tag, length, hash.
std::string Trailer(const std::string& data) {
    std::string trailer = "kWiC";
    const uint64_t fields[2] = {data.size(), XXH3_64bits(data.data(), data.size())};
    for (uint64_t field : fields) {
        for (int i = 0; i < 8; ++i) trailer += static_cast<char>((field >> (8 * i)) & 0xFF);
    }
    return trailer;
}

class BodyFormTest : public QorTest, public ::testing::WithParamInterface<BodyFormCase> {
protected:
    // Generated inputs of every kind, two large enough for several of the jobs' read blocks,
    // and a few that reach the container's corners: empty, exactly one full block,
    // incompressible bytes (stored blocks), and incompressible bytes repeated (a block that
    // refers back into a stored block).
    std::vector<std::string> GeneratedInputs() {
        std::vector<std::string> inputs;
        for (const auto& input : qor_inputs::StandardInputs()) {
            if (input.data.size() != 2047 && input.data.size() != 20480 &&
                input.data.size() != 70000)
                continue;
            WriteBytes(Path(input.name), std::string(input.data.begin(), input.data.end()));
            inputs.push_back(Path(input.name));
        }
        const std::string text = GeneratedBytes(qor_inputs::InputKind::Text, 426754);
        const std::string noise = NoiseBytes(30000);
        const std::pair<const char*, std::string> made[] = {
            {"text-426754", text},
            {"records-184320", GeneratedBytes(qor_inputs::InputKind::Records, 184320)},
            {"empty", ""},
            {"one-block", text.substr(0, 16384)},
            {"noise", noise},
            {"noise-twice", noise.substr(0, 3000) + noise.substr(0, 3000)},
        };
        for (const auto& [name, bytes] : made) {
            WriteBytes(Path(name), bytes);
            inputs.push_back(Path(name));
        }
        return inputs;
    }

    void ExpectRestoredAndAsTheDriverWrites(const std::vector<std::string>& inputs);
};

void BodyFormTest::ExpectRestoredAndAsTheDriverWrites(const std::vector<std::string>& inputs) {
    const BodyFormCase& form = GetParam();
    CCompressOptions options;
    form.settings(options);
    CFileCodec driver(&options, nullptr);

    for (const std::string& input : inputs) {
        SCOPED_TRACE(input);
        const std::string original = ReadBytes(input);

        std::vector<std::string> arguments = form.compressArguments;
        arguments.insert(arguments.end(), {"-f", "-o", Path("by-qor.qor"), input});
        QorResult compressed = Run(arguments);
        ASSERT_EQ(compressed.exitCode, 0) << compressed.err;
        EXPECT_EQ(compressed.err, "");
        EXPECT_EQ(compressed.out, "");
        const std::string byQor = ReadBytes(Path("by-qor.qor"));

        ASSERT_EQ(driver.CompressFile(input.c_str(), Path("by-driver.qor").c_str()), 1);
        const std::string plain = ReadBytes(Path("by-driver.qor"));
        const std::string expected = form.headerMode >= 0 ? plain + Trailer(original) : plain;
        EXPECT_TRUE(byQor == expected)
            << "qor wrote " << byQor.size() << " bytes, expected " << expected.size();
        arguments = form.compressArguments;
        arguments.insert(arguments.end(), {"--no-check", "-f", "-o", Path("no-check.qor"), input});
        ASSERT_EQ(Run(arguments).exitCode, 0);
        EXPECT_TRUE(ReadBytes(Path("no-check.qor")) == plain);
        if (form.headerMode >= 0) {
            ASSERT_GE(byQor.size(), 6u);
            EXPECT_EQ(byQor.substr(0, 5), std::string("kWiP\0", 5));
            EXPECT_EQ(byQor[5], static_cast<char>(form.headerMode));
        }

        arguments = form.restoreArguments;
        arguments.insert(arguments.end(), {"-f", "-o", Path("restored"), Path("by-qor.qor")});
        QorResult restored = Run(arguments);
        ASSERT_EQ(restored.exitCode, 0) << restored.err;
        EXPECT_EQ(restored.err, "");
        EXPECT_TRUE(ReadBytes(Path("restored")) == original);

        // The desktop program's decompression reads what qor wrote.
        if (form.headerMode >= 0) {
            ASSERT_EQ(driver.DecompressFile(Path("by-qor.qor").c_str(), Path("by-driver").c_str()),
                      1);
            EXPECT_TRUE(ReadBytes(Path("by-driver")) == original);
        }
    }
}

TEST_P(BodyFormTest, RestoresEveryInputAndWritesWhatTheDriverWrites) {
    ExpectRestoredAndAsTheDriverWrites(GeneratedInputs());
}

TEST_P(BodyFormTest, RestoresTheCorpusAndWritesWhatTheDriverWrites) {
    QOR_SKIP_WITHOUT_CORPUS();
    ExpectRestoredAndAsTheDriverWrites(qor_inputs::CorpusPaths());
}

INSTANTIATE_TEST_SUITE_P(Forms, BodyFormTest, ::testing::ValuesIn(kBodyForms),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
