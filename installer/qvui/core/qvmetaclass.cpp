/*
 * Run-time classes: each class's staticMetaClass builds its one QvMetaClass on first use through
 * qvrtti::buildMetaClass, which first runs the framework's registration. The QvMetaClass
 * constructor then enters the class in the process-wide registry by name and by id. Checked casts
 * walk parent links, and name or id lookups go through the registry's maps. Objects come from the
 * pool and tell the pointer registry to forget them when destroyed. Property tables own accessors
 * that read and write named values as variants.
 */
#include "installer/qvui/core/qvmetaclass.h"

#include "installer/qvui/core/qvdebug.h"
#include "installer/qvui/core/qvmempool.h"
#include "installer/qvui/core/qvpointer.h"

namespace {

// The last serial id handed out: zero-id classes take ++g_serial in construction order, so the
// first is 1.
std::uint32_t g_serial = 0;

// A four-character id as its letters, a serial id as its number.
QvString idText(std::uint32_t id) {
    char16_t letters[5] = {};
    for (int i = 0; i < 4; ++i) {
        // Byte i counted from the most significant, as qvFourCC packs it: for 0x4954454D, i = 0
        // gives 0x49.
        const auto c = static_cast<char16_t>((id >> (24 - 8 * i)) & 0xFF);
        // A byte outside printable ASCII marks a serial id: id 3 has a zero top byte, so it prints
        // as "3".
        if (c < 0x20 || c > 0x7E) return QvString::number(static_cast<int>(id));
        letters[i] = c;
    }
    return QvString(letters, 4);
}

}  // namespace

const QvMetaClass* QvRttiObject::metaClass() const {
    return staticMetaClass();
}

QvRttiObject::~QvRttiObject() {
    // This base destructor runs last for every derived object, so guarded pointers read null only
    // once the whole object is gone.
    QvPointerRegistry::instance().forget(this);
}

const QvMetaClass* QvRttiObject::staticMetaClass() {
    // meta is also the slot that buildMetaClass checks, so a fill during registration is not built
    // twice.
    static const QvMetaClass* meta = nullptr;
    if (!meta)
        meta = qvrtti::buildMetaClass(&meta, u"QvRttiObject", qvFourCC("QROT"), nullptr, nullptr,
                                      sizeof(QvRttiObject));
    return meta;
}

bool QvRttiObject::registerMetaClass() {
    return staticMetaClass() != nullptr;
}

bool QvRttiObject::inherits(const QvMetaClass* meta) const {
    return metaClass()->isKindOf(meta);
}

bool QvRttiObject::inherits(const QvString& className) const {
    const QvMetaClass* meta = QvMetaClassRegistry::instance().find(className);
    // An unregistered name gives null, which matches nothing.
    return meta && inherits(meta);
}

void* QvRttiObject::operator new(std::size_t size) {
    return qvAllocOrDie(size);
}

void QvRttiObject::operator delete(void* p) noexcept {
    mp_free(p);
}

QvMetaClass::QvMetaClass(const QvString& name, std::uint32_t id, Factory factory,
                         const QvMetaClass* parent, std::uint32_t instanceSize)
    : name_(name),
      parent_(parent),
      id_(id != 0 ? id : ++g_serial),
      factory_(factory),
      instanceSize_(instanceSize) {
    // Each meta class enters the registry while it is built, before staticMetaClass returns it.
    QvMetaClassRegistry::instance().registerClass(this, name_, id_);
}

void* QvMetaClass::allocInstance() const {
    return qvAllocOrDie(instanceSize_);
}

QvRttiObject* QvMetaClass::create() const {
    return factory_ ? factory_() : nullptr;
}

bool QvMetaClass::isKindOf(const QvMetaClass* other) const {
    if (!other) return false;
    // Walks the parent chain from this class up to the root, so the cost grows with the class's
    // depth.
    for (const QvMetaClass* m = this; m; m = m->parent_)
        if (m == other) return true;
    return false;
}

QvMetaClassRegistry& QvMetaClassRegistry::instance() {
    // Never destroyed: meta classes outlive every object, also static ones.
    static QvMetaClassRegistry* const registry = new QvMetaClassRegistry;
    return *registry;
}

bool QvMetaClassRegistry::contains(const QvString& name) const {
    return byName_.contains(name);
}

bool QvMetaClassRegistry::containsId(std::uint32_t id) const {
    return byId_.contains(id);
}

const QvMetaClass* QvMetaClassRegistry::find(const QvString& name) const {
    return byName_.value(name, nullptr);
}

const QvMetaClass* QvMetaClassRegistry::findId(std::uint32_t id) const {
    return byId_.value(id, nullptr);
}

void QvMetaClassRegistry::registerClass(const QvMetaClass* meta, const QvString& name,
                                        std::uint32_t id) {
    // A repeated name enters neither map nor order_.
    if (byName_.contains(name)) {
        qvDebug() << "QvMetaClassRegistry: class" << name << "is registered already";
        return;
    }
    byName_.insert(name, meta);
    // The class joins order_ even when its id clashes, so classes() can list classes that findId
    // never returns.
    order_.append(meta);
    if (const QvMetaClass* first = byId_.value(id, nullptr)) {
        qvDebug() << "QvMetaClassRegistry: class" << name << "has the id" << idText(id) << "of"
                  << first->name() << "; lookups by id keep" << first->name();
        return;
    }
    byId_.insert(id, meta);
}

const QvMetaClass* qvrtti::buildMetaClass(const QvMetaClass** slot, const char16_t* name,
                                          std::uint32_t id, QvMetaClass::Factory factory,
                                          const QvMetaClass* (*parent)(),
                                          std::uint32_t instanceSize) {
    // Runs the framework registration first so serial ids follow the framework order; that run may
    // itself build this class and fill *slot.
    qvRegisterFrameworkClasses();
    if (*slot) return *slot;
    const QvMetaClass* p = parent ? parent() : nullptr;
    // Building the parent may also have started registration, which can have filled *slot
    // meanwhile.
    if (*slot) return *slot;
    // Lives as long as the process, like the registry that names it.
    return new QvMetaClass(QvString(name), id, factory, p, instanceSize);
}

void* QvPropertyAccessor::operator new(std::size_t size) {
    return qvAllocOrDie(size);
}

void QvPropertyAccessor::operator delete(void* p) noexcept {
    mp_free(p);
}

QvPropertyTable::~QvPropertyTable() {
    // The table owns its accessors, so each is deleted with it.
    for (auto it = accessors_.constBegin(); it != accessors_.constEnd(); ++it) delete it.value();
}

bool QvPropertyTable::contains(const QvString& name) const {
    return accessors_.contains(name);
}

bool QvPropertyTable::registerProperty(const QvString& name, QvPropertyAccessor* accessor) {
    auto it = accessors_.find(name);
    if (it != accessors_.end()) {
        // The replaced accessor is deleted, so no caller may keep using it.
        delete it.value();
        it.value() = accessor;
    } else {
        accessors_.insert(name, accessor);
    }
    return true;
}

QvVariant QvPropertyTable::value(const QvRttiObject* object, const QvString& name) const {
    const QvPropertyAccessor* a = accessors_.value(name, nullptr);
    return a ? a->get(object) : QvVariant();
}

bool QvPropertyTable::setValue(QvRttiObject* object, const QvString& name,
                               const QvVariant& value) const {
    const QvPropertyAccessor* a = accessors_.value(name, nullptr);
    // An unknown name leaves the object untouched.
    if (!a) return false;
    a->set(object, value);
    return true;
}
