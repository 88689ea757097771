// The particle physics without pixels: launches, the three updates, their respawn thresholds,
// colours and the burst log.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "intro/effects/intro_runtime.h"
#include "intro/effects/particle_system.h"
#include "tests/effects/fake_vertex_buffer.h"

namespace {

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A particle system without a device, writing its vertices into plain memory; runs in a fresh
// directory so that exp.log starts empty.
class ParticleTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("orvo_particles_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
        intro::SetRandState(1);
        system_ = std::make_unique<CParticleSystem>();
    }
    void TearDown() override {
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(dir_);
    }

    // Init without a device, then a buffer in plain memory for the updates to write.
    CParticleSystem& Make(float count) {
        system_->Init(count, false, nullptr);
        std::memset(Vertices(), 0, 48000);
        system_->vertexBuffer = &buffer_;
        return *system_;
    }
    PointVertex* Vertices() { return buffer_.As<PointVertex>(); }

    std::filesystem::path dir_, old_;
    std::unique_ptr<CParticleSystem> system_;
    FakeVertexBuffer buffer_{48000};
};

DWORD Spark(uint32_t a) {
    return (a << 24) | (a << 16);
}

TEST_F(ParticleTest, InitLaunchesEveryParticleFromTheOriginAndDrawsSevenNumbersEach) {
    CParticleSystem& ps = *system_;
    ps.Init(200.0f, false, nullptr);
    EXPECT_EQ(ps.vertexBuffer, nullptr); // no device: nothing to draw into, and no crash
    EXPECT_EQ(ps.particleCount, 200.0f);

    // All 2000 records are launched whatever the count: 3 discarded draws, 3 for the launch
    // and 1 for the birth time each.
    intro::SetRandState(1);
    for (int i = 0; i < 2000 * 7; ++i) {
        intro::rand();
    }
    EXPECT_EQ(intro::GetRandState(), [&] {
        intro::SetRandState(1);
        CParticleSystem other{};
        other.Init(2000.0f, false, nullptr);
        return intro::GetRandState();
    }());

    // The first particle, drawn by hand from the start of the sequence.
    intro::SetRandState(1);
    for (int i = 0; i < 3; ++i) {
        intro::rand();
    }
    const float a1 = intro::rnd() * 6.2831855f;
    const float a2 = intro::rnd() * 0.7853982f;
    const float u = intro::rnd();
    const float birth = intro::rnd();
    const Particle& p = ps.l_Particles[0];
    EXPECT_FLOAT_EQ(p.StartVelocity.x, std::cos(a1) * std::sin(a2) * 4.5f);
    EXPECT_FLOAT_EQ(p.StartVelocity.y, std::cos(a2) * u * 10.0f);
    EXPECT_FLOAT_EQ(p.StartVelocity.z, std::sin(a1) * std::sin(a2) * 4.5f);
    EXPECT_FLOAT_EQ(p.BirthTime, birth);
    for (const Particle& q : ps.l_Particles) {
        EXPECT_EQ(q.Origin.x, 0.0f);
        EXPECT_EQ(q.Origin.y, 0.0f);
        EXPECT_EQ(q.Origin.z, 0.0f);
        EXPECT_EQ(q.Position.y, 0.0f);
        EXPECT_EQ(q.Velocity.y, q.StartVelocity.y);
        EXPECT_GE(q.StartVelocity.y, 0.0f); // within 45 degrees of straight up
        EXPECT_EQ(q.Alive, 0);
    }
}

TEST_F(ParticleTest, RandomStartPlacesParticlesInTheCubeAndDrawsTenNumbersEach) {
    system_->Init(2000.0f, true, nullptr);
    const uint32_t after = intro::GetRandState();
    intro::SetRandState(1);
    for (int i = 0; i < 2000 * 10; ++i) {
        intro::rand();
    }
    EXPECT_EQ(after, intro::GetRandState());
    for (const Particle& p : system_->l_Particles) {
        EXPECT_GE(p.Origin.x, -100.0f);
        EXPECT_LE(p.Origin.x, 100.0f);
        EXPECT_GE(p.Origin.z, -100.0f);
        EXPECT_LE(p.Origin.z, 100.0f);
    }
}

