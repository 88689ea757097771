// D3DX: the matrix and vector formulas, and textures from JPEG images in memory.
#include "platform/d3dx8/d3dx8.h"
#include "tests/d3d8/golden.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Checks the D3DX matrix and vector functions against formulas worked out in the tests themselves,
// and the in-memory JPEG loaders against small fixture pictures with known colours. The matrix
// tests compare sixteen elements at a time through one helper with a tolerance of 1e-5. The
// texture tests run on a device made by their fixture class: they read a JPEG from the source
// tree, load it, then lock a mip level and compare its texels as 32-bit values. Refusals are
// tested with cut, overwritten or re-headed bytes, and there the output pointer must come back
// null.
void expectMatrix(const D3DXMATRIX& m, const float (&rows)[16], const char* what) {
    // The matrix is read as sixteen consecutive floats from _11 on, row by row. The label counts
    // from 1 as the member names do: i = 6 prints as element 23, the third value of the second
    // row.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR((&m._11)[i], rows[i], 1e-5f) << what << " element " << i / 4 + 1 << i % 4 + 1;
}

TEST(D3DXMatrix, RotationsTranslationAndProductFollowTheRowVectorFormulas) {
    const float a = 0.7f, c = std::cos(a), s = std::sin(a);
    D3DXMATRIX m;
    struct Case {
        D3DXMATRIX* (*make)(D3DXMATRIX*, float);
        float rows[16];
        const char* name;
    } cases[] = {
        {D3DXMatrixRotationX, {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1}, "RotationX"},
        {D3DXMatrixRotationY, {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1}, "RotationY"},
        {D3DXMatrixRotationZ, {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, "RotationZ"},
    };
    for (const Case& k : cases) {
        // The function must return its own output pointer, which is what lets such calls be
        // nested.
        EXPECT_EQ(k.make(&m, a), &m);
        expectMatrix(m, k.rows, k.name);
    }
    // Vectors are rows multiplied from the left, so the offset belongs in the fourth row and not
    // in the fourth column.
    D3DXMatrixTranslation(&m, 3, -4, 5);
    expectMatrix(m, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, -4, 5, 1}, "Translation");

    // Rotate then move: a point on x turns towards y, then moves.
    D3DXMATRIX rz, t, world;
    D3DXMatrixRotationZ(&rz, 1.5707963f);
    D3DXMatrixTranslation(&t, 10, 0, 0);
    // The left factor acts first. The quarter turn takes (1, 0, 0) to (0, 1, 0) and the move gives
    // (10, 1, 0); with the factors swapped the point would end at (0, 11, 0).
    D3DXMatrixMultiply(&world, &rz, &t);
    D3DXVECTOR3 p(1, 0, 0), out;
    D3DXVec3TransformCoord(&out, &p, &world);
    EXPECT_NEAR(out.x, 10.0f, 1e-5f);
    EXPECT_NEAR(out.y, 1.0f, 1e-5f);
    // The output may alias an input.
    D3DXMatrixMultiply(&rz, &rz, &t);
    // Compared without a tolerance: writing into an operand must not disturb elements still to be
    // read, so the result equals the one made in a separate matrix.
    EXPECT_EQ(rz, world);
    // rz already holds the turn and one move by 10, so another product with t brings _41 to 20.
    const D3DXMATRIX product = D3DXMATRIX(rz) * t;
    EXPECT_NEAR(product._41, 20.0f, 1e-5f);
}

