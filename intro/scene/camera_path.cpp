#include "intro/scene/camera_path.h"

const int cameraKeys[cameraKeyCount] = {1197, 8, 182, 932, 24, 85, 520, 984};

namespace {

D3DXVECTOR3 SlotPosition(const PointVertex* vertices, int slot) {
    const PointVertex& v = vertices[slot];
    return {v.x, v.y, v.z};
}

} // namespace

void CameraPath::Advance(float timeline, const PointVertex* eyeVertices,
                         const PointVertex* targetVertices) {
    mTimer1 = (timeline - cameraSegmentStart) * 0.5f;
    if (mTimer1 >= 1.0f) {
        // The overshoot of this frame is not carried into the new segment.
        cCurrentCameraPosition = (cCurrentCameraPosition + 1) % cameraKeyCount;
        cNextCameraPosition = (cCurrentCameraPosition + 1) % cameraKeyCount;
        mTimer1 = 0.0f;
        cameraSegmentStart = timeline;
    }
    const int a = cameraKeys[cCurrentCameraPosition];
    const int b = cameraKeys[cNextCameraPosition];
    // Both end tangents of every segment, for eye and target alike: the path keeps its
    // direction through every key.
    const D3DXVECTOR3 tangent = {-20.0f, 100.0f, 10.0f};

    const D3DXVECTOR3 eyeFrom = SlotPosition(eyeVertices, a);
    const D3DXVECTOR3 eyeTo = SlotPosition(eyeVertices, b);
    D3DXVec3Hermite(&cameraEye, &eyeFrom, &tangent, &eyeTo, &tangent, mTimer1);
    cameraEye.x *= 0.5f;
    cameraEye.y *= 0.5f;
    cameraEye.z *= 0.5f;

    const D3DXVECTOR3 targetFrom = SlotPosition(targetVertices, a);
    const D3DXVECTOR3 targetTo = SlotPosition(targetVertices, b);
    D3DXVec3Hermite(&cameraTarget, &targetFrom, &tangent, &targetTo, &tangent, mTimer1);
}
