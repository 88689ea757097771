// The fuzz seed corpora of the MOD, S3M and IT loaders are valid modules of their format.
#include "intro/music/loaders/module_formats.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// The corpus folders are walked on disk, and each seed's format is judged from its bytes, not its
// name. A seed that loads with a warning fails too.
TEST(FormatSeeds, EverySeedLoadsAsItsFormatWithoutWarnings) {
    const std::filesystem::path seeds = std::filesystem::path(ORVO_SOURCE_DIR) / "fuzz/seeds";
    struct Corpus {
        const char* folder;
        ModuleFormat format;
    } corpora[] = {{"fuzz_mod_load", ModuleFormat::Mod},
                   {"fuzz_s3m_load", ModuleFormat::S3m},
                   {"fuzz_it_load", ModuleFormat::It}};
    for (const Corpus& corpus : corpora) {
        int files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(seeds / corpus.folder)) {
            SCOPED_TRACE(entry.path().string());
            std::ifstream file(entry.path(), std::ios::binary);
            const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
            EXPECT_EQ(DetectModuleFormat(bytes.data(), bytes.size()), corpus.format);
            LoadedModule loaded = LoadModuleByContent(bytes.data(), bytes.size());
            // The load must succeed before its info is read; a failed one has none.
            ASSERT_TRUE(loaded.ok()) << loaded.message;
            EXPECT_EQ(loaded.info->format, corpus.format);
            // The message reads warnings[0] only when the check fails, so there is an element to
            // read.
            EXPECT_TRUE(loaded.info->warnings.empty()) << loaded.info->warnings[0];
            ++files;
        }
        // Without a count, an empty folder would pass with nothing checked.
        EXPECT_GE(files, 2) << corpus.folder;
    }
}

} // namespace