TEST(D3DXMatrix, PerspectiveAndLookAtAsTheIntroUsesThem) {
    D3DXMATRIX m;
    const float fov = 3.14159265f / 4.0f, yScale = 1.0f / std::tan(fov / 2);
    D3DXMatrixPerspectiveFovLH(&m, fov, 1.0f, 1.0f, 1500.0f);
    // This is far / (far - near). With -q in the fourth row, depth 1 gives q - q = 0, and depth
    // 1500 gives 1499q / 1500 = 1 after the division by w.
    const float q = 1500.0f / 1499.0f;
    expectMatrix(m, {yScale, 0, 0, 0, 0, yScale, 0, 0, 0, 0, q, 1, 0, 0, -q, 0}, "Perspective");
    // The aspect ratio divides only the x scale: about 2.414 at ratio 1 becomes 1.207 at ratio 2.
    D3DXMatrixPerspectiveFovLH(&m, fov, 2.0f, 1.0f, 1500.0f);
    EXPECT_NEAR(m._11, yScale / 2, 1e-5f);

    const D3DXVECTOR3 eye(0, 30, -150), at(0, 100, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&m, &eye, &at, &up);
    // The expected axes are rebuilt by hand: z runs from the eye to the target, here (0, 70, 150)
    // before scaling, x is up cross z, and y is z cross x. Swapping the operands of a cross
    // product would flip that axis.
    D3DXVECTOR3 z = at - eye, x, y;
    D3DXVec3Normalize(&z, &z);
    D3DXVec3Cross(&x, &up, &z);
    // up and z are not perpendicular, so their cross product is shorter than 1 and has to be
    // normalised. The y axis needs no such step, being the product of two perpendicular unit
    // vectors.
    D3DXVec3Normalize(&x, &x);
    D3DXVec3Cross(&y, &z, &x);
    // The axes stand in the columns, and the fourth row holds the negated projections of the eye,
    // so that the eye itself maps to the origin.
    expectMatrix(m,
                 {x.x, y.x, z.x, 0, x.y, y.y, z.y, 0, x.z, y.z, z.z, 0, -D3DXVec3Dot(&x, &eye),
                  -D3DXVec3Dot(&y, &eye), -D3DXVec3Dot(&z, &eye), 1},
                 "LookAt");
    // The target lands on the view's +z axis.
    D3DXVECTOR3 v;
    D3DXVec3TransformCoord(&v, &at, &m);
    EXPECT_NEAR(v.x, 0.0f, 1e-3f);
    EXPECT_NEAR(v.y, 0.0f, 1e-3f);
    const D3DXVECTOR3 toTarget = at - eye;
    // The distance is the square root of 70 * 70 + 150 * 150, about 165.5; at that size float
    // rounding calls for a wider tolerance than the unit-sized checks.
    EXPECT_NEAR(v.z, D3DXVec3Length(&toTarget), 1e-2f);
}

TEST(D3DXMatrix, InverseUndoesAndRefusesSingularMatrices) {
    D3DXMATRIX a, b, inv, id;
    D3DXMatrixRotationY(&a, 0.3f);
    D3DXMatrixTranslation(&b, 1, 2, 3);
    D3DXMatrixMultiply(&a, &a, &b);
    float det = 0;
    ASSERT_NE(D3DXMatrixInverse(&inv, &det, &a), nullptr);
    // Neither a rotation nor a translation changes volume, so the determinant of their product is
    // 1.
    EXPECT_NEAR(det, 1.0f, 1e-5f);
    D3DXMatrixMultiply(&id, &a, &inv);
    expectMatrix(id, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, "a x inverse");
    // A zero y scale flattens space, making the determinant 0, and the refusal shows as a null
    // return. This call also passes null for the determinant, which is optional.
    D3DXMatrixScaling(&a, 1, 0, 1);
    EXPECT_EQ(D3DXMatrixInverse(&inv, nullptr, &a), nullptr);
}

