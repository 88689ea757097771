// The camera path over the real meshes: first frames, segment changes, the loop and jumps.
#include <gtest/gtest.h>

#include <memory>

#include "intro/effects/spheroid_mesh.h"
#include "intro/effects/tube_mesh.h"
#include "intro/scene/camera_path.h"

namespace {

class CameraPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        spheroid_->Create(15.0f, 0.0f, 0.0f, 0.0f, nullptr);
        tube_->Create(20.0f, nullptr);
    }
    void Advance(float timeline) { path_.Advance(timeline, spheroid_->vertices, tube_->vertices); }
    D3DXVECTOR3 EyeKey(int slot) const {
        const PointVertex& v = spheroid_->vertices[slot];
        return {v.x, v.y, v.z};
    }

    std::unique_ptr<CSpheroidMesh> spheroid_ = std::make_unique<CSpheroidMesh>();
    std::unique_ptr<CTubeMesh> tube_ = std::make_unique<CTubeMesh>();
    CameraPath path_;
};

TEST_F(CameraPathTest, StartsAtHalfTheFirstEyeKeyLookingAtTheOrigin) {
    Advance(0.0f);
    EXPECT_EQ(path_.mTimer1, 0.0f);
    const D3DXVECTOR3 key = EyeKey(1197);
    EXPECT_FLOAT_EQ(path_.cameraEye.x, key.x * 0.5f);
    EXPECT_FLOAT_EQ(path_.cameraEye.y, key.y * 0.5f);
    EXPECT_FLOAT_EQ(path_.cameraEye.z, key.z * 0.5f);
    // Tube slot 1197 lies beyond the written mesh.
    EXPECT_EQ(path_.cameraTarget, D3DXVECTOR3(0.0f, 0.0f, 0.0f));

    // Halfway: the Hermite weights are 1/2, 1/8, 1/2, -1/8, and the two tangents cancel.
    Advance(1.0f);
    EXPECT_EQ(path_.mTimer1, 0.5f);
    const D3DXVECTOR3 next = EyeKey(8);
    EXPECT_NEAR(path_.cameraEye.y, 0.5f * (0.5f * key.y + 0.5f * next.y), 1e-3);
    const PointVertex& t8 = tube_->vertices[8];
    EXPECT_NEAR(path_.cameraTarget.x, 0.5f * t8.x, 1e-4);
    EXPECT_NEAR(path_.cameraTarget.y, 0.5f * t8.y, 1e-4);
}

TEST_F(CameraPathTest, ASegmentStartsOnTheFirstFrameAtOrAfterTwoUnitsWithoutOvershoot) {
    Advance(1.99f);
    EXPECT_EQ(path_.cCurrentCameraPosition, 0);
    Advance(2.03f);
    EXPECT_EQ(path_.cCurrentCameraPosition, 1);
    EXPECT_EQ(path_.cNextCameraPosition, 2);
    EXPECT_EQ(path_.mTimer1, 0.0f);
    EXPECT_EQ(path_.cameraSegmentStart, 2.03f); // measured from this frame, not from 2.0
    const D3DXVECTOR3 key = EyeKey(8);
    EXPECT_FLOAT_EQ(path_.cameraEye.y, key.y * 0.5f);
    Advance(4.02f);
    EXPECT_EQ(path_.cCurrentCameraPosition, 1);
    Advance(4.03f);
    EXPECT_EQ(path_.cCurrentCameraPosition, 2); // from vertex 182
}

TEST_F(CameraPathTest, LoopsBackToTheFirstKeyAfterEightSegments) {
    float t = 0.0f;
    for (int frame = 0; frame <= 16 * 60 + 5; ++frame) {
        t = static_cast<float>(frame) / 60.0f;
        Advance(t);
    }
    EXPECT_EQ(path_.cCurrentCameraPosition, 0);
    EXPECT_EQ(path_.cNextCameraPosition, 1);
    EXPECT_EQ(cameraKeys[path_.cCurrentCameraPosition], 1197);
    EXPECT_GE(path_.cameraSegmentStart, 16.0f);
}

TEST_F(CameraPathTest, AJumpAdvancesOneSegmentAndABackwardJumpExtrapolates) {
    Advance(0.5f);
    Advance(0.5f + 5.0f); // fifty presses of Y: still only one segment
    EXPECT_EQ(path_.cCurrentCameraPosition, 1);
    EXPECT_EQ(path_.cameraSegmentStart, 5.5f);
    Advance(5.6f);
    EXPECT_EQ(path_.cCurrentCameraPosition, 1);
    Advance(5.3f); // the clock moved back: the curve runs on before its start point
    EXPECT_LT(path_.mTimer1, 0.0f);
    EXPECT_EQ(path_.cCurrentCameraPosition, 1);
}

} // namespace
