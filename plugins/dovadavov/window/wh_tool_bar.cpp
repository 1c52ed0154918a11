/*
 * Builds the tool bar's painted buttons in one container, keeps the colour index of each pen and
 * the eraser size, and turns button and menu clicks into signals. The constructor fills the
 * picture strings and colours from kPenColours before initButtons. initButtons reads those strings
 * and connects each button and both menus to the slots by Qt signature strings. selectTool is the
 * only code that sets currentTool_, so that pointer names the last button selectTool found, or
 * null; the menu slots read it to decide which pen a colour applies to. relayout alone places the
 * buttons, so it must run after a size change.
 */
#include "plugins/dovadavov/window/wh_tool_bar.h"

#include <QPainter>

#include <cmath>

#include "platform/kavrin/kavrin.h"
#include "platform/win/clock.h"
#include "plugins/dovadavov/window/string_connect.h"
#include "plugins/dovadavov/window/wh_event_report.h"
#include "plugins/dovadavov/window/wh_yeah_menus.h"
#include "wbcommon/istavlo.h"

namespace {

// One entry per pen colour; the position in kPenColours is the colour index that the pen menu
// sends and the colour getters accept.
struct PenColour {
    const char* name;
    QColor color;
    const char* word;  // of the picture files
};

// Six entries, matching the six-element arrays and every inRange(index, 6) check; name goes into
// report text and word into the picture file name, so ORANGE loads new_pen_yellow.png.
const PenColour kPenColours[6] = {
    {"RED", QColor(235, 103, 103, 255), "red"},   {"BLUE", QColor(69, 149, 230, 255), "blue"},
    {"BLACK", QColor(76, 82, 92, 255), "black"},  {"ORANGE", QColor(252, 185, 50, 255), "yellow"},
    {"GREEN", QColor(94, 189, 94, 255), "green"}, {"PURPLE", QColor(190, 121, 224, 255), "purple"},
};

// Normal and disabled show the unselected picture, hover and pressed (so a
// checked pen) the colour.
QString pictureList(const QString& unselected, const QString& selected) {
    return unselected + QLatin1Char('|') + selected + QLatin1Char('|') + selected +
           QLatin1Char('|') + unselected;
}

// Looked up again on every report; when find returns nothing, reportClick skips the statistic.
comptr<IStavlo> findReportComponent() {
    return kavrin::comMgr()->find<IStavlo>("com.zq.stavlo");
}

// A negative index turns into a very large unsigned value, so one comparison rejects both ends: -1
// fails as surely as 6, which is not below 6.
bool inRange(int index, unsigned count) {
    return static_cast<unsigned>(index) < count;
}

}  // namespace

// view_ keeps the parent for event reports, and the menus are parented to it too; the pen picture
// strings are built here because initButtons reads penPictures_[0] and pen2Pictures_[0].
WHToolBar::WHToolBar(QWidget* parent) : WHWidgetBase(parent), view_(parent) {
    const QString dir = QStringLiteral(":/theme/whiteboard/");
    eraserPictures_ = pictureList(dir + "new_erase_noselect.png", dir + "new_erase_select.png");
    for (int i = 0; i < 6; ++i) {
        penColors_[i] = kPenColours[i].color;
        const QString word = QString::fromLatin1(kPenColours[i].word);
        // For i = 1 this gives
        // new_pen_noselect.png|new_pen_blue.png|new_pen_blue.png|new_pen_noselect.png under the
        // theme folder.
        penPictures_[i] =
            pictureList(dir + "new_pen_noselect.png", dir + "new_pen_" + word + ".png");
        pen2Pictures_[i] =
            pictureList(dir + "new_pen2_noselect.png", dir + "new_pen2_" + word + ".png");
    }
    setFocusPolicy(Qt::StrongFocus);
    // Starting the new-page clock here makes a click in the first 500 ms after construction count
    // as a repeat.
    lastNewPageClick_ = win::wallClockMs();
    initButtons(parent);
}

