// The form description reader: values, nesting, load completion, and errors with their line.
#include "platform/vcl/vcl.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Feeds form descriptions to ReadComponentText and checks what reaches the form, which errors are
// raised, and that damaged input is survived. TProbe, registered by name before the tests run,
// serves as the nested component: it turns the values it is given into log strings and notes its
// parent when Loaded is called. A test reads into a fresh TForm, then inspects the form and probe
// or the text of the exception.
const bool kNoWindows = (VclDisableWindows(), true);

// A component that records what the reader gives it.
class TProbe : public TGraphicControl {
public:
    using TGraphicControl::TGraphicControl;
    std::vector<std::string> log;
    // Each kind gets its own punctuation in the log, so a value parsed as the wrong kind shows up
    // as a different string: the integer -42 gives Number=-42, the identifier clBtnFace gives
    // Colour:clBtnFace.
    bool SetPublishedProperty(const std::string& name, const TValue& v) override {
        switch (v.kind) {
        case TValue::Kind::Integer:
            log.push_back(name + "=" + std::to_string(v.integer));
            return true;
        case TValue::Kind::String:
            log.push_back(name + "='" + v.text + "'");
            return true;
        case TValue::Kind::Ident:
            // Only identifiers are forwarded for these two names; Left = 3 arrives as an integer
            // and is merely logged, so it does not move the probe.
            if (name == "Left" || name == "Visible")
                return TGraphicControl::SetPublishedProperty(name, v);
            log.push_back(name + ":" + v.text);
            return true;
        case TValue::Kind::Set: {
            std::string s = name + "[";
            for (const auto& i : v.items)
                s += i + ";";
            log.push_back(s + "]");
            return true;
        }
        case TValue::Kind::Binary:
            log.push_back(name + "{" + std::to_string(v.binary.size()) + "}");
            return true;
        case TValue::Kind::Float:
            // Truncates to tenths, which keeps the text exact: 1.5 becomes 15.
            log.push_back(name + "~" + std::to_string(int(v.real * 10)));
            return true;
        }
        return false;
    }
    void Loaded() override {
        TGraphicControl::Loaded();
        // Captured here, not after the read, to show that the parent is already set when loading
        // completes.
        loadedParent = Parent();
        ++loadedCount;
    }
    TWinControl* loadedParent = nullptr;
    int loadedCount = 0;
};

struct Registered {
    Registered() { RegisterClass<TProbe>("TProbe"); }
} registered;

TEST(ReadComponentText, ValuesNestingAndLoadCompletion) {
    TForm form(nullptr);
    ReadComponentText(&form, "object Form1: TForm\n"
                             "  Caption = 'it''s '#65'B'\n"
                             "    + ' joined'\n"
                             "  ClientWidth = 218\n"
                             "  ClientHeight = $11B\n"
                             "  Font.Style = [fsBold, fsItalic]\n"
                             "  object Probe1: TProbe\n"
                             "    Number = -42\n"
                             "    Colour = clBtnFace\n"
                             "    Items = [a, b]\n"
                             "    Data = {\n"
                             "      0A0b\n"
                             "      FF}\n"
                             "    Ratio = 1.5\n"
                             "    Lines = ('x' 'y')\n"
                             "  end\n"
                             "end\n");
    EXPECT_EQ(form.Name(), "Form1");
    // A doubled quote stands for one quote, #65 is the character A, and + continues the string on
    // the next line.
    EXPECT_EQ(form.Caption(), "it's AB joined");
    EXPECT_EQ(form.Width(), 218);
    // $11B is hexadecimal: 256 + 16 + 11 = 283.
    EXPECT_EQ(form.Height(), 283);
    EXPECT_TRUE(form.Font()->HasStyle(TFontStyle::fsBold));
    auto* probe = dynamic_cast<TProbe*>(form.FindComponent("Probe1"));
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->Owner(), &form);
    EXPECT_EQ(probe->Parent(), &form);
    // Comparing the whole vector also fixes the order of assignment and rules out extra calls.
    // Data has three bytes, 0A, 0B and FF, across a line break, and the parenthesised Lines arrive
    // as a Set.
    EXPECT_EQ(probe->log, (std::vector<std::string>{"Number=-42", "Colour:clBtnFace", "Items[a;b;]",
                                                    "Data{3}", "Ratio~15", "Lines[x;y;]"}));
    EXPECT_EQ(probe->loadedCount, 1);
    EXPECT_EQ(probe->loadedParent, &form);
    EXPECT_FALSE(probe->Loading());
}

