// The shaped image form: region building, shaping of the form, the press on the picture.
#include "tests/installer/installer_test_util.h"

#include <limits>

namespace {

constexpr COLORREF kFuchsia = RGB(255, 0, 255);

TEST(SkinArtwork, HasTheOutlineTheWindowShapeReliesOn) {
    auto skin = LoadAsset("skin.bmp");
    // The loops and the expected counts below are tied to this size, so a mismatch stops the test
    // at once.
    ASSERT_EQ(skin->Width(), 218);
    ASSERT_EQ(skin->Height(), 283);
    const std::vector<uint8_t> bytes = ReadFileBytes(AssetPath("skin.bmp"));
    // A bitmap file starts with a 14-byte file header, so byte 14 is the low byte of the info
    // header's size and byte 28 that of its bit count.
    EXPECT_EQ(bytes[14], 40); // BITMAPINFOHEADER
    EXPECT_EQ(bytes[28], 8);  // 8 bits per pixel
    int fuchsia = 0;
    for (int y = 0; y < 283; ++y) {
        int runs = 0;
        bool inRun = false;
        for (int x = 0; x < 218; ++x) {
            const bool f = PixelOf(skin.get(), x, y) == kFuchsia;
            fuchsia += f;
            if (f) {
                // Fuchsia is allowed only in the top 21 rows and the bottom 42; between them the
                // window keeps its full width.
                EXPECT_TRUE(y < 21 || y >= 283 - 42) << x << "," << y;
            }
            // A run starts at an opaque pixel that does not follow another one. inRun begins as
            // false, so a run starting at x = 0 is counted too.
            runs += !f && !inRun;
            inRun = !f;
        }
        // One unbroken run per row is what lets CreateRegionFromBitmap describe the skin with 283
        // rectangles, one for each row.
        EXPECT_EQ(runs, 1) << "row " << y;
    }
    // The region test below subtracts this same count from the full area.
    EXPECT_EQ(fuchsia, 1062);
    EXPECT_EQ(PixelOf(skin.get(), 0, 0), kFuchsia);
    EXPECT_EQ(PixelOf(skin.get(), 0, 282), kFuchsia);
    EXPECT_EQ(PixelOf(skin.get(), 217, 282), kFuchsia);
    // The top right corner is opaque black, so this artwork cannot supply its transparent colour
    // from there.
    EXPECT_EQ(PixelOf(skin.get(), 217, 0), RGB(0, 0, 0));
    // The places of the four buttons, with the same sizes as the images in the next test: 76 - 17
    // = 59 by 281 - 266 = 15 for the first. They must lie inside the window's shape, or part of a
    // button would be cut away.
    const RECT buttons[] = {
        {17, 266, 76, 281}, {78, 267, 123, 281}, {127, 268, 156, 281}, {160, 268, 193, 281}};
    for (const RECT& b : buttons)
        for (int y = b.top; y < b.bottom; ++y)
            for (int x = b.left; x < b.right; ++x)
                ASSERT_NE(PixelOf(skin.get(), x, y), kFuchsia);
}

TEST(ButtonArtwork, SizesAndNoWhite) {
    struct Button {
        const char* name;
        int w, h;
    };
    for (const Button& b : {Button{"install", 59, 15}, Button{"music", 45, 14},
                            Button{"nfo", 29, 13}, Button{"exit", 33, 13}}) {
        auto up = LoadAsset(std::string(b.name) + "_up.bmp");
        auto down = LoadAsset(std::string(b.name) + "_down.bmp");
        auto over = LoadAsset(std::string(b.name) + "_over.bmp");
        for (TBitmap* image : {up.get(), down.get(), over.get()}) {
            ASSERT_EQ(image->Width(), b.w) << b.name;
            ASSERT_EQ(image->Height(), b.h) << b.name;
            // TBI_ImageButton lets the background through where an image is white, so a white
            // pixel in the artwork would become a hole.
            for (int y = 0; y < b.h; ++y)
                for (int x = 0; x < b.w; ++x)
                    ASSERT_NE(PixelOf(image, x, y), RGB(255, 255, 255)) << b.name;
        }
        // The up and down files are identical byte for byte, so only the mouse-over image looks
        // different.
        EXPECT_EQ(ReadFileBytes(AssetPath(std::string(b.name) + "_up.bmp")),
                  ReadFileBytes(AssetPath(std::string(b.name) + "_down.bmp")));
        EXPECT_NE(ReadFileBytes(AssetPath(std::string(b.name) + "_up.bmp")),
                  ReadFileBytes(AssetPath(std::string(b.name) + "_over.bmp")));
    }
}

TEST(CreateRegionFromBitmap, SkinGivesOneRectanglePerRowInOneBatch) {
    auto skin = LoadAsset("skin.bmp");
    TRegionBuildStats stats;
    HRGN region = TImageForm::CreateRegionFromBitmap(skin.get(), clFuchsia, 0, &stats);
    ASSERT_NE(region, nullptr);
    // One entry per batch, holding its number of rectangles: all 283 rows fit in the first.
    EXPECT_EQ(stats.batches, std::vector<int>{283});
    // 218 * 283 = 61,694 pixels, less the 1,062 fuchsia ones, leaves 60,632.
    EXPECT_EQ(RegionArea(region), 218 * 283 - 1062);
    // The area alone could match with pixels in the wrong place, so each pixel is compared as
    // well.
    for (int y = 0; y < 283; ++y)
        for (int x = 0; x < 218; ++x)
            ASSERT_EQ(PtInRegion(region, x, y) != 0, PixelOf(skin.get(), x, y) != kFuchsia)
                << x << "," << y;
    DeleteObject(region);
}

TEST(CreateRegionFromBitmap, ToleranceBox) {
    // One row of pixels around (250, 0, 255) with tolerance 10: red 240-255, green 0-10,
    // blue 245-255 are cut.
    const COLORREF row[] = {RGB(240, 0, 245),  RGB(239, 0, 255), RGB(255, 10, 255),
                            RGB(255, 11, 255), RGB(250, 0, 244), RGB(250, 5, 250)};
    auto bitmap = SolidBitmap(6, 1, clBlack);
    for (int x = 0; x < 6; ++x)
        SetPixelOf(bitmap.get(), x, 0, row[x]);
    struct Case {
        int tolerance;
        std::vector<bool> opaque;
    };
    // With tolerance 10, red 240 is still cut and 239 stays, green 10 is cut and 11 stays, and
    // blue 245 is cut and 244 stays. The upper edges stop at 255. A negative tolerance gives an
    // empty box that matches nothing.
    const Case cases[] = {
        {10, {false, true, false, true, true, false}},
        {0, {true, true, true, true, true, true}}, // only exactly (250, 0, 255)
        {255, {false, false, false, false, false, false}},
        {-1, {true, true, true, true, true, true}},
        // Extremes a form file can store: the box edges must not overflow.
        {std::numeric_limits<int>::max(), {false, false, false, false, false, false}},
        {std::numeric_limits<int>::min(), {true, true, true, true, true, true}},
    };
    for (const Case& c : cases) {
        HRGN region =
            TImageForm::CreateRegionFromBitmap(bitmap.get(), TColor(RGB(250, 0, 255)), c.tolerance);
        // Even when every pixel is cut the result is an empty region and not null; null is kept
        // for a missing or empty bitmap, as the next test shows.
        ASSERT_NE(region, nullptr);
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(PtInRegion(region, x, 0) != 0, c.opaque[x])
                << "tolerance " << c.tolerance << " x " << x;
        DeleteObject(region);
    }
}

TEST(CreateRegionFromBitmap, RowsAllTransparentOrAllOpaque) {
    auto bitmap = SolidBitmap(7, 3, clRed);
    for (int x = 0; x < 7; ++x)
        SetPixelOf(bitmap.get(), x, 1, kFuchsia);
    TRegionBuildStats stats;
    HRGN region = TImageForm::CreateRegionFromBitmap(bitmap.get(), clFuchsia, 0, &stats);
    EXPECT_EQ(stats.batches, std::vector<int>{2}); // one full-width rectangle per opaque row
    // Two opaque rows of 7 pixels; the middle row adds nothing.
    EXPECT_EQ(RegionArea(region), 14);
    EXPECT_FALSE(PtInRegion(region, 3, 1));
    DeleteObject(region);
    EXPECT_EQ(TImageForm::CreateRegionFromBitmap(nullptr, clFuchsia, 0), nullptr);
    // A bitmap that was never given a size is treated like a null pointer: no region is made.
    TBitmap empty;
    EXPECT_EQ(TImageForm::CreateRegionFromBitmap(&empty, clFuchsia, 0), nullptr);
}

TEST(CreateRegionFromBitmap, ManyRunsInBatchesGiveTheSameRegion) {
    // A checkerboard of 120 x 90: 60 runs per row, 5,400 runs, three batches.
    auto bitmap = SolidBitmap(120, 90, clBlue);
    std::vector<RECT> runs;
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 120; ++x) {
            // Pixels with an odd x + y are cut, so no two opaque pixels in a row touch and each
            // becomes a run of its own. The rectangles are collected row by row, left to right.
            if ((x + y) % 2)
                SetPixelOf(bitmap.get(), x, y, kFuchsia);
            else
                runs.push_back({x, y, x + 1, y + 1});
        }
    TRegionBuildStats stats;
    HRGN region = TImageForm::CreateRegionFromBitmap(bitmap.get(), clFuchsia, 0, &stats);
    // A batch holds at most 2,000 rectangles, so the 5,400 runs split into 2,000, 2,000 and 1,400.
    EXPECT_EQ(stats.batches, (std::vector<int>{2000, 2000, 1400}));
    // The same rectangles are packed behind one RGNDATAHEADER and turned into a region by a single
    // call. This gives a reference made without batches.
    std::vector<char> buffer(sizeof(RGNDATAHEADER) + runs.size() * sizeof(RECT));
    auto* data = reinterpret_cast<RGNDATA*>(buffer.data());
    data->rdh = {sizeof(RGNDATAHEADER), RDH_RECTANGLES, DWORD(runs.size()), 0, {0, 0, 0, 0}};
    std::memcpy(data->Buffer, runs.data(), runs.size() * sizeof(RECT));
    HRGN single = ExtCreateRegion(nullptr, DWORD(buffer.size()), data);
    // Equality shows that joining the batches neither loses nor adds a pixel where one batch ends
    // and the next begins.
    EXPECT_TRUE(EqualRgn(region, single));
    DeleteObject(region);
    DeleteObject(single);
}

