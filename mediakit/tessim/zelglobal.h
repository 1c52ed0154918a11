#pragma once
// zel::ZelGlobal: the string fields of a module's version information, GUID
// texts, the name of the running Windows version and a text naming the
// first network adapter. Thread-safe.
#include <string>

#include "mediakit/tessim/tessim_api.h"

namespace zel {

class TESSIM_API ZelGlobal {
public:
    // The version field of that name of a loaded module (empty name: the
    // executable); empty when the module, its translation or the field is
    // missing.
    static std::string getComments(const std::string& moduleName);
    static std::string getCompanyName(const std::string& moduleName);
    static std::string getFileDescription(const std::string& moduleName);
    static std::string getFileVersion(const std::string& moduleName);
    static std::string getInternalName(const std::string& moduleName);
    static std::string getLegalCopyright(const std::string& moduleName);
    static std::string getLegalTrademarks(const std::string& moduleName);
    static std::string getOriginalFilename(const std::string& moduleName);
    static std::string getPrivateBuild(const std::string& moduleName);
    static std::string getProductName(const std::string& moduleName);
    static std::string getProductVersion(const std::string& moduleName);
    static std::string getSpecialBuild(const std::string& moduleName);

    // A new GUID in upper-case hexadecimal (its third group in lower case),
    // 36 characters with dashes, 32 without; empty when none could be made.
    static std::string getGuid(bool withDashes);
    // "Microsoft Windows 10" and the like; "Unknown System" where the system
    // reports no Windows version, as here.
    static std::string getWindowVersion();
    // The first adapter's index (last two decimal digits) and its hardware
    // address in hexadecimal, "03001A2B3C4D5E"; empty when there is none.
    static std::string getMacInfo();
};

}  // namespace zel
