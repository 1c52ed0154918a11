#pragma once
// The page list control at the bottom of the whiteboard: a small bar
// (PptLisButton) with the previous and next arrows, the page counter and
// the arrow that opens or closes the list, over the page thumbnail strip.
// The control is an overlay whose mask admits only the bar and the strip,
// so clicks elsewhere reach the whiteboard. Opening takes the keyboard
// focus; losing it closes the list. UI thread only.
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "plugins/dovadavov/canvas/zel_thumbnails.h"
#include "plugins/dovadavov/window/wh_widget_base.h"

class PptLisButton : public WHWidgetBase {
    Q_OBJECT
public:
    static constexpr int kWidth = 152;
    static constexpr int kHeight = 30;

    PptLisButton(QWidget* parent, bool open);

    void setOpen(bool open);
    bool isOpen() const { return updownBtn_ && !updownBtn_->isChecked(); }
    void setCurrentNumber(int n);
    void setTotal(int n);
    QString currentText() const { return currentText_; }
    QString totalText() const { return totalText_; }
    void relayout() override;

    ZQToolButton* updownBtn() const { return updownBtn_.data(); }
    ZQToolButton* backgroundBtn() const { return backgroundBtn_.data(); }
    ZQToolButton* prevBtn() const { return prevBtn_.data(); }
    ZQToolButton* nextBtn() const { return nextBtn_.data(); }

signals:
    void sigPPTButtonClick(bool show);
    void sigPrevButtonClick();
    void sigNextButtonClick();

public slots:
    void on_backgroundBtn_clicked();
    void on_prev();
    void on_next();

private:
    QString totalText_;
    QString currentText_;
    QPointer<ZQToolButton> updownBtn_;
    QPointer<ZQToolButton> backgroundBtn_;
    QPointer<ZQToolButton> prevBtn_;
    QPointer<ZQToolButton> nextBtn_;
};

class PPTList : public QWidget {
    Q_OBJECT
public:
    explicit PPTList(QWidget* parent = nullptr);

    void addPage(const QString& frameId, bool downloading);
    void addPageFromFile(const QString& frameId, const QString& path);
    void addPageFromPixmap(const QString& frameId, const QPixmap& picture);
    void clear();
    void gotoPage(const QString& frameId);
    void setPageNumbers(int current, int total);
    bool isListOpen() const;
    void setPrevEnabled();
    void setPrevDisabled();
    void setNextEnabled();
    void setNextDisabled();

    PptLisButton* button() const { return button_.data(); }
    ZelThumbnailsWidget* thumbnails() const { return thumbnails_.data(); }

signals:
    void sigPPTButtonClick(bool show);
    void sig_gotoFrame(QString frameid);
    void sig_prevFrame();
    void sig_nextFrame();

public slots:
    void on_showPptList(bool show);
    void on_gotoFrame(QString frameid);
    void on_prev();
    void on_next();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void setArrow(ZQToolButton* button, const QString& picture, bool enabled);

    QPointer<PptLisButton> button_;
    QPointer<ZelThumbnailsWidget> thumbnails_;
    int listHeight_ = 90;
    int width_ = 0;
    int height_ = 0;
};