// A form holding an image form and a button, as a form description would make it.
struct ShapedForm {
    // The form is declared first because the initialisers of image and button use it as their
    // owner, and members are initialised in declaration order.
    std::unique_ptr<TForm> form = std::make_unique<TForm>(nullptr);
    TImageForm* image = new TImageForm(form.get());
    TBI_ImageButton* button = new TBI_ImageButton(form.get());

    ShapedForm(int imageLeft, int imageTop, TAutoRender mode) {
        image->SetParent(form.get());
        button->SetParent(form.get());
        button->SetBounds(50, 60, 20, 10);
        // The position is set before Loaded, so the move to the origin is part of loading and not
        // of the setup.
        image->SetLeft(imageLeft);
        image->SetTop(imageTop);
        image->SetAutoSize(true);
        image->SetTransparentColor(clFuchsia);
        image->SetAutoRender(mode);
        image->SetMoveForm(true);
        // 40 x 30: fuchsia top-left corner pixel, black top-right, red elsewhere.
        image->Picture()->Bitmap()->Assign(SolidBitmap(40, 30, clRed).get());
        // The corners are painted on the picture's own bitmap after Assign, before the shape is
        // examined by a test.
        SetPixelOf(image->Picture()->Bitmap(), 0, 0, kFuchsia);
        SetPixelOf(image->Picture()->Bitmap(), 39, 0, RGB(0, 0, 0));
        // Loaded comes last, when the picture, transparent colour and mode are all in place for
        // shaping the form.
        image->Loaded();
    }
};

