#include "plugins/report/qobzip.h"

#include <zip.h>

#include <fstream>
#include <stdexcept>
#include <vector>

#include "plugins/report/qoblog.h"
#include "plugins/report/qobtools.h"

namespace ZelStatis {

namespace {

constexpr std::size_t kBlock = 8192;

zipFile zf(void* w) {
    return static_cast<zipFile>(w);
}

std::u16string withSeparator(std::u16string name, bool slashes) {
    const char16_t from = slashes ? u'\\' : u'/';
    const char16_t to = slashes ? u'/' : u'\\';
    for (char16_t& c : name)
        if (c == from) c = to;
    return name;
}

}  // namespace

QobZip::QobZip(const std::filesystem::path& archive) : archive_(archive) {
    std::error_code ec;
    const bool exists = std::filesystem::exists(archive, ec);
    writer_ = zipOpen64(archive.c_str(), exists ? APPEND_STATUS_ADDINZIP : APPEND_STATUS_CREATE);
    if (!writer_) throw std::runtime_error("Error creating zip in file!");
    open_ = true;
}

QobZip::~QobZip() {
    close();
}

void QobZip::close() {
    if (!open_) return;
    if (zipClose(zf(writer_), nullptr) != ZIP_OK)
        RPT_LOG << "QobZip close fail " << ptext(archive_);
    writer_ = nullptr;
    open_ = false;
}

bool QobZip::add(const std::filesystem::path& path, unsigned flags, bool slashes) {
    if (QobTools::zIsDir(path)) {
        const std::u16string folderName = QobTools::zFolderName(path);
        std::filesystem::path base = path.lexically_normal();
        if (!base.has_filename()) base = base.parent_path();
        bool all = true;
        for (const auto& file : QobTools::zFilesUnder(path)) {
            // The name starts at the folder's own name: the path below the
            // folder, behind that name.
            const std::u16string name =
                folderName.empty()
                    ? QobUtils::utf8ToWide(file.string())
                    : folderName + u"/" +
                          QobUtils::utf8ToWide(
                              file.lexically_normal().lexically_relative(base).string());
            if (!addFile(file, withSeparator(name, slashes), flags)) all = false;
        }
        return all;
    }
    const std::u16string name =
        (flags & kZipKeepPath) ? QobUtils::utf8ToWide(path.string()) : QobTools::zFileName(path);
    return addFile(path, withSeparator(name, slashes), flags);
}

bool QobZip::addFile(const std::filesystem::path& file, const std::u16string& entryName,
                     unsigned flags) {
    std::ifstream in(file, std::ios::binary);
    if (!in.is_open()) {
        RPT_LOG << "QobZip cannot open " << ptext(file);
        return false;
    }
    const bool ok = addStream(in, entryName, flags);
    if (!ok) RPT_LOG << "QobZip add fail " << ptext(file);
    return ok;
}

bool QobZip::addStream(std::istream& in, const std::u16string& entryName, unsigned flags) {
    if (!open_ || entryName.empty()) return false;
    const int level = (flags & kZipLevelBest) ? 9 : (flags & kZipLevelFast) ? 1 : 0;
    const int method = level > 0 ? Z_DEFLATED : 0;

    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size < 0 || !in.good()) {
        RPT_LOG << "QobZip cannot read the size of " << QobUtils::wideToAnsi(entryName);
        return false;
    }
    const int zip64 = static_cast<std::uint64_t>(size) >= 0xFFFFFFFFull ? 1 : 0;

    const std::string name = QobUtils::wideToAnsi(entryName);
    zip_fileinfo info{};  // a zeroed time record: no file time is stored
    if (zipOpenNewFileInZip4_64(zf(writer_), name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                method, level, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                nullptr, 0, 0, 0, zip64) != ZIP_OK)
        throw std::runtime_error("Error adding '" + name + "' to zip");
    ++added_;

    std::vector<char> block(kBlock);
    bool ok = true;
    for (;;) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        const std::streamsize n = in.gcount();
        if (n > 0 &&
            zipWriteInFileInZip(zf(writer_), block.data(), static_cast<unsigned>(n)) != ZIP_OK) {
            RPT_LOG << "QobZip write error in " << name;
            ok = false;
            break;
        }
        if (static_cast<std::size_t>(n) < block.size()) {
            if (!in.eof() || in.bad()) {
                RPT_LOG << "QobZip read error in " << name << " after a block of " << n;
                ok = false;
            }
            break;
        }
    }
    // Closed in every case, so that a short entry never merges into the next.
    if (zipCloseFileInZip(zf(writer_)) != ZIP_OK) ok = false;
    return ok;
}

}  // namespace ZelStatis
