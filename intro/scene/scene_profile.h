// Where the frame's time goes: the frame function can time its stages (off by default; the
// timedemo bench switches it on). Each stage's time includes the device calls it makes.
#pragma once

enum class SceneStage {
    Prologue,   // clock, camera path, beat pulse, BeginScene and Clear, music position, camera
    Spheroid,   // states and the spheroid's strip
    Burst,      // testparticles1: update and draw
    Column,     // testparticles2: update and draw
    Tube,       // states and the tube's strip
    TextEvents, // the text-event pass (text and the title sparks' updates)
    Sparks,     // testparticles3 under the text camera
    Overlay,    // both debug overlay groups (only while Q is on)
    Present,    // EndScene, Present and the frame-rate measurement
    Count,
};

struct SceneProfile {
    bool enabled = false;
    long frames = 0;
    double seconds[static_cast<int>(SceneStage::Count)] = {};
    // For the bench only: leaves out the draws of a stage (its updates still run, so the
    // generator's sequence is kept). The device rasterises when the frame is presented, so a
    // stage's share of that work shows as the difference with and without its draws.
    bool skipDraws[static_cast<int>(SceneStage::Count)] = {};
};

extern SceneProfile sceneProfile;

const char* SceneStageName(SceneStage stage);