TEST(D3DXVec3, HermiteIsTheCubicHermiteCurve) {
    const D3DXVECTOR3 p1(1, 2, 3), t1(10, 0, 0), p2(4, 5, 6), t2(0, -10, 0);
    D3DXVECTOR3 r;
    struct {
        float s;
    } cases[] = {{0.0f}, {0.25f}, {0.5f}, {1.0f}, {1.5f}};
    // The last case, 1.5, lies past the second point: the curve must go on there by the same
    // polynomial and not be clamped to p2.
    for (auto c : cases) {
        const float s = c.s, s2 = s * s, s3 = s2 * s;
        // Weights of p1, t1, p2 and t2 in that order. At s = 0.5 they are 0.5, 0.125, 0.5 and
        // -0.125, so x is 0.5 + 1.25 + 2 = 3.75. The checks below leave out terms whose tangent
        // component is zero.
        const float h1 = 2 * s3 - 3 * s2 + 1, h2 = s3 - 2 * s2 + s, h3 = -2 * s3 + 3 * s2,
                    h4 = s3 - s2;
        EXPECT_EQ(D3DXVec3Hermite(&r, &p1, &t1, &p2, &t2, s), &r);
        EXPECT_NEAR(r.x, h1 * 1 + h2 * 10 + h3 * 4, 1e-5f) << "s = " << s;
        EXPECT_NEAR(r.y, h1 * 2 + h3 * 5 + h4 * -10, 1e-5f) << "s = " << s;
        EXPECT_NEAR(r.z, h1 * 3 + h3 * 6, 1e-5f) << "s = " << s;
    }
    // At s = 0 and s = 1 one point has weight 1 and the other weights are 0, so the end points
    // must come back without any rounding error.
    D3DXVec3Hermite(&r, &p1, &t1, &p2, &t2, 0.0f);
    EXPECT_EQ(r, p1);
    D3DXVec3Hermite(&r, &p1, &t1, &p2, &t2, 1.0f);
    EXPECT_EQ(r, p2);
}

// A file that cannot be opened gives an empty vector and no failure of its own, which is why the
// first texture test asserts that the bytes are not empty.
std::vector<uint8_t> readFixture(const char* name) {
    std::ifstream in(std::string(ORVO_SOURCE_DIR) + "/tests/d3dx8/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// One mip level with the row padding removed: texel (x, y) is argb[y * width + x].
struct Texels {
    int width = 0, height = 0;
    std::vector<uint32_t> argb; // converted from any 32- or 16-bit format
};

Texels readLevel(IDirect3DTexture8* t, UINT level) {
    Texels out;
    D3DSURFACE_DESC desc;
    t->GetLevelDesc(level, &desc);
    out.width = static_cast<int>(desc.Width);
    out.height = static_cast<int>(desc.Height);
    D3DLOCKED_RECT r;
    EXPECT_EQ(t->LockRect(level, &r, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            // Pitch is the distance between rows in bytes and may be more than the width times the
            // texel size, so rows are stepped by it.
            const uint8_t* p = static_cast<const uint8_t*>(r.pBits) + y * r.Pitch;
            uint32_t c;
            // Only A4R4G4B4 is widened. Any other format is copied as four bytes per texel, so a
            // different 16-bit format would need a branch of its own here.
            if (desc.Format == D3DFMT_A4R4G4B4) {
                uint16_t v;
                std::memcpy(&v, p + x * 2, 2);
                // Multiplying a 4-bit value by 0x11 repeats its digit, so 0 stays 0 and 15 becomes
                // 255: 0xF80A turns into 0xFF8800AA.
                c = ((v >> 12) * 0x11u) << 24 | (((v >> 8) & 15) * 0x11u) << 16 |
                    (((v >> 4) & 15) * 0x11u) << 8 | (v & 15) * 0x11u;
            } else {
                std::memcpy(&c, p + x * 4, 4);
            }
            out.argb.push_back(c);
        }
    t->UnlockRect(level);
    return out;
}

void expectColor(uint32_t actual, uint32_t expected, int tolerance, const char* where) {
    // Shifts 0, 8 and 16 cover blue, green and red. Alpha is left out, as the top byte of X8R8G8B8
    // carries no meaning.
    for (int shift = 0; shift < 24; shift += 8)
        EXPECT_NEAR(static_cast<int>((actual >> shift) & 0xFF),
                    static_cast<int>((expected >> shift) & 0xFF), tolerance)
            << where << ": got " << std::hex << actual << ", want " << expected;
}

class D3DXTexture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(device, nullptr); }
    void TearDown() override { device->Release(); }
    // Made while the fixture object is built, before SetUp checks it; gtest builds a new object
    // for each test, so no device state carries over.
    IDirect3DDevice8* device = createTestDevice();
};

TEST_F(D3DXTexture, DecodesAKnownPictureWithTheDefaults) {
    const std::vector<uint8_t> jpeg = readFixture("quadrants.jpg");
    ASSERT_FALSE(jpeg.empty());
    IDirect3DTexture8* t = nullptr;
    ASSERT_EQ(
        D3DXCreateTextureFromFileInMemory(device, jpeg.data(), static_cast<UINT>(jpeg.size()), &t),
        D3D_OK);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetLevelCount(), 5u); // 16, 8, 4, 2, 1
    D3DSURFACE_DESC desc;
    t->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    const Texels top = readLevel(t, 0);
    ASSERT_EQ(top.width, 16);
    // Row 3, column 3 is near the middle of an 8 x 8 quadrant, away from the colour edges. The
    // tolerance of 8 allows for JPEG loss.
    expectColor(top.argb[3 * 16 + 3], 0xFF0000, 8, "red quadrant");
    expectColor(top.argb[3 * 16 + 12], 0x00FF00, 8, "green quadrant");
    expectColor(top.argb[12 * 16 + 3], 0x0000FF, 8, "blue quadrant");
    expectColor(top.argb[12 * 16 + 12], 0xFFFFFF, 8, "white quadrant");
    // Each mip level averages the one above: the 1 x 1 level is the mean of the four colours.
    const Texels last = readLevel(t, 4);
    // Each channel is full in two of the four quadrants, so its mean is 510 / 4 = 127.5, close to
    // 0x80.
    expectColor(last.argb[0], 0x808080, 8, "smallest level");
    const Texels two = readLevel(t, 3);
    expectColor(two.argb[0], 0xFF0000, 8, "2 x 2 level, red");
    t->Release();
}

