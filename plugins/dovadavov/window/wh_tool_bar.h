#pragma once
// WHToolBar: the vertical drawing tool bar beside the whiteboard. Painted
// buttons for the plain pen, the eraser, the tag star, the new page, the new
// picture page and the exit; a pattern-recognition pen and a homework button
// built hidden; break and resume buttons placed out of sight. Clicks become
// the signals below. One drawing tool is checked at a time once one was
// chosen, and each pen keeps its colour.
//
// Every click is reported twice: as a classroom event through the view
// (wh_event_report.h, action "click", module "lesson") and as a click
// statistic through the reporting component, when there is one. A new-page
// click within 500 ms of the last accepted one (or of construction) emits
// nothing but is still reported. UI thread only; signals are direct.
#include <QColor>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <string>

#include "plugins/dovadavov/window/wh_widget_base.h"
#include "plugins/dovadavov/window/wh_yeah_menus.h"

class WHToolBar : public WHWidgetBase {
    Q_OBJECT

public:
    explicit WHToolBar(QWidget* parent);

    // The pens' start colours (0 and 0 with firstColours, else 3 and 1), the
    // middle eraser, and the plain pen as the tool.
    void resetPens(bool firstColours);
    void setHomeworkEnabled(bool enabled);
    void setTagStarEnabled(bool enabled);
    // An empty text hides the number tip.
    void setHomeworkCount(QString text);
    void setTagStarCount(QString text);
    void setExitClassVisible(bool visible);

    // penPictures / pen2Pictures of index 0 to 5, else empty; penColor of
    // index 0 to 5, else (255, 255, 255, 0).
    QString penPictures(int index) const;
    QString pen2Pictures(int index) const;
    QColor penColor(int index) const;

    ZQToolButton* currentTool() const { return currentTool_; }
    int penColorIndex() const { return penColorIndex_; }
    int pen2ColorIndex() const { return pen2ColorIndex_; }
    int eraserSizeIndex() const { return eraserSizeIndex_; }
    WHYeahPenMenu* penMenu() const { return penMenu_; }
    WHYeahEraseMenu* eraseMenu() const { return eraseMenu_; }

    void drawBackground(QPainter* painter, const QRectF& rect) override;
    void relayout() override;

signals:
    void sigChangeDrawShapeMode(int mode);
    void sigEraseClick(int, int);
    void sigPrev();
    void sigNext();
    void sigAnswerSheet();
    void sigFile();
    void sigPaste();
    void sigBrushClick();
    void sigEditClick();
    void sigTagStarClick();
    void sigNewPageClick();
    void sigNewImagePageClick();
    void sigAllColorChanged(QColor color);
    void sigEraseChange(int index);
    void sigBrushColor(int drawType, QColor color);
    void sigHomeWorkClick();
    void sigExitClassClick();
    void sigUndoPageClick();
    void sigRedoPageClick();
    void sigClearPageClick();
    void sigResetCursor();
    void sigGotoClassClick();
    void sigGotoBreakClick();

public slots:
    void on_patternRecognitionBrush_clicked();
    void on_newpage_clicked();
    void on_newimagepage_clicked();
    void on_homework_clicked();
    void on_tagStar_clicked();
    void on_eraser_clicked();
    void on_brush_clicked();
    void on_exitClass_clicked();
    void on_gotoClass_clicked();
    void on_gotoBreak_clicked();
    void on_yeahPenMenu_select(int index);
    void on_yeahEraseMenu_select(int index);
    void on_yeahEraseMenu_clear();

private:
    void initButtons(QWidget* parent);
    void selectTool(const QString& name, const QString& pictures);
    void reportEvent(const std::string& text, const std::string& object);
    void reportClick(const std::string& source, const std::string& event);

    QPointer<QWidget> view_;
    QPointer<WHYeahPenMenu> penMenu_;
    QPointer<WHYeahEraseMenu> eraseMenu_;
    QPointer<ZQNewToolButton> brushButton_;
    QPointer<ZQNewToolButton> patternButton_;
    QPointer<ZQNewToolButton> eraserButton_;
    QPointer<ZQToolButton> currentTool_;
    QPointer<ZQToolButton> exitClassButton_;
    QPointer<ZQToolButton> gotoClassButton_;
    QPointer<ZQToolButton> gotoBreakButton_;
    std::int64_t lastNewPageClick_ = 0;
    QString eraserPictures_;
    QString penPictures_[6];
    QString pen2Pictures_[6];
    QColor penColors_[6];
    int penColorIndex_ = 3;
    int pen2ColorIndex_ = 0;
    int eraserSizeIndex_ = 1;
};
