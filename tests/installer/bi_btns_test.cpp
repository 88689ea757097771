// The buttons' shared behaviour (mouse, groups, accelerator) and the image button's faces.
#include "tests/installer/installer_test_util.h"

#include <algorithm>
#include <functional>

namespace {

// The colours all differ, so a single sampled pixel tells which face, or the bare form, is
// showing.
constexpr COLORREF kUp = RGB(10, 20, 30), kOver = RGB(40, 50, 60), kDown = RGB(70, 80, 90);
constexpr COLORREF kBack = RGB(5, 100, 5);

// A form with a plain background and image buttons set up as in the installer.
struct ButtonForm {
    std::unique_ptr<TForm> form = std::make_unique<TForm>(nullptr);
    // Plain pointers for the tests' use; each button is created with the form as its owner and is
    // not deleted here.
    std::vector<TBI_ImageButton*> buttons;

    ButtonForm() {
        form->SetColor(TColor(kBack));
        form->SetBounds(0, 0, 100, 40);
    }
    // Places a 20 x 10 button with its top at 10, so Add(10) covers x 10 to 29 and y 10 to 19. The
    // tests pick their mouse and sample points from these bounds.
    TBI_ImageButton* Add(int left, bool images = true) {
        auto* b = new TBI_ImageButton(form.get());
        b->SetParent(form.get());
        b->SetBounds(left, 10, 20, 10);
        // Without a bevel the image reaches the button's edges, so even a corner pixel can be
        // compared with the image colour.
        b->SetBevelWidth(0);
        if (images) {
            // The temporary bitmap is destroyed at the end of the statement, so the button cannot
            // depend on this pointer afterwards.
            b->SetUpImage(SolidBitmap(10, 5, TColor(kUp)).get());
            b->SetDownImage(SolidBitmap(10, 5, TColor(kDown)).get());
            b->SetMouseOverImage(SolidBitmap(10, 5, TColor(kOver)).get());
        }
        // No form file is read here, so the call that ends loading is made by hand, once the
        // properties are set.
        b->Loaded();
        buttons.push_back(b);
        return b;
    }
    // The colour the form shows at a point after painting what is invalid.
    COLORREF At(int x, int y) {
        // Only invalid areas are repainted. A button that changes state without invalidating
        // itself would still show its old colour, so each check through At also covers the
        // invalidation.
        form->PaintInvalid();
        return form->Picture()->GetPixelColor(x, y);
    }
};

TEST(TBI_ImageButton, InstallerStatesThroughTheMouse) {
    ButtonForm f;
    TBI_ImageButton* b = f.Add(10);
    int clicks = 0;
    b->OnClick = [&](TObject*) { ++clicks; };
    // The first paint has to be requested for the whole form; the later colour changes depend on
    // the button's own invalidation.
    f.form->InvalidateRect(f.form->ClientRect());
    EXPECT_EQ(f.At(15, 12), kUp); // stretched: the 10 x 5 image fills 20 x 10
    // (29, 19) is the last pixel inside the button, and x = 9 on the next line is the first one
    // outside it.
    EXPECT_EQ(f.At(29, 19), kUp);
    EXPECT_EQ(f.At(9, 12), kBack);

    f.form->HandleMouse(WM_MOUSEMOVE, 0, 15, 12);
    EXPECT_TRUE(b->MouseOver());
    EXPECT_EQ(f.At(15, 12), kOver);
    f.form->HandleMouse(WM_LBUTTONDOWN, MK_LBUTTON, 15, 12);
    EXPECT_TRUE(b->Pressed());
    EXPECT_EQ(f.At(15, 12), kDown);
    // The press alone raises no click; the release over the button does.
    EXPECT_EQ(clicks, 0);
    f.form->HandleMouse(WM_LBUTTONUP, 0, 15, 12);
    EXPECT_EQ(clicks, 1);
    // The pointer has not moved since the press, so the button returns to its mouse-over face and
    // not to the up face.
    EXPECT_EQ(f.At(15, 12), kOver);
    f.form->HandleMouse(WM_MOUSEMOVE, 0, 60, 30);
    EXPECT_FALSE(b->MouseOver());
    EXPECT_EQ(f.At(15, 12), kUp);
}

TEST(TBI_ImageButton, PressReleasedOutsideRaisesNoClick) {
    ButtonForm f;
    TBI_ImageButton* b = f.Add(10);
    int clicks = 0;
    b->OnClick = [&](TObject*) { ++clicks; };
    f.form->HandleMouse(WM_MOUSEMOVE, 0, 15, 12);
    f.form->HandleMouse(WM_LBUTTONDOWN, MK_LBUTTON, 15, 12);
    // Capture is what routes the next move and the release to the button although both happen at
    // (80, 30), outside its bounds.
    EXPECT_TRUE(b->MouseCapture());
    f.form->HandleMouse(WM_MOUSEMOVE, MK_LBUTTON, 80, 30); // captured: leaves, stays pressed
    EXPECT_FALSE(b->MouseOver());
    EXPECT_TRUE(b->Pressed());
    // The pressed state wins over the pointer's position: the down image stays while the button is
    // held.
    EXPECT_EQ(f.At(15, 12), kDown);
    // Releasing outside ends the press and the capture without a click, and the button falls back
    // to its up face.
    f.form->HandleMouse(WM_LBUTTONUP, 0, 80, 30);
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(b->MouseCapture());
    EXPECT_EQ(f.At(15, 12), kUp);
}

TEST(TBI_ImageButton, OnlyAnUpImageShowsInEveryState) {
    ButtonForm f;
    TBI_ImageButton* b = f.Add(10, false);
    // With no down or mouse-over image set, those states must fall back to this one instead of
    // leaving the button blank.
    b->SetUpImage(SolidBitmap(10, 5, TColor(kUp)).get());
    f.form->InvalidateRect(f.form->ClientRect());
    EXPECT_EQ(f.At(15, 12), kUp);
    f.form->HandleMouse(WM_MOUSEMOVE, 0, 15, 12);
    EXPECT_EQ(f.At(15, 12), kUp);
    f.form->HandleMouse(WM_LBUTTONDOWN, MK_LBUTTON, 15, 12);
    EXPECT_EQ(f.At(15, 12), kUp);
    f.form->HandleMouse(WM_LBUTTONUP, 0, 15, 12);
}

TEST(TBI_ImageButton, WhiteShowsTheBackgroundAndNoImagesShowOnlyIt) {
    ButtonForm f;
    TBI_ImageButton* b = f.Add(10, false);
    f.form->InvalidateRect(f.form->ClientRect());
    // A button without images leaves the form's background visible.
    EXPECT_EQ(f.At(15, 12), kBack);
    auto up = SolidBitmap(10, 5, TColor(kUp));
    SetPixelOf(up.get(), 0, 0, RGB(255, 255, 255));
    // Nothing is invalidated by hand after this, so the setter itself must cause the repaint that
    // the next checks see.
    b->SetUpImage(up.get());
    EXPECT_EQ(f.At(10, 10), kBack); // the white pixel's 2 x 2 block
    // The 10 x 5 image is doubled both ways, so (12, 12) shows source pixel (1, 1), the first one
    // diagonally past the white block.
    EXPECT_EQ(f.At(12, 12), kUp);
}

TEST(TBI_ImageButton, LowColourDisplayShowsAPlainFace) {
    // The derived struct exists to set the flag directly, so the test needs no display with few
    // colours.
    struct LowColour : TBI_ImageButton {
        using TBI_ImageButton::TBI_ImageButton;
        void MakeLowColour() { FLowColorDisplay = true; }
    };
    ButtonForm f;
    auto* b = new LowColour(f.form.get());
    b->SetParent(f.form.get());
    b->SetBounds(10, 10, 20, 10);
    b->SetBevelWidth(0);
    b->SetUpImage(SolidBitmap(10, 5, TColor(kUp)).get());
    b->MakeLowColour();
    f.form->InvalidateRect(f.form->ClientRect());
    // The up image is set but ignored: the face is filled with the system button colour.
    EXPECT_EQ(f.At(15, 12), GetSysColor(COLOR_BTNFACE));
    // Paint256 lifts the restriction, so the image shows even though the low-colour flag is still
    // set.
    b->SetPaint256(true);
    b->Invalidate();
    EXPECT_EQ(f.At(15, 12), kUp);
}

TEST(TBI_basebutton, GlyphFrames) {
    struct Case {
        int width, height;
        int glyphWidth, glyphCount;
        // The column of the glyph strip at which the pressed frame is expected to start.
        int pressedSourceX;
    };
    // 48 x 16 splits into three 16-pixel frames, and the pressed one is the third, at 32. 32 x 16
    // has two frames and no pressed one, so the first is used. 20 does not divide by 16, so the
    // glyph stays whole with a count of 0.
    const Case cases[] = {{48, 16, 16, 3, 32}, {32, 16, 16, 2, 0}, {20, 16, 20, 0, 0}};
    // One button serves all cases, so each SetGlyph must also replace what was worked out for the
    // previous glyph.
    TBI_basebutton button(nullptr);
    for (const Case& c : cases) {
        auto glyph = SolidBitmap(c.width, c.height, clBlack);
        // The top row stores each column's number in its red channel. The first pixel of an
        // extracted frame then reveals where in the strip it was cut.
        for (int x = 0; x < c.width; ++x)
            SetPixelOf(glyph.get(), x, 0, RGB(x, 0, 0));
        button.SetGlyph(glyph.get());
        EXPECT_EQ(button.GlyphWidth(), c.glyphWidth);
        EXPECT_EQ(button.GlyphCount(), c.glyphCount);
        TBitmap frame;
        button.GetGlyphFrame(TGlyphKind::gkPressed, &frame);
        EXPECT_EQ(frame.Width(), c.glyphWidth);
        EXPECT_EQ(PixelOf(&frame, 0, 0), RGB(c.pressedSourceX, 0, 0)) << c.width;
    }
    // Clearing the glyph must also reset the width and count left by the last case.
    button.SetGlyph(nullptr);
    EXPECT_EQ(button.GlyphWidth(), 0);
    EXPECT_EQ(button.GlyphCount(), 0);
}

TEST(TBI_basebutton, GroupsAndDown) {
    ButtonForm f;
    TBI_ImageButton* a = f.Add(0);
    TBI_ImageButton* b = f.Add(30);
    a->SetDown(true);
    EXPECT_FALSE(a->Down()); // GroupIndex 0: no effect
    a->SetGroupIndex(1);
    b->SetGroupIndex(1);
    a->SetDown(true);
    // Only one button of a group can be down, so pressing b in releases a.
    b->SetDown(true);
    EXPECT_FALSE(a->Down());
    EXPECT_TRUE(b->Down());
    // Leaving the group clears Down, as a button with index 0 cannot be down.
    b->SetGroupIndex(0);
    EXPECT_FALSE(b->Down());
    // A click never changes Down.
    a->SetDown(true);
    // (5, 12) lies on a, which covers x 0 to 19.
    f.form->HandleMouse(WM_LBUTTONDOWN, MK_LBUTTON, 5, 12);
    f.form->HandleMouse(WM_LBUTTONUP, 0, 5, 12);
    EXPECT_TRUE(a->Down());
}

// Which pixels of a 100 x 40 form pass a test of their colour, row by row.
std::vector<bool> PixelsWhere(TForm* form, const std::function<bool(COLORREF)>& test) {
    // The size is fixed to ButtonForm's 100 x 40. Nothing is painted here, so the caller must
    // paint first or it reads the old picture.
    std::vector<bool> set(100 * 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 100; ++x)
            set[y * 100 + x] = test(form->Picture()->GetPixelColor(x, y));
    return set;
}

TEST(TBI_basebutton, DisabledButtonDrawsGreyTextAndIgnoresTheMouse) {
    ButtonForm f;
    TBI_ImageButton* b = f.Add(10, false);
    // The button fills the whole form, so the pixel sets below describe nothing but the button.
    b->SetBounds(0, 0, 100, 40);
    b->Font()->SetHeight(-20);
    b->Font()->SetColor(clRed);
    b->SetCaption("&Go");
    auto paint = [&] {
        f.form->InvalidateRect(f.form->ClientRect());
        f.form->PaintInvalid();
    };
    // Glyph edges are antialiased: a pixel is touched by a caption when it is not the
    // background, and covered by it when the caption's colour dominates.
    auto touched = [](COLORREF c) { return c != kBack; };
    // Enabled, the caption is drawn once in the font's colour: that is where it belongs.
    paint();
    const std::vector<bool> captionTouches = PixelsWhere(f.form.get(), touched);
    // Red runs from 5 in the background to 255 in the font colour. 130 is the midpoint, so these
    // pixels are at least about half covered.
    const std::vector<bool> captionCovers =
        PixelsWhere(f.form.get(), [](COLORREF c) { return GetRValue(c) >= 130; });
    // Without a visible caption the per-pixel checks below would have nothing to compare.
    ASSERT_GT(std::count(captionCovers.begin(), captionCovers.end(), true), 20);

    b->SetEnabled(false);
    int clicks = 0;
    b->OnClick = [&](TObject*) { ++clicks; };
    paint();
    // Disabled: the same caption in silver at its place, then in grey two pixels right and down
    // over it. The ink lies exactly on those two places (one pixel off would show), grey shows
    // only where the moved caption is and silver only where the caption is.
    const std::vector<bool> ink = PixelsWhere(f.form.get(), touched);
    const std::vector<bool> grey =
        PixelsWhere(f.form.get(), [](COLORREF c) { return c == RGB(128, 128, 128); });
    const std::vector<bool> silver =
        PixelsWhere(f.form.get(), [](COLORREF c) { return c == RGB(192, 192, 192); });
    auto at = [](const std::vector<bool>& set, int x, int y) {
        // x - 2 and y - 2 go negative near the top left, where the moved caption cannot be, so the
        // answer is false. No upper check is needed because callers only subtract.
        return x >= 0 && y >= 0 && set[y * 100 + x];
    };
    long greys = 0, silvers = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 100; ++x) {
            // This is the lower bound: well covered pixels of either copy must carry ink. The next
            // check is the upper bound, where ink must touch one of the copies. Faint edge pixels
            // may go either way.
            if (at(captionCovers, x, y) || at(captionCovers, x - 2, y - 2)) {
                EXPECT_TRUE(at(ink, x, y)) << "no ink at " << x << "," << y;
            }
            if (at(ink, x, y)) {
                EXPECT_TRUE(at(captionTouches, x, y) || at(captionTouches, x - 2, y - 2))
                    << "ink outside both captions at " << x << "," << y;
            }
            // Written as an implication: a pixel that is not grey passes, and a grey one must
            // belong to the moved caption.
            EXPECT_TRUE(!at(grey, x, y) || at(captionTouches, x - 2, y - 2))
                << "grey at " << x << "," << y;
            EXPECT_TRUE(!at(silver, x, y) || at(captionTouches, x, y))
                << "silver at " << x << "," << y;
            greys += at(grey, x, y);
            silvers += at(silver, x, y);
        }
    // Guards against the colour checks passing merely because neither colour was drawn.
    EXPECT_GT(greys, 5);
    EXPECT_GT(silvers, 5);
    const std::vector<bool> red =
        PixelsWhere(f.form.get(), [](COLORREF c) { return c == RGB(255, 0, 0); });
    EXPECT_EQ(std::count(red.begin(), red.end(), true), 0) << "nothing in the font's colour";
    f.form->HandleMouse(WM_LBUTTONDOWN, MK_LBUTTON, 50, 20);
    EXPECT_FALSE(b->Pressed());
    f.form->HandleMouse(WM_LBUTTONUP, 0, 50, 20);
    EXPECT_EQ(clicks, 0);
    // The letter matches the caption "&Go", so the 0 comes from the disabled state and not from a
    // wrong key.
    EXPECT_EQ(b->Perform(CM_DIALOGCHAR, 'g', 0), 0); // accelerator ignored
}