TEST_F(D3DXTexture, ExRoundsSizesUpAndConvertsToA4R4G4B4) {
    const std::vector<uint8_t> jpeg = readFixture("gradient_12x20.jpg");
    IDirect3DTexture8* t = nullptr;
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(
                  device, jpeg.data(), static_cast<UINT>(jpeg.size()), D3DX_DEFAULT, D3DX_DEFAULT,
                  D3DX_DEFAULT, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED,
                  D3DX_FILTER_TRIANGLE | D3DX_FILTER_MIRROR,
                  D3DX_FILTER_TRIANGLE | D3DX_FILTER_MIRROR, 0, &info, nullptr, &t),
              D3D_OK);
    // The info describes the picture in the file, not the texture, so it keeps 12 x 20 while the
    // texture becomes 16 x 32.
    EXPECT_EQ(info.Width, 12u);
    EXPECT_EQ(info.Height, 20u);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_JPG);
    D3DSURFACE_DESC desc;
    t->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 16u);
    EXPECT_EQ(desc.Height, 32u);
    EXPECT_EQ(desc.Format, D3DFMT_A4R4G4B4);
    // The longer side sets the length of the chain: 32, 16, 8, 4, 2, 1.
    EXPECT_EQ(t->GetLevelCount(), 6u);
    const Texels level = readLevel(t, 0);
    // A grey ramp: every texel grey and opaque, and one side darker than the other.
    for (uint32_t c : level.argb) {
        // JPEG has no alpha, so the loader has to supply full opacity: 15 in four bits, 0xFF once
        // widened.
        EXPECT_EQ(c >> 24, 0xFFu);
        EXPECT_EQ((c >> 16) & 0xFF, c & 0xFF);
    }
    const int first = static_cast<int>(level.argb.front() & 0xFF);
    const int last = static_cast<int>(level.argb.back() & 0xFF);
    EXPECT_GT(std::abs(first - last), 150);
    t->Release();

    // Explicit sizes and levels.
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(
                  device, jpeg.data(), static_cast<UINT>(jpeg.size()), 8, 8, 2, 0, D3DFMT_A8R8G8B8,
                  D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &t),
              D3D_OK);
    // A full chain from 8 x 8 would have four levels; the count asked for limits it to two.
    EXPECT_EQ(t->GetLevelCount(), 2u);
    t->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 8u);
    t->Release();
}

