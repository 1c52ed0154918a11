/*
 * Puts the loading view over the page according to the current page item's state. The view's retry
 * request becomes a page download on the linked controller.
 */
#include "plugins/dovadavov/canvas/wh_state_policy.h"

#include <QWidget>

#include "plugins/dovadavov/canvas/zq_page_item.h"
#include "plugins/dovadavov/canvas/zqclass.h"
#include "plugins/dovadavov/core/wh_new_page_state.h"

WHStatePolicy::WHStatePolicy(QWidget* parent, QObject* owner)
    : ZQStatePolicy(parent), loadingView_(new WHNewPageState(parent, owner)) {
    connect(loadingView_.data(), SIGNAL(sigUpDownload(int, const QString&)), this,
            SLOT(on_reUpDownload(int, const QString&)));
}

void WHStatePolicy::setCurrentItem(ZQPageItem* item) {
    if (!item) return;
    if (loadingView_) loadingView_->setPageId(item->pageId());
    updateState(item);
}

void WHStatePolicy::updateState(ZQPageItem* item) {
    if (!item || !loadingView_) return;
    const int state = item->state();
    // Passes true for item states 2 and 3 and false for any other state.
    loadingView_->showForPage(item->pageId(), state == 2 || state == 3);
}

void WHStatePolicy::setRect(const QRect& rect) {
    if (loadingView_) loadingView_->setArea(rect);
}

void WHStatePolicy::on_reUpDownload(int code, const QString& pageId) {
    // Does nothing while no controller is linked.
    if (ZQClass* c = zqClass()) c->downloadPage(code, pageId);
}
