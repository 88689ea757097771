// The committed assets are what the generators write: running them again gives the same bytes,
// so a change to a generator cannot silently part from what the program embeds.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Runs the module and picture generators as separate programs and compares their output byte for
// byte with the files under intro/data. Each test writes into a temporary directory that the
// fixture creates before it and removes after it. Success and failure of a generator are judged by
// the exit status of the shell command.
std::vector<char> ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Generators : public testing::Test {
protected:
    void SetUp() override {
        out = std::filesystem::temp_directory_path() /
              ("orvo_generators_" +
               std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               std::to_string(std::rand()));
        std::filesystem::create_directories(out);
    }
    void TearDown() override { std::filesystem::remove_all(out); }
    std::filesystem::path out;
    const std::filesystem::path data = std::filesystem::path(ORVO_SOURCE_DIR) / "intro/data";
};

TEST_F(Generators, ModuleGeneratorWritesTheCommittedModule) {
    const std::filesystem::path module = out / "module.xm";
    const std::string command =
        std::string(GEN_MODULE_PATH) + " " + module.string() + " > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::vector<char> made = ReadAll(module);
    // A file that cannot be read comes back empty, so without this check two unreadable files
    // would count as equal.
    ASSERT_FALSE(made.empty());
    // The comparison is wrapped in EXPECT_TRUE so that a mismatch prints the advice and not both
    // files' bytes.
    EXPECT_TRUE(made == ReadAll(data / "intro_module.xm"))
        << "run gen_module and commit intro/data/intro_module.xm";
}

TEST_F(Generators, PictureGeneratorWritesTheCommittedPictures) {
    // This generator is given a directory and picks the file names itself, while the module
    // generator is given the full file path.
    const std::string command =
        std::string(GEN_PICTURES_PATH) + " " + out.string() + " > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (const char* name : {"surface.jpg", "sprite.jpg"}) {
        SCOPED_TRACE(name);
        const std::vector<char> made = ReadAll(out / name);
        ASSERT_FALSE(made.empty());
        EXPECT_TRUE(made == ReadAll(data / name)) << "run gen_pictures and commit the pictures";
    }
}

TEST_F(Generators, RefuseAPlaceTheyCannotWrite) {
    // The error output is discarded too, since a complaint is expected here.
    const std::string module =
        std::string(GEN_MODULE_PATH) + " /nonexistent/dir/module.xm > /dev/null 2>&1";
    EXPECT_NE(std::system(module.c_str()), 0);
    const std::string pictures =
        std::string(GEN_PICTURES_PATH) + " /nonexistent/dir > /dev/null 2>&1";
    EXPECT_NE(std::system(pictures.c_str()), 0);
}

} // namespace
