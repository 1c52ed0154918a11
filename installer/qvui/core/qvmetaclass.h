#pragma once
// Run-time classes of the framework.
//
// Every framework class derives from QvRttiObject and has one QvMetaClass:
// its name, parent class, id (a four-character code such as "ITEM" =
// 0x4954454D, or a serial number for classes that give 0), factory and
// instance size. Meta classes give checked casts (qv_cast) without the
// compiler's type information, creation by class, and lookup by name in the
// process-wide QvMetaClassRegistry.
//
// Registration order is explicit: qvRegisterFrameworkClasses() builds every
// framework class's meta class in the framework's fixed order, and serial
// ids follow that order. Reaching any class's staticMetaClass() first runs
// it, so the order never depends on static initialisers or on which class a
// program touches first. A class whose id is already taken keeps its name
// in the registry; lookups by id answer the first class, and the clash is
// written to qvDebug.
//
// Instances come from the framework pool (operator new and delete of
// QvRttiObject). A QvRttiObject base must come first in a class with several
// bases: guarded pointers (QvPointer) key objects by that address.
//
// Thread rules: meta classes are built and looked up on the UI thread; the
// registry itself is created once, safely.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "installer/qvui/core/qvmap.h"
#include "installer/qvui/core/qvstring.h"
#include "installer/qvui/core/qvvariant.h"
#include "installer/qvui/core/qvvector.h"

class QvMetaClass;

