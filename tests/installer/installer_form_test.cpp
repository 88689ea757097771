// The main form read from the embedded form description: the layout and settings of every
// component, the shape it gives the window, and what each button does.
#include "installer/Unit1.h"
#include "tests/installer/installer_test_util.h"

namespace {

// Builds the main form afresh for each test and inspects it through its accessors and its mouse
// handler, with no window involved. RegisterUnit1 runs once, before the suite's first form is
// built. One test reads the properties as they stand after construction; the other paints the form
// into its picture, then sends mouse messages and watches the Terminated flag. That flag belongs
// to Application(), not to the form, so a new form does not clear it.
struct MainForm : ::testing::Test {
    static void SetUpTestSuite() { RegisterUnit1(); }
    std::unique_ptr<TForm1> form = std::make_unique<TForm1>(nullptr);
};

TEST_F(MainForm, LayoutAndSettings) {
    EXPECT_EQ(form->Caption(), "vuk 25 installer");
    EXPECT_EQ(form->Position(), TPosition::poDesktopCenter);
    EXPECT_EQ(form->Color(), clBtnFace);
    EXPECT_EQ(form->Font()->Name(), "MS Sans Serif");
    EXPECT_EQ(form->Font()->Height(), -11);
    EXPECT_EQ(form->BorderStyle(), TFormBorderStyle::bsNone); // switched off by the image form
    EXPECT_EQ(form->Left(), 339);
    EXPECT_EQ(form->Top(), 273);
    EXPECT_EQ(form->ClientWidth(), 218);
    EXPECT_EQ(form->ClientHeight(), 283);

    TImageForm* image = form->ImageForm1;
    EXPECT_EQ(image->BoundsRect().right, 218);
    EXPECT_EQ(image->BoundsRect().bottom, 283);
    EXPECT_TRUE(image->AutoSize());
    EXPECT_TRUE(image->Transparent());
    EXPECT_EQ(image->TransparentColor(), clFuchsia);
    EXPECT_EQ(image->Tolerance(), 0);
    EXPECT_TRUE(image->MoveForm());
    EXPECT_FALSE(image->SolidControls());
    EXPECT_EQ(image->AutoRender(), TAutoRender::arColor);
    EXPECT_TRUE(image->HasParentForm());

    struct Expected {
        TBI_ImageButton* button;
        RECT bounds;
    };
    // Bounds are left, top, right, bottom: btnInstall is 76 - 17 = 59 wide and 281 - 266 = 15
    // high. The order matters, since entry i is compared with Controls()[i + 1] below.
    const Expected buttons[] = {{form->btnInstall, {17, 266, 76, 281}},
                                {form->btnMusic, {78, 267, 123, 281}},
                                {form->btnNfo, {127, 268, 156, 281}},
                                {form->btnExit, {160, 268, 193, 281}}};
    // The image and four buttons. The count is asserted because the loop indexes Controls() up to
    // 4.
    ASSERT_EQ(form->ControlCount(), 5);
    EXPECT_EQ(form->Controls()[0], image); // stacking order of the table
    for (int i = 0; i < 4; ++i) {
        TBI_ImageButton* b = buttons[i].button;
        EXPECT_EQ(form->Controls()[i + 1], b);
        const RECT bounds = b->BoundsRect();
        EXPECT_TRUE(EqualRect(&buttons[i].bounds, &bounds)) << b->Name();
        // Pictures as large as their button are what let the next test read exit_up.bmp at plain
        // offsets from the button's corner.
        EXPECT_EQ(b->UpImage()->Width(), b->Width());
        EXPECT_EQ(b->DownImage()->Height(), b->Height());
        EXPECT_EQ(b->MouseOverImage()->Width(), b->Width());
        EXPECT_EQ(b->LightColor(), clBtnHighlight);
        EXPECT_EQ(b->ShadowColor(), clBtnShadow);
        EXPECT_TRUE(b->GrayedInactive());
        EXPECT_EQ(b->Layout(), TButtonLayout::blGlyphLeft);
        EXPECT_EQ(b->BevelWidth(), 0);
        EXPECT_EQ(b->GroupIndex(), 0);
        EXPECT_TRUE(b->Stretch());
        EXPECT_EQ(b->TransparentColor(), clWhite);
        EXPECT_TRUE(b->Transparent());
        EXPECT_TRUE(b->Enabled());
        EXPECT_FALSE(b->Flat());
        EXPECT_FALSE(b->Down());
        EXPECT_TRUE(b->Glyph()->Empty());
        EXPECT_TRUE(b->Caption().empty());
        EXPECT_EQ(b->DropDownMenu(), nullptr);
        // btnExit alone has a handler; the other three must have an empty OnClick.
        EXPECT_EQ(bool(b->OnClick), b == form->btnExit) << b->Name();
    }

    ASSERT_NE(form->Shape(), nullptr);
    // 218 x 283 is 61694 pixels; the shape leaves out 1062 of them, so 60632 remain.
    EXPECT_EQ(RegionArea(const_cast<HRGN>(form->Shape())), 218 * 283 - 1062);
}

TEST_F(MainForm, OnlyExitEndsTheProgram) {
    // No window exists to ask for a paint, so the test marks the whole client area and paints it
    // itself before reading pixels.
    form->InvalidateRect(form->ClientRect());
    form->PaintInvalid();
    // The picture shows the skin with the up images on it.
    auto skin = LoadAsset("skin.bmp");
    auto up = LoadAsset("exit_up.bmp");
    // The buttons start at y 266, so (100, 100) is plain skin.
    EXPECT_EQ(form->Picture()->GetPixelColor(100, 100), PixelOf(skin.get(), 100, 100));
    // btnExit's corner is (160, 268), so form pixel (170, 274) is pixel (10, 6) of its picture.
    EXPECT_EQ(form->Picture()->GetPixelColor(170, 274), PixelOf(up.get(), 10, 6));

    for (TBI_ImageButton* b : {form->btnInstall, form->btnMusic, form->btnNfo}) {
        const POINT p{b->Left() + 3, b->Top() + 3};
        form->HandleMouse(WM_MOUSEMOVE, 0, p.x, p.y);
        form->HandleMouse(WM_LBUTTONDOWN, MK_LBUTTON, p.x, p.y);
        form->HandleMouse(WM_LBUTTONUP, 0, p.x, p.y);
        EXPECT_FALSE(Application()->Terminated()) << b->Name();
    }
    const POINT exit{form->btnExit->Left() + 3, form->btnExit->Top() + 3};
    // The release lands at x 263, beyond the client width of 218: neither the press alone nor a
    // release off the button may end the program.
    form->HandleMouse(WM_LBUTTONDOWN, MK_LBUTTON, exit.x, exit.y);
    form->HandleMouse(WM_LBUTTONUP, 0, exit.x + 100, exit.y);
    EXPECT_FALSE(Application()->Terminated());
    // The full click comes last, because nothing here resets Terminated once it is set.
    form->HandleMouse(WM_LBUTTONDOWN, MK_LBUTTON, exit.x, exit.y);
    form->HandleMouse(WM_LBUTTONUP, 0, exit.x, exit.y);
    EXPECT_TRUE(Application()->Terminated());
}

} // namespace
