/*
 * Implements the data center's databases and the process-wide registry that creates, finds, binds
 * and drops them by numeric id. A database keeps maps of table edits and field sets keyed by
 * NAME_ID. Entries are built lazily on first lookup, and all of them share the database's one
 * context. The context runs template parsing under its own recursive lock and passes table file
 * I/O to its serializer. Registry calls hold the registry mutex only around list work, and the
 * creation signal is emitted after that mutex is released. Resource templates are read from the
 * module of the calling code, which is found by return address, through the resource hooks.
 */
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <list>

#include "base/datacenter/database_impl.h"
#include "base/datacenter/dc_error.h"
#include "base/datacenter/dc_hooks.h"
#include "base/datacenter/fieldset_impl.h"
#include "platform/win/strings.h"

namespace Data {
namespace {

// Decimal text for log lines. For example, 1813 becomes u"1813".
std::u16string num(unsigned long v) {
    return win::utf8ToUtf16(std::to_string(v));
}

// One registered database that answers to either id; anotherId stays 0 until bindAnotherDatabaseId
// sets it.
struct DatabaseEntry {
    unsigned long id;
    unsigned long anotherId;
    comptr<IDatabase> database;
};

// One per process, never destroyed.
struct CDatabaseManager {
    // Emitted by createDatabase with the requested id.
    DatabaseSignal created;
    // A list: erasing never move-assigns the entries' comptrs.
    std::list<DatabaseEntry> entries;
    std::mutex lock;

    // Linear search matching either id. Id 0 never matches, so an unset anotherId is never hit and
    // queryDatabase(0) is always empty. The returned pointer stays valid until its own node is
    // removed.
    DatabaseEntry* find(unsigned long id) {
        if (id == 0) return nullptr;
        for (DatabaseEntry& e : entries)
            if (e.id == id || e.anotherId == id) return &e;
        return nullptr;
    }
};

// The language makes initialisation of the local static thread-safe. The object is never deleted,
// so it stays usable even while other statics are being destroyed.
CDatabaseManager& manager() {
    static CDatabaseManager* m = new CDatabaseManager;
    return *m;
}

// Module resources are not compiled into modules here yet: nothing is found.
constexpr uint32_t kErrorResourceTypeNotFound = 1813;

}  // namespace

// ---- context ----

int CDatabaseContextImpl::loadDataTemplate(const char* data, int size) {
    // Every parser call holds the context's recursive lock, so the database, its tables and its
    // field sets never interleave template work; the same thread may re-enter.
    std::lock_guard<std::recursive_mutex> g(lock_);
    return parser_.LoadDataTemplate(data, size);
}
int CDatabaseContextImpl::loadDataTemplate(const char16_t* path) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return parser_.LoadDataTemplate(path);
}
bool CDatabaseContextImpl::queryTableStruct(const NAME_ID& name, TableStruct& out) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return parser_.QueryTableStruct(name, out);
}
bool CDatabaseContextImpl::queryFieldSetStruct(const NAME_ID& name, FieldSetStruct& out) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return parser_.QueryFieldSetStruct(name, out);
}
void CDatabaseContextImpl::queryViews(const NAME_ID& owner, std::vector<NAME_ID>& views) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    parser_.QueryViews(owner, views);
}
void CDatabaseContextImpl::unloadDataTemplate(int templateId, std::vector<NAME_ID>& removed) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    parser_.UnloadDataTemplate(templateId, removed);
}
// Table file I/O does not take lock_; it goes straight to the serializer, which was handed this
// context at construction.
bool CDatabaseContextImpl::loadTableData(comptr<ITableEdit> table, const char16_t* path) {
    return serializer_.LoadTableFromFile(table, path);
}
bool CDatabaseContextImpl::saveTableData(comptr<ITable> table, const char16_t* path) {
    return serializer_.SaveTableToFile(table, path);
}

// ---- database ----

CDatabaseImpl::CDatabaseImpl(unsigned long id) : context_(new CDatabaseContextImpl(id)) {}

// Clears the cache and empties both maps, whose objects were built with context_, before releasing
// the database's own reference to the context. The destructor is private, so it is reached only
// through Release.
CDatabaseImpl::~CDatabaseImpl() {
    cachedName_ = NAME_ID();
    cachedTable_ = nullptr;
    tables_.clear();
    fieldSets_.clear();
    context_->Release();
}

// Takes the recursive lock and re-enters it through getTableEdit, so the result is the read face
// of the same edit that getTableEdit finds or creates.
comptr<ITable> CDatabaseImpl::getTable(const NAME_ID& name) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    comptr<ITableEdit> t = getTableEdit(name);
    return t ? t->getTable() : comptr<ITable>();
}