// The three drawing tools come from addNewToolButton and are kept as ZQNewToolButton pointers, the
// rest from addButton. Every button is found again later by the name string given here, so a
// renamed button must also be renamed in connectToolButton, relayout and the setters.
void WHToolBar::initButtons(QWidget* parent) {
    ensureToolContainer();
    ZQToolWidgetContainer* items = toolContainer();
    const QColor none;

    brushButton_ = items->addNewToolButton(QStringLiteral("brush"), QString(), penPictures_[0],
                                           none, 0, 0, 0, 0);
    brushButton_->setChecked(false);
    brushButton_->setToolTip(QStringLiteral("普通笔"));
    patternButton_ = items->addNewToolButton(QStringLiteral("patternRecognitionBrush"), QString(),
                                             pen2Pictures_[0], none, 0, 0, 0, 0);
    patternButton_->setChecked(false);
    // The pattern pen and the homework button exist but start hidden, and relayout gives neither
    // of them geometry.
    patternButton_->setVisible(false);
    patternButton_->setToolTip(QStringLiteral("图形笔"));
    eraserButton_ = items->addNewToolButton(QStringLiteral("eraser"), QString(), eraserPictures_,
                                            none, 0, 0, 0, 0);
    eraserButton_->setChecked(false);
    eraserButton_->setToolTip(QStringLiteral("橡皮擦"));

    ZQToolButton* tagStar = items->addButton(
        QStringLiteral("tagStar"), QString(),
        QStringLiteral(
            ":/theme/whiteboard/tag_star_normal.png|:/theme/whiteboard/tag_star_click.png"),
        none, 0, 0, 0, 0);
    tagStar->setChecked(false);
    tagStar->setToolTip(QStringLiteral("添加重点"));
    ZQToolButton* homework =
        items->addButton(QStringLiteral("homework"), QString(),
                         QStringLiteral(":/theme/whiteboard/toolbutton_add_homework_normal.png|"
                                        ":/theme/whiteboard/toolbutton_add_homework_press.png"),
                         none, 0, 0, 0, 0);
    homework->setChecked(false);
    homework->setVisible(false);
    homework->setToolTip(QStringLiteral("添加作业"));
    ZQToolButton* newPage = items->addButton(
        QStringLiteral("newpage"), QString(),
        QStringLiteral(
            ":/theme/whiteboard/newpage_normal.png|:/theme/whiteboard/newpage_click.png"),
        none, 0, 0, 0, 0);
    newPage->setChecked(false);
    newPage->setToolTip(QStringLiteral("新建页"));
    ZQToolButton* imagePage =
        items->addButton(QStringLiteral("newimagepage"), QString(),
                         QStringLiteral(":/theme/whiteboard/toolbutton_w_picture_normal.png|"
                                        ":/theme/whiteboard/toolbutton_w_picture_press.png"),
                         none, 0, 0, 0, 0);
    imagePage->setChecked(false);
    imagePage->setVisible(true);
    imagePage->setToolTip(QStringLiteral("新建图片页"));
    // The strings follow Qt's SIGNAL and SLOT encodings, 2 before a signal and 1 before a slot;
    // the slot text must match a declared slot exactly or the click is never delivered.
    connectToolButton("newimagepage", "2clicked()", "1on_newimagepage_clicked()");

    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(20);
    font.setBold(false);
    // All three class buttons share the exitclass.png background, the 20 px font and the orange
    // text; only the name and the label differ.
    auto textButton = [&](const char* name, const QString& text) {
        ZQToolButton* b =
            items->addButton(QString::fromLatin1(name), QString(),
                             QStringLiteral(":/theme/whiteboard/exitclass.png"), none, 0, 0, 0, 0);
        b->setFont(font);
        b->setAlignment(0x84);
        b->setText(text);
        b->setTextColor(QColor(254, 146, 42, 255));
        return b;
    };
    exitClassButton_ = textButton("exitClass", QStringLiteral("退出课堂"));
    gotoClassButton_ = textButton("gotoClass", QStringLiteral("恢复上课"));
    gotoBreakButton_ = textButton("gotoBreak", QStringLiteral("课间休息"));
    // gotoBreak starts visible and gotoClass hidden, but relayout places both beyond the right
    // edge at w + 50, so neither shows inside the bar.
    setToolButtonVisible("gotoBreak", true);
    setToolButtonVisible("gotoClass", false);

    // The three line images are added, but relayout sets no geometry for them.
    items->addImage(QStringLiteral("vertical1"),
                    QStringLiteral(":/theme/whiteboard/vertical_line.png"), none, 0, 0, 0, 0);
    items->addImage(QStringLiteral("vertical2"),
                    QStringLiteral(":/theme/whiteboard/vertical_line.png"), none, 0, 0, 0, 0);
    items->addImage(QStringLiteral("horizontal_line"),
                    QStringLiteral(":/theme/whiteboard/horizontal_line.png"), none, 0, 0, 0, 0);

    connectToolButton("brush", "2clicked()", "1on_brush_clicked()");
    connectToolButton("patternRecognitionBrush", "2clicked()",
                      "1on_patternRecognitionBrush_clicked()");
    connectToolButton("eraser", "2clicked()", "1on_eraser_clicked()");
    connectToolButton("tagStar", "2clicked()", "1on_tagStar_clicked()");
    connectToolButton("newpage", "2clicked()", "1on_newpage_clicked()");
    connectToolButton("homework", "2clicked()", "1on_homework_clicked()");
    connectToolButton("exitClass", "2clicked()", "1on_exitClass_clicked()");
    connectToolButton("gotoClass", "2clicked()", "1on_gotoClass_clicked()");
    connectToolButton("gotoBreak", "2clicked()", "1on_gotoBreak_clicked()");

    // The menus are children of the parent, not of the bar, and start hidden; their choices reach
    // the bar only through the three connections below.
    QWidget* menuParent = parent;
    penMenu_ = new WHYeahPenMenu(menuParent);
    penMenu_->setObjectName(QStringLiteral("whYeahPenMenu"));
    penMenu_->hideAndRepaint();
    connectBySignature(penMenu_, "2sigSelectCmd(int)", this, "1on_yeahPenMenu_select(int)");
    eraseMenu_ = new WHYeahEraseMenu(menuParent);
    eraseMenu_->setObjectName(QStringLiteral("whYeahEraseMenu"));
    eraseMenu_->hideAndRepaint();
    connectBySignature(eraseMenu_, "2sigSelectCmd(int)", this, "1on_yeahEraseMenu_select(int)");
    connectBySignature(eraseMenu_, "2sigClearCmd()", this, "1on_yeahEraseMenu_clear()");
}

