// Components and controls: ownership, notifications, the mouse (capture, click rule, entered
// and left), painting order on the form.
#include "platform/vcl/vcl.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Checks how a form routes mouse input, paints its children and tells them about removals, and how
// controls limit their bounds. Scene builds a form with two overlapping recorders that append
// their events to one shared log, which the tests compare after driving the form through
// HandleMouse or PaintInvalid. The comma expression calls VclDisableWindows while globals are
// initialised, before the test bodies run.
const bool kNoWindows = (VclDisableWindows(), true);

class TRecorder : public TGraphicControl {
public:
    TRecorder(TComponent* owner, std::vector<std::string>* log, TColor color)
        : TGraphicControl(owner), log_(log), color_(color) {}
    void WndProc(TMessage& m) override {
        if (m.Msg == CM_MOUSEENTER)
            log_->push_back(Name() + " enter");
        if (m.Msg == CM_MOUSELEAVE)
            log_->push_back(Name() + " leave");
        TGraphicControl::WndProc(m);
    }
    void Notification(TComponent* c, TOperation op) override {
        if (op == TOperation::opRemove)
            log_->push_back(Name() + " saw " + c->Name() + " go");
    }

protected:
    void Click() override {
        log_->push_back(Name() + " click");
        TGraphicControl::Click();
    }
    void Paint() override {
        Canvas()->Brush()->SetColor(color_);
        Canvas()->FillRect(ClientRect());
    }

private:
    std::vector<std::string>* log_;
    TColor color_;
};

// log is declared before form, so it is destroyed after it and recorders can still write to it
// while the form is torn down. Scene deletes neither recorder; the form is their owner.
struct Scene {
    std::vector<std::string> log;
    TForm form{nullptr};
    TRecorder* a = new TRecorder(&form, &log, clRed);
    TRecorder* b = new TRecorder(&form, &log, clBlue);
    Scene() {
        form.SetBounds(0, 0, 60, 40);
        a->SetName("a");
        b->SetName("b");
        a->SetParent(&form);
        b->SetParent(&form);
        a->SetBounds(0, 0, 30, 20);
        b->SetBounds(20, 0, 30, 20); // overlaps a, on top
        // Drops whatever the setup logged, so a test can compare the whole log with its own
        // events.
        log.clear();
    }
};

TEST(TControl, EnteredLeftAndCaptureRules) {
    Scene s;
    s.form.HandleMouse(WM_MOUSEMOVE, 0, 5, 5);
    s.form.HandleMouse(WM_MOUSEMOVE, 0, 25, 5); // topmost wins
    s.form.HandleMouse(WM_LBUTTONDOWN, MK_LBUTTON, 25, 5);
    s.form.HandleMouse(WM_MOUSEMOVE, MK_LBUTTON, 5, 5);  // captured by b: b leaves, a gets nothing
    s.form.HandleMouse(WM_MOUSEMOVE, MK_LBUTTON, 25, 5); // back over b
    s.form.HandleMouse(WM_LBUTTONUP, 0, 25, 5);
    s.form.HandleMouseLeftWindow();
    EXPECT_EQ(s.log, (std::vector<std::string>{"a enter", "a leave", "b enter", "b leave",
                                               "b enter", "b click", "b leave"}));
}

TEST(TControl, ClickOnlyWhenReleasedInside) {
    Scene s;
    s.form.HandleMouse(WM_LBUTTONDOWN, MK_LBUTTON, 25, 5);
    s.form.HandleMouse(WM_LBUTTONUP, 0, 55, 35);
    // This press reaches a only if the release outside has ended b's capture.
    s.form.HandleMouse(WM_LBUTTONDOWN, MK_LBUTTON, 5, 5);
    s.form.HandleMouse(WM_LBUTTONUP, 0, 6, 6);
    EXPECT_EQ(std::count(s.log.begin(), s.log.end(), "b click"), 0);
    EXPECT_EQ(std::count(s.log.begin(), s.log.end(), "a click"), 1);
}

TEST(TControl, PaintsInStackingOrderAndOwnersFreeAndNotify) {
    Scene s;
    s.form.SetColor(clLime);
    s.form.InvalidateRect(s.form.ClientRect());
    s.form.PaintInvalid();
    HBITMAP picture = s.form.Picture();
    // x = 5 lies in a alone, x = 25 in both (a covers 0 to 29, b 20 to 49), and (55, 30) in
    // neither, so the three pixels show a, b on top, and the form's own colour.
    EXPECT_EQ(picture->GetPixelColor(5, 5), RGB(255, 0, 0));
    EXPECT_EQ(picture->GetPixelColor(25, 5), RGB(0, 0, 255));
    EXPECT_EQ(picture->GetPixelColor(55, 30), RGB(0, 255, 0));
    delete s.a;
    // Naming a in the message requires that b be notified while a's name can still be read.
    EXPECT_EQ(s.log, std::vector<std::string>{"b saw a go"});
    EXPECT_EQ(s.form.ControlCount(), 1);
    EXPECT_EQ(s.form.FindComponent("a"), nullptr);
}

TEST(TControl, KeepsBoundsFromFormFilesWithinAMillionPixels) {
    // Summed edges of huge bounds used to overflow int (undefined behaviour).
    Scene scene;
    scene.a->SetBounds(1, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
                       std::numeric_limits<int>::max());
    EXPECT_EQ(scene.a->Left(), 1);
    // Position and size are limited separately to 1 << 20 = 1048576, so top + height is 0 here and
    // cannot overflow.
    EXPECT_EQ(scene.a->Top(), -(1 << 20));
    EXPECT_EQ(scene.a->Width(), 1 << 20);
    EXPECT_EQ(scene.a->Height(), 1 << 20);
    scene.a->SetBounds(2, 3, -5, 4);
    EXPECT_EQ(scene.a->Width(), 0);
    EXPECT_EQ(scene.a->BoundsRect().bottom, 7);
}

TEST(Assert, FormatsUnitAndLine) {
    try {
        Assert(false, "Assertion failure", "ImageForm", 177);
        FAIL();
    } catch (const EAssertionFailed& e) {
        EXPECT_STREQ(e.what(), "Assertion failure (ImageForm, line 177)");
    }
    EXPECT_NO_THROW(Assert(true, "x", "y", 1));
}

} // namespace
