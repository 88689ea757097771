// The camera path: a loop of eight key points flown one segment every 20 seconds of scene time.
// The eye follows vertices of the spheroid, the target vertices of the tube, both on the same
// cubic Hermite curve with the same parameter.
#pragma once

#include "intro/effects/particle_system.h"

constexpr int cameraKeyCount = 8;
extern const int cameraKeys[cameraKeyCount];

struct CameraPath {
    int cCurrentCameraPosition = 0;  // index into cameraKeys where the segment begins
    int cNextCameraPosition = 1;     // index into cameraKeys where it ends
    float cameraSegmentStart = 0.0f; // timeline value at which the segment began
    float mTimer1 = 0.0f;            // segment parameter, 0 to about 1
    D3DXVECTOR3 cameraEye = {0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 cameraTarget = {0.0f, 0.0f, 0.0f};

    // Step 2 of every frame. A segment lasts 2.0 timeline units from the frame on which it
    // started; at most one segment advances per frame. eyeVertices and targetVertices are the
    // vertex arrays of the spheroid and of the tube (untransformed); every key index must lie
    // within both.
    void Advance(float timeline, const PointVertex* eyeVertices, const PointVertex* targetVertices);
};