QString WHToolBar::penPictures(int index) const {
    return inRange(index, 6) ? penPictures_[index] : QString();
}

QString WHToolBar::pen2Pictures(int index) const {
    return inRange(index, 6) ? pen2Pictures_[index] : QString();
}

QColor WHToolBar::penColor(int index) const {
    return inRange(index, 6) ? penColors_[index] : QColor(255, 255, 255, 0);
}

// Looks the button up by name; an unknown name leaves every check mark and currentTool_ untouched.
// Otherwise the old tool is unchecked first, so selectTool never leaves two tools checked, and the
// new picture string is set before the check mark.
void WHToolBar::selectTool(const QString& name, const QString& pictures) {
    ZQToolButton* item = qobject_cast<ZQToolButton*>(toolButton(name.toUtf8().constData()));
    if (!item) return;
    if (currentTool_ && currentTool_ != item) currentTool_->setChecked(false);
    item->setPixmaps(pictures);
    item->setChecked(true);
    currentTool_ = item;
    update();
}

void WHToolBar::reportEvent(const std::string& text, const std::string& object) {
    // Nothing is reported when the view has no event reporter; the action and the module are fixed
    // as click and lesson.
    if (WHEventReport* r = eventReportOf(view_)) r->onZelRpt_Event(text, object, "click", "lesson");
}

void WHToolBar::reportClick(const std::string& source, const std::string& event) {
    comptr<IStavlo> stavlo = findReportComponent();
    if (!stavlo) return;
    ClickStat stat;
    stat.path = source;
    stat.eventId = event;
    stavlo->reportClickStat(stat);
}

// The pattern pen is selected first and the plain pen last, so the plain pen ends as currentTool_
// and the pattern pen ends unchecked. With firstColours false the plain pen gets index 3 (ORANGE)
// and the pattern pen 1 (BLUE); the signals then send the plain pen's colour, eraser size 1 and
// draw mode 3.
void WHToolBar::resetPens(bool firstColours) {
    penColorIndex_ = firstColours ? 0 : 3;
    pen2ColorIndex_ = firstColours ? 0 : 1;
    eraserSizeIndex_ = 1;
    const QColor c = penColor(penColorIndex_);
    selectTool(QStringLiteral("patternRecognitionBrush"), pen2Pictures(pen2ColorIndex_));
    selectTool(QStringLiteral("brush"), penPictures(penColorIndex_));
    emit sigAllColorChanged(c);
    emit sigEraseChange(1);
    emit sigResetCursor();
    emit sigChangeDrawShapeMode(3);
}

void WHToolBar::setHomeworkEnabled(bool enabled) {
    if (ZQToolWidget* item = toolButton("homework")) item->setEnabled(enabled);
    update();
}

void WHToolBar::setTagStarEnabled(bool enabled) {
    if (ZQToolWidget* item = toolButton("tagStar")) item->setEnabled(enabled);
    update();
}

void WHToolBar::setHomeworkCount(QString text) {
    if (ZQToolButton* item = qobject_cast<ZQToolButton*>(toolButton("homework")))
        item->setTipText(text);
    update();
}

