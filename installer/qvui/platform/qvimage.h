#pragma once
// QvImage: a cheap, counted handle to one decoded picture, shared through a
// process-wide cache keyed by the picture's name (the text of its resource
// URL, or a file path). Each name is decoded once; a name whose bytes do not
// decode stays cached as a null picture and is not decoded again. The cache
// holds one reference on every record, so a picture stays decoded while no
// item shows it, until QvImageCache::clear().
//
// Animated pictures (GIF) are decoded whole: every frame and its delay.
// A still picture has one frame and a delay of 0.
//
// Thread rules: UI thread only; counts and the cache are not locked.
#include <QtGui/QImage>

#include <vector>

#include "installer/qvui/core/qvbytearray.h"
#include "installer/qvui/core/qvgeometry.h"
#include "installer/qvui/core/qvmap.h"
#include "installer/qvui/core/qvstring.h"
#include "installer/qvui/core/qvurl.h"

struct QvImageData {
    QvImageData();
    QvImageData(const QvImageData&) = delete;
    QvImageData& operator=(const QvImageData&) = delete;
    virtual ~QvImageData() = default;

    bool hasBitmap() const { return !frames.empty(); }
    // Picture from bytes or from a file; then the frames are counted.
    void decode(const QvByteArray& bytes);
    void load(const QvString& path);

    int ref = 0;
    int id;  // process-wide serial, the first is 1
    QvString name;
    std::vector<QImage> frames;  // empty: no bitmap
    std::vector<int> delays;     // milliseconds per frame, animated pictures only
    int frameCount = 0;
    int currentFrame = 0;
};

class QvImage {
public:
    QvImage() = default;
    // The theme pack is registered first (once); the key is the URL's text;
    // a cached record is shared, else the resource library's bytes are
    // decoded and cached; no bytes give a null image and cache nothing.
    explicit QvImage(const QvUrl& url);
    // The cached record for name, else one decoded from bytes.
    QvImage(const QvString& name, const QvByteArray& bytes);
    // The cached record for name, else one loaded from the file at name.
    explicit QvImage(const QvString& name);
    QvImage(const QvImage& other);
    QvImage& operator=(const QvImage& other);
    ~QvImage();

    bool isNull() const { return !d_ || !d_->hasBitmap(); }
    // (0, 0) for a null image.
    QvSize size() const;
    int frameCount() const { return d_ ? d_->frameCount : 0; }
    int currentFrame() const { return d_ ? d_->currentFrame : 0; }
    // Milliseconds the current frame shows; 0 for a still picture.
    int frameDelay() const;
    // Nothing for a still picture; otherwise the frame index modulo the
    // frame count (a negative index counts from the end).
    void setActiveFrame(int index);
    // The current frame; the image must not be null.
    const QImage& bitmap() const { return d_->frames[static_cast<std::size_t>(d_->currentFrame)]; }
    // The shared record (tests, diagnostics).
    const QvImageData* data() const { return d_; }

private:
    void adopt(QvImageData* d);

    QvImageData* d_ = nullptr;
};

class QvImageCache {
public:
    static QvImageCache& instance();
    QvImageCache() = default;
    QvImageCache(const QvImageCache&) = delete;
    QvImageCache& operator=(const QvImageCache&) = delete;
    ~QvImageCache();

    QvImageData* findOrDecode(const QvByteArray& bytes, const QvString& name);
    QvImageData* findOrLoad(const QvString& name);
    QvImageData* find(const QvString& name) const { return map_.value(name, nullptr); }
    bool contains(const QvString& name) const { return map_.contains(name); }
    int count() const { return map_.size(); }
    // Releases the cache's reference on every record.
    void clear();
    // Records decoded so far in the process (tests: "decoded once").
    static int decodeCount();

private:
    QvImageData* store(QvImageData* d, const QvString& name);

    QvMap<QvString, QvImageData*> map_;
};

// Gives up one reference of a record, deleting it with the last.
void qvReleaseImageData(QvImageData* d);
