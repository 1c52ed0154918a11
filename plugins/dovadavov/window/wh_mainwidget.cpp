/*
 * Hosts the classroom view: createView makes it as a child, and fitView keeps it filling this
 * widget on each move and resize. Dropped local files go to the owner's UI transfer as one string.
 * An application-wide event filter turns key presses inside this widget's tree into page, delete
 * and paste commands on the view. The filter is installed in the constructor and removed in the
 * destructor, so it lasts exactly as long as the widget.
 */
#include "plugins/dovadavov/window/wh_mainwidget.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

#include "base/log/zellog.h"
#include "plugins/dovadavov/canvas/wh_scale_helper.h"
#include "plugins/dovadavov/core/wh_interfaces.h"
#include "plugins/dovadavov/core/wh_object.h"
#include "plugins/dovadavov/window/wh_view.h"

#define MAIN_LOG(fn) CZelLog("ZelMediaWrap", 1, "private\\wh-mainwidget", __LINE__, fn)

WHMainWidget::WHMainWidget(QWidget* parent, WHObject* owner) : QWidget(parent), owner_(owner) {
    setAcceptDrops(false);
    WHScaleHelper::instance()->setFrameSize(500, 375);
    if (qApp) qApp->installEventFilter(this);
}

WHMainWidget::~WHMainWidget() {
    if (qApp) qApp->removeEventFilter(this);
    MAIN_LOG("WHMainWidget::~WHMainWidget") << "~~WHMainWidget ";
}

WHView* WHMainWidget::view() const {
    return view_.data();
}

void WHMainWidget::createView(int width, int height) {
    WHScaleHelper::instance()->setViewSize(width, height);
    // The view size goes to the scale helper before the view is built.
    view_ = new WHView(this, owner_);
    view_->setParent(this);
    view_->setObjectName(QStringLiteral("zqWhiteBoardView"));
    view_->show();
    // winId() makes Qt give the view a native window at once.
    view_->winId();
}

void WHMainWidget::closeWindow() {
    MAIN_LOG("WHMainWidget::closeWindow") << "closeWindow ";
    // The window closes first, then ansyRelease tells listeners it may be released.
    close();
    emit ansyRelease();
}

void WHMainWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(233, 233, 233, 255));
}

void WHMainWidget::fitView() {
    if (view_) view_->setGeometry(0, 0, geometry().width(), geometry().height());
}

void WHMainWidget::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    fitView();
}

void WHMainWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitView();
}

void WHMainWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
}

void WHMainWidget::dragEnterEvent(QDragEnterEvent* event) {
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void WHMainWidget::dropEvent(QDropEvent* event) {
    const QMimeData* data = event->mimeData();
    // Without URLs the drop returns before accepting it.
    if (!data || !data->hasUrls()) return;
    // A URL that is no local file has no path: it is left out, so that the
    // host never gets empty paths.
    QString joined;
    // Paths are joined with '|': a drop of two local files and one web link yields
    // "C:/a.png|C:/b.png".
    for (const QUrl& url : data->urls()) {
        const QString path = url.toLocalFile();
        if (path.isEmpty()) continue;
        if (!joined.isEmpty()) joined += QLatin1Char('|');
        joined += path;
    }
    if (!joined.isEmpty() && owner_) {
        if (IWHUiTransfer* sender = owner_->getUiTransfer()) sender->sendDropFileInfo(joined);
    }
    // The proposed action is accepted even when no path was sent.
    event->acceptProposedAction();
}

bool WHMainWidget::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyRelease) {
        // Any release clears the remembered press, so a later press is never taken for a
        // propagated one.
        keySeen_ = nullptr;
    } else if (event->type() == QEvent::KeyPress && view_ && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        // A press that a child ignores comes again for each parent it
        // propagates to; it acts once.
        const bool propagated =
            event == keySeen_ && keyReceiver_ && w != keyReceiver_ && w->isAncestorOf(keyReceiver_);
        // Only presses aimed at this widget or one of its descendants act. If child A ignores a
        // press and Qt delivers it again to A's parent B, the event equals keySeen_, B is not A
        // and B is A's ancestor, so nothing happens a second time.
        if (!propagated && (w == this || isAncestorOf(w))) {
            keySeen_ = event;
            keyReceiver_ = w;
            onKey(static_cast<QKeyEvent*>(event));
        }
    }
    // The base filter's result is returned, so the event still goes on to its receiver.
    return QWidget::eventFilter(watched, event);
}

void WHMainWidget::onKey(const QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up:
        case Qt::Key_Backspace:
        case Qt::Key_PageUp:
            // Navigation keys do nothing while the view is editing text; Delete and Ctrl+V act
            // regardless.
            if (!view_->isEditingText()) view_->on_prev();
            break;
        case Qt::Key_Right:
        case Qt::Key_Space:
        case Qt::Key_Down:
        case Qt::Key_PageDown:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (!view_->isEditingText()) view_->on_next();
            break;
        case Qt::Key_Delete:
            view_->on_delete();
            break;
        case Qt::Key_V:
            if (event->modifiers() & Qt::ControlModifier) view_->pasteFromClipboard(0);
            break;
        default:
            break;
    }
}