void WHToolBar::setTagStarCount(QString text) {
    if (ZQToolButton* item = qobject_cast<ZQToolButton*>(toolButton("tagStar")))
        item->setTipText(text);
    update();
}

void WHToolBar::setExitClassVisible(bool visible) {
    setToolButtonVisible("exitClass", visible);
}

// ------------------------------------------------------------------ clicks

void WHToolBar::on_brush_clicked() {
    reportEvent("WHToolBar::on_brush_clicked", "WbPen");
    if (brushButton_) {
        // A click on the pen that is already checked only marks it selected and emits nothing. A
        // click while another tool is active selects the pen with its kept colour index, sends
        // draw type 3 with that colour, then mode 3.
        if (brushButton_->isChecked()) {
            brushButton_->setSelected(true);
        } else {
            brushButton_->setSelected(false);
            selectTool(QStringLiteral("brush"), penPictures(penColorIndex_));
            emit sigBrushColor(3, penColor(penColorIndex_));
            emit sigResetCursor();
            emit sigChangeDrawShapeMode(3);
        }
    }
    reportClick("WHToolBar::on_brush_clicked ", "Evt_Click_Pen");
}

void WHToolBar::on_patternRecognitionBrush_clicked() {
    reportEvent("WHToolBar::on_patternRecognitionBrush_clicked", "DrawPen");
    if (patternButton_) {
        // Works like the plain pen, but with draw type and mode 8 and the pattern pen's own colour
        // index, looked up in the same colour table.
        if (patternButton_->isChecked()) {
            patternButton_->setSelected(true);
        } else {
            patternButton_->setSelected(false);
            selectTool(QStringLiteral("patternRecognitionBrush"), pen2Pictures(pen2ColorIndex_));
            emit sigBrushColor(8, penColor(pen2ColorIndex_));
            emit sigResetCursor();
            emit sigChangeDrawShapeMode(8);
        }
    }
    reportClick("WHToolBar::on_patternRecognitionBrush_clicked ", "Evt_Click_Pen");
}

void WHToolBar::on_eraser_clicked() {
    reportEvent("WHToolBar::on_eraser_clicked", "Erase");
    if (eraserButton_) {
        // Selecting the eraser emits only mode 5; the eraser size is sent by the erase menu, not
        // here.
        if (eraserButton_->isChecked()) {
            eraserButton_->setSelected(true);
        } else {
            eraserButton_->setSelected(false);
            selectTool(QStringLiteral("eraser"), eraserPictures_);
            emit sigChangeDrawShapeMode(5);
        }
    }
    reportClick("WHToolBar::on_eraser_clicked ", "Evt_Click_Eraser");
}

void WHToolBar::on_tagStar_clicked() {
    reportEvent("WHToolBar::on_tagStar_clicked", "TagStar");
    // These click slots only emit their signal between the two reports; whatever happens next
    // happens in the listeners.
    emit sigTagStarClick();
    reportClick("WHToolBar::on_tagStar_clicked ", "Evt_Click_Key");
}

void WHToolBar::on_homework_clicked() {
    reportEvent("WHToolBar::on_homework_clicked", "AddHomework");
    emit sigHomeWorkClick();
    reportClick("WHToolBar::on_homework_clicked ", "Evt_Whiteboard_add_homework");
}

void WHToolBar::on_newimagepage_clicked() {
    reportEvent("WHToolBar::on_newimagepage_clicked", "Picture");
    emit sigNewImagePageClick();
    reportClick("WHToolBar::on_newimagepage_clicked ", "Evt_Click_NewPic");
}

void WHToolBar::on_newpage_clicked() {
    std::string text = "WHToolBar::on_newpage_clicked ";
    // The elapsed time is compared by absolute value, so a clock that stepped back more than 500
    // ms also lets a click through. Example: last accepted at 10000 ms, a click at 10300 gives
    // 300, so no signal and the note NOT sigNewPageClick; a click at 10600 gives 600, which emits
    // and moves the mark to 10600.
    const std::int64_t now = win::wallClockMs();
    const float d = static_cast<float>(now - lastNewPageClick_);
    if (std::fabs(d) > 500.0f) {
        lastNewPageClick_ = now;
        emit sigNewPageClick();
        text += " sigNewPageClick";
    } else {
        text += " NOT sigNewPageClick";
    }
    reportEvent(text, "NewPage");
    reportClick("WHToolBar::on_newpage_clicked ", "Evt_Click_NewPage");
}

