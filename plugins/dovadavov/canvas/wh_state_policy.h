#pragma once
// The page state policy: while the current page's background is being
// downloaded, or after its download failed, the page host shows a loading
// view over the page.
//
// ZQStatePolicy is the interface the class controller calls (the base does
// nothing); WHStatePolicy shows and hides a WHNewPageState that covers the
// page rectangle. UI thread only.
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include "plugins/dovadavov/core/wh_new_page_state.h"

class QWidget;
class ZQClass;
class ZQPageItem;

class ZQStatePolicy : public QObject {
    Q_OBJECT
public:
    explicit ZQStatePolicy(QObject* parent = nullptr) : QObject(parent), parent_(parent) {}

    // The controller (set by ZQClass::setStatePolicy, null when unlinked).
    ZQClass* zqClass() const { return class_; }
    void setZQClass(ZQClass* zqClass) { class_ = zqClass; }
    QObject* policyParent() const { return parent_; }

public slots:
    virtual void setCurrentItem(ZQPageItem* item) { Q_UNUSED(item); }
    virtual void updateState(ZQPageItem* item) { Q_UNUSED(item); }
    virtual void setRect(const QRect& rect) { Q_UNUSED(rect); }

private:
    ZQClass* class_ = nullptr;
    QObject* parent_;
};

class WHStatePolicy : public ZQStatePolicy {
    Q_OBJECT
public:
    // The loading view is a child of parent (the page host widget), made
    // with owner as its second argument.
    WHStatePolicy(QWidget* parent, QObject* owner);

    void setCurrentItem(ZQPageItem* item) override;
    void updateState(ZQPageItem* item) override;
    void setRect(const QRect& rect) override;

    WHNewPageState* loadingView() const { return loadingView_.data(); }

public slots:
    // A new download of the page's picture when code is 7.
    void on_reUpDownload(int code, const QString& pageId);

private:
    QPointer<WHNewPageState> loadingView_;
};
