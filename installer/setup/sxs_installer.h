#pragma once
// The side-by-side runtime step: an assembly folder (one manifest, one
// policy) is scanned, the store folder name of its assembly is computed from
// the manifest's identity, and the assembly handed to the assembly cache.
//
// This platform has no assembly cache: the default cache accepts every
// assembly and writes nothing, so the step is a successful no-op that logs
// what it found. A cache that answers "already installed" (0x800700B7) has
// an empty store folder of the assembly removed and is asked again.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/hresult.h"

// HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS).
inline constexpr HRESULT kAssemblyAlreadyExists = static_cast<HRESULT>(0x800700B7u);

class AssemblyCache {
public:
    virtual ~AssemblyCache() = default;
    // Installs a manifest or policy file with the executable as reference.
    virtual HRESULT installAssembly(const std::u16string& file, const std::u16string& reference);
    // The folder of the store the assembly folders lie in (ending in '/');
    // empty: there is none.
    virtual std::string storeFolder() { return {}; }
};

// 0 installed; 1 not installed; -1 when the folder is not an existing folder
// or the executable is not an existing file. A null cache takes the default.
int installAsm(const std::u16string& assemblyFolder, const std::u16string& referenceExe,
               AssemblyCache* cache = nullptr);

class CSxsInstaller {
public:
    struct Record {
        std::u16string folder;  // ends in '/'
        std::u16string manifest;
        std::u16string policy;
    };

    CSxsInstaller(std::u16string folder, std::u16string referenceExe, AssemblyCache& cache);
    // Exactly one manifest and one policy make the one record; each record
    // is installed. True when every install succeeded.
    bool scanFolder();
    const std::vector<Record>& records() const { return records_; }

private:
    bool installRecord(const Record& r);
    HRESULT installWithRepair(const std::u16string& file, const std::u16string& manifest);

    std::u16string folder_;
    std::u16string reference_;
    AssemblyCache& cache_;
    std::vector<Record> records_;
};

// The case-folding hash of the store: h = h * 65599 + c, with a-z as A-Z.
std::uint32_t sxsHash(std::u16string_view text);

// Folder name and display identity from a manifest's text (UTF-16). False
// (not ok) when there is no identity or an attribute the name needs is
// missing; the outputs then hold what could be built.
bool assemblyFolderNameFromText(std::u16string_view manifest, std::u16string& folderName,
                                std::u16string& displayIdentity);
// The same for a manifest file (UTF-8, a byte-order mark allowed).
bool assemblyFolderName(const std::u16string& manifestPath, std::u16string& folderName,
                        std::u16string& displayIdentity);