// Restart needs row 1 and expLine strictly above 20; a restart logs one line.
TEST_F(ParticleTest, BurstRestartsOnRowOneAboveTwentyAndLogsIt) {
    struct Case {
        int row;
        float expLineBefore;
        bool restarts;
    };
    const Case cases[] = {
        {1, 20.0f, false}, {1, 20.5f, true}, {0, 500.0f, false}, {2, 21.0f, false}};
    int logged = 0;
    for (const Case& c : cases) {
        CParticleSystem& ps = Make(2000.0f);
        ps.expLine = c.expLineBefore;
        ps.expStartTime = 0.25f;
        ps.UpdateBurst(0.5f, c.row, 7);
        if (c.restarts) {
            ++logged;
            EXPECT_EQ(ps.expLine, 6.0f) << c.expLineBefore;
            EXPECT_EQ(ps.expStartTime, 0.5f);
        } else {
            EXPECT_FLOAT_EQ(ps.expLine, 0.25f * 150.0f + 6.0f) << c.row << " " << c.expLineBefore;
            EXPECT_EQ(ps.expStartTime, 0.25f);
        }
    }
    EXPECT_EQ(ReadFile("exp.log"), "row:1 pattern:7 timeline:0.500000\n");
    EXPECT_EQ(logged, 1);
}

TEST_F(ParticleTest, BurstRespawnsOnlyAfterAnAgeAboveFifthOfAUnit) {
    CParticleSystem& ps = Make(2000.0f);
    for (Particle& p : ps.l_Particles) {
        p.BirthTime = 0.0f;
    }
    ps.UpdateBurst(0.2f, 0, 0); // age exactly 0.2
    EXPECT_EQ(ps.l_Particles[0].BirthTime, 0.0f);
    const float later = std::nextafter(0.2f, 1.0f);
    ps.UpdateBurst(later, 0, 0);
    EXPECT_EQ(ps.l_Particles[0].BirthTime, later);
    EXPECT_EQ(ps.l_Particles[999].BirthTime, later);
    EXPECT_EQ(ps.l_Particles[1000].BirthTime, 0.0f); // only the first 1000 are updated
    // The fade of a respawning particle comes from its age before the respawn:
    // 254 - 200.0000xx truncates to 53, less expLine.
    const int a = static_cast<int>(53.0f - ps.expLine);
    EXPECT_EQ(Vertices()[0].colour, Spark(static_cast<uint32_t>(std::max(a, 0))));
    // A respawned particle sits at the origin; the vertex doubles the position.
    EXPECT_EQ(Vertices()[0].x, 0.0f);
    EXPECT_EQ(Vertices()[0].y, 0.0f);
}

TEST_F(ParticleTest, BurstRingIsBrightestRightAfterARestartAndDoublesPositions) {
    CParticleSystem& ps = Make(2000.0f);
    ps.expLine = 100.0f;
    const float t = 3.0f;
    for (Particle& p : ps.l_Particles) {
        p.BirthTime = t; // age 0: fade 254
        p.StartVelocity = {0.0f, 0.0f, 0.0f};
    }
    ps.UpdateBurst(t, 1, 4);
    EXPECT_EQ(ps.expLine, 6.0f);
    EXPECT_EQ(Vertices()[0].colour, Spark(248));
    // Particle 250 sits at a quarter turn: theta = pi/2, its origin moved by -0.2 in x and
    // the ring pushes it out by expLine x 2 in x.
    const Particle& q = ps.l_Particles[250];
    EXPECT_NEAR(q.Position.x, -0.2f + 12.0f, 1e-4);
    EXPECT_NEAR(Vertices()[250].x, 2.0f * q.Position.x, 1e-5);
    // Once expLine passes 255 the ring is fully transparent.
    ps.UpdateBurst(t + 2.0f, 0, 4);
    EXPECT_GT(ps.expLine, 255.0f);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(Vertices()[i].colour, 0u) << i;
    }
}

