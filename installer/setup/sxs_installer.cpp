/*
 * Installs a side-by-side assembly folder. The folder must hold exactly one .manifest and one
 * .policy file. The manifest's identity is read with a small tag reader, and the store folder name
 * is built from its attributes and a hash. Both files are then handed to an AssemblyCache. The
 * AssemblyCache::installAssembly shown here only logs and returns S_OK. When the cache reports
 * that the assembly already exists, an empty store folder of that name is removed and the install
 * is tried once more.
 */
#include "installer/setup/sxs_installer.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>

#include "installer/setup/setup_log.h"
#include "platform/win/format.h"
#include "platform/win/strings.h"

namespace {

using Attributes = std::vector<std::pair<std::u16string, std::u16string>>;

// ASCII-only folding, so "X.MANIFEST" matches ".manifest".
bool endsWithNoCase(std::u16string_view s, std::u16string_view tail) {
    if (s.size() < tail.size()) return false;
    s = s.substr(s.size() - tail.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char16_t a = s[i], b = tail[i];
        if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a - u'A' + u'a');
        if (b >= u'A' && b <= u'Z') b = static_cast<char16_t>(b - u'A' + u'a');
        if (a != b) return false;
    }
    return true;
}

// A tag or attribute name is read up to the first character outside letters, digits, '-', ':' and
// '_'.
bool nameChar(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'-' || c == u':' || c == u'_';
}

bool blank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// The manifest's tags, as the store's own small reader sees them.
class TagReader {
public:
    // Holds a view, so the text has to outlive the reader.
    explicit TagReader(std::u16string_view text) : t_(text) {}

