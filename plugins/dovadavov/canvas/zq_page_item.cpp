/*
 * Implements one whiteboard page. It keeps the page's frame fields, background picture and ready
 * state. It paints the page colour, then the background stretched to the page rectangle, then its
 * canvas, and it forwards pointer events to the canvas only while a draw tool is set. The canvas
 * comes from the canvas host in the constructor, and each of its seven request signals is relayed
 * to the class controller set by setClass; with no controller set, the relays do nothing.
 */
#include "plugins/dovadavov/canvas/zq_page_item.h"

#include <QFont>
#include <QPainter>

#include <filesystem>
#include <system_error>

#include "plugins/dovadavov/canvas/page_id.h"
#include "plugins/dovadavov/canvas/wh_scale_helper.h"
#include "plugins/dovadavov/canvas/zqclass.h"
#include "plugins/dovadavov/paint/vectogram_data.h"

namespace {

bool fileExists(const QString& path) {
    // An empty path counts as missing. The error_code overload turns a filesystem error into a
    // false answer instead of an exception.
    if (path.isEmpty()) return false;
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::path(path.toStdString()), ec);
}

void setHints(QPainter* painter, bool on) {
    painter->setRenderHint(QPainter::Antialiasing, on);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, on);
}

}  // namespace

int cursorShapeForHit(int code) {
    switch (code) {
        case 0:
        case 3:
            return 8;
        case 1:
        case 2:
            return 7;
        case 4:
        case 5:
            return 5;
        case 6:
        case 7:
            return 6;
        case 11:
            return 9;
        default:
            return 0;
    }
}

ZQPageItem::ZQPageItem(WHCanvasHost* canvasFactory, const QString& pageId, std::uint32_t uid,
                       quint64 msec)
    : QObject(nullptr), pageId_(pageId), canvasFactory_(canvasFactory), msec_(msec) {
    // createCanvas takes the uid by pointer, so a local of the host's uint type carries it.
    const uint canvasUid = uid;
    if (canvasFactory_) canvas_ = canvasFactory_->createCanvas(pageId_, &canvasUid);
    ZQCanvas* c = canvas_.data();
    if (!c) return;
    connect(c, SIGNAL(sigSendPaintValue(const QString&, ZelStatis::ClassPaintSource)), this,
            SLOT(on_SendPaintValue(const QString&, ZelStatis::ClassPaintSource)));
    connect(c, SIGNAL(sigSendPaintData(const QString&)), this,
            SLOT(on_SendPaintData(const QString&)));
    connect(c, SIGNAL(sigSendUndo(const std::vector<QString>&)), this,
            SLOT(on_SendUndo(const std::vector<QString>&)));
    connect(c, SIGNAL(sigSendRedo(const std::vector<QString>&)), this,
            SLOT(on_SendRedo(const std::vector<QString>&)));
    connect(c, SIGNAL(sigSendClear()), this, SLOT(on_SendClear()));
    connect(c, SIGNAL(sigTrailPoints(std::vector<QPoint>, int)), this,
            SLOT(on_TrailPoints(const std::vector<QPoint>&, int)));
    connect(c, SIGNAL(sigReqChangeCursor(int)), this, SLOT(on_reqChangeCursor(int)));
}

ZQPageItem::~ZQPageItem() = default;

void ZQPageItem::setState(int state) {
    state_ = state;
    // Every state except 2 and 3 is ready, so an unlisted state such as 7 also counts as ready.
    ready_ = state != 2 && state != 3;
    if (class_) class_->notifyPageStateChanged();
}

void ZQPageItem::setRect(const QRect& rect) {
    rect_ = rect;
    if (canvas_) canvas_->setRect(rect);
}

void ZQPageItem::setBackgroundFile(const QString& path, bool) {
    // Setting the current file again does nothing, and a missing file leaves the old background in
    // place; only a new, existing path is loaded.
    if (path == backgroundFile_ || !fileExists(path)) return;
    backgroundFile_ = path;
    background_ = loadPicture(path);
    if (canvas_) canvas_->requestUpdate();
}

QString ZQPageItem::frameJson() const {
    const WHScaleHelper* scale = WHScaleHelper::instance();
    FrameJson f;
    f.pageType = pageType_;
    f.pakCrc = pakCrc_;
    f.backgroundPakCrc = backgroundPakCrc_;
    // The frame size comes from the scale helper rather than the page, so every page reports the
    // same current frame size.
    f.frameHeight = scale->frameHeight();
    f.frameWidth = scale->frameWidth();
    f.jpgUrl = jpgUrl_;
    f.msec = msec_;
    f.pakUrl = pakUrl_;
    f.backgroundPakUrl = backgroundPakUrl_;
    return writePageFrameJson(f);
}

void ZQPageItem::setFrameJson(const QString& text) {
    FrameJson f;
    // Text that does not parse leaves every field as it was.
    if (!parseFrameJson(text, f)) return;
    pageType_ = static_cast<int>(f.pageType);
    pakCrc_ = static_cast<int>(f.pakCrc);
    backgroundPakCrc_ = static_cast<int>(f.backgroundPakCrc);
    jpgUrl_ = f.jpgUrl;
    backgroundPakUrl_ = f.backgroundPakUrl;
    pakUrl_ = f.pakUrl;
    msec_ = f.msec;
    storeFrameSize(f);
}

