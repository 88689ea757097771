// The meshes' vertex slots: sizes, poles, rings and the unwritten slots the scene reads.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "intro/effects/spheroid_mesh.h"
#include "intro/effects/tube_mesh.h"

namespace {

TEST(SpheroidMesh, SizesAreTruncatedBeforeUse) {
    struct Case {
        float size;
        float R, r;
    };
    // Ring radius R = trunc(size x 20) at the equator; height factor r = trunc(size x 5), the
    // equator's neighbour ring lying 0.987688 r above it.
    const Case cases[] = {{2.0f, 40.0f, 10.0f}, {2.07f, 41.0f, 10.0f}, {15.0f, 300.0f, 75.0f}};
    for (const Case& c : cases) {
        auto mesh = std::make_unique<CSpheroidMesh>();
        mesh->Create(c.size, 0.0f, 0.0f, 0.0f, nullptr);
        // Ring 10 (the equator) segment 30: phi = 2 pi x 30/29.
        const PointVertex& equator = mesh->vertices[60 * 10 + 2 * 29];
        EXPECT_NEAR(std::hypot(equator.x, equator.z), c.R, 1e-3) << c.size;
        EXPECT_NEAR(equator.y, 0.0f, 1e-4);
        EXPECT_NEAR(mesh->vertices[60 * 10 + 1].y, 0.987688f * c.r, 1e-3) << c.size;
    }
}

TEST(SpheroidMesh, StripRunsFromBottomPoleToTopPoleAndLeavesTheRestEmpty) {
    auto mesh = std::make_unique<CSpheroidMesh>();
    mesh->Create(15.0f, 1.0f, 2.0f, 3.0f, nullptr);
    const float pole = 5.8531f * 75.0f;
    const PointVertex& bottom = mesh->vertices[0];
    EXPECT_NEAR(bottom.x, 1.0f, 1e-4);
    EXPECT_NEAR(bottom.y, 2.0f - pole, 0.01);
    EXPECT_NEAR(bottom.z, 3.0f, 1e-4);
    const PointVertex& top = mesh->vertices[1199];
    EXPECT_NEAR(top.x, 1.0f, 1e-3); // up to the rounding of sin(pi)
    EXPECT_NEAR(top.y, 2.0f + pole, 0.01);
    EXPECT_NEAR(top.z, 3.0f, 1e-3);
    // The profile's published heights, in units of r.
    const float h[] = {-5.8531f, -5.8531f, -5.6967f, -5.3877f, -4.9337f, -4.3459f,
                       -3.6388f, -2.8298f, -1.9387f, -0.9877f, 0.0f};
    for (int j = 0; j <= 10; ++j) {
        EXPECT_NEAR((mesh->vertices[60 * j].y - 2.0f) / 75.0f, h[j], 1e-4) << j;
        EXPECT_NEAR((mesh->vertices[60 * (19 - j) + 1].y - 2.0f) / 75.0f, -h[j], 1e-4) << j;
    }
    // u runs in radians, v is a fifth of the height.
    EXPECT_NEAR(mesh->vertices[2].u, 2.0f * 6.2831855f / 29.0f, 1e-5);
    EXPECT_NEAR(mesh->vertices[0].v, 0.2f * -5.8531f, 1e-4);
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(mesh->vertices[i].colour, 0xFFFFFFFFu) << i;
    }
    for (int i = 1200; i < 2000; ++i) {
        ASSERT_EQ(mesh->vertices[i].x, 0.0f);
        ASSERT_EQ(mesh->vertices[i].y, 0.0f);
        ASSERT_EQ(mesh->vertices[i].u, 0.0f);
    }
    EXPECT_EQ(mesh->vertexBuffer, nullptr); // no device: nothing to draw, no crash
    mesh->Draw(nullptr);
}

TEST(TubeMesh, RingsClimbFiftyUnitsAndSlotsBeyondTheMeshStayAtTheOrigin) {
    auto mesh = std::make_unique<CTubeMesh>();
    mesh->Create(20.0f, nullptr);
    for (int i = 0; i < 840; ++i) {
        const PointVertex& v = mesh->vertices[i];
        ASSERT_NEAR(std::hypot(v.x, v.z), 20.0f, 1e-4) << i;
        const int ring = i / 42;
        ASSERT_EQ(v.y, 50.0f * static_cast<float>(ring + (i % 2))) << i;
        ASSERT_EQ(v.v, static_cast<float>(i % 2)) << i;
    }
    EXPECT_EQ(mesh->vertices[839].y, 1000.0f);
    EXPECT_FLOAT_EQ(mesh->vertices[0].u, 0.2f);
    EXPECT_FLOAT_EQ(mesh->vertices[40].u, 4.2f);
    for (int i = 840; i < 1250; ++i) {
        const PointVertex& v = mesh->vertices[i];
        ASSERT_TRUE(v.x == 0.0f && v.y == 0.0f && v.z == 0.0f) << i;
    }
    // Colour white for slots 0 to 999 only.
    EXPECT_EQ(mesh->vertices[999].colour, 0xFFFFFFFFu);
    EXPECT_EQ(mesh->vertices[1000].colour, 0u);
    mesh->Draw({0.0f, -350.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, nullptr);
}

} // namespace