TEST(TBI_basebutton, AcceleratorClicks) {
    ButtonForm f;
    TBI_ImageButton* b = f.Add(10);
    b->SetCaption("&Nfo");
    int clicks = 0;
    b->OnClick = [&](TObject*) { ++clicks; };
    EXPECT_EQ(b->Perform(CM_DIALOGCHAR, 'x', 0), 0);
    // The ampersand marks N as the accelerator. A result of 1 means the key was handled, while 'x'
    // above gives 0 and no click.
    EXPECT_EQ(b->Perform(CM_DIALOGCHAR, 'N', 0), 1);
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(b->Pressed());
}

TEST(TBI_basebutton, FlatButtonFrameAndFourToneGlyph) {
    ButtonForm f;
    TBI_ImageButton* b = f.Add(10, false);
    // The bounds span x 10 to 39 and y 10 to 33, which makes (39, 33) the bottom right corner
    // checked below.
    b->SetBounds(10, 10, 30, 24);
    b->SetFlat(true);
    // Two lines of frame, so the light colour is expected at both (10, 10) and (11, 11) once the
    // button is hot.
    b->SetBevelWidth(2);
    b->SetLightColor(TColor(RGB(250, 250, 0)));
    b->SetShadowColor(TColor(RGB(0, 0, 250)));
    auto glyph = SolidBitmap(16, 16, TColor(RGB(1, 1, 1)));
    SetPixelOf(glyph.get(), 8, 8, RGB(100, 100, 100)); // sum 300: the light tone when inactive
    glyph->Canvas()->SetPixel(0, 15, TColor(RGB(1, 1, 1)));
    b->SetGlyph(glyph.get());
    f.form->InvalidateRect(f.form->ClientRect());
    // Not hot: no frame, four-tone glyph. The glyph is centred: (10 + 15 - 8, 10 + 12 - 8).
    EXPECT_EQ(f.At(10, 10), kBack);
    EXPECT_EQ(f.At(17 + 8, 14 + 8), RGB(250, 250, 0));
    f.form->HandleMouse(WM_MOUSEMOVE, 0, 20, 20);
    EXPECT_TRUE(b->Hot());
    EXPECT_EQ(f.At(10, 10), RGB(250, 250, 0)); // raised two-line frame
    EXPECT_EQ(f.At(11, 11), RGB(250, 250, 0));
    EXPECT_EQ(f.At(39, 33), RGB(0, 0, 250));
    // The same pixel was light yellow a moment ago; the four-tone version is used only while the
    // button is inactive.
    EXPECT_EQ(f.At(17 + 8, 14 + 8), RGB(100, 100, 100)); // glyph in colour
    f.form->HandleMouse(WM_LBUTTONDOWN, MK_LBUTTON, 20, 20);
    // Pressing swaps the frame's colours, so the top left corner takes the shadow colour.
    EXPECT_EQ(f.At(10, 10), RGB(0, 0, 250)); // sunken while pressed
    f.form->HandleMouse(WM_LBUTTONUP, 0, 20, 20);
}

TEST(TBI_basebutton, DropDownMenuPopsUpUnderTheButton) {
    ButtonForm f;
    auto* menu = new TPopupMenu(f.form.get());
    TBI_ImageButton* b = f.Add(10);
    b->SetDropDownMenu(menu);
    f.form->HandleMouse(WM_LBUTTONDOWN, MK_LBUTTON, 15, 12);
    // The menu opens on the press, before any release.
    EXPECT_EQ(menu->PopupCount(), 1);
    // The bottom left corner of the button, in screen coordinates, is where the menu's top left
    // should appear.
    const POINT expected = b->ClientToScreen({0, b->Height()});
    EXPECT_EQ(menu->LastPopup().x, expected.x);
    EXPECT_EQ(menu->LastPopup().y, expected.y);
    // The button must not stay pressed once the menu has been shown.
    EXPECT_FALSE(b->Pressed());
    f.form->HandleMouse(WM_LBUTTONUP, 0, 15, 12);
    // The menu is deleted before its owner form, so the button has to clear its pointer or it
    // would keep a dangling one.
    delete menu; // the button forgets it
    EXPECT_EQ(b->DropDownMenu(), nullptr);
}

} // namespace
