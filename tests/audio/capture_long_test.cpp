// Ten minutes of the test module through the real output thread into the capture device give
// the same samples as the offline render of the same ten minutes, once the ring's silent first
// lap is set aside. The clock advances in quarter-second steps (longer than the ring's lead: the
// capture device cuts them into half-ring steps and waits for the thread after each), so this
// runs far faster than real time.

#include "tests/audio/output_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace outputfixture;

TEST(CaptureLong, TenMinutesMatchTheOfflineRenderSampleForSample) {
    const int32_t rate = 44100;
    const uint64_t ringFrames = 12376;
    std::string path = TempPath("capture_ten_minutes.wav");
    CaptureSong(path, rate, 600000, 250);
    Comparison c = CompareWithOffline(path, rate, ringFrames);
    EXPECT_EQ(c.capturedFrames, 600u * 44100u);
    EXPECT_EQ(c.firstMismatch, -1)
        << "captured " << std::hex << c.captured << ", rendered " << c.rendered;
    std::remove(path.c_str());
    RestoreDefaults();
}

} // namespace
