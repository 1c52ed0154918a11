/*
 * Writes zip archives through minizip. The constructor creates the archive or opens an existing
 * one to extend it; add walks a folder or takes a single file; addFile opens each source as a
 * regular file behind an FdReadBuf; and addStream copies that stream into one new entry in
 * 8192-byte blocks. open_ blocks writes after close, and the destructor calls close so that the
 * central directory gets written. For each entry, the flags set the compression level and the
 * measured stream size decides on zip64, and the name is converted to ANSI text with the chosen
 * separator.
 */
#include "plugins/report/qobzip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <stdexcept>
#include <streambuf>
#include <system_error>
#include <vector>

#include "plugins/report/qoblog.h"
#include "plugins/report/qobtools.h"

namespace ZelStatis {

namespace {

// One block size serves both the FdReadBuf buffer and the copy loop in addStream.
constexpr std::size_t kBlock = 8192;

// The header stores the writer as void*; this casts it back to minizip's handle.
zipFile zf(void* w) {
    return static_cast<zipFile>(w);
}

// slashes true turns every '\\' into '/' and false turns every '/' into '\\': "logs/a.txt" with
// false becomes "logs\\a.txt".
std::u16string withSeparator(std::u16string name, bool slashes) {
    const char16_t from = slashes ? u'\\' : u'/';
    const char16_t to = slashes ? u'/' : u'\\';
    for (char16_t& c : name)
        if (c == from) c = to;
    return name;
}

// Reads an open file descriptor; seeks for the size check. Owns the fd.
class FdReadBuf : public std::streambuf {
public:
    explicit FdReadBuf(int fd) : fd_(fd), buf_(kBlock) {}
    // The descriptor is closed here, so once the buffer holds it, addFile must not close it as
    // well.
    ~FdReadBuf() override { ::close(fd_); }
    FdReadBuf(const FdReadBuf&) = delete;
    FdReadBuf& operator=(const FdReadBuf&) = delete;

protected:
    // read is retried when a signal interrupts it; a real error throws, which std::istream catches
    // and turns into badbit, and addStream then reports a read error.
    int_type underflow() override {
        ssize_t n;
        do {
            n = ::read(fd_, buf_.data(), buf_.size());
        } while (n < 0 && errno == EINTR);
        if (n < 0) throw std::ios_base::failure("read error");
        if (n == 0) return traits_type::eof();
        setg(buf_.data(), buf_.data(), buf_.data() + n);
        // Returns the first character without consuming it, as underflow requires.
        return traits_type::to_int_type(buf_[0]);
    }
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
        // The descriptor is already past the buffered bytes that have not been read yet, so they
        // are subtracted: after a read of 8192 with 100 consumed, the fd sits at 8192 while the
        // stream sits at 100, and off loses 8092.
        if (dir == std::ios_base::cur) off -= egptr() - gptr();
        const int whence = dir == std::ios_base::beg   ? SEEK_SET
                           : dir == std::ios_base::end ? SEEK_END
                                                       : SEEK_CUR;
        const off_t at = ::lseek(fd_, off, whence);
        // A failed lseek returns -1, and tellg in addStream then fails the size check.
        if (at < 0) return pos_type(off_type(-1));
        // The buffer is emptied so the next read starts from the new position.
        setg(buf_.data(), buf_.data(), buf_.data());
        return pos_type(at);
    }
    pos_type seekpos(pos_type p, std::ios_base::openmode which) override {
        return seekoff(off_type(p), std::ios_base::beg, which);
    }

private:
    int fd_;
    std::vector<char> buf_;
};

// Why a path is no regular file, or null when it is one.
const char* notRegular(mode_t mode) {
    if (S_ISREG(mode)) return nullptr;
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    // Whatever matched none of the tests above, such as a character or block device, is reported
    // as a device.
    return "a device";
}

}  // namespace

QobZip::QobZip(const std::filesystem::path& archive) : archive_(archive) {
    std::error_code ec;
    // An error from exists counts as absent, which leads to create mode.
    const bool exists = std::filesystem::exists(archive, ec);
    // ADDINZIP appends after the entries already there; a file that exists but cannot be read as a
    // zip makes zipOpen64 return null, and the constructor throws.
    writer_ = zipOpen64(archive.c_str(), exists ? APPEND_STATUS_ADDINZIP : APPEND_STATUS_CREATE);
    if (!writer_) throw std::runtime_error("Error creating zip in file!");
    open_ = true;
}

