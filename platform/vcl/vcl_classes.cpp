// Components, values, the class registry and resources.
#include "platform/vcl/vcl_classes.h"

#include <algorithm>
#include <cctype>
#include <map>

// --- Exceptions ----------------------------------------------------------------------------------

namespace {
std::string AssertText(const std::string& message, const std::string& unit, int line) {
    return message + " (" + unit + ", line " + std::to_string(line) + ")";
}
} // namespace

EAssertionFailed::EAssertionFailed(const std::string& message, const std::string& unit, int line)
    : EVclError(AssertText(message, unit, line)) {}

// A null or empty message is replaced by "Assertion failure". unit has no such fallback and must
// not be null, because it is converted to a std::string.
void Assert(bool condition, const char* message, const char* unit, int line) {
    if (!condition)
        throw EAssertionFailed(message && *message ? message : "Assertion failure", unit, line);
}

// --- Values --------------------------------------------------------------------------------------

namespace {
// Being noreturn, this lets AsBoolean end in a call to it without a return value.
[[noreturn]] void WrongKind(const TValue& v, const char* wanted) {
    throw EReadError("line " + std::to_string(v.line) + ": " + wanted + " expected");
}
bool SameText(const std::string& a, const std::string& b) {
    // The size test must come first: this form of std::equal reads as many characters from b as a
    // has. The unsigned char casts keep bytes above 127 valid for tolower.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}
} // namespace

int32_t TValue::AsInteger() const {
    if (kind != Kind::Integer)
        WrongKind(*this, "an integer");
    // Values are held in 64 bits, so 2147483648 is stored intact but is rejected here instead of
    // wrapping to a negative number.
    if (integer < INT32_MIN || integer > INT32_MAX)
        throw EReadError("line " + std::to_string(line) + ": integer out of range");
    return static_cast<int32_t>(integer);
}

bool TValue::AsBoolean() const {
    if (kind == Kind::Ident) {
        if (SameText(text, "True"))
            return true;
        if (SameText(text, "False"))
            return false;
    }
    WrongKind(*this, "True or False");
}

const std::string& TValue::AsString() const {
    if (kind != Kind::String)
        WrongKind(*this, "a string");
    return text;
}

const std::string& TValue::AsIdent() const {
    if (kind != Kind::Ident)
        WrongKind(*this, "an identifier");
    return text;
}

// Case is ignored and the first match wins: with names {"a", "B"}, the identifier "b" gives 1. The
// order of names must therefore follow the numbering the caller expects.
int TValue::AsEnum(const std::vector<const char*>& names) const {
    const std::string& ident = AsIdent();
    for (size_t i = 0; i < names.size(); ++i)
        if (SameText(ident, names[i]))
            return static_cast<int>(i);
    throw EReadError("line " + std::to_string(line) + ": unknown value " + ident);
}

// --- TPersistent ---------------------------------------------------------------------------------

bool TPersistent::SetPublishedProperty(const std::string& name, const TValue& value) {
    const size_t dot = name.find('.');
    if (dot == std::string::npos)
        return false;
    // "Font.Height" splits at the first dot: "Font" selects the object here and "Height" is passed
    // on to it. Further dots are resolved by the same step in the sub-object.
    TPersistent* sub = GetPublishedObject(name.substr(0, dot));
    return sub && sub->SetPublishedProperty(name.substr(dot + 1), value);
}

TPersistent* TPersistent::GetPublishedObject(const std::string&) {
    return nullptr;
}

// Base case for classes that don't support copying: only self-assignment is accepted, and a null
// source throws too.
void TPersistent::Assign(const TPersistent* source) {
    if (source == this)
        return;
    throw EVclError("cannot assign this object");
}

// --- TComponent ----------------------------------------------------------------------------------

TComponent::TComponent(TComponent* AOwner) {
    if (AOwner)
        AOwner->Insert(this);
}

TComponent::~TComponent() {
    // Set before the children are freed, so that their destructors skip notifying siblings that
    // are about to go as well.
    destroying_ = true;
    // Tell the siblings first, so that none keeps a reference to a freed component.
    if (owner_ && !owner_->destroying_)
        for (TComponent* c : owner_->components_)
            if (c != this)
                c->Notification(this, TOperation::opRemove);
    // Each child's destructor calls Remove on this object, which shortens the list and lets the
    // loop end. Iterating over the vector directly would break as it shrinks.
    while (!components_.empty()) {
        TComponent* last = components_.back();
        delete last; // removes itself from components_
    }
    if (owner_)
        owner_->Remove(this);
}

void TComponent::SetName(const std::string& name) {
    name_ = name;
}

TComponent* TComponent::FindComponent(const std::string& name) const {
    for (TComponent* c : components_)
        if (SameText(c->Name(), name))
            return c;
    return nullptr;
}

// Runs from the base constructor, so siblings are notified before the derived part of the new
// component exists. A Notification override should do no more than keep or compare the pointer,
// and must not add or free siblings while this list is being walked.
void TComponent::Insert(TComponent* component) {
    component->owner_ = this;
    components_.push_back(component);
    for (TComponent* c : components_)
        if (c != component)
            c->Notification(component, TOperation::opInsert);
}

void TComponent::Remove(TComponent* component) {
    components_.erase(std::remove(components_.begin(), components_.end(), component),
                      components_.end());
    component->owner_ = nullptr;
}

// An override has to call this one, or Loading() stays true.
void TComponent::Loaded() {
    loading_ = false;
}

void TComponent::Notification(TComponent*, TOperation) {}

TNotifyEvent TComponent::FindMethod(const std::string&) {
    return {};
}

bool TComponent::SetPublishedProperty(const std::string& name, const TValue& value) {
    if (name == "Tag") {
        // Called only for its check: a non-integer Tag throws, and a valid one is accepted without
        // being stored.
        value.AsInteger();
        return true;
    }
    return TPersistent::SetPublishedProperty(name, value);
}

// --- Registry ------------------------------------------------------------------------------------

namespace {
std::map<std::string, TComponentFactory>& Classes() {
    // A function-local static is built on first use, so classes can be registered from static
    // initialisers in other source files.
    static std::map<std::string, TComponentFactory> classes;
    return classes;
}

struct Resource {
    const unsigned char* data;
    size_t size;
};
std::string Upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}
std::map<std::string, Resource>& Resources() {
    static std::map<std::string, Resource> resources;
    return resources;
}
} // namespace

void RegisterClass(const std::string& className, TComponentFactory factory) {
    // Names are case-sensitive here, and registering one again replaces its factory.
    Classes()[className] = std::move(factory);
}

TComponentFactory FindClass(const std::string& className) {
    auto it = Classes().find(className);
    return it == Classes().end() ? TComponentFactory{} : it->second;
}

void RegisterResource(const std::string& name, const unsigned char* data, size_t size) {
    // Stored under the upper-case name, so "Main" and "MAIN" are one entry and the later
    // registration wins.
    Resources()[Upper(name)] = {data, size};
}

// On failure data and size are left untouched, so the result must be tested before they are used.
bool FindResource(const std::string& name, const unsigned char** data, size_t* size) {
    auto it = Resources().find(Upper(name));
    if (it == Resources().end())
        return false;
    *data = it->second.data;
    *size = it->second.size;
    return true;
}
