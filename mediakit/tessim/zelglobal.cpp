/*
 * Answers ZelGlobal's version-field queries through one process-wide reader; the GUID,
 * Windows-name and adapter queries go straight to platform helpers. Each field getter passes its
 * field name to versionField, which asks the singleton. The singleton loads a module's version
 * block and its translation prefix once and keeps them until a different module name is asked for.
 * Its mutex guards only that cached state; the lookup itself runs outside the lock on a shared
 * copy of the block.
 */
#include "mediakit/tessim/zelglobal.h"

#include <cstdio>
#include <memory>
#include <mutex>

#include "mediakit/tessim/singleton.h"
#include "mediakit/tessim/system_names.h"
#include "platform/win/guid.h"
#include "platform/win/version.h"

namespace zel {
namespace {

// The process-wide reader keeps the last module's block and its string-table
// prefix. A block is shared, never freed while a query reads it.
class VersionReader : public singleton<VersionReader> {
public:
    // Under the lock, the reader reloads when nothing is cached or another module is named, then
    // copies out a block reference and the prefix. The query runs after the lock is released, so a
    // concurrent load for another module can replace block_ without freeing the block this call
    // still holds.
    std::string field(const std::string& moduleName, const char* name) {
        std::shared_ptr<const std::string> block;
        std::string prefix;
        {
            std::lock_guard<std::mutex> lock(lock_);
            // A failed load leaves block_ null, so the same module is tried again on the next call
            // instead of being remembered as missing.
            if (!block_ || moduleName != module_) load(moduleName);
            block = block_;
            prefix = prefix_;
        }
        std::string value;
        // The lookup key is the prefix followed by the field name; for example, translation 1
        // gives "\StringFileInfo\00000001\ProductName".
        if (!block || !win::verQueryValue(*block, prefix + name, value)) return {};
        return value;
    }

private:
    // Cached state is cleared first, so a failure leaves module_ set with no block and no prefix.
    // Block and prefix are stored only when both the version data and its translation were read.
    void load(const std::string& moduleName) {
        module_ = moduleName;
        block_.reset();
        prefix_.clear();
        auto block = std::make_shared<std::string>();
        std::uint32_t translation = 0;
        if (!win::getFileVersionInfo(moduleName, *block) ||
            !win::verQueryTranslation(*block, &translation))
            return;
        char prefix[40];
        // %08x writes the translation as eight zero-padded lower-case hex digits, so the prefix is
        // always 25 characters and fits in the 40-byte buffer.
        std::snprintf(prefix, sizeof prefix, "\\StringFileInfo\\%08x\\", translation);
        prefix_ = prefix;
        block_ = std::move(block);
    }

    std::mutex lock_;
    std::string module_;
    std::string prefix_;
    // Held as a pointer to const and shared, so a query can keep its copy alive after load drops
    // this one.
    std::shared_ptr<const std::string> block_;
};

std::string versionField(const std::string& moduleName, const char* name) {
    return VersionReader::instance()->field(moduleName, name);
}

}  // namespace

std::string ZelGlobal::getComments(const std::string& m) {
    return versionField(m, "Comments");
}
std::string ZelGlobal::getCompanyName(const std::string& m) {
    return versionField(m, "CompanyName");
}
std::string ZelGlobal::getFileDescription(const std::string& m) {
    return versionField(m, "FileDescription");
}
std::string ZelGlobal::getFileVersion(const std::string& m) {
    return versionField(m, "FileVersion");
}
std::string ZelGlobal::getInternalName(const std::string& m) {
    return versionField(m, "InternalName");
}
std::string ZelGlobal::getLegalCopyright(const std::string& m) {
    return versionField(m, "LegalCopyright");
}
std::string ZelGlobal::getLegalTrademarks(const std::string& m) {
    return versionField(m, "LegalTrademarks");
}
std::string ZelGlobal::getOriginalFilename(const std::string& m) {
    return versionField(m, "OriginalFilename");
}
std::string ZelGlobal::getPrivateBuild(const std::string& m) {
    return versionField(m, "PrivateBuild");
}
std::string ZelGlobal::getProductName(const std::string& m) {
    return versionField(m, "ProductName");
}
std::string ZelGlobal::getProductVersion(const std::string& m) {
    return versionField(m, "ProductVersion");
}
std::string ZelGlobal::getSpecialBuild(const std::string& m) {
    return versionField(m, "SpecialBuild");
}

// The fields are printed in GUID order: Data1 as 8 digits, Data2 and Data3 as 4, and the eight
// Data4 bytes as 2 each. That gives 32 characters, or 36 with the four dashes, within the 40-byte
// buffer.
std::string ZelGlobal::getGuid(bool withDashes) {
    win::GUID g{};
    if (win::CoCreateGuid(&g) != S_OK) return {};
    char text[40];
    std::snprintf(text, sizeof text,
                  withDashes ? "%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X"
                             : "%08X%04X%04x%02X%02X%02X%02X%02X%02X%02X%02X",
                  g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                  g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

std::string ZelGlobal::getWindowVersion() {
    return detail::windowsName(win::queryOsVersion());
}

std::string ZelGlobal::getMacInfo() {
    return detail::adapterText(win::networkAdapters());
}

}  // namespace zel