QImage ZQPageItem::loadPicture(const QString& path) {
    if (!fileExists(path)) return QImage();
    QImage loaded;
    if (loadImageFromFile(loaded, path.toStdU16String())) {
        QImage fitted;
        // fitImageToSize letterboxes the picture into kPictureWidth x kPictureHeight. If loading
        // or fitting fails, QImage loads the file itself, which gives a null image if that fails
        // too.
        if (fitImageToSize(loaded, kPictureWidth, kPictureHeight, fitted)) return fitted;
    }
    return QImage(path);
}

void ZQPageItem::paint(QPainter* painter) {
    if (!painter) return;
    // A background that is still null while its file exists is loaded again here, so a failed load
    // is retried on each paint.
    if (background_.isNull() && fileExists(backgroundFile_))
        background_ = loadPicture(backgroundFile_);
    setHints(painter, true);
    // The page colour goes first, then the background stretched to rect_, then the canvas's paints
    // on top.
    painter->fillRect(rect_, pageColor_);
    if (!background_.isNull()) painter->drawImage(QRectF(rect_), background_);
    if (canvas_) canvas_->paint(painter);
    setHints(painter, false);
}

QPixmap ZQPageItem::renderPixmap() {
    // An empty page rectangle gives a null pixmap.
    if (rect_.isEmpty()) return QPixmap();
    QPixmap pixmap(rect_.width(), rect_.height());
    QPainter p(&pixmap);
    setHints(&p, true);
    p.fillRect(pixmap.rect(), pageColor_);
    const bool haveFile = fileExists(backgroundFile_);
    if (haveFile) {
        // The thumbnail reads the file as it is, not the letterboxed background_, and stretches it
        // over the page rectangle.
        const QPixmap picture(backgroundFile_);
        if (!picture.isNull()) p.drawPixmap(rect_, picture, picture.rect());
    }
    if (canvas_) canvas_->paint(&p);
    // A page of nonzero type with no background file yet gets a grey note saying that the download
    // is under way.
    if (pageType_ != 0 && !haveFile) {
        QFont font(QStringLiteral("Microsoft YaHei"));
        font.setPointSize(62);
        font.setBold(true);
        p.setFont(font);
        p.setPen(QColor(100, 100, 100));
        p.drawText(pixmap.rect(), Qt::AlignCenter | Qt::TextWordWrap,
                   QStringLiteral(u"正在努力下载..."));
    }
    return pixmap;
}

int ZQPageItem::hitCode(const QPoint& point) {
    // Only 11 or 10 are ever stored, so the answer is cursor shape 9 or 0.
    hitCode_ = ready_ && rect_.contains(point) ? 11 : 10;
    return cursorShapeForHit(hitCode_);
}

bool ZQPageItem::hasTool() const {
    return canvas_ && canvas_->drawType() != canvas::UnKnown;
}

bool ZQPageItem::mousePress(const QPointF& point, Qt::MouseButton) {
    if (hasTool()) {
        canvas_->mousePress(point);
        return true;
    }
    // Without a tool, a press only updates the hit code, and only when the page has no canvas or
    // the user has no paints of their own on it.
    if (!canvas_ || !canvas_->hasOwnPaints()) hitCode(point.toPoint());
    return false;
}

bool ZQPageItem::mouseMove(const QPointF& point) {
    if (!hasTool()) return false;
    canvas_->mouseMove(point);
    return true;
}

bool ZQPageItem::mouseRelease(const QPointF& point) {
    if (!hasTool()) return false;
    canvas_->mouseRelease(point);
    return true;
}

bool ZQPageItem::mouseDoubleClick(const QPointF& point) {
    // A double click also needs a ready page.
    if (!hasTool() || !ready_) return false;
    canvas_->mouseDoubleClick(point);
    return true;
}

void ZQPageItem::mouseLeave() {
    if (canvas_) canvas_->clearHighlight();
}

void ZQPageItem::on_SendPaintValue(const QString& paintId, ZelStatis::ClassPaintSource source) {
    if (class_) class_->sendPaint(paintId, this, static_cast<int>(source));
}

void ZQPageItem::on_SendPaintData(const QString& paintId) {
    // Live data is sent with source 0, while on_SendPaintValue passes on the canvas's own source.
    if (class_) class_->sendPaint(paintId, this, 0);
}

void ZQPageItem::on_SendUndo(const std::vector<QString>& ids) {
    if (class_) class_->sendUndo(ids, pageId_);
}

void ZQPageItem::on_SendRedo(const std::vector<QString>& ids) {
    if (class_) class_->sendRedo(ids, pageId_);
}

void ZQPageItem::on_SendClear() {
    if (class_) class_->sendClear(pageId_);
}

void ZQPageItem::on_reqChangeCursor(int kind) {
    if (class_) class_->onCursorRequest(kind);
}

void ZQPageItem::on_TrailPoints(const std::vector<QPoint>& points, int cursorType) {
    if (class_) class_->onTrailPoints(points, cursorType);
}