TEST(TImageForm, LoadingShapesTheForm) {
    ShapedForm f(0, 0, TAutoRender::arColor);
    EXPECT_TRUE(f.image->HasParentForm());
    EXPECT_EQ(f.form->BorderStyle(), TFormBorderStyle::bsNone);
    ASSERT_NE(f.form->Shape(), nullptr);
    // The form takes the size of the 40 x 30 picture.
    EXPECT_EQ(f.form->Width(), 40);
    EXPECT_EQ(f.form->Height(), 30);
    // Only the fuchsia corner pixel is cut; its neighbour at (1, 0) and the black corner at (39,
    // 0) stay inside.
    EXPECT_FALSE(f.form->Shape()->Contains(0, 0));
    EXPECT_TRUE(f.form->Shape()->Contains(39, 0));
    EXPECT_TRUE(f.form->Shape()->Contains(1, 0));
}

TEST(TImageForm, ImageMovedToTheOriginMovesTheOtherControls) {
    ShapedForm f(10, 20, TAutoRender::arColor);
    EXPECT_EQ(f.image->Left(), 0);
    EXPECT_EQ(f.image->Top(), 0);
    // The image moves by (-10, -20), and the button follows from (50, 60) to (40, 40), keeping its
    // place on the picture and its size.
    EXPECT_EQ(f.button->Left(), 40);
    EXPECT_EQ(f.button->Top(), 40);
    EXPECT_EQ(f.button->Width(), 20);
}

