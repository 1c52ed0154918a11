/*
 * Decodes pictures from bytes or files into reference-counted QvImageData records and shares them
 * through a name-keyed cache. QvImage holds one reference on a record, and store() adds the
 * cache's own, so records outlive their handles until clear(). Records are made and decoded only
 * inside findOrDecode and findOrLoad, and a failed decode is still stored under its name. Frames
 * are converted to premultiplied ARGB32, and per-frame delays are kept only for animations.
 */
#include "installer/qvui/platform/qvimage.h"

#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtGui/QImageReader>

#include "installer/qvui/core/qvresourcelib.h"
#include "platform/win/strings.h"

namespace {

int g_serial = 0;
// Counts every decode() and load() call, including calls with empty input.
int g_decodes = 0;

// Every frame the reader gives, with the delays of an animation.
void readFrames(QImageReader& reader, QvImageData* d) {
    for (;;) {
        QImage frame = reader.read();
        if (frame.isNull()) break;
        // Reading stops at the first null or empty frame, and after the first frame when the
        // format has no animation.
        if (frame.width() == 0 || frame.height() == 0) break;
        d->frames.push_back(frame.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        d->delays.push_back(reader.nextImageDelay());
        if (!reader.supportsAnimation()) break;
    }
    if (d->frames.empty()) {
        d->delays.clear();
        return;
    }
    d->frameCount = static_cast<int>(d->frames.size());
    d->currentFrame = 0;
    // A single frame keeps no delays, so frameDelay() reports 0 for it; no frames leaves
    // frameCount at 0.
    if (d->frameCount < 2) d->delays.clear();
}

}  // namespace

QvImageData::QvImageData() : id(++g_serial) {}

void QvImageData::decode(const QvByteArray& bytes) {
    ++g_decodes;
    if (bytes.isEmpty()) return;
    // The bytes are copied into a QByteArray for QBuffer to read, and the copy lives until the
    // reader is done within this call.
    QByteArray copy(bytes.constData(), bytes.length());
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    readFrames(reader, this);
}

void QvImageData::load(const QvString& path) {
    ++g_decodes;
    if (path.isEmpty()) return;
    // The UTF-16 path is converted to UTF-8 to build the QString the reader opens.
    const std::string native = win::utf16ToUtf8(
        std::u16string_view(path.utf16(), static_cast<std::size_t>(path.length())));
    QImageReader reader(QString::fromStdString(native));
    readFrames(reader, this);
}

void qvReleaseImageData(QvImageData* d) {
    if (d && --d->ref == 0) delete d;
}

QvImage::QvImage(const QvUrl& url) {
    qvRegisterThemePack();
    const QvString key = url.toString();
    QvImageCache& cache = QvImageCache::instance();
    // A cached name skips the resource library entirely.
    if (QvImageData* cached = cache.find(key)) {
        adopt(cached);
        return;
    }
    const QvByteArray bytes = QvResourceLib::instance().data(url);
    // Empty resource data yields a null handle and leaves the cache untouched.
    if (bytes.isEmpty()) return;
    adopt(cache.findOrDecode(bytes, key));
}

QvImage::QvImage(const QvString& name, const QvByteArray& bytes) {
    adopt(QvImageCache::instance().findOrDecode(bytes, name));
}

QvImage::QvImage(const QvString& name) {
    adopt(QvImageCache::instance().findOrLoad(name));
}

QvImage::QvImage(const QvImage& other) {
    adopt(other.d_);
}

QvImage& QvImage::operator=(const QvImage& other) {
    // The new record is referenced before the old one is released; equal records, self-assignment
    // included, change nothing.
    if (other.d_ != d_) {
        QvImageData* old = d_;
        d_ = nullptr;
        adopt(other.d_);
        qvReleaseImageData(old);
    }
    return *this;
}

QvImage::~QvImage() {
    qvReleaseImageData(d_);
}

void QvImage::adopt(QvImageData* d) {
    d_ = d;
    if (d_) ++d_->ref;
}

QvSize QvImage::size() const {
    if (isNull()) return {};
    const QImage& b = d_->frames.front();
    return {b.width(), b.height()};
}

int QvImage::frameDelay() const {
    if (!d_ || d_->frameCount < 2 || d_->delays.empty()) return 0;
    return d_->delays[static_cast<std::size_t>(d_->currentFrame)];
}

void QvImage::setActiveFrame(int index) {
    if (!d_ || d_->frameCount < 2) return;
    // For example, with 3 frames index 7 gives 1, and index -1 gives -1 % 3 = -1, which becomes 2.
    int frame = index % d_->frameCount;
    if (frame < 0) frame += d_->frameCount;
    d_->currentFrame = frame;
}

QvImageCache& QvImageCache::instance() {
    // Made on first use and never deleted, so ~QvImageCache runs only for caches constructed by
    // other means.
    static QvImageCache* const cache = new QvImageCache;
    return *cache;
}

QvImageCache::~QvImageCache() {
    clear();
}

int QvImageCache::decodeCount() {
    return g_decodes;
}

QvImageData* QvImageCache::store(QvImageData* d, const QvString& name) {
    // This is the cache's own reference; handles add theirs through adopt().
    ++d->ref;
    d->name = name;
    map_.insert(name, d);
    return d;
}

QvImageData* QvImageCache::findOrDecode(const QvByteArray& bytes, const QvString& name) {
    // A name whose decode failed is found here as a record without frames, so it is not decoded
    // again.
    if (QvImageData* d = find(name)) return d;
    auto* d = new QvImageData;
    d->decode(bytes);
    return store(d, name);
}

QvImageData* QvImageCache::findOrLoad(const QvString& name) {
    if (QvImageData* d = find(name)) return d;
    auto* d = new QvImageData;
    d->load(name);
    return store(d, name);
}

void QvImageCache::clear() {
    // The map is emptied before the references are released, so a record deleted during release
    // can no longer be found.
    const QvMap<QvString, QvImageData*> records = map_;
    map_.clear();
    for (auto it = records.constBegin(); it != records.constEnd(); ++it)
        qvReleaseImageData(it.value());
}
