#include "plugins/dovadavov/window/wh_mainwidget.h"

#include "plugins/dovadavov/canvas/wh_scale_helper.h"
#include "plugins/dovadavov/window/wh_view.h"

WHMainWidget::WHMainWidget(std::uint32_t, QWidget* parent, WHObject* owner)
    : QWidget(parent), owner_(owner) {
    setAcceptDrops(false);
    WHScaleHelper::instance()->setFrameSize(500, 375);
}

WHMainWidget::~WHMainWidget() = default;

WHView* WHMainWidget::view() const {
    return view_.data();
}

void WHMainWidget::createView(int width, int height) {
    WHScaleHelper::instance()->setViewSize(width, height);
    view_ = new WHView(this, owner_);
    view_->setParent(this);
    view_->setObjectName(QStringLiteral("zqWhiteBoardView"));
    view_->show();
    view_->winId();
}
