/*
 * Lists loaded ELF images with dl_iterate_phdr, taking each image's span from its PT_LOAD segments
 * and its build id from its notes in memory. Address lookups use dladdr to confirm that an image
 * holds the address, then take the path from this list so the executable gets its real path.
 * Handle lookups use dlinfo's link map.
 */
#include "platform/win/module.h"

#include <dlfcn.h>
#include <link.h>

#include <elf.h>

#include "platform/win/process.h"

namespace win {
namespace {

// The NT_GNU_BUILD_ID note of the image's PT_NOTE segments, read in memory.
std::string buildIdOf(const dl_phdr_info* info) {
    static const char hex[] = "0123456789abcdef";
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_NOTE) continue;
        // Segment addresses are relative to the image's load address, so dlpi_addr is added to
        // reach the mapped notes.
        const auto* p = reinterpret_cast<const unsigned char*>(info->dlpi_addr + ph.p_vaddr);
        std::size_t left = ph.p_memsz;
        while (left >= sizeof(ElfW(Nhdr))) {
            ElfW(Nhdr) nh;
            __builtin_memcpy(&nh, p, sizeof nh);
            // Note names and descriptors are padded to 4 bytes: a size of 3 takes 4, a size of 20
            // stays 20.
            const std::size_t nameLen = (nh.n_namesz + 3u) & ~std::size_t{3};
            const std::size_t descLen = (nh.n_descsz + 3u) & ~std::size_t{3};
            // Stops at a note whose padded parts would run past the segment, so nothing beyond it
            // is read.
            if (nameLen > left - sizeof nh || descLen > left - sizeof nh - nameLen) break;
            const unsigned char* name = p + sizeof nh;
            const unsigned char* desc = name + nameLen;
            // The GNU owner name is "GNU" with its terminating zero, 4 bytes.
            if (nh.n_type == NT_GNU_BUILD_ID && nh.n_namesz == 4 &&
                __builtin_memcmp(name, "GNU", 4) == 0) {
                std::string id;
                for (std::size_t k = 0; k < nh.n_descsz; ++k) {
                    id.push_back(hex[desc[k] >> 4]);
                    id.push_back(hex[desc[k] & 15]);
                }
                return id;
            }
            p += sizeof nh + nameLen + descLen;
            left -= sizeof nh + nameLen + descLen;
        }
    }
    return {};
}

// Called once per loaded image; returning 0 keeps the iteration going.
int collect(dl_phdr_info* info, std::size_t, void* data) {
    auto* list = static_cast<std::vector<ModuleInfo>*>(data);
    ModuleInfo m;
    std::uintptr_t lo = UINTPTR_MAX, hi = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD) continue;
        const std::uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        lo = std::min(lo, start);
        hi = std::max(hi, static_cast<std::uintptr_t>(start + ph.p_memsz));
    }
    // An image without loadable segments leaves hi at 0 and is skipped.
    if (hi == 0) return 0;
    m.base = lo;
    m.size = hi - lo;
    m.path = info->dlpi_name ? info->dlpi_name : "";
    // The executable and the vdso come without a name.
    if (m.path.empty() && list->empty()) m.path = executablePath();
    // Nameless images after the first, such as the vdso, are left out.
    if (m.path.empty()) return 0;
    m.buildId = buildIdOf(info);
    list->push_back(std::move(m));
    return 0;
}

}  // namespace

std::string baseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<ModuleInfo> moduleList() {
    std::vector<ModuleInfo> list;
    dl_iterate_phdr(collect, &list);
    return list;
}

std::string modulePathOfAddress(const void* address) {
    if (!address) return {};
    Dl_info info{};
    // Only addresses dladdr places inside a loaded object are looked up in the list.
    if (dladdr(address, &info) && info.dli_fname && *info.dli_fname) {
        // dladdr names the executable by argv[0]; prefer its real path.
        for (const auto& m : moduleList()) {
            // The end bound is exclusive: base + size lies past the image.
            const auto a = reinterpret_cast<std::uintptr_t>(address);
            if (a >= m.base && a < m.base + m.size) return m.path;
        }
        return info.dli_fname;
    }
    return {};
}

std::string moduleFileOfAddress(const void* address) {
    return baseName(modulePathOfAddress(address));
}

std::string moduleFileName(void* handle) {
    if (!handle) return executablePath();
    link_map* lm = nullptr;
    // Asks the loader for the handle's link map entry; failure gives an empty path.
    if (dlinfo(handle, RTLD_DI_LINKMAP, &lm) != 0 || !lm) return {};
    // The main program's link map entry has an empty name.
    if (!lm->l_name || !*lm->l_name) return executablePath();
    return lm->l_name;
}

}  // namespace win
