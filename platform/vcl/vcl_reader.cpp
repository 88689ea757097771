// The text form format reader: a small lexer and a recursive reader of objects.
#include "platform/vcl/vcl_reader.h"

#include "platform/vcl/vcl_controls.h"

#include <cctype>
#include <cstdlib>
#include <vector>

namespace {

// Turns the text of a form description into property values and child components on a root that
// the caller supplies. ReadComponentText runs one Reader over the text; ReadObject calls itself
// for nested objects and hands each parsed value to SetPublishedProperty at once, so the component
// tree is built while parsing. The reading methods share one cursor, pos_ and line_, which must
// move together for error messages to name the right line. Loaded() calls wait until the whole
// text has parsed. A syntax error throws, and the loading flags are then cleared before the
// exception goes on to the caller.
constexpr int kMaxDepth = 64;

class Reader {
public:
    // Keeps a reference to text, not a copy, so the string must outlive the reader.
    Reader(TComponent* root, const std::string& text) : root_(root), text_(text) {}

    void Run() {
        SkipSpace();
        ReadObject(root_, nullptr, 0);
        SkipSpace();
        if (pos_ < text_.size())
            Fail("text after the final end");
        // The root leaves the loading state before the first Loaded() call. The calls follow the
        // order of the object headers, so a container comes before its children, and by then every
        // property in the text has been set.
        root_->SetLoading(false);
        for (TComponent* c : loaded_)
            c->Loaded();
    }

private:
    [[noreturn]] void Fail(const std::string& why) const { FailAt(line_, why); }
    [[noreturn]] void FailAt(int line, const std::string& why) const {
        throw EReadError("form description, line " + std::to_string(line) + ": " + why);
    }

    bool AtEnd() const { return pos_ >= text_.size(); }
    // Gives '\0' at the end, which matches no token, so callers can test a character without a
    // bounds check. A NUL inside the text looks the same; AtEnd() tells them apart.
    char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
    // Does no bounds check: call it only after Peek() or AtEnd() has shown that a character is
    // left. Newlines are counted here, so consuming text by changing pos_ directly would make
    // line_ wrong.
    char Next() {
        char c = text_[pos_++];
        if (c == '\n')
            ++line_;
        return c;
    }
    void SkipSpace() {
        while (!AtEnd() && std::isspace(static_cast<unsigned char>(Peek())))
            Next();
    }
    // The cast matters because the character functions are undefined for negative values, which
    // bytes above 127 have where char is signed.
    static bool IdentStart(char c) {
        return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
    }
    static bool IdentChar(char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    }

    std::string Ident() {
        SkipSpace();
        if (!IdentStart(Peek()))
            Fail("identifier expected");
        std::string s;
        while (!AtEnd() && IdentChar(Peek()))
            s += Next();
        return s;
    }
    // A property name: identifiers joined by dots.
    std::string DottedIdent() {
        std::string s = Ident();
        // The dot must follow the identifier directly, while Ident() permits space after the dot:
        // "Font. Name" gives "Font.Name", but "Font .Name" stops at "Font".
        while (Peek() == '.') {
            Next();
            s += '.' + Ident();
        }
        return s;
    }
    void Expect(char c) {
        SkipSpace();
        if (Peek() != c)
            Fail(std::string("'") + c + "' expected");
        Next();
    }
    // The next word without consuming it.
    std::string PeekWord() {
        // Leading space really is consumed; just the word stays unread. The result is empty at the
        // end of the text or before punctuation, and it may start with a digit, which Ident()
        // would refuse.
        SkipSpace();
        size_t p = pos_;
        std::string s;
        while (p < text_.size() && IdentChar(text_[p]))
            s += text_[p++];
        return s;
    }
    // Compares without regard to case; b must be in lower case, as only a is folded. The final
    // length test rejects longer words: "ending" matches the three letters of "end", but 3 is not
    // 6.
    static bool SameWord(const std::string& a, const char* b) {
        size_t n = 0;
        for (; b[n]; ++n)
            if (n >= a.size() || std::tolower(static_cast<unsigned char>(a[n])) != b[n])
                return false;
        return n == a.size();
    }

