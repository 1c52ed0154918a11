// The service's filing of requests: on its own thread inside the call, from
// another thread with the id made at once and the start queued.
#include <thread>

#include "webapi/tests/portavo_support.h"

namespace {

using portavotest::PortavoTest;

class Dispatch : public PortavoTest {};

// A call from another thread gets its id at once, with the task filed but Stopped until the
// service thread's event loop starts it.
TEST_F(Dispatch, FromAnotherThreadTheIdComesAtOnceAndTheStartWaitsForTheServiceThread) {
    int id = 0;
    std::atomic<int> called{0};
    std::thread caller([&] {
        id = service()->getUserByUid(9, [&](bool, const std::string&, void*) { ++called; });
    });
    caller.join();
    EXPECT_GT(id, 0);
    HttpTask task;
    ASSERT_TRUE(service()->taskPool()->getTask(id, task));
    EXPECT_EQ(task.state, static_cast<int>(HttpTaskState::Stopped));  // filed, not started
    EXPECT_EQ(service()->pendingTaskCount(), 1u);
    // Processing events runs the queued start; the callback fires once, and the seam then records
    // exactly one request.
    ASSERT_TRUE(orvtest::processEventsUntil([&] { return called == 1; }));
    EXPECT_EQ(seam.count(), 1u);
}

TEST_F(Dispatch, OnTheServiceThreadTheTaskIsFiledAndStartedInsideTheCall) {
    // Holding the seam keeps the request in flight, so the task's state is read before the request
    // can finish.
    seam.hold(true);
    const int id = service()->getUserByUid(9, {});
    ASSERT_GT(id, 0);
    HttpTask task;
    ASSERT_TRUE(service()->taskPool()->getTask(id, task));
    EXPECT_NE(task.state, static_cast<int>(HttpTaskState::Stopped));
    ASSERT_TRUE(seam.waitCalls(1));
    EXPECT_EQ(seam.calls()[0].path, "/api/v2/user/9");
    seam.hold(false);
}

TEST_F(Dispatch, AKindWithoutHandlerLeavesNoEntryBehind) {
    // Kind 1 has no handler; once its request has gone out, the pending count must drop back to
    // zero.
    const int id = service()->sendRequest(1, "https://api.test/x", "", "", "GET", {}, {});
    ASSERT_GT(id, 0);
    ASSERT_TRUE(seam.waitCalls(1));
    EXPECT_TRUE(orvtest::processEventsUntil([&] { return service()->pendingTaskCount() == 0; }));
}

}  // namespace
