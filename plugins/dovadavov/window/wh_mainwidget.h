#pragma once
// WHMainWidget: the whiteboard's top window inside the host's window. It
// holds the classroom view and keeps it filling the window, turns key
// presses into page navigation, deletion and paste on the view, and passes
// files dropped onto it to the host.
//
// Keys are watched by an event filter on the application: a key press whose
// receiver is this window or one of its descendants acts on the view, and is
// then delivered as usual (the filter never consumes it). UI thread only.
#include <QPointer>
#include <QWidget>

class WHObject;
class WHView;

class WHMainWidget : public QWidget {
    Q_OBJECT
public:
    WHMainWidget(QWidget* parent, WHObject* owner);
    ~WHMainWidget() override;

    // Makes the view at width x height: named "zqWhiteBoardView", shown,
    // with a native window of its own.
    void createView(int width, int height);
    WHView* view() const;

signals:
    void ansyRelease();

public slots:
    void closeWindow();

protected:
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitView();
    void onKey(const QKeyEvent* event);

    WHObject* owner_;
    QPointer<WHView> view_;
    // The key press acted on last and its first receiver, until its release.
    const QEvent* keySeen_ = nullptr;
    QPointer<QWidget> keyReceiver_;
};
