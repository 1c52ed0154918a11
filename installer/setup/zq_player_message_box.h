#pragma once
// ZQPlayerMessageBox: the installer's prompt, laid over its owner window's
// client area (the owner's popup layer). A 340 x 200 frame with rounded
// corners holds the frame picture, the title row with the logo, the message
// and the OK, cancel and close buttons. Clicking a button hides the box,
// sends it a QvMessageBoxEvent naming the button and deletes it later;
// clicking outside the frame flashes the frame's border ("flash", 1 to 30
// over one second, shown on even values).
//
// Thread rules: UI thread only.
#include "installer/qvui/core/qvpointer.h"
#include "installer/qvui/widgets/qvmessagebox.h"

class QvFrameWindow;

class ZQPlayerMessageBox : public QvMessageBox {
    QV_RTTI(ZQPlayerMessageBox)
public:
    enum Button { OkButton = 0, CancelButton = 1, CloseButton = 2 };

    explicit ZQPlayerMessageBox(QvFrameWindow* owner = nullptr);
    ~ZQPlayerMessageBox() override;

    QvFrameWindow* owner() const { return owner_.get(); }
    void setFrameImage(const QvString& url);
    void setLogoImage(const QvString& url);
    // index: a Button.
    void setButtonText(int index, const QvString& text);
    QvPushButton* buttonAt(int index) const;
    void setMessage(const QvString& text);
    void showBox();

private:
    QvPointer<QvFrameWindow> owner_;
};
