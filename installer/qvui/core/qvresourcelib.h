#pragma once
// Resource mappings and the process's resource library.
//
// A resource URL ("qvgui:shadow.png", "setup:new_tip_bg.png", a file path)
// is expanded and split by QvUrl; the mapping registered for its scheme
// gives the bytes: "dll" serves the packs compiled into the program,
// "file" reads files from disk. Lookups in a mapping go by the URL's text
// exactly (case-sensitive).
//
// An embedded pack is four tables: a count N, N names ("theme/gui/x.png",
// '/' separators), N sizes, and the N resources' bytes concatenated in name
// order without padding (the CMake step qvui_resource_pack writes them).
// The framework's theme pack is registered the first time anything is
// loaded.
//
// Thread rules: the library is created once, safely; everything else runs
// on the UI thread.
#include <cstdint>

#include "installer/qvui/core/qvbytearray.h"
#include "installer/qvui/core/qvmap.h"
#include "installer/qvui/core/qvmetaclass.h"
#include "installer/qvui/core/qvstring.h"
#include "installer/qvui/core/qvurl.h"

class QvResourceMapping : public QvRttiObject {
    QV_RTTI(QvResourceMapping)
public:
    QvResourceMapping() = default;
    ~QvResourceMapping() override = default;

    virtual bool contains(const QvUrl& url) const;
    // The stored bytes, or empty bytes.
    virtual QvByteArray data(const QvUrl& url) const;
    // Stores or replaces; true.
    virtual bool addResource(const QvUrl& url, const QvByteArray& bytes);
    // The stored bytes, inserted empty when absent.
    virtual QvByteArray& resourceRef(const QvUrl& url);
    virtual int reserved() { return 0; }

    int count() const { return resources_.size(); }

protected:
    QvMap<QvString, QvByteArray> resources_;
};

// The "dll" scheme: embedded packs.
class QvResourceMappingDLL : public QvResourceMapping {
    QV_RTTI(QvResourceMappingDLL)
public:
    // Registers one pack: entry i is "dll:///" + names[i], its bytes the
    // sizes[i] bytes after the sizes of the entries before it; an entry of
    // size 0 registers nothing. Always true.
    static bool addResources(int count, const char* const* names, const std::uint8_t* data,
                             const std::uint32_t* sizes);
};

// The "file" scheme: files on disk, unless bytes were added for the URL.
class QvResourceMappingFile : public QvResourceMapping {
    QV_RTTI(QvResourceMappingFile)
public:
    // A file exists at the URL's path.
    bool contains(const QvUrl& url) const override;
    // Added bytes, else the file's whole content (not stored), else empty.
    QvByteArray data(const QvUrl& url) const override;
};

class QvResourceLib : public QvRttiObject {
    QV_RTTI(QvResourceLib)
public:
    static QvResourceLib& instance();

    // Registers "dll" and "file".
    QvResourceLib();
    ~QvResourceLib() override;

    // False when the scheme has a mapping, or the class is null or no
    // mapping class; otherwise one instance from the class's factory.
    bool registerMapping(const QvString& scheme, const QvMetaClass* mappingClass);
    QvResourceMapping* mapping(const QvString& scheme) const;
    // The bytes from the scheme's mapping; empty without one.
    QvByteArray data(const QvUrl& url) const;
    // The theme pack first (once per process), then data().
    QvByteArray load(const QvUrl& url);

private:
    QvMap<QvString, QvResourceMapping*> mappings_;
};

// The framework's theme pack (48 pictures under "theme/gui/"), registered
// once per process; later calls do nothing.
void qvRegisterThemePack();
// The path on disk that a "file" URL names: an absolute path for the
// "file:///" form, whose path part has lost its leading '/'; a plain path as
// written (relative ones from the current folder).
QvString qvLocalFilePath(const QvUrl& url);