QobZip::~QobZip() {
    close();
}

void QobZip::close() {
    // Calling it twice is harmless, so an explicit close followed by the destructor closes only
    // once.
    if (!open_) return;
    // A failing zipClose is only logged; the handle counts as released either way.
    if (zipClose(zf(writer_), nullptr) != ZIP_OK)
        RPT_LOG << "QobZip close fail " << ptext(archive_);
    writer_ = nullptr;
    open_ = false;
}

bool QobZip::add(const std::filesystem::path& path, unsigned flags, bool slashes) {
    // A link is never followed, neither to a folder nor to a file.
    std::error_code ec;
    // symlink_status does not follow the link; on an error the status is not a link, and the path
    // goes on to the checks below.
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) {
        RPT_LOG << "QobZip skips " << ptext(path) << ", a symbolic link";
        return false;
    }
    if (QobTools::zIsDir(path)) {
        // folderName is empty for "/", "." or "..", and then each file's whole path text becomes
        // its entry name.
        const std::u16string folderName = QobTools::zFolderName(path);
        std::filesystem::path base = path.lexically_normal();
        // lexically_normal keeps a trailing separator as an empty file name, so "/d/logs/" is cut
        // back to "/d/logs"; the file "/d/logs/x/a.txt" then becomes "logs/x/a.txt".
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
            // A failed file only clears all; the walk goes on so the remaining files are still
            // added.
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
    // Only regular files are packed: the open neither follows a link nor
    // waits for a FIFO's writer, and what it opened is checked before reading.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int err = errno;
        // O_NOFOLLOW fails with ELOOP when the last element is a link, so that case is logged as a
        // link and not as an open error.
        if (err == ELOOP)
            RPT_LOG << "QobZip skips " << ptext(file) << ", a symbolic link";
        else
            RPT_LOG << "QobZip cannot open " << ptext(file) << " errno " << err;
        return false;
    }
    struct stat st {};
    // fstat examines the object that was actually opened, not the name, so what is checked is
    // exactly what gets read.
    const char* why = ::fstat(fd, &st) != 0 ? "not readable" : notRegular(st.st_mode);
    if (why) {
        ::close(fd);
        RPT_LOG << "QobZip skips " << ptext(file) << ", " << why;
        return false;
    }
    // From here on the buffer owns the descriptor and closes it on every exit, an exception from
    // addStream included.
    FdReadBuf buf(fd);
    std::istream in(&buf);
    const bool ok = addStream(in, entryName, flags);
    if (!ok) RPT_LOG << "QobZip add fail " << ptext(file);
    return ok;
}

bool QobZip::addStream(std::istream& in, const std::u16string& entryName, unsigned flags) {
    if (!open_ || entryName.empty()) return false;
    // Best takes priority over Fast; with neither flag, the entry is stored with level 0 and
    // method 0, without compression.
    const int level = (flags & kZipLevelBest) ? 9 : (flags & kZipLevelFast) ? 1 : 0;
    const int method = level > 0 ? Z_DEFLATED : 0;

    // The size comes from seeking to the end; a stream that cannot seek gives -1 and is refused
    // before any entry is opened.
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size < 0 || !in.good()) {
        RPT_LOG << "QobZip cannot read the size of " << QobUtils::wideToAnsi(entryName);
        return false;
    }
    // A source of exactly 0xFFFFFFFF bytes already gets zip64; one byte fewer does not.
    const int zip64 = static_cast<std::uint64_t>(size) >= 0xFFFFFFFFull ? 1 : 0;

    const std::string name = QobUtils::wideToAnsi(entryName);
    zip_fileinfo info{};  // a zeroed time record: no file time is stored
    // -MAX_WBITS asks zlib for raw deflate without its own header, as zip entries need; a refusal
    // throws and leaves added_ unchanged.
    if (zipOpenNewFileInZip4_64(zf(writer_), name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                method, level, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                nullptr, 0, 0, 0, zip64) != ZIP_OK)
        throw std::runtime_error("Error adding '" + name + "' to zip");
    // The count rises as soon as the entry is open, before any data is written.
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
        // A short block ends the loop: 20000 bytes read as 8192, 8192 and 3616 with eof set, so
        // all is well; without eof, or with badbit, the entry counts as cut short.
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
