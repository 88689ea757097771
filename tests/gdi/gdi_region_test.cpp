// Regions: canonical form, set operations, region data and window shapes.
#include "tests/gdi/gdi_test_util.h"

#include <cstring>
#include <vector>

namespace {

// Builds regions from rectangle lists, combines them and reads them back as rectangles, to check
// that equal areas end up in equal form. Rects and FromRects convert between a region and a plain
// vector through the RGNDATA layout, a header followed by packed rectangles. The last test follows
// a region whose ownership passes to a window.
std::vector<RECT> Rects(HRGN r) {
    // Without a buffer the call returns the number of bytes needed, header included; the second
    // call fills them.
    DWORD size = GetRegionData(r, 0, nullptr);
    std::vector<char> buffer(size);
    auto* data = reinterpret_cast<RGNDATA*>(buffer.data());
    GetRegionData(r, size, data);
    const RECT* first = reinterpret_cast<const RECT*>(data->Buffer);
    return std::vector<RECT>(first, first + data->rdh.nCount);
}

// The rectangles may overlap, and the bounding box in the header stays zero. The caller owns the
// returned region.
HRGN FromRects(const std::vector<RECT>& rects) {
    std::vector<char> buffer(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
    auto* data = reinterpret_cast<RGNDATA*>(buffer.data());
    data->rdh = {sizeof(RGNDATAHEADER), RDH_RECTANGLES, DWORD(rects.size()), 0, {0, 0, 0, 0}};
    std::memcpy(data->Buffer, rects.data(), rects.size() * sizeof(RECT));
    return ExtCreateRegion(nullptr, DWORD(buffer.size()), data);
}

TEST(Region, OverlappingRectanglesBecomeOneCanonicalSet) {
    // Two overlapping squares and the same pixels given as rows must compare equal.
    HRGN a = FromRects({{0, 0, 4, 4}, {2, 2, 6, 6}});
    // Rows 0 and 1 span [0,4), rows 2 and 3 [0,6), rows 4 and 5 [2,6). Equal neighbouring rows
    // must merge, six rows into three bands.
    std::vector<RECT> rows;
    for (int y = 0; y < 6; ++y)
        rows.push_back({y < 2 ? 0 : y < 4 ? 0 : 2, y, y < 2 ? 4 : 6, y + 1});
    HRGN b = FromRects(rows);
    EXPECT_TRUE(EqualRgn(a, b));
    EXPECT_EQ(Rects(a).size(), 3u); // bands: [0,2) [2,4) [4,6)
    EXPECT_TRUE(PtInRegion(a, 5, 5));
    EXPECT_FALSE(PtInRegion(a, 5, 0));
    RECT box;
    EXPECT_EQ(GetRgnBox(a, &box), COMPLEXREGION);
    EXPECT_EQ(box.right, 6);
    DeleteObject(a);
    DeleteObject(b);
}

TEST(Region, CombineModes) {
    // The squares share the columns 2 and 3. OR gives [0,6), AND [2,4) and DIFF [0,2), one
    // rectangle each; XOR leaves [0,2) and [4,6), hence the complex result.
    HRGN a = CreateRectRgn(0, 0, 4, 4), b = CreateRectRgn(2, 0, 6, 4),
         r = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(CombineRgn(r, a, b, RGN_OR), SIMPLEREGION);
    EXPECT_TRUE(PtInRegion(r, 5, 3));
    EXPECT_EQ(CombineRgn(r, a, b, RGN_AND), SIMPLEREGION);
    EXPECT_FALSE(PtInRegion(r, 1, 1));
    EXPECT_TRUE(PtInRegion(r, 2, 1));
    EXPECT_EQ(CombineRgn(r, a, b, RGN_XOR), COMPLEXREGION);
    EXPECT_FALSE(PtInRegion(r, 3, 1));
    EXPECT_EQ(CombineRgn(r, a, b, RGN_DIFF), SIMPLEREGION);
    EXPECT_TRUE(PtInRegion(r, 1, 1));
    EXPECT_EQ(CombineRgn(r, a, a, RGN_DIFF), NULLREGION);
    EXPECT_EQ(CombineRgn(a, a, b, RGN_OR), SIMPLEREGION); // destination is a source
    EXPECT_EQ(CombineRgn(r, a, nullptr, RGN_OR), RGN_ERROR);
    for (HRGN h : {a, b, r})
        DeleteObject(h);
}

TEST(Region, ExtCreateRegionChecksItsInput) {
    RGNDATA data{};
    // Five rectangles take 80 bytes, far more than the block passed in holds, so the count must be
    // checked against the size.
    data.rdh = {sizeof(RGNDATAHEADER), RDH_RECTANGLES, 5, 0, {0, 0, 0, 0}};
    EXPECT_EQ(ExtCreateRegion(nullptr, sizeof(RGNDATA), &data), nullptr); // count too small
    data.rdh.nCount = 0;
    data.rdh.iType = 2;
    EXPECT_EQ(ExtCreateRegion(nullptr, sizeof(RGNDATA), &data), nullptr);
    data.rdh.iType = RDH_RECTANGLES;
    // A count of zero is valid and gives a real handle to an empty region, not a null one.
    HRGN empty = ExtCreateRegion(nullptr, sizeof(RGNDATAHEADER), &data);
    ASSERT_NE(empty, nullptr);
    RECT box;
    EXPECT_EQ(GetRgnBox(empty, &box), NULLREGION);
    DeleteObject(empty);
}

TEST(Region, WindowShapeGoesToTheSinkAndIsOwnedBySystem) {
    HWND window = reinterpret_cast<HWND>(0x1234);
    std::vector<size_t> seen;
    // The sink notes the number of rectangles it receives, with size_t(-1) standing for a removed
    // shape.
    GdiSetWindowShapeSink(window, [&](HWND, const HRGN__* r, BOOL) {
        seen.push_back(r ? r->rects.size() : size_t(-1));
    });
    HRGN first = CreateRectRgn(0, 0, 0, 0);
    HRGN second = FromRects({{0, 0, 2, 1}, {4, 0, 6, 1}});
    // After a successful call the region belongs to the system, so the test deletes neither first
    // nor second.
    EXPECT_TRUE(SetWindowRgn(window, first, TRUE));
    EXPECT_TRUE(SetWindowRgn(window, second, TRUE));
    EXPECT_FALSE(GdiIsLiveObject(first)); // the previous shape was freed
    HRGN copy = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetWindowRgn(window, copy), COMPLEXREGION);
    EXPECT_TRUE(SetWindowRgn(window, nullptr, TRUE));
    EXPECT_EQ(GetWindowRgn(window, copy), RGN_ERROR);
    EXPECT_EQ(seen, (std::vector<size_t>{0, 2, size_t(-1)}));
    // The sink refers to the local vector, so it has to be removed before the test returns.
    GdiSetWindowShapeSink(window, nullptr);
    DeleteObject(copy);
}

} // namespace