// "ITEM" -> 0x4954454D: the first letter in the most significant byte.
constexpr std::uint32_t qvFourCC(const char (&code)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

class QvRttiObject {
public:
    QvRttiObject() = default;
    QvRttiObject(const QvRttiObject&) = default;
    QvRttiObject& operator=(const QvRttiObject&) = default;
    virtual const QvMetaClass* metaClass() const;
    // Guarded pointers to the object read null from here on.
    virtual ~QvRttiObject();

    static const QvMetaClass* staticMetaClass();
    static bool registerMetaClass();

    // This object's class is meta or derives from it.
    bool inherits(const QvMetaClass* meta) const;
    // The same for a registered class name; an unknown name matches nothing.
    bool inherits(const QvString& className) const;

    static void* operator new(std::size_t size);
    static void* operator new(std::size_t, void* where) noexcept { return where; }
    static void operator delete(void* p) noexcept;
    static void operator delete(void*, void*) noexcept {}
};

class QvMetaClass {
public:
    using Factory = QvRttiObject* (*)();

    // A zero id takes the next serial number (the first is 1). The class
    // enters the registry unless its name is already there.
    QvMetaClass(const QvString& name, std::uint32_t id, Factory factory, const QvMetaClass* parent,
                std::uint32_t instanceSize);
    QvMetaClass(const QvMetaClass&) = delete;
    QvMetaClass& operator=(const QvMetaClass&) = delete;

    const QvString& name() const { return name_; }
    const QvMetaClass* parent() const { return parent_; }
    std::uint32_t id() const { return id_; }
    Factory factory() const { return factory_; }
    std::uint32_t instanceSize() const { return instanceSize_; }

    // instanceSize bytes from the framework pool.
    void* allocInstance() const;
    // A default instance, or null for a class without a factory.
    QvRttiObject* create() const;
    // other is this class or one of its ancestors; never for null.
    bool isKindOf(const QvMetaClass* other) const;

private:
    QvString name_;
    const QvMetaClass* parent_;
    std::uint32_t id_;
    Factory factory_;
    std::uint32_t instanceSize_;
};

class QvMetaClassRegistry {
public:
    static QvMetaClassRegistry& instance();

    bool contains(const QvString& name) const;
    bool containsId(std::uint32_t id) const;
    const QvMetaClass* find(const QvString& name) const;
    const QvMetaClass* findId(std::uint32_t id) const;
    // Enters name -> meta unless the name is known, and id -> meta unless the
    // id is known (a clash, written to qvDebug).
    void registerClass(const QvMetaClass* meta, const QvString& name, std::uint32_t id);
    // Every registered class in registration order (diagnostics and tests).
    const QvVector<const QvMetaClass*>& classes() const { return order_; }

private:
    QvMetaClassRegistry() = default;

    QvMap<QvString, const QvMetaClass*> byName_;
    QvMap<std::uint32_t, const QvMetaClass*> byId_;
    QvVector<const QvMetaClass*> order_;
};

// Builds every framework class's meta class in the framework's order; the
// first call does the work, later ones (and calls made while it runs) return
// at once. Programs call it before they make framework objects; reaching any
// staticMetaClass() calls it too.
void qvRegisterFrameworkClasses();

// null for a null object or one whose class is not T or derived from it.
template <typename T, typename O>
T* qv_cast(O* object) {
    if (!object || !object->inherits(T::staticMetaClass())) return nullptr;
    return static_cast<T*>(object);
}
template <typename T, typename O>
const T* qv_cast(const O* object) {
    if (!object || !object->inherits(T::staticMetaClass())) return nullptr;
    return static_cast<const T*>(object);
}

namespace qvrtti {

// The factory of a class: a default instance in allocInstance's memory, or
// none for an abstract class or one without a default constructor.
template <typename T>
QvMetaClass::Factory factoryFor() {
    if constexpr (std::is_abstract_v<T> || !std::is_default_constructible_v<T>) {
        return nullptr;
    } else {
        return []() -> QvRttiObject* { return ::new (T::staticMetaClass()->allocInstance()) T(); };
    }
}

// Builds a class's meta class into *slot once the framework's classes are
// registered (which may already have filled *slot).
const QvMetaClass* buildMetaClass(const QvMetaClass** slot, const char16_t* name, std::uint32_t id,
                                  QvMetaClass::Factory factory, const QvMetaClass* (*parent)(),
                                  std::uint32_t instanceSize);

}  // namespace qvrtti

// In the class body: the class's meta class and its registration.
#define QV_RTTI(Class)                              \
public:                                             \
    static const QvMetaClass* staticMetaClass();    \
    const QvMetaClass* metaClass() const override { \
        return staticMetaClass();                   \
    }                                               \
    static bool registerMetaClass() {               \
        return staticMetaClass() != nullptr;        \
    }

// In the class's source file. Id: qvFourCC("ITEM"), or 0 for a serial id.
#define QV_RTTI_IMPL(Class, Parent, Id)                                                       \
    const QvMetaClass* Class::staticMetaClass() {                                             \
        static const QvMetaClass* meta = nullptr;                                             \
        if (!meta)                                                                            \
            meta = qvrtti::buildMetaClass(&meta, u"" #Class, Id, qvrtti::factoryFor<Class>(), \
                                          &Parent::staticMetaClass, sizeof(Class));           \
        return meta;                                                                          \
    }

// A named property of a class: typed access through the generic variant.
class QvPropertyAccessor {
public:
    using Setter = void (*)(QvRttiObject* object, const QvVariant& value);
    using Getter = QvVariant (*)(const QvRttiObject* object);

    QvPropertyAccessor(Setter setter, Getter getter) : setter_(setter), getter_(getter) {}
    virtual ~QvPropertyAccessor() = default;
    virtual void set(QvRttiObject* object, const QvVariant& value) const { setter_(object, value); }
    virtual QvVariant get(const QvRttiObject* object) const { return getter_(object); }
    int mode() const { return 3; }

    static void* operator new(std::size_t size);
    static void operator delete(void* p) noexcept;

private:
    Setter setter_;
    Getter getter_;
};

// A class's named properties. Owns its accessors.
class QvPropertyTable {
public:
    QvPropertyTable() = default;
    QvPropertyTable(const QvPropertyTable&) = delete;
    QvPropertyTable& operator=(const QvPropertyTable&) = delete;
    ~QvPropertyTable();

    bool contains(const QvString& name) const;
    // Inserts or replaces (the old accessor is deleted); takes the accessor.
    bool registerProperty(const QvString& name, QvPropertyAccessor* accessor);
    // A null variant for an unknown name.
    QvVariant value(const QvRttiObject* object, const QvString& name) const;
    // False for an unknown name.
    bool setValue(QvRttiObject* object, const QvString& name, const QvVariant& value) const;

private:
    QvMap<QvString, QvPropertyAccessor*> accessors_;
};