TEST_F(D3DXTexture, RefusesDataThatIsNotAWholeJpeg) {
    const std::vector<uint8_t> jpeg = readFixture("quadrants.jpg");
    std::vector<uint8_t> truncated(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 2));
    std::vector<uint8_t> corrupt = jpeg;
    // The damage starts a third of the way in and spares the last two bytes, so the length and the
    // end marker stay right and only the content between is wrong.
    for (size_t i = corrupt.size() / 3; i < corrupt.size() - 2; ++i)
        corrupt[i] = static_cast<uint8_t>(i * 7);
    const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 0};
    const std::vector<uint8_t> headerOnly = {0xFF, 0xD8, 0xFF, 0xE0};
    const std::vector<const std::vector<uint8_t>*> inputs = {&truncated, &corrupt, &png,
                                                             &headerOnly};
    for (const std::vector<uint8_t>* bytes : inputs) {
        // A non-null start value, never dereferenced, shows that the loader itself clears the
        // pointer when it fails.
        IDirect3DTexture8* t = reinterpret_cast<IDirect3DTexture8*>(1);
        EXPECT_EQ(D3DXCreateTextureFromFileInMemory(device, bytes->data(),
                                                    static_cast<UINT>(bytes->size()), &t),
                  D3DXERR_INVALIDDATA);
        EXPECT_EQ(t, nullptr);
    }
    // Bad arguments must give another error than bad data: a length of zero, a null device and a
    // depth format for the texture are each refused although the picture itself is good.
    IDirect3DTexture8* t = nullptr;
    EXPECT_EQ(D3DXCreateTextureFromFileInMemory(device, jpeg.data(), 0, &t), D3DERR_INVALIDCALL);
    EXPECT_EQ(
        D3DXCreateTextureFromFileInMemory(nullptr, jpeg.data(), static_cast<UINT>(jpeg.size()), &t),
        D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(
                  device, jpeg.data(), static_cast<UINT>(jpeg.size()), 0, 0, 0, 0, D3DFMT_D16,
                  D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &t),
              D3DERR_INVALIDCALL);
}

// The frame header of a baseline JPEG given another size: the scan data stays that of the
// 16 x 16 picture, so a larger picture ends early.
std::vector<uint8_t> withFrameSize(std::vector<uint8_t> jpeg, int width, int height) {
    for (size_t i = 2; i + 8 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            // After the two marker bytes come a two-byte length and the precision, then height and
            // width, high byte first. A width of 8193 is stored as 0x20, 0x01.
            jpeg[i + 5] = static_cast<uint8_t>(height >> 8);
            jpeg[i + 6] = static_cast<uint8_t>(height);
            jpeg[i + 7] = static_cast<uint8_t>(width >> 8);
            jpeg[i + 8] = static_cast<uint8_t>(width);
            return jpeg;
        }
    ADD_FAILURE() << "no baseline frame header";
    return jpeg;
}

TEST_F(D3DXTexture, RefusesPicturesBeyond8192AndPicturesThatEndEarly) {
    const std::vector<uint8_t> jpeg = readFixture("quadrants.jpg");
    struct Case {
        int width, height;
    };
    // Wider or taller than 8192 is refused before decoding; the others hold far fewer pixels
    // than their headers promise and are refused at the first missing row.
    for (const Case c : {Case{8193, 16}, Case{16, 65535}, Case{65535, 65535}, Case{8192, 8192},
                         Case{16, 17}, Case{4096, 2}}) {
        const std::vector<uint8_t> bytes = withFrameSize(jpeg, c.width, c.height);
        IDirect3DTexture8* t = reinterpret_cast<IDirect3DTexture8*>(1);
        D3DXIMAGE_INFO info{};
        EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(
                      device, bytes.data(), static_cast<UINT>(bytes.size()), D3DX_DEFAULT,
                      D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, D3DX_DEFAULT,
                      D3DX_DEFAULT, 0, &info, nullptr, &t),
                  D3DXERR_INVALIDDATA)
            << c.width << " x " << c.height;
        EXPECT_EQ(t, nullptr);
    }
    // The same header at its own size still decodes.
    IDirect3DTexture8* t = nullptr;
    // Writing the original size back leaves the picture as it was, so this load shows that the
    // refusals above come from the sizes and not from the patching.
    const std::vector<uint8_t> same = withFrameSize(jpeg, 16, 16);
    ASSERT_EQ(
        D3DXCreateTextureFromFileInMemory(device, same.data(), static_cast<UINT>(same.size()), &t),
        D3D_OK);
    t->Release();
}

} // namespace
