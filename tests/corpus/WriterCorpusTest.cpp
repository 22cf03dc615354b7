// The BMP files that real writers make of one picture, at awkward sizes and in every storage each
// offers, decoded and compared pixel for pixel with what another reader reads from the same file.
// write-corpus, the ctest fixture that runs first, writes them, the expected pixels and the manifest.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/graphics/bmp/BmpDecoder.h"
#include "tests/support/Files.h"

namespace {

namespace fs = std::filesystem;

// Runs write-corpus; Debian's, with Pillow.
constexpr const char* kPython = "/usr/bin/python3";

// One file of the manifest.
struct Entry {
    std::string file;
    std::string writer;
    std::string options;  // what the writer was asked for
    std::string size;     // WxH
    std::string storage;  // what the file's headers say it stores
    bool alpha_checked = true;
    std::string expected;  // the file of expected B,G,R,A words, or "!" and why there is none
};

struct Manifest {
    std::vector<Entry> files;
    std::map<std::string, std::string> missing;  // writer: what to install
    std::string error;
};

std::vector<std::string> fields_of(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
    return fields;
}

Manifest read_manifest() {
    Manifest manifest;
    const fs::path path = fs::path(KEYBLEND_CORPUS_DIR) / "manifest.tsv";
    std::ifstream in(path);
    if (!in) {
        manifest.error = "no " + path.string() + ": the test corpus.write writes it (ctest -R corpus runs it first)";
        return manifest;
    }
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> f = fields_of(line);
        if (f.size() == 3 && f[0] == "missing") {
            manifest.missing[f[1]] = f[2];
        } else if (f.size() == 7) {
            manifest.files.push_back({f[0], f[1], f[2], f[3], f[4], f[5] == "checked", f[6]});
        } else {
            manifest.error = "malformed line in " + path.string() + ": " + line;
            return manifest;
        }
    }
    return manifest;
}

std::string bgra(std::uint32_t word) {
    std::ostringstream out;
    out << (word & 0xFF) << ',' << (word >> 8 & 0xFF) << ',' << (word >> 16 & 0xFF) << ',' << (word >> 24);
    return out.str();
}

// Empty when the file decodes to the expected words; otherwise what differs.
std::string check(const Entry& entry) {
    if (entry.expected.starts_with('!')) return entry.expected.substr(1);
    const fs::path folder = KEYBLEND_CORPUS_DIR;
    const std::vector<std::uint8_t> bytes = support::file_bytes(folder / entry.file);
    bmp::MemorySource source(bytes);
    const bmp::DecodeResult result = bmp::decode(source);
    if (!result.ok()) return "refused: " + result.error;

    const std::vector<std::uint8_t> expected = support::file_bytes(folder / entry.expected);
    const bmp::Image& image = result.image;
    const auto count = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    const std::string size = std::to_string(image.width) + "x" + std::to_string(image.height);
    if (size != entry.size || expected.size() != 4 * count) {
        return "decoded as " + size + " (" + std::to_string(expected.size() / 4) + " pixels expected)";
    }

    // The fourth byte is compared where the file stores it as alpha or the decoder's rule makes it 0.
    const std::uint32_t mask = entry.alpha_checked ? 0xFFFFFFFFu : 0x00FFFFFFu;
    std::size_t differing = 0, first = 0;
    for (std::size_t i = count; i-- > 0;) {
        std::uint32_t want = 0;
        std::memcpy(&want, expected.data() + 4 * i, 4);
        if ((image.pixels.get()[i] & mask) != (want & mask)) {
            ++differing;
            first = i;
        }
    }
    if (differing == 0) return {};
    std::uint32_t want = 0;
    std::memcpy(&want, expected.data() + 4 * first, 4);
    const auto width = static_cast<std::size_t>(image.width);
    std::ostringstream out;
    out << differing << " of " << count << " pixels differ; first at x " << first % width << ", y " << first / width
        << " (top row 0): B,G,R,A " << bgra(image.pixels.get()[first]) << ", another reader sees " << bgra(want);
    if (!entry.alpha_checked) out << " (fourth byte not compared)";
    return out.str();
}

bool every_writer_required() {
    const char* value = std::getenv("KEYBLEND_OTHER_BUILDS");
    return value != nullptr && std::string(value) == "required";
}

// Skips the test, or fails it where every writer must be there (KEYBLEND_OTHER_BUILDS=required, as
// scripts/test runs the tests after installing them all).
#define KEYBLEND_SKIP_MISSING(why)                    \
    do {                                              \
        if (every_writer_required()) FAIL() << (why); \
        GTEST_SKIP() << (why);                        \
    } while (false)

// As the manifest names them.
const std::vector<std::string> kWriters = {"ImageMagick 6", "GraphicsMagick", "netpbm", "Pillow", "ffmpeg"};

class CorpusManifest : public testing::Test {
protected:
    void SetUp() override {
        manifest_ = read_manifest();
        if (!manifest_.error.empty() && !fs::exists(kPython)) {
            KEYBLEND_SKIP_MISSING(std::string(kPython) + " is missing; install the Debian package python3-pil");
        }
        ASSERT_TRUE(manifest_.error.empty()) << manifest_.error;
    }

    Manifest manifest_;
};

class WriterCorpus : public CorpusManifest, public testing::WithParamInterface<std::string> {};

TEST_P(WriterCorpus, EveryFileDecodesToWhatAnotherReaderSees) {
    const std::string& writer = GetParam();
    if (const auto missing = manifest_.missing.find(writer); missing != manifest_.missing.end()) {
        KEYBLEND_SKIP_MISSING(missing->second);
    }
    std::size_t files = 0;
    std::vector<std::string> failures;
    for (const Entry& entry : manifest_.files) {
        if (entry.writer != writer) continue;
        ++files;
        const std::string why = check(entry);
        if (!why.empty()) {
            failures.push_back(entry.file + " [" + entry.options + "; " + entry.size + "; " + entry.storage +
                               "]: " + why);
        }
    }
    ASSERT_GT(files, 0u) << "the manifest lists no file from " << writer;
    if (failures.empty()) return;
    std::ostringstream report;
    report << failures.size() << " of " << files << " files from " << writer << " decode wrongly:";
    for (const std::string& failure : failures) report << "\n  " << failure;
    ADD_FAILURE() << report.str();
}

INSTANTIATE_TEST_SUITE_P(Writers, WriterCorpus, testing::ValuesIn(kWriters),
                         [](const testing::TestParamInfo<std::string>& writer) {
                             std::string name = writer.param;
                             std::erase(name, ' ');
                             return name;
                         });

// A writer added to write-corpus but not to kWriters would have its files written and never read.
TEST_F(CorpusManifest, NamesOnlyTheWritersTestedHere) {
    const std::set<std::string> known(kWriters.begin(), kWriters.end());
    std::set<std::string> unknown;
    for (const Entry& entry : manifest_.files) {
        if (!known.contains(entry.writer)) unknown.insert(entry.writer);
    }
    for (const auto& [writer, why] : manifest_.missing) {
        if (!known.contains(writer)) unknown.insert(writer);
    }
    for (const std::string& writer : unknown) ADD_FAILURE() << "no test reads the files from " << writer;
}

}  // namespace