TEST(TImageForm, AutoRenderModes) {
    ShapedForm none(0, 0, TAutoRender::arNone);
    // arNone leaves the form alone: no shape, and the sizeable border stays.
    EXPECT_EQ(none.form->Shape(), nullptr);
    EXPECT_EQ(none.form->BorderStyle(), TFormBorderStyle::bsSizeable);

    ShapedForm topLeft(0, 0, TAutoRender::arTopLeft);
    // The colour is sampled from the top left pixel, which happens to equal the one already set,
    // so the result matches arColor.
    EXPECT_EQ(ColorToRGB(topLeft.image->TransparentColor()), kFuchsia);
    EXPECT_FALSE(topLeft.form->Shape()->Contains(0, 0));

    ShapedForm topRight(0, 0, TAutoRender::arTopRight); // samples black: cuts black instead
    EXPECT_EQ(ColorToRGB(topRight.image->TransparentColor()), RGB(0, 0, 0));
    EXPECT_TRUE(topRight.form->Shape()->Contains(0, 0));
    EXPECT_FALSE(topRight.form->Shape()->Contains(39, 0));
}

TEST(TImageForm, SolidControlsAddTheirRectangles) {
    ShapedForm f(0, 0, TAutoRender::arColor);
    f.image->SetSolidControls(true);
    f.button->SetBounds(0, 0, 2, 2); // over the cut corner
    // The shape is rebuilt explicitly here, so the test does not depend on a moved button
    // triggering it.
    f.image->ImageChanged(nullptr);
    // The picture is fuchsia at this point, so only the button's 2 x 2 rectangle can have put it
    // back into the shape.
    EXPECT_TRUE(f.form->Shape()->Contains(0, 0));
}

TEST(TImageForm, PictureThatIsNotABitmapGivesTheImageRectangle) {
    ShapedForm f(0, 0, TAutoRender::arColor);
    f.image->SetAutoSize(false); // with AutoSize the empty picture would size the image to 0 x 0
    f.image->Picture()->SetGraphic(nullptr);
    ASSERT_NE(f.form->Shape(), nullptr);
    // This corner was cut while the bitmap was loaded. With no bitmap to examine, the whole image
    // rectangle becomes the shape, which brings it back.
    EXPECT_TRUE(f.form->Shape()->Contains(0, 0));
}

TEST(TImageForm, PressOnThePictureStartsTheMoveOnlyWithMoveForm) {
    ShapedForm f(0, 0, TAutoRender::arColor);
    int downs = 0;
    f.image->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) { ++downs; };
    // (5, 5) is on the picture and clear of the button. MoveForm is still on from the constructor,
    // so the press starts a form move.
    f.form->HandleMouse(WM_LBUTTONDOWN, MK_LBUTTON, 5, 5);
    f.form->HandleMouse(WM_LBUTTONUP, 0, 5, 5);
    EXPECT_EQ(downs, 0); // the press went to the move, not to the image
    // With moving switched off the same press reaches the image's own handler, exactly once.
    f.image->SetMoveForm(false);
    f.form->HandleMouse(WM_LBUTTONDOWN, MK_LBUTTON, 5, 5);
    f.form->HandleMouse(WM_LBUTTONUP, 0, 5, 5);
    EXPECT_EQ(downs, 1);
}

} // namespace
