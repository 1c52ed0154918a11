/*
 * Schemes are served by mapping objects held in one process-wide library, which creates the "dll"
 * and "file" mappings itself and deletes every mapping it made. A lookup runs load, then data,
 * then mapping(scheme), then that mapping's data, keyed by the URL's full text. Embedded packs
 * arrive through QvResourceMappingDLL::addResources, which slices the concatenated byte table by
 * running offsets. The file mapping serves added bytes first and otherwise reads the disk on each
 * call, keeping nothing.
 */
#include "installer/qvui/core/qvresourcelib.h"

#include "installer/qvui/core/qvfile.h"

QV_RTTI_IMPL(QvResourceLib, QvRttiObject, qvFourCC("RLIB"))
QV_RTTI_IMPL(QvResourceMapping, QvRttiObject, qvFourCC("RMNG"))
QV_RTTI_IMPL(QvResourceMappingDLL, QvResourceMapping, qvFourCC("RMLL"))
QV_RTTI_IMPL(QvResourceMappingFile, QvResourceMapping, qvFourCC("RMFE"))

// The generated theme pack's registration (qvui_resource_pack).
void qvRegisterThemePackTables();

bool QvResourceMapping::contains(const QvUrl& url) const {
    return resources_.contains(url.toString());
}

QvByteArray QvResourceMapping::data(const QvUrl& url) const {
    return resources_.value(url.toString());
}

bool QvResourceMapping::addResource(const QvUrl& url, const QvByteArray& bytes) {
    const QvString key = url.toString();
    resources_.remove(key);
    resources_.insert(key, bytes);
    return true;
}

QvByteArray& QvResourceMapping::resourceRef(const QvUrl& url) {
    return resources_[url.toString()];
}

bool QvResourceMappingDLL::addResources(int count, const char* const* names,
                                        const std::uint8_t* data, const std::uint32_t* sizes) {
    QvResourceLib& lib = QvResourceLib::instance();
    const QvString dll(u"dll");
    // When absent, the "dll" mapping is registered here first; registerMapping refuses a scheme
    // that already has a mapping, so an existing one is never replaced.
    if (!lib.mapping(dll)) lib.registerMapping(dll, QvResourceMappingDLL::staticMetaClass());
    auto* mapping = qv_cast<QvResourceMappingDLL>(lib.mapping(dll));
    // A "dll" mapping of another class, or a missing table, registers nothing, yet true is still
    // returned.
    if (!mapping || count <= 0 || !names || !sizes) return true;
    // Example: sizes {10, 0, 5} put entry 0 at bytes 0 to 9, register nothing for entry 1, and put
    // entry 2 at bytes 10 to 14.
    std::uint64_t offset = 0;
    for (int i = 0; i < count; ++i) {
        const std::uint32_t size = sizes[i];
        // A byte array holds at most INT_MAX bytes; a larger entry is skipped whole.
        if (size > 0 && size <= 0x7FFFFFF0u && data && names[i]) {
            QvString text(u"dll:///");
            text.append(QvString::fromUtf8(names[i]));
            mapping->addResource(
                QvUrl(text),
                QvByteArray(reinterpret_cast<const char*>(data + offset), static_cast<int>(size)));
        }
        // Skipped entries still advance the offset, so later entries stay aligned with their
        // bytes.
        offset += size;
    }
    return true;
}

QvString qvLocalFilePath(const QvUrl& url) {
    const QvString& path = url.path();
    // Example: a path part "tmp/a.png" gives "/tmp/a.png"; a plain path, an empty path or one
    // already starting with '/' is returned as it is.
    if (url.isPlainPath() || path.isEmpty() || path.at(0) == u'/') return path;
    QvString absolute(u"/");
    absolute.append(path);
    return absolute;
}

bool QvResourceMappingFile::contains(const QvUrl& url) const {
    return qvFileExists(qvLocalFilePath(url));
}

QvByteArray QvResourceMappingFile::data(const QvUrl& url) const {
    const QvString key = url.toString();
    if (resources_.contains(key)) return resources_.value(key);
    QvFile file(qvLocalFilePath(url));
    if (!file.open(QvIODevice::ReadOnly)) return QvByteArray();
    QvByteArray bytes = file.readAll();
    file.close();
    return bytes;
}

QvResourceLib& QvResourceLib::instance() {
    // Destroyed at process exit, with its mappings.
    static QvResourceLib lib;
    return lib;
}

QvResourceLib::QvResourceLib() {
    registerMapping(QvString(u"dll"), QvResourceMappingDLL::staticMetaClass());
    registerMapping(QvString(u"file"), QvResourceMappingFile::staticMetaClass());
}

QvResourceLib::~QvResourceLib() {
    for (auto it = mappings_.begin(); it != mappings_.end(); ++it) delete it.value();
    mappings_.clear();
}

bool QvResourceLib::registerMapping(const QvString& scheme, const QvMetaClass* mappingClass) {
    // The kind check keeps non-mapping classes from being created; the cast below still deletes a
    // factory result of another type.
    if (mappings_.contains(scheme) || !mappingClass ||
        !mappingClass->isKindOf(QvResourceMapping::staticMetaClass()))
        return false;
    QvRttiObject* made = mappingClass->create();
    auto* mapping = qv_cast<QvResourceMapping>(made);
    if (!mapping) {
        delete made;
        return false;
    }
    mappings_.insert(scheme, mapping);
    return true;
}

QvResourceMapping* QvResourceLib::mapping(const QvString& scheme) const {
    return mappings_.value(scheme, nullptr);
}

QvByteArray QvResourceLib::data(const QvUrl& url) const {
    QvResourceMapping* m = mapping(url.scheme());
    return m ? m->data(url) : QvByteArray();
}

QvByteArray QvResourceLib::load(const QvUrl& url) {
    qvRegisterThemePack();
    return data(url);
}

void qvRegisterThemePack() {
    // The flag is set before the tables are registered, so a call made again during registration
    // returns at once.
    static bool done = false;
    if (done) return;
    done = true;
    qvRegisterThemePackTables();
}