// Invalid names return empty before the lock is taken. A repeat of the last name returns the
// cached raw pointer, which the comptr in tables_ keeps alive; this is why dropTable and
// unloadDataTemplate clear it. On a cache miss, a found entry becomes the new cache. A newly
// created edit is stored, but it is cached only on the next lookup.
comptr<ITableEdit> CDatabaseImpl::getTableEdit(const NAME_ID& name) {
    if (!name.valid()) return {};
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (name == cachedName_ && cachedTable_) return comptr<ITableEdit>(cachedTable_);
    if (auto it = tables_.find(name); it != tables_.end()) {
        cachedName_ = name;
        cachedTable_ = it->second.get();
        return it->second;
    }
    comptr<ITableEdit> t = createTableEdit(name);
    if (t) tables_[name] = t;
    return t;
}

// Creates the field set on first request and keeps it until dropFieldSet or destruction. attach
// adopts the reference that the creating new carries.
comptr<IFieldSet> CDatabaseImpl::getFieldSet(const NAME_ID& name) {
    if (!name.valid()) return {};
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (auto it = fieldSets_.find(name); it != fieldSets_.end()) return it->second;
    comptr<IFieldSet> f;
    f.attach(new CFieldSetImpl(name, context_));
    fieldSets_[name] = f;
    return f;
}

// Also empties the one-entry cache when it names this table, so a later getTableEdit cannot return
// the dropped object. Unknown names change nothing.
void CDatabaseImpl::dropTable(const NAME_ID& name) {
    if (!name.valid()) return;
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (name == cachedName_) {
        cachedName_ = NAME_ID();
        cachedTable_ = nullptr;
    }
    tables_.erase(name);
}

void CDatabaseImpl::dropFieldSet(const NAME_ID& name) {
    if (!name.valid()) return;
    std::lock_guard<std::recursive_mutex> g(lock_);
    fieldSets_.erase(name);
}

// Builds a fresh edit without registering it in tables_; each call yields a distinct object.
comptr<ITableEdit> CDatabaseImpl::createTableEdit(const NAME_ID& name) {
    if (!name.valid()) return {};
    comptr<ITableEdit> t;
    t.attach(new CTableEditImpl(name, context_));
    return t;
}

int CDatabaseImpl::loadDataTemplate(const char16_t* path) {
    logLine(u"开始装载模板, path=" + std::u16string(path ? path : u""));
    return context_->loadDataTemplate(path);
}

// __builtin_return_address(0) is an address inside the caller, so the template is looked up in the
// caller's module rather than in this one.
int CDatabaseImpl::loadDataTemplateFromRes(const char16_t* name) {
    return loadTemplateFromModuleOf(__builtin_return_address(0), name);
}

int CDatabaseImpl::loadTemplateFromModuleOf(const void* caller, const char16_t* name) {
    logLine(u"开始装载模板, resouce=" + std::u16string(name ? name : u""));
    int result = 0;
    // "0x%08X" applied to a 32-bit value writes at most 10 characters plus NUL, which fits the
    // 16-byte buffer. The text is used only in the failure log.
    char hex[16];
    // 32-bit field in the design: the low 32 bits of the address.
    std::snprintf(hex, sizeof hex, "0x%08X",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(caller)));
    Dl_info info{};
    // dladdr maps the address to the shared object that contains it. If it fails or gives no file
    // name, result stays 0.
    if (!dladdr(caller, &info) || !info.dli_fname) {
        logLine(u"VirtualQuery失败, addr=" + win::utf8ToUtf16(hex) + u", error=" +
                num(kErrorResourceTypeNotFound));
    } else {
        const std::u16string module = win::utf8ToUtf16(info.dli_fname);
        std::string data;
        // This error is reported when no hook is installed or the hook leaves it untouched.
        uint32_t error = kErrorResourceTypeNotFound;
        const ResourceHooks& h = resourceHooks();
        // With no find hook installed, every lookup fails. Otherwise the hook fills data with that
        // module's resource of type DATATEMPLATE.
        if (!h.find || !h.find(module, name, u"DATATEMPLATE", data, error)) {
            logLine(u"FindResource没有找到，是否模板没有作为资源编译进模块, module=" + module +
                    u", error=" + num(error));
        } else {
            result = context_->loadDataTemplate(data.data(), static_cast<int>(data.size()));
        }
    }
    // Emitted on every path: 0 when nothing was loaded, otherwise the value the context's
    // loadDataTemplate returned.
    templateSignal_.emit(static_cast<unsigned long>(result));
    return result;
}

// The context reports each table name the template removed. Each one is erased from tables_ and
// evicted from the cache; field sets are left in place.
void CDatabaseImpl::unloadDataTemplate(int templateId) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    std::vector<NAME_ID> removed;
    context_->unloadDataTemplate(templateId, removed);
    for (NAME_ID n : removed) {
        tables_.erase(n);
        if (n == cachedName_) {
            cachedName_ = NAME_ID();
            cachedTable_ = nullptr;
        }
    }
}

