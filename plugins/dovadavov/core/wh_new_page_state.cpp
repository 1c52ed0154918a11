/*
 * Paints the page-loading placeholder and ties its visibility to the one page id it holds.
 * setPageId switches the id and hides the widget. showForPage acts only when its id matches, so a
 * call made for a page that is no longer held changes nothing.
 */
#include "plugins/dovadavov/core/wh_new_page_state.h"

#include <QPainter>

WHNewPageState::WHNewPageState(QWidget* parent, QObject* owner)
    : QWidget(parent),
      parent_(parent),
      owner_(owner),
      picture_(QStringLiteral(":/theme/whiteboard/whiteboard-wait-loading.png")) {}

void WHNewPageState::setPageId(const QString& pageId) {
    // Setting the same id again keeps the widget as it is; only a change hides it.
    if (pageId == pageId_) return;
    pageId_ = pageId;
    hide();
}

void WHNewPageState::showForPage(const QString& pageId, bool visible) {
    if (pageId != pageId_) return;
    if (visible)
        show();
    else
        hide();
}

void WHNewPageState::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.fillRect(rect(), Qt::white);
    // Integer halves centre the picture: a 300-wide widget and a 100-wide picture give x = 100. A
    // picture larger than the widget gets a negative offset and is clipped on both sides.
    p.drawPixmap((width() - picture_.width()) / 2, (height() - picture_.height()) / 2, picture_);
}
