#pragma once
// The device test overlay: which of microphone and speaker are off, a button
// to test again (sigTestCmd()) and a help page for each device's settings.
// A test that gets no answer within 2000 ms of startChecking ends as failed.
//
// The help pages are the settings [classroom] MicHelpUrl and SpeakerHelpUrl
// of settings.ini, empty by default; only http and https addresses are
// opened. UI thread only.
#include <QPointer>
#include <QSize>

#include "plugins/dovadavov/window/wh_widget_base.h"

class QTimer;

class WHTestEquipmentPrompt : public WHWidgetBase {
    Q_OBJECT

public:
    explicit WHTestEquipmentPrompt(QWidget* parent = nullptr);
    ~WHTestEquipmentPrompt() override;

    // Shows each device's row as on or off, then shows the prompt.
    void setDevices(bool microphoneOn, bool speakerOn);
    // "检测中...", setting buttons disabled, 2000 ms until the test fails.
    void startChecking();

    // 0 on, 3 off: the fragment of each row's background.
    int microphoneState() const { return micState_; }
    int speakerState() const { return speakerState_; }
    QRect cardRect() const;

    void relayout() override;

signals:
    void sigTestCmd();

public slots:
    void on_checkbtn_clicked();
    void on_micsetbtn_clicked();
    void on_volsetbtn_clicked();
    void on_timeout_close();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSize cardSize_{352, 321};
    QPointer<ZQToolText> text1_;
    QPointer<ZQToolText> text2_;
    QPointer<ZQToolImage> image2_;
    QPointer<ZQToolImage> micImage_;
    QPointer<ZQToolImage> micYesImage_;
    QPointer<ZQToolText> micText_;
    QPointer<ZQToolImage> volImage_;
    QPointer<ZQToolImage> volYesImage_;
    QPointer<ZQToolText> volText_;
    QPointer<ZQPromptButton> checkBtn_;
    QPointer<ZQPromptButton> micSetBtn_;
    QPointer<ZQPromptButton> volSetBtn_;
    int micState_ = 0;
    int speakerState_ = 0;
    QTimer* checkTimer_;
};