// Loads into the registered edit, creating it if needed, so the loaded rows appear in later
// getTable results. Returns empty for an invalid name or a failed load.
comptr<ITable> CDatabaseImpl::loadTableData(const NAME_ID& name, const char16_t* path) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    comptr<ITableEdit> t = getTableEdit(name);
    if (!t || !context_->loadTableData(t, path)) return {};
    return t->getTable();
}

// Returns false when the name is invalid, no table can be made, or the serializer fails. getTable
// creates an empty table on demand.
bool CDatabaseImpl::saveTableData(const NAME_ID& name, const char16_t* path) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    comptr<ITable> t = getTable(name);
    return t && context_->saveTableData(t, path);
}

namespace {
// Appends each key not already present and, after any addition, sorts the whole vector by id;
// existing contents are merged, not replaced. For example, names {7} with map keys {3,7} gives
// {3,7}.
template <typename Map>
void addNames(const Map& m, std::vector<NAME_ID>& names) {
    for (const auto& e : m) {
        if (std::find(names.begin(), names.end(), e.first) != names.end()) continue;
        names.push_back(e.first);
        std::sort(names.begin(), names.end(), [](NAME_ID a, NAME_ID b) { return a.id < b.id; });
    }
}
}  // namespace

void CDatabaseImpl::getTableNames(std::vector<NAME_ID>& names) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    addNames(tables_, names);
}

void CDatabaseImpl::getFieldSetNames(std::vector<NAME_ID>& names) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    addNames(fieldSets_, names);
}

// ---- exported entry points ----

comptr<IDatabase> createDatabase(unsigned long id) {
    // Rejects id 0 and any id that is already the primary or alternate id of an entry, returning
    // empty in those cases. The created signal fires after the lock is left on every call,
    // rejected ones included, so handlers can call back into the registry.
    CDatabaseManager& m = manager();
    comptr<IDatabase> result;
    {
        std::lock_guard<std::mutex> g(m.lock);
        if (id == 0) {
            logLine(u"createDatabase失败, id不能为0");
        } else if (m.find(id)) {
            logLine(u"createDatabase失败, database已经存在, id=" + num(id));
        } else {
            comptr<IDatabase> db;
            db.attach(new CDatabaseImpl(id));
            m.entries.push_back(DatabaseEntry{id, 0, db});
            result = db;
            logLine(u"createDatabase成功, id=" + num(id));
        }
    }
    m.created.emit(id);
    return result;
}

// Matches either bound id. The returned reference keeps the database alive through a later
// dropDatabase.
comptr<IDatabase> queryDatabase(unsigned long id) {
    CDatabaseManager& m = manager();
    std::lock_guard<std::mutex> g(m.lock);
    DatabaseEntry* e = m.find(id);
    return e ? e->database : comptr<IDatabase>();
}

void dropDatabase(unsigned long id) {
    CDatabaseManager& m = manager();
    comptr<IDatabase> dropped;  // released after the lock is left
    std::lock_guard<std::mutex> g(m.lock);
    DatabaseEntry* e = m.find(id);
    if (!e) {
        logLine(u"dropDatabase失败, 指定database不存在, id=" + num(id));
        return;
    }
    // Copying the reference first means erasing the entry does not release the database. dropped
    // was declared before g, so the database is released only after the mutex is unlocked.
    dropped = e->database;
    // Removes the node by address, so exactly the entry that find returned is erased.
    m.entries.remove_if([e](const DatabaseEntry& x) { return &x == e; });
    logLine(u"dropDatabase成功, id=" + num(id));
}

comptr<IDatabase> getGlobalDatabase() {
    // Id 0 and never entered in the registry. Every call returns a new reference to this one
    // object, which the static pointer keeps.
    static IDatabase* global = new CDatabaseImpl(0);
    return comptr<IDatabase>(global);
}

void bindAnotherDatabaseId(unsigned long id, unsigned long anotherId) {
    const std::u16string pair = u", dwAnotherId=" + num(anotherId);
    logLine(u"开始database绑定, dwId=" + num(id) + pair);
    // Binding an id to itself or to 0 is ignored, after the request has been logged.
    if (anotherId == id || anotherId == 0) return;
    CDatabaseManager& m = manager();
    std::lock_guard<std::mutex> g(m.lock);
    DatabaseEntry* e = m.find(id);
    if (!e) {
        logLine(u"bind失败，没有找到database对象, id=" + num(id) + pair);
        return;
    }
    // When the match was on the primary id, anotherId is set, or overwritten with a log line. When
    // the match was on the alternate id, the primary id is replaced instead. For example, entry
    // {5, 9} with bind(9, 7) becomes {7, 9}.
    if (e->id == id) {
        if (e->anotherId != 0) logLine(u"database被多次bind了, id=" + num(id) + pair);
        e->anotherId = anotherId;
    } else {
        e->id = anotherId;
        logLine(u"database被多次反复切换bind, id=" + num(id) + pair);
    }
}

// The registry's single signal; it receives the id of every createDatabase call.
DatabaseSignal& sigDatabaseCreated() {
    return manager().created;
}

}  // namespace Data
