#pragma once
// What the host makes of the lesson on the classroom's window:
//
//   lessonMoment()  the whiteboard server's packets that the host hands the
//                   classroom, by the message number of their first frame
//                   (u32 length, u32 uri whose bits above the low byte are
//                   the number): the teacher's class start, pages, paints,
//                   page turns, undo, break notice and class stop; the rest
//                   is no moment. Bytes too short for a frame are none.
//   StudentHand     the student's hand on the classroom's window, for a
//                   lesson that nobody sits in front of ([hostrel]
//                   ScriptedStudent): a stroke on the page, the answer to the
//                   teacher's stop notice. It finds the classroom's widgets by
//                   their object names and sends them the mouse events a
//                   person's hand would.
//
// UI thread only.
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

namespace lesson {

enum class Moment { none, classStart, page, paint, pageTurn, undo, breakNotice, classStop };

Moment lessonMoment(const std::string& packet);
// The moment's name in the host's log and picture names ("paint", ...).
const char* momentName(Moment m);

// The classroom's window ("WhiteBoardMainWidget") when it is shown; null
// otherwise.
QWidget* classroomWindow();
// Whether an animation of the window runs (a page sliding in).
bool animating();

}  // namespace lesson

class StudentHand {
public:
    // One stroke across the lower part of the current page, as a hand draws
    // it, a point at a time (the canvas takes the pen's points by their
    // time): a press on the page host ("zqWhiteBoardItem"), then moves along
    // a wave, then a release. beginStroke() presses; false without a shown
    // page host. page: the page host's rectangle in the window, when given.
    // nextPoint() moves on; the last point releases; false once the stroke
    // is done (or its page host is gone).
    bool beginStroke(QRect* page = nullptr);
    bool nextPoint();
    // The points of that stroke, in the page host's coordinates.
    static std::vector<QPoint> strokePoints(int width, int height);
    // A click in the middle of the item named button of the shown prompt
    // named prompt; false when either is not there.
    static bool clickPromptButton(const QString& prompt, const QString& button);

private:
    QPointer<QWidget> page_;
    std::vector<QPoint> points_;
    std::size_t next_ = 0;
};