    // A null component means that one has to be created from the class name in the header; the
    // root is passed in ready-made, so its class name is not looked up. The container serves only
    // as a possible parent.
    void ReadObject(TComponent* component, TComponent* container, int depth) {
        // Bounds the recursion so that deeply nested input ends in an error instead of exhausting
        // the stack. The root is at depth 0, so depth 64 is still accepted and 65 fails.
        if (depth > kMaxDepth)
            Fail("objects nested too deeply");
        SkipSpace();
        // Saved because line_ may have moved on by the time the class or name is checked.
        const int headerLine = line_;
        const std::string keyword = Ident();
        if (!SameWord(keyword, "object") && !SameWord(keyword, "inherited") &&
            !SameWord(keyword, "inline"))
            Fail("'object' expected");
        std::string name = Ident();
        std::string className;
        SkipSpace();
        if (Peek() == ':') {
            Next();
            className = Ident();
        } else {
            className = name; // an unnamed object: "object TClass"
            name.clear();
        }
        SkipSpace();
        if (Peek() == '[') { // the position of an inherited child; not used here
            Next();
            ReadValue(0);
            Expect(']');
        }

        if (!component) {
            TComponentFactory factory = FindClass(className);
            if (!factory)
                FailAt(headerLine, "class " + className + " not found");
            // Checked before the factory runs, so a duplicate name creates no component. The
            // search starts at root_ whatever the nesting, as each component is also created with
            // root_ instead of its container.
            if (!name.empty() && root_->FindComponent(name))
                FailAt(headerLine, "a component named " + name + " already exists");
            component = factory(root_);
            if (!name.empty())
                component->SetName(name);
            // Only a control inside a windowed control gets a parent; other components are created
            // without one. The parent is set before any property is read.
            auto* control = dynamic_cast<TControl*>(component);
            auto* parent = dynamic_cast<TWinControl*>(container);
            if (control && parent)
                control->SetParent(parent);
        } else if (!name.empty()) {
            component->SetName(name);
        }
        // Must come before the property loop, so that setters run with the component marked as
        // loading.
        component->SetLoading(true);
        loaded_.push_back(component);

        for (;;) {
            const std::string word = PeekWord();
            if (word.empty())
                Fail(AtEnd() ? "'end' expected before the end of the text" : "property expected");
            // The keywords are tested before property names, and properties and nested objects may
            // come in any order. The word was only peeked at, so Ident() has to consume the "end".
            if (SameWord(word, "end")) {
                Ident();
                return;
            }
            if (SameWord(word, "object") || SameWord(word, "inherited") ||
                SameWord(word, "inline")) {
                ReadObject(nullptr, component, depth + 1);
                continue;
            }
            const int line = line_;
            const std::string property = DottedIdent();
            Expect('=');
            TValue value = ReadValue(0);
            value.line = line;
            bool known = false;
            try {
                known = component->SetPublishedProperty(property, value);
            } catch (const EReadError&) {
                // Passed on unchanged, while another EVclError is rethrown with the property's
                // line in front of its message.
                throw;
            } catch (const EVclError& e) {
                FailAt(line, e.what());
            }
            if (!known)
                FailAt(line, "property " + property + " does not exist in " + className);
        }
    }

    // depth: how many lists enclose the value.
    TValue ReadValue(int depth) {
        if (depth > kMaxDepth)
            Fail("lists nested too deeply");
        SkipSpace();
        TValue v;
        v.line = line_;
        const char c = Peek();
        if (c == '\'' || c == '#') {
            v.kind = TValue::Kind::String;
            v.text = ReadString();
        } else if (c == '[') {
            Next();
            v.kind = TValue::Kind::Set;
            SkipSpace();
            // At the end of the text Peek() is not ']', so Ident() throws and the loop cannot run
            // forever.
            while (Peek() != ']') {
                v.items.push_back(Ident());
                SkipSpace();
                if (Peek() == ',')
                    Next();
                else if (Peek() != ']')
                    Fail("',' or ']' expected");
                SkipSpace();
            }
            Next();
        } else if (c == '{') {
            Next();
            v.kind = TValue::Kind::Binary;
            // Holds the first digit of a pair, or -1 when none is pending. For "4D", high becomes
            // 4, then 4 * 16 + 13 stores 77. Space is skipped before each digit, so a pair may
            // even be split across lines.
            int high = -1;
            for (;;) {
                SkipSpace();
                if (AtEnd())
                    Fail("'}' expected");
                const char h = Next();
                if (h == '}')
                    break;
                int digit = std::isdigit(static_cast<unsigned char>(h)) ? h - '0'
                            : (h >= 'A' && h <= 'F')                    ? h - 'A' + 10
                            : (h >= 'a' && h <= 'f')                    ? h - 'a' + 10
                                                                        : -1;
                if (digit < 0)
                    Fail("hexadecimal digit expected in binary data");
                if (high < 0) {
                    high = digit;
                } else {
                    v.binary.push_back(uint8_t(high * 16 + digit));
                    high = -1;
                }
            }
            if (high >= 0)
                Fail("odd number of hexadecimal digits in binary data");
        } else if (c == '(') {
            Next();
            v.kind = TValue::Kind::Set; // a list of strings or identifiers, kept as items
            for (;;) {
                SkipSpace();
                if (Peek() == ')') {
                    Next();
                    break;
                }
                if (AtEnd())
                    Fail("')' expected");
                TValue item = ReadValue(depth + 1);
                // Items are text, so an integer is written back in decimal: $10 becomes "16".
                v.items.push_back(item.kind == TValue::Kind::Integer ? std::to_string(item.integer)
                                                                     : item.text);
            }
        } else if (c == '<') {
            Fail("collections are not supported");
        } else if (c == '-' || c == '+' || c == '$' ||
                   std::isdigit(static_cast<unsigned char>(c))) {
            ReadNumber(v);
        } else if (IdentStart(c)) {
            v.kind = TValue::Kind::Ident;
            v.text = DottedIdent();
        } else {
            Fail("value expected");
        }
        return v;
    }

