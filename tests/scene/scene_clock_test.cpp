// The scene clock on the virtual timer: timeline units, the keys that move it, its precision
// far from the timer's origin, the frame rate and the timeline log.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "intro/effects/spheroid_mesh.h"
#include "intro/effects/tube_mesh.h"
#include "intro/scene/camera_path.h"
#include "intro/scene/scene.h"
#include "intro/scene/scene_clock.h"
#include "intro/scene/scene_script.h"
#include "platform/winmm/mmsystem.h"

extern int showDebug;
extern int fixedCamera;

namespace {

class SceneClockTest : public ::testing::Test {
protected:
    void SetUp() override { winmmUseVirtualClock(true, 5000); }
    void TearDown() override { winmmUseVirtualClock(false); }
};

TEST_F(SceneClockTest, TenSecondsAreOneUnitAndKeysYAndXMoveItBySeconds) {
    StartSceneClock();
    EXPECT_EQ(ComputeTimeline(), 0.0f);
    winmmAdvanceVirtualClock(10000.0);
    EXPECT_FLOAT_EQ(ComputeTimeline(), 1.0f);
    for (int i = 0; i < 10; ++i) {
        HandleSceneKey('Y');
    }
    EXPECT_FLOAT_EQ(ComputeTimeline(), 2.0f);
    for (int i = 0; i < 30; ++i) {
        HandleSceneKey('X');
    }
    EXPECT_FLOAT_EQ(ComputeTimeline(), -1.0f); // behind the origin: the scene shows nothing yet
    HandleSceneKey('Z');                       // any other key: nothing
    EXPECT_FLOAT_EQ(ComputeTimeline(), -1.0f);
}

TEST_F(SceneClockTest, TimelineKeepsFrameStepsFarFromTheTimersOriginAndAcrossItsWrap) {
    // A machine up for 40 days, the scene started ten hours before the timer wraps. As a
    // float, the timer itself would step by 256 ms there.
    const DWORD start = 0xFFFFFFFFu - 36000000u;
    winmmUseVirtualClock(true, start);
    StartSceneClock();
    const double frame = 1000.0 / 60.0;
    EXPECT_EQ(ComputeTimeline(), 0.0f);
    // Eleven hours at once, past the wrap...
    double elapsed = 39600000.0;
    winmmAdvanceVirtualClock(elapsed);
    ASSERT_FLOAT_EQ(ComputeTimeline(), 3960.0f);
    float previous = ComputeTimeline();
    // ...then single frames: every frame moves the timeline by about one frame.
    for (int i = 0; i < 120; ++i) {
        winmmAdvanceVirtualClock(frame);
        elapsed += frame;
        const float now = ComputeTimeline();
        ASSERT_NEAR(now - previous, 0.0016667f, 0.0016667f * 0.4f) << i;
        previous = now;
    }
    // The sum stays right to the timeline's own float precision (the virtual timer itself
    // counts whole milliseconds).
    EXPECT_NEAR(previous, elapsed * 0.0001, 0.001);
}

// Ten hours into a run the timeline is about 3600, where a 32-bit float resolves 2.4 ms: a
// frame of 16.7 ms is still about seven steps, so the camera moves on every frame by nearly the
// same amount. (Beyond about 100 hours a step would exceed a frame.)
TEST_F(SceneClockTest, CameraStillMovesSmoothlyAfterTenHours) {
    auto spheroid = std::make_unique<CSpheroidMesh>();
    auto tube = std::make_unique<CTubeMesh>();
    spheroid->Create(15.0f, 0.0f, 0.0f, 0.0f, nullptr);
    tube->Create(20.0f, nullptr);
    StartSceneClock();
    winmmAdvanceVirtualClock(36000000.0);
    CameraPath path;
    path.cameraSegmentStart = ComputeTimeline();
    path.Advance(ComputeTimeline(), spheroid->vertices, tube->vertices);
    float previousTimer = path.mTimer1;
    D3DXVECTOR3 previousEye = path.cameraEye;
    for (int frame = 0; frame < 600; ++frame) {
        winmmAdvanceVirtualClock(1000.0 / 60.0);
        path.Advance(ComputeTimeline(), spheroid->vertices, tube->vertices);
        ASSERT_EQ(path.cCurrentCameraPosition, 0);
        // 16 or 17 whole milliseconds of the timer, give or take one float step of the timeline
        const float step = (path.mTimer1 - previousTimer) / 0.5f * 10000.0f; // in ms
        ASSERT_GT(step, 16.0f - 2.5f) << frame;
        ASSERT_LT(step, 17.0f + 2.5f) << frame;
        ASSERT_NE(path.cameraEye, previousEye) << frame;
        previousTimer = path.mTimer1;
        previousEye = path.cameraEye;
    }
}

TEST_F(SceneClockTest, FrameRateCountsEveryFrameOfAWindowAboveHundredMilliseconds) {
    fpsWindowStart = SceneClockMilliseconds();
    frameCount = 0;
    fps = 0.0f;
    for (int i = 0; i < 10; ++i) {
        winmmAdvanceVirtualClock(10.0);
        MeasureFrameRate();
        ASSERT_EQ(fps, 0.0f) << i; // 100 ms exactly is not more than 100
    }
    winmmAdvanceVirtualClock(10.0);
    MeasureFrameRate();
    EXPECT_FLOAT_EQ(fps, 100.0f); // 11 frames in 110 ms
    EXPECT_EQ(frameCount, 0);

    // A timer that jumps back (the switch to a virtual clock) starts a new window.
    winmmUseVirtualClock(true, 0);
    MeasureFrameRate();
    EXPECT_EQ(fpsWindowStart, SceneClockMilliseconds());
    EXPECT_FLOAT_EQ(fps, 100.0f);
}

TEST(SceneKeys, QAndAToggleAndEAppendsTheTimelineAcrossRuns) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("orvo_keys_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    {
        std::ofstream("timeline.log") << "0.123456\n"; // an earlier run
    }
    timeline = 1.5f;
    HandleSceneKey('E');
    HandleSceneKey('E'); // every key-down, auto-repeat included
    timeline = -0.25f;
    HandleSceneKey('E');
    std::ifstream in("timeline.log");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "0.123456\n1.500000\n1.500000\n-0.250000\n");
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);

    EXPECT_EQ(showDebug, 0);
    HandleSceneKey('Q');
    EXPECT_EQ(showDebug, 1);
    HandleSceneKey('Q');
    EXPECT_EQ(showDebug, 0);
    HandleSceneKey('A');
    EXPECT_EQ(fixedCamera, 1);
    HandleSceneKey('A');
    EXPECT_EQ(fixedCamera, 0);
}

