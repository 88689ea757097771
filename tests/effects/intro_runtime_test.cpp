// The shared generator's sequence and the append-only log lines.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "intro/effects/intro_runtime.h"

namespace {

TEST(IntroRand, StartsFromStateOneAndRepeatsEveryRun) {
    intro::SetRandState(1);
    // state = state x 214013 + 2531011; result = (state >> 16) & 0x7FFF
    const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
    for (int value : expected) {
        EXPECT_EQ(intro::rand(), value);
    }
    intro::SetRandState(0xFFFFFFFFu); // the state wraps modulo 2^32
    const uint32_t next = 0xFFFFFFFFu * 214013u + 2531011u;
    EXPECT_EQ(intro::rand(), static_cast<int>((next >> 16) & 0x7FFF));
    intro::SetRandState(1);
    EXPECT_FLOAT_EQ(intro::rnd(), 41.0f / 32767.0f);
}

TEST(IntroLog, AppendsOneLinePerEntryAcrossOpensAndDropsWhatCannotBeWritten) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("orvo_log_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto path = (dir / "timeline.log").string();
    {
        std::ofstream(path) << "0.500000\n"; // an earlier run's entry stays
    }
    intro::AppendLogLine(path.c_str(), "%f\n", 1.25);
    intro::AppendLogLine(path.c_str(), "row:%i pattern:%i timeline:%f\n", 1, 4, 2.0);
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "0.500000\n1.250000\nrow:1 pattern:4 timeline:2.000000\n");
    // A file that cannot be opened: the line is dropped, nothing else happens.
    intro::AppendLogLine((dir / "missing" / "x.log").string().c_str(), "%f\n", 1.0);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
    std::filesystem::remove_all(dir);
}

} // namespace
