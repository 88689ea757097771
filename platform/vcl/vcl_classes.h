// The component model: persistent objects with published properties, components with owners,
// names and load completion, method references as events, the class registry used by the form
// reader, program resources, and the assertion failure.
//
// [SECTION] Index
//   Values           what a form description stores for one property (TValue)
//   TPersistent      objects whose published properties a form description sets
//   TComponent       owned components: names, ownership, loading state, notifications
//   Registry         classes created by name when a form description is read
//   Resources        named blocks of program data (form descriptions)
//   Exceptions       EVclError, EReadError, EAssertionFailed
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class TObject {
public:
    virtual ~TObject() = default;
};

// An event: a method of some object bound to it, called with the object that raises the event.
using TNotifyEvent = std::function<void(TObject* Sender)>;

// --- [SECTION] Exceptions ------------------------------------------------------------------------

class EVclError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A form description that cannot be read: the message names the line and what was wrong.
class EReadError : public EVclError {
public:
    using EVclError::EVclError;
};

// Raised by Assert: "<message> (<unit>, line <n>)".
class EAssertionFailed : public EVclError {
public:
    EAssertionFailed(const std::string& message, const std::string& unit, int line);
};

// Raises EAssertionFailed unless condition holds.
void Assert(bool condition, const char* message, const char* unit, int line);

// --- [SECTION] Values ----------------------------------------------------------------------------

// One property value as stored in a form description.
struct TValue {
    enum class Kind { Integer, Float, String, Ident, Set, Binary };
    Kind kind = Kind::Integer;
    int64_t integer = 0;
    double real = 0;
    std::string text;               // String and Ident
    std::vector<std::string> items; // Set
    std::vector<uint8_t> binary;    // Binary
    int line = 0;                   // where the value was read, for messages

    // These throw EReadError naming the line when the value has another kind.
    int32_t AsInteger() const;
    bool AsBoolean() const;
    const std::string& AsString() const;
    const std::string& AsIdent() const;
    // An identifier from a list: its index. Throws for a name not in the list.
    int AsEnum(const std::vector<const char*>& names) const;
};

// --- [SECTION] TPersistent -----------------------------------------------------------------------

class TComponent;

class TPersistent : public TObject {
public:
    // Sets the published property `name` from a form description. Returns false when the class
    // has no such property (the reader then reports it); throws EReadError for a bad value.
    // Dotted names ("Font.Height") reach the published sub-object of the first part.
    virtual bool SetPublishedProperty(const std::string& name, const TValue& value);
    // The published object property `name` (a font, a picture, a bitmap), or null.
    virtual TPersistent* GetPublishedObject(const std::string& name);
    // Copies another object of a compatible class; throws EVclError otherwise.
    virtual void Assign(const TPersistent* source);
};

// --- [SECTION] TComponent ------------------------------------------------------------------------

enum class TOperation { opInsert, opRemove };

class TComponent : public TPersistent {
public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override; // frees the owned components, last created first

    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return owner_; }
    const std::string& Name() const { return name_; }
    void SetName(const std::string& name);
    const std::vector<TComponent*>& Components() const { return components_; }
    TComponent* FindComponent(const std::string& name) const;

    // Component state: loading (set while a form description is read) and design time (never
    // set in a running program; kept so that components can ask).
    bool Loading() const { return loading_; }
    bool Designing() const { return false; }
    void SetLoading(bool loading) { loading_ = loading; }

    // Load completion: called on every component read from a form description once the whole
    // description has been read. Clears the loading state.
    virtual void Loaded();
    // Insertion and removal of components owned by the same owner.
    virtual void Notification(TComponent* AComponent, TOperation Operation);

    // The method a form description names for an event ("btnExitClick"); the root component of
    // a form description provides its published methods. Empty when there is none.
    virtual TNotifyEvent FindMethod(const std::string& name);

    bool SetPublishedProperty(const std::string& name, const TValue& value) override;

private:
    void Insert(TComponent* component);
    void Remove(TComponent* component);

    TComponent* owner_ = nullptr;
    std::string name_;
    std::vector<TComponent*> components_;
    bool loading_ = false;
    bool destroying_ = false;
};

// --- [SECTION] Registry --------------------------------------------------------------------------

using TComponentFactory = std::function<TComponent*(TComponent* owner)>;

// Makes a class known to the form reader under its name.
void RegisterClass(const std::string& className, TComponentFactory factory);
template <typename T> void RegisterClass(const std::string& className) {
    RegisterClass(className, [](TComponent* owner) -> TComponent* { return new T(owner); });
}
// The factory of a registered class, or an empty function.
TComponentFactory FindClass(const std::string& className);

// --- [SECTION] Resources -------------------------------------------------------------------------

// Makes a block of program data (not copied; it must outlive its use) known under a name; names
// compare without case, as resource names do.
void RegisterResource(const std::string& name, const unsigned char* data, size_t size);
// The data of a resource, or false when there is none.
bool FindResource(const std::string& name, const unsigned char** data, size_t* size);
