// The production wiring on a real Qt event loop: timers of the service
// window and deletions posted as events. Zero-interval timers and posted
// events are due at once, so the loop is pumped, never waited on.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>

#include "installer/qvui/core/qvpointer.h"
#include "installer/qvui/gui/qvgraphicsitem.h"
#include "installer/qvui/kernel/qvtimer.h"
#include "installer/qvui/tests/gui_app.h"

namespace {

struct StopsItself : QvTrackable {
    QvTimer timer;
    int fired = 0;
    void tick() {
        ++fired;
        timer.stop();  // the last timer: the window goes from inside its own event
    }
};

template <typename Done>
bool pump(Done done) {
    for (int i = 0; i < 1000 && !done(); ++i) QCoreApplication::processEvents();
    return done();
}

TEST(QvQtLoop, TimersAndPostedDeletions) {
    qvtest::guiApp();
    StopsItself s;
    s.timer.timeout().connect(&s, &StopsItself::tick);
    s.timer.start(0);
    ASSERT_TRUE(s.timer.isActive());
    EXPECT_TRUE(QvTimerService::instance().hasWindow());
    EXPECT_TRUE(pump([&] { return s.fired > 0; }));
    EXPECT_EQ(s.fired, 1);
    EXPECT_FALSE(QvTimerService::instance().hasWindow());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    auto* item = new QvGraphicsItem;
    QvPointer<QvGraphicsItem> alive(item);
    item->deleteLater();
    item->deleteLater();
    EXPECT_FALSE(alive.isNull());
    EXPECT_TRUE(pump([&] { return alive.isNull(); }));
    EXPECT_EQ(QvDeferredDelete::instance().pendingCount(), 0);
}

}  // namespace