    void ReadNumber(TValue& v) {
        bool negative = false;
        if (Peek() == '-' || Peek() == '+')
            negative = Next() == '-';
        std::string digits;
        if (Peek() == '$') {
            Next();
            while (!AtEnd() && std::isxdigit(static_cast<unsigned char>(Peek())))
                digits += Next();
            // Sixteen digits fill 64 bits exactly; more would make strtoull saturate. Leading
            // zeros count towards the limit.
            if (digits.empty() || digits.size() > 16)
                Fail("bad hexadecimal number");
            v.kind = TValue::Kind::Integer;
            // Taken as the 64-bit pattern, and negated in the same wrap-around arithmetic, so
            // -$8000000000000000 is the smallest integer rather than an overflow.
            uint64_t bits = std::strtoull(digits.c_str(), nullptr, 16);
            if (negative)
                bits = 0 - bits;
            v.integer = int64_t(bits);
            return;
        }
        bool isFloat = false;
        while (!AtEnd() && (std::isdigit(static_cast<unsigned char>(Peek())) || Peek() == '.' ||
                            Peek() == 'e' || Peek() == 'E')) {
            if (!std::isdigit(static_cast<unsigned char>(Peek())))
                isFloat = true;
            digits += Next();
            // A sign belongs to the number only directly after the exponent letter, as in 1.5e-3;
            // elsewhere it ends the number.
            if ((digits.back() == 'e' || digits.back() == 'E') && (Peek() == '-' || Peek() == '+'))
                digits += Next();
        }
        if (digits.empty() || digits.size() > 32)
            Fail("number expected");
        if (isFloat) {
            char* end = nullptr;
            v.kind = TValue::Kind::Float;
            v.real = std::strtod(digits.c_str(), &end);
            // The loop above accepts any mix of digits, dots and exponents, so strtod decides: for
            // "1.2.3" it stops at the second dot and the number is refused.
            if (!end || *end)
                Fail("bad number " + digits);
            if (negative)
                v.real = -v.real;
            return;
        }
        // Eighteen digits always fit in 64 bits, so neither strtoll nor the negation below can
        // overflow. Longer numbers are refused even if their value would fit.
        if (digits.size() > 18)
            Fail("number out of range");
        v.kind = TValue::Kind::Integer;
        v.integer = std::strtoll(digits.c_str(), nullptr, 10);
        if (negative)
            v.integer = -v.integer;
    }

    // Quoted pieces and #nn characters, joined directly or with "+" (also across lines).
    std::string ReadString() {
        std::string s;
        for (;;) {
            const char c = Peek();
            if (c == '\'') {
                Next();
                for (;;) {
                    if (AtEnd() || Peek() == '\n')
                        Fail("unterminated string");
                    char ch = Next();
                    if (ch == '\'') {
                        // A doubled quote stands for one quote character: 'it''s' gives it's. A
                        // single quote ends the piece, and the outer loop looks for another.
                        if (Peek() == '\'') {
                            Next();
                            s += '\'';
                            continue;
                        }
                        break;
                    }
                    s += ch;
                }
            } else if (c == '#') {
                Next();
                std::string digits;
                // The six-digit cap keeps strtol within range. Each code adds one byte, so #13#10
                // adds a carriage return and a line feed.
                while (!AtEnd() && std::isdigit(static_cast<unsigned char>(Peek())) &&
                       digits.size() < 6)
                    digits += Next();
                if (digits.empty())
                    Fail("character code expected after #");
                const long code = std::strtol(digits.c_str(), nullptr, 10);
                if (code > 255)
                    Fail("character code out of range");
                s += char(code);
            } else {
                // "+" continues the string on the next piece
                size_t save = pos_;
                int saveLine = line_;
                SkipSpace();
                if (Peek() == '+') {
                    Next();
                    SkipSpace();
                    if (Peek() == '\'' || Peek() == '#')
                        continue;
                    Fail("string expected after '+'");
                }
                // No "+" followed, so the skipped space is given back. Both values are restored,
                // since newlines read again would otherwise be counted twice.
                pos_ = save;
                line_ = saveLine;
                return s;
            }
        }
    }

    TComponent* root_;
    const std::string& text_;
    size_t pos_ = 0;
    int line_ = 1;
    // In header order, the root first; the pointers are not owned.
    std::vector<TComponent*> loaded_;
};

} // namespace

void ReadComponentText(TComponent* root, const std::string& text) {
    // A null component tells ReadObject to create one, so a null root has to be stopped here.
    if (!root)
        throw EReadError("no component to read into");
    Reader reader(root, text);
    try {
        reader.Run();
    } catch (...) {
        // Reading may stop at any depth with components still marked as loading. Only the flags
        // are reset: properties already set and components already created stay as they are.
        root->SetLoading(false);
        for (TComponent* c : root->Components())
            c->SetLoading(false);
        throw;
    }
}
