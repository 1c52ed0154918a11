#pragma once
// The loading picture a page shows while its file is on its way: white with
// the picture in the middle, shown or hidden only for the page id it holds.
#include <QPixmap>
#include <QString>
#include <QWidget>

class WHNewPageState : public QWidget {
    Q_OBJECT
public:
    // owner: the page state policy that owns it.
    WHNewPageState(QWidget* parent, QObject* owner);

    // A different id is stored and hides the widget.
    void setPageId(const QString& pageId);
    const QString& pageId() const { return pageId_; }
    // Only for the held page id: shows (visible) or hides the widget.
    void showForPage(const QString& pageId, bool visible);
    void setArea(const QRect& rect) { setGeometry(rect); }
    const QPixmap& picture() const { return picture_; }

signals:
    void sigUpDownload(int, const QString&);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString pageId_;
    [[maybe_unused]] QWidget* parent_;
    [[maybe_unused]] QObject* owner_;
    QPixmap picture_;
};