TEST_F(ParticleTest, ColumnKeepsParticlesInsideItsWidthAndRespawnsThemRed) {
    struct Case {
        float x;
        bool respawns;
    };
    const Case cases[] = {{1.0f, false}, {1.0001f, true}, {-1.0f, false}, {-1.0001f, true}};
    for (const Case& c : cases) {
        CParticleSystem& ps = Make(2000.0f);
        for (Particle& p : ps.l_Particles) {
            p.BirthTime = 5.0f;
            p.StartVelocity = {0.0f, 0.0f, 0.0f};
            p.Origin = {0.0f, 350.0f, 0.0f};
        }
        ps.l_Particles[1].Origin.x = c.x;
        ps.UpdateColumn(5.0f, {0.0f, 0.0f, 0.0f});
        const Particle& p = ps.l_Particles[1];
        if (c.respawns) {
            EXPECT_EQ(p.Origin.x, 0.0f) << c.x;
            EXPECT_EQ(Vertices()[1].colour, 0xFFFF0000u);
        } else {
            EXPECT_EQ(p.Position.x, c.x);
            EXPECT_EQ(Vertices()[1].colour, 0u); // keeps the colour of Init until a respawn
        }
        EXPECT_EQ(Vertices()[1].x, p.Position.x);
        EXPECT_EQ(Vertices()[1].y, p.Position.y);
    }
}

TEST_F(ParticleTest, ColumnDriftsOriginsAThirtiethPerCallAndRespawnsAfterItsLifetime) {
    CParticleSystem& ps = Make(2000.0f);
    for (Particle& p : ps.l_Particles) {
        p.BirthTime = 1.0f;
        p.StartVelocity = {0.0f, 0.0f, 0.0f};
    }
    ps.UpdateColumn(1.0f, {0.0f, 3.0f, 0.0f});
    EXPECT_FLOAT_EQ(ps.l_Particles[7].Origin.y, 3.0f * 0.033333335f);
    ps.UpdateColumn(3.3f, {0.0f, 0.0f, 0.0f}); // age 2.3: kept
    EXPECT_EQ(ps.l_Particles[7].BirthTime, 1.0f);
    ps.UpdateColumn(3.31f, {0.0f, 0.0f, 0.0f});
    EXPECT_EQ(ps.l_Particles[7].BirthTime, 3.31f);
    EXPECT_EQ(ps.l_Particles[7].Origin.y, 350.0f);
}

TEST_F(ParticleTest, EmitterTouchesOnlyItsCountAndColoursByAge) {
    CParticleSystem& ps = Make(200.0f);
    for (int i = 0; i < 2000; ++i) {
        Vertices()[i].x = -7.0f; // a particle that never spawned keeps its vertex
    }
    const Particle untouched = ps.l_Particles[200];
    const float t = 10.0f;
    ps.UpdateEmitter({4.0f, 1.8f, 0.0f}, {1.0f, 1.0f, 1.0f}, 1, -0.2f, 1.0f, t);
    for (int i = 0; i < 200; ++i) {
        // The Init birth times lie in 0 ... 1, so at t' = 11 every particle respawns.
        ASSERT_EQ(ps.l_Particles[i].Alive, 1) << i;
        ASSERT_EQ(ps.l_Particles[i].BirthTime, 11.0f);
        ASSERT_EQ(Vertices()[i].colour, 0xFFFF0000u) << i;
        ASSERT_EQ(Vertices()[i].x, 4.0f);
    }
    EXPECT_EQ(std::memcmp(&ps.l_Particles[200], &untouched, sizeof(Particle)), 0);
    EXPECT_EQ(Vertices()[200].x, -7.0f);
    EXPECT_EQ(Vertices()[200].colour, 0u);

    // Half a lifetime later: a = 127.5 truncates to 127.
    ps.UpdateEmitter({4.0f, 1.8f, 0.0f}, {1.0f, 1.0f, 1.0f}, 1, -0.2f, 1.0f, t + 0.5f);
    EXPECT_EQ(Vertices()[0].colour, Spark(127));
    // A clock moved back by 0.5: a = 1.5 x 255 = 382.5, of which the low 8 bits reach the
    // colour (382 & 255 = 126).
    ps.UpdateEmitter({4.0f, 1.8f, 0.0f}, {1.0f, 1.0f, 1.0f}, 1, -0.2f, 1.0f, t - 0.5f);
    EXPECT_EQ(Vertices()[0].colour, Spark(382 & 0xFF));
}

TEST_F(ParticleTest, EmitterWithoutGravityLeavesVelocityAlone) {
    CParticleSystem& ps = Make(200.0f);
    ps.UpdateEmitter({0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, 0, -0.2f, 1.0f, 5.0f);
    const Particle& p = ps.l_Particles[3];
    ps.UpdateEmitter({0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, 0, -0.2f, 1.0f, 5.5f);
    EXPECT_EQ(p.Velocity.y, p.StartVelocity.y);
    EXPECT_FLOAT_EQ(p.Position.y, 5.0f * p.StartVelocity.y);
}

} // namespace