TEST(ReadComponentText, ErrorsNameTheLine) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"object F: TForm\n  Left = 1\n", "'end' expected"},
        {"object F: TForm\n  object X: TNoSuchClass\n  end\nend\n",
         "line 2: class TNoSuchClass not found"},
        {"object F: TForm\n  NoSuchProperty = 1\nend\n",
         "line 2: property NoSuchProperty does not exist"},
        {"object F: TForm\n  Left = 'text'\nend\n", "line 2: an integer expected"},
        {"object F: TForm\n  Caption = 'open\nend\n", "unterminated string"},
        {"object F: TForm\n  object P: TProbe\n    Data = {ABC}\n  end\nend\n", "odd number"},
        {"object F: TForm\n  object P: TProbe\n    Data = {AZ}\n  end\nend\n", "hexadecimal digit"},
        {"object F: TForm\n  object P: TProbe\n  end\n  object P: TProbe\n  end\nend\n",
         "already exists"},
        {"object F: TForm\n  BorderStyle = bsRound\nend\n", "unknown value bsRound"},
        {"object F: TForm\n  Left = 99999999999\nend\n", "integer out of range"},
        {"object F: TForm\nend\njunk", "text after the final end"},
        {"object F: TForm\n  Color = clPlaid\nend\n", "unknown colour"},
        {"object F: TForm\n  Left = -$8000000000000000\nend\n", "integer out of range"},
        {"object F: TForm\n  OnClick = NoMethod\nend\n", "no method NoMethod"},
    };
    for (const Case& c : cases) {
        // A new form for each case keeps a P left by a failed read from clashing with the P of the
        // next.
        TForm form(nullptr);
        try {
            ReadComponentText(&form, c.text);
            // Unlike FAIL, this does not return, so the remaining cases still run.
            ADD_FAILURE() << "no error for: " << c.text;
        } catch (const EReadError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << "got: " << e.what() << "\nwanted: " << c.message;
        }
    }
}

TEST(ReadComponentText, DeepNestingIsRefused) {
    std::string objects;
    // No end is written until all 100 objects are open, so each lies inside the one before.
    for (int i = 0; i < 100; ++i)
        objects += "object P" + std::to_string(i) + ": TForm\n";
    for (int i = 0; i < 100; ++i)
        objects += "end\n";
    // Lists within lists, far deeper than the stack would hold were each level a call.
    const std::string lists = "object F: TForm\n  Tag = " + std::string(1000000, '(') + "\nend\n";
    // Nested objects are looked up by class name; without this the read could stop at an unknown
    // class before it reaches the depth limit.
    RegisterClass<TForm>("TForm");
    for (const std::string& text : {objects, lists}) {
        TForm form(nullptr);
        try {
            ReadComponentText(&form, text);
            ADD_FAILURE() << "no error for " << text.substr(0, 40);
        } catch (const EReadError& e) {
            EXPECT_NE(std::string(e.what()).find("nested too deeply"), std::string::npos)
                << e.what();
        }
    }
}

// Damaged descriptions give an error or a form, never a crash.
TEST(ReadComponentText, SurvivesDamagedText) {
    const std::string good = "object Form1: TForm\n"
                             "  Caption = 'x'#13#10 + 'y'\n"
                             "  Font.Style = [fsBold]\n"
                             "  object Probe1: TProbe\n"
                             "    Left = 3\n"
                             "    Data = {00FF10}\n"
                             "    Lines = ('a' 1 b)\n"
                             "  end\n"
                             "end\n";
    // The fixed seed and plain % arithmetic make the 3000 texts the same on every run, so a
    // failure can be repeated.
    std::mt19937 rng(7);
    for (int i = 0; i < 3000; ++i) {
        std::string text = good;
        const int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            const size_t at = rng() % text.size();
            switch (rng() % 3) {
            case 0:
                text[at] = char(rng() % 256);
                break;
            case 1:
                text.erase(at, 1 + rng() % 8);
                break;
            default:
                text.insert(at, 1, "'{}()[]#$+-=:\n"[rng() % 14]);
                break;
            }
            // The next edit computes rng() % text.size(), which would divide by zero on an empty
            // string.
            if (text.empty())
                text.push_back('x');
        }
        TForm form(nullptr);
        // Either outcome passes as long as an error is an EVclError; another exception type
        // escapes and fails the test.
        try {
            ReadComponentText(&form, text);
        } catch (const EVclError&) {
        }
    }
}

} // namespace
