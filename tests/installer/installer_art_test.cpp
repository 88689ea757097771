// The committed artwork and form description are what the generator draws, byte for byte.
#include "tests/installer/installer_test_util.h"

#include <cstdlib>
#include <filesystem>

namespace {

TEST(InstallerArt, GeneratorReproducesTheCommittedAssets) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "orvo_installer_art";
    std::filesystem::create_directories(dir);
    const std::string tool =
        std::string(ORVO_BINARY_DIR) + "/tools/gen_installer_art/gen_installer_art";
    ASSERT_EQ(std::system((tool + " " + dir.string()).c_str()), 0);
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        ++files;
        EXPECT_EQ(ReadFileBytes(entry.path().string()),
                  ReadFileBytes(AssetPath(entry.path().filename().string())))
            << entry.path().filename();
    }
    EXPECT_EQ(files, 14); // the skin, twelve button images, the form description
    std::filesystem::remove_all(dir);
}

} // namespace