    // Walks to the end of the root; false when the text ends first or a tag
    // is malformed.
    bool read(Attributes& identity, std::vector<std::u16string>& files) {
        // depth is 0 outside the root and 1 for the root's direct children. Only depth-1
        // assemblyIdentity and file tags are collected; deeper ones are ignored.
        int depth = 0;
        bool rootSeen = false;
        for (;;) {
            // Text between tags is skipped by jumping to the next '<'.
            const std::size_t lt = t_.find(u'<', pos_);
            if (lt == std::u16string_view::npos) return false;
            pos_ = lt;
            if (starts(u"<?")) {
                if (!skipPast(u"?>")) return false;
                continue;
            }
            if (starts(u"<!--")) {
                if (!skipPast(u"-->")) return false;
                continue;
            }
            // The closing name is not matched against the open tag; only depth counts. A closing
            // tag before any root drops depth to -1 and returns false.
            if (starts(u"</")) {
                pos_ += 2;
                if (readName().empty()) return false;
                skipBlanks();
                if (!take(u'>')) return false;
                if (--depth <= 0) return rootSeen;
                continue;
            }
            ++pos_;
            const std::u16string name(readName());
            if (name.empty()) return false;
            Attributes attrs;
            bool empty = false;
            for (;;) {
                skipBlanks();
                if (take(u'>')) break;
                if (starts(u"/>")) {
                    pos_ += 2;
                    empty = true;
                    break;
                }
                const std::u16string an(readName());
                if (an.empty()) return false;
                skipBlanks();
                if (!take(u'=')) return false;
                skipBlanks();
                // Values may use either quote and are kept raw, with no entity decoding.
                if (pos_ >= t_.size() || (t_[pos_] != u'"' && t_[pos_] != u'\'')) return false;
                const char16_t q = t_[pos_++];
                const std::size_t close = t_.find(q, pos_);
                if (close == std::u16string_view::npos) return false;
                attrs.emplace_back(an, std::u16string(t_.substr(pos_, close - pos_)));
                pos_ = close + 1;
            }
            if (depth == 1) {
                if (name == u"assemblyIdentity") {
                    // A later depth-1 assemblyIdentity replaces an earlier one.
                    identity = attrs;
                } else if (name == u"file") {
                    for (const auto& [n, v] : attrs)
                        if (n == u"name") files.push_back(v);
                }
            }
            if (depth == 0) rootSeen = true;
            // An empty-element root such as "<a/>" ends the read with true straight away.
            if (!empty)
                ++depth;
            else if (depth == 0)
                return true;  // an empty root
        }
    }

private:
    // substr clamps at the text's end, so near the end the comparison is simply false.
    bool starts(std::u16string_view s) const { return t_.substr(pos_, s.size()) == s; }
    bool take(char16_t c) {
        if (pos_ < t_.size() && t_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    bool skipPast(std::u16string_view end) {
        const std::size_t at = t_.find(end, pos_);
        if (at == std::u16string_view::npos) return false;
        pos_ = at + end.size();
        return true;
    }
    void skipBlanks() {
        while (pos_ < t_.size() && blank(t_[pos_])) ++pos_;
    }
    std::u16string_view readName() {
        const std::size_t start = pos_;
        while (pos_ < t_.size() && nameChar(t_[pos_])) ++pos_;
        return t_.substr(start, pos_ - start);
    }

    std::u16string_view t_;
    std::size_t pos_ = 0;
};

bool readUtf8File(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // Reads the whole file as bytes. Only bad() counts as a failure, since hitting end-of-file is
    // expected.
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool isFolder(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// True for anything that is not a directory. stat follows symbolic links.
bool isFile(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// realpath resolves relative parts and links into a malloc'd buffer, which has to be freed. On
// failure the path is returned unchanged.
std::u16string fullPath(const std::u16string& path) {
    char* real = ::realpath(win::utf16ToUtf8(path).c_str(), nullptr);
    if (!real) return path;
    const std::u16string out = win::utf8ToUtf16(real);
    std::free(real);
    return out;
}

}  // namespace

HRESULT AssemblyCache::installAssembly(const std::u16string& file,
                                       const std::u16string& reference) {
    SetupLog::write(
        u"CSxsInstaller::installAssembly, %s for %s: no assembly cache here, nothing "
        u"to install.",
        file.c_str(), reference.c_str());
    return S_OK;
}

std::uint32_t sxsHash(std::u16string_view text) {
    std::uint32_t h = 0;
    for (char16_t c : text) {
        // Lowercase ASCII is uppercased by clearing bit 0x20; every other unit is used as is. For
        // "ab": h = 65, then 65*65599 + 66 = 4264001.
        const std::uint32_t u = c >= u'a' && c <= u'z' ? (c & 0xFFDFu) : c;
        h = h * 65599u + u;
    }
    return h;
}

bool assemblyFolderNameFromText(std::u16string_view manifest, std::u16string& folderName,
                                std::u16string& displayIdentity) {
    // If the reader fails, both outputs stay empty. A later false return can still leave
    // displayIdentity filled.
    folderName.clear();
    displayIdentity.clear();
    Attributes identity;
    std::vector<std::u16string> files;
    if (!TagReader(manifest).read(identity, files)) return false;
    // std::map orders attribute names by UTF-16 units, so the total does not depend on attribute
    // order in the manifest. emplace keeps the first of duplicate names.
    std::map<std::u16string, std::uint32_t> hashes;  // ordinal order of the UTF-16 units
    std::map<std::u16string, std::u16string> values;
    std::u16string name, rest;
    for (const auto& [n, v] : identity) {
        // An attribute with the value "*" is left out of the hash, the folder name and the display
        // identity.
        if (v == u"*") continue;
        hashes.emplace(n, sxsHash(n) * 65599u + sxsHash(v));
        values.emplace(n, v);
        // The first name value wins. Every other attribute, duplicates included, is added to rest
        // in manifest order. For name="Foo" version="1.0" the display is Foo,version="1.0".
        if (n == u"name") {
            if (name.empty()) name = v;
        } else {
            rest += u"," + n + u"=\"" + v + u"\"";
        }
    }
    displayIdentity = name + rest;
    // Needs a name and at least one other attribute.
    if (name.empty() || rest.empty()) return false;
    std::uint32_t total = 0;
    for (const auto& [n, h] : hashes) total = total * 65599u + h;
    bool ok = true;
    // A missing language falls back to "x-ww" without failing. Any of the other four falls back to
    // "none" and sets ok false, but the folder name is still built.
    auto field = [&](const char16_t* key, const char16_t* missing) {
        const auto it = values.find(key);
        if (it != values.end()) return it->second;
        if (std::u16string_view(missing) == u"none") ok = false;
        return std::u16string(missing);
    };
    folderName = field(u"processorArchitecture", u"none") + u"_" + field(u"name", u"none") + u"_" +
                 field(u"publicKeyToken", u"none") + u"_" + field(u"version", u"none") + u"_" +
                 field(u"language", u"x-ww") + u"_" + win::formatU16(u"%08x", total);
    return ok;
}

bool assemblyFolderName(const std::u16string& manifestPath, std::u16string& folderName,
                        std::u16string& displayIdentity) {
    std::string bytes;
    // An empty file also counts as failure.
    if (!readUtf8File(win::utf16ToUtf8(manifestPath), bytes) || bytes.empty()) {
        folderName.clear();
        displayIdentity.clear();
        return false;
    }
    // Strips a UTF-8 byte-order mark; compare does not throw on a shorter string.
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
    return assemblyFolderNameFromText(win::utf8ToUtf16(bytes), folderName, displayIdentity);
}

CSxsInstaller::CSxsInstaller(std::u16string folder, std::u16string referenceExe,
                             AssemblyCache& cache)
    : folder_(std::move(folder)), reference_(std::move(referenceExe)), cache_(cache) {
    // folder_ always ends in '/', so entry names can be appended directly; an empty folder becomes
    // "/".
    if (folder_.empty() || folder_.back() != u'/') folder_ += u'/';
}

bool CSxsInstaller::scanFolder() {
    records_.clear();
    std::vector<std::u16string> manifests, policies;
    DIR* dir = ::opendir(win::utf16ToUtf8(folder_).c_str());
    if (!dir) return false;
    // "." and ".." are folders and are skipped by the isFolder check. An entry whose stat fails
    // still goes on to the suffix test.
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (isFolder(win::utf16ToUtf8(folder_) + name)) continue;
        const std::u16string w = win::utf8ToUtf16(name);
        if (endsWithNoCase(w, u".manifest"))
            manifests.push_back(w);
        else if (endsWithNoCase(w, u".policy"))
            policies.push_back(w);
    }
    ::closedir(dir);
    // Anything other than exactly one of each is logged with both counts, and nothing is
    // installed.
    if (manifests.size() != 1 || policies.size() != 1) {
        SetupLog::write(u"CSxsInstaller::scanFolder, %d manifests and %d policies in %s.",
                        static_cast<int>(manifests.size()), static_cast<int>(policies.size()),
                        folder_.c_str());
        return false;
    }
    records_.push_back({folder_, manifests.front(), policies.front()});
    bool ok = true;
    // installRecord runs before the && so every record is tried even after a failure.
    for (const Record& r : records_) ok = installRecord(r) && ok;
    return ok;
}

HRESULT CSxsInstaller::installWithRepair(const std::u16string& file,
                                         const std::u16string& manifest) {
    HRESULT hr = cache_.installAssembly(file, reference_);
    // Any result other than "already exists" is returned as it is.
    if (hr != kAssemblyAlreadyExists) return hr;
    // "Already there": a store folder left empty by an earlier removal says
    // so too; without it the install goes through.
    std::u16string folderName, display;
    // The return value is ignored. An incomplete identity still gives a folder name; only an empty
    // one stops the repair.
    assemblyFolderName(manifest, folderName, display);
    const std::string store = cache_.storeFolder();
    if (folderName.empty() || store.empty()) return hr;
    const std::string path = store + win::utf16ToUtf8(folderName);
    // rmdir removes only an empty folder. If it fails, the "already exists" result stands.
    if (::rmdir(path.c_str()) == 0) hr = cache_.installAssembly(file, reference_);
    return hr;
}

bool CSxsInstaller::installRecord(const Record& r) {
    const std::u16string manifest = r.folder + r.manifest;
    std::u16string folderName, display;
    // ok is used only in the log line.
    const bool ok = assemblyFolderName(manifest, folderName, display);
    SetupLog::write(u"CSxsInstaller::installRecord, assembly %s, store folder %s, identity %s.",
                    display.c_str(), folderName.c_str(), ok ? u"complete" : u"incomplete");
    // The manifest is installed first, and a failure skips the policy. The repair for both files
    // uses the folder name derived from the manifest.
    const HRESULT hr = installWithRepair(manifest, manifest);
    if (FAILED(hr)) return false;
    const HRESULT policy = installWithRepair(r.folder + r.policy, manifest);
    // A policy that already exists counts as success, even after a failed repair.
    return SUCCEEDED(policy) || policy == kAssemblyAlreadyExists;
}

int installAsm(const std::u16string& assemblyFolder, const std::u16string& referenceExe,
               AssemblyCache* cache) {
    // -1 means the folder or the reference executable is missing, checked before anything is
    // scanned.
    if (!isFolder(win::utf16ToUtf8(assemblyFolder)) || !isFile(win::utf16ToUtf8(referenceExe)))
        return -1;
    // The local cache serves when none is given and lives only for this call.
    AssemblyCache none;
    CSxsInstaller installer(fullPath(assemblyFolder), fullPath(referenceExe),
                            cache ? *cache : none);
    // 0 when the scan and the installs succeed, 1 otherwise.
    return installer.scanFolder() ? 0 : 1;
}