TEST(BeatPulse, RisesOnChosenRowsAndDecaysPerFrame) {
    struct Case {
        int order, row;
        bool pulses;
    };
    const Case cases[] = {{0, 0, false}, {2, 16, false}, {4, 16, true}, {4, 17, false},
                          {3, 60, true}, {3, 61, true},  {3, 62, true}, {3, 59, false},
                          {4, 59, true}, {4, 60, false}, {9, 0, true},  {3, 16, false}};
    for (const Case& c : cases) {
        beatPulse = 0.0f;
        PulseOnRow(c.order, c.row);
        EXPECT_EQ(beatPulse, c.pulses ? 2.5f : 0.0f) << c.order << ":" << c.row;
    }
    // Order 4 from rest: row 16 pulses, the next two frames on row 17 take it back to rest.
    beatPulse = 0.0f;
    const float rest = BeatFieldOfView();
    EXPECT_FLOAT_EQ(rest, 3.1415927f / 4.0f);
    DecayBeatPulse();
    PulseOnRow(4, 16);
    EXPECT_LT(BeatFieldOfView(), rest); // zoomed in
    DecayBeatPulse();
    PulseOnRow(4, 17);
    EXPECT_EQ(beatPulse, 1.25f);
    DecayBeatPulse();
    PulseOnRow(4, 17);
    EXPECT_EQ(beatPulse, 0.0f);
    EXPECT_EQ(BeatFieldOfView(), rest);
    DecayBeatPulse();
    EXPECT_EQ(beatPulse, 0.0f); // never below rest
    // A row lasting three frames pulses on each, on top of the decay.
    for (int frame = 0; frame < 3; ++frame) {
        DecayBeatPulse();
        PulseOnRow(5, 0);
    }
    EXPECT_EQ(beatPulse, 2.5f + 1.25f + 1.25f);
}

} // namespace