void WHToolBar::on_exitClass_clicked() {
    reportEvent("WHToolBar::on_exitClass_clicked", "Leave");
    emit sigExitClassClick();
    reportClick("WHToolBar::on_exitClass_clicked ", "Evt_Click_Leave");
}

void WHToolBar::on_gotoClass_clicked() {
    // Resume and break report an event but send no click statistic.
    reportEvent("WHToolBar::on_gotoClass_clicked", "StopBreakToolBar");
    emit sigGotoClassClick();
}

void WHToolBar::on_gotoBreak_clicked() {
    reportEvent("WHToolBar::on_gotoBreak_clicked", "TakeBreakToolBar");
    emit sigGotoBreakClick();
}

// ------------------------------------------------------------------- menus

void WHToolBar::on_yeahPenMenu_select(int index) {
    // The selected mark is cleared from the current tool before the index is checked, so an
    // out-of-range index still clears it. The colour goes to whichever pen is current; when the
    // eraser or nothing is current, both pens keep their index. Example: index 1 with the plain
    // pen current sets penColorIndex_ to 1 and reports DrawPen_COLOR_1_BLUE.
    if (ZQNewToolButton* tool = qobject_cast<ZQNewToolButton*>(currentTool_.data()))
        tool->setSelected(false);
    if (!inRange(index, 6)) return;
    const std::string name = kPenColours[index].name;
    const std::string suffix = std::to_string(index) + "_" + name;
    if (currentTool_ && currentTool_ == brushButton_.data()) {
        reportEvent("WHToolBar::on_yeahPenMenu_select m_brushBtn", "DrawPen_COLOR_" + suffix);
        penColorIndex_ = index;
        selectTool(QStringLiteral("brush"), penPictures(index));
        emit sigBrushColor(3, penColor(index));
        emit sigResetCursor();
    } else if (currentTool_ && currentTool_ == patternButton_.data()) {
        pen2ColorIndex_ = index;
        selectTool(QStringLiteral("patternRecognitionBrush"), pen2Pictures(index));
        emit sigBrushColor(8, penColor(index));
        emit sigResetCursor();
        reportEvent("WHToolBar::on_yeahPenMenu_select m_patternRecognitionBrushBtn",
                    "WbPen_COLOR_" + suffix);
    }
}

void WHToolBar::on_yeahEraseMenu_select(int index) {
    if (eraserButton_) eraserButton_->setSelected(false);
    // Sizes run from 0 to 2. Choosing one also makes the eraser the current tool and emits the
    // size before mode 5.
    if (!inRange(index, 3)) return;
    eraserSizeIndex_ = index;
    selectTool(QStringLiteral("eraser"), eraserPictures_);
    emit sigEraseChange(index);
    emit sigChangeDrawShapeMode(5);
}

void WHToolBar::on_yeahEraseMenu_clear() {
    emit sigClearPageClick();
}

// ------------------------------------------------------------------ layout

void WHToolBar::drawBackground(QPainter* painter, const QRectF& rect) {
    if (!painter) return;
    // The grey fill comes first and the container's items are painted over it; in the other order
    // the fill would hide the buttons.
    painter->fillRect(rect, QColor(233, 233, 233, 255));
    if (toolContainer()) toolContainer()->paint(painter);
}

void WHToolBar::relayout() {
    const int w = width();
    const int h = height();
    int gap = 10;
    // hc is the height above the 57 px bottom band where exitClass sits, centred; the five buttons
    // form a centred column above it.
    const int hc = h - 57;
    int side = 66;
    // From a content height of 522 the buttons are 66 px with 10 px gaps; below that the gaps
    // shrink to 4 and the side to (hc - 24) / 7, e.g. hc 443 gives side 59.
    if (hc < 522) {
        gap = 4;
        side = (hc - 24) / 7;
    }
    const int x = (w - side) / 2;
    const int t = hc - 5 * side - 4 * gap;
    // The column starts 42 px down while at least 86 px are left over, else it is centred in the
    // leftover. Example: height 300 gives hc 243, side 31 and a leftover of 243 - 155 - 16 = 72,
    // so top is 36.
    const int top = t >= 86 ? 42 : t / 2;
    const char* const column[] = {"brush", "eraser", "tagStar", "newpage", "newimagepage"};
    for (int i = 0; i < 5; ++i)
        setToolButtonGeometry(column[i], QRect(x, top + i * (gap + side), side, side));
    setToolButtonGeometry("exitClass", QRect((w - 143) / 2, hc, 143, 47));
    setToolButtonGeometry("gotoClass", QRect(w + 50, hc, 143, 47));
    setToolButtonGeometry("gotoBreak", QRect(w + 50, hc, 143, 47));
}
