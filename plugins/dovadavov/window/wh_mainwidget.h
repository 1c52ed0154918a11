#pragma once
// The whiteboard's top window inside the host's window: it holds the view.
#include <QPointer>
#include <QWidget>

#include <cstdint>

class WHObject;
class WHView;

class WHMainWidget : public QWidget {
    Q_OBJECT
public:
    // hostValue: the host's first value of the create packet; not used.
    WHMainWidget(std::uint32_t hostValue, QWidget* parent, WHObject* owner);
    ~WHMainWidget() override;

    // Makes the view at width x height: named "zqWhiteBoardView", shown,
    // with a native window of its own.
    void createView(int width, int height);
    WHView* view() const;

private:
    WHObject* owner_;
    QPointer<WHView> view_;
};
