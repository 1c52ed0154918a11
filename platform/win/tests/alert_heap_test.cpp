/*
 * Checks three things: alerts are recorded by a capture and also passed to a set sink, debug
 * output is captured even while switched off, and the heap and page helpers return zeroed,
 * page-aligned, readable memory.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/win/alert.h"
#include "platform/win/debugout.h"
#include "platform/win/heap.h"

namespace {

int g_sinkCalls = 0;
void sink(const char16_t*, const char16_t*) {
    ++g_sinkCalls;
}

TEST(Alert, ObservableAndNonBlocking) {
    win::AlertCapture capture;
    win::setAlertSink(sink);
    win::showAlert(u"caption", u"text \u00e9");
    // The sink is cleared so that alerts from later tests do not count toward g_sinkCalls.
    win::setAlertSink(nullptr);
    ASSERT_EQ(capture.count(), 1u);
    EXPECT_EQ(capture.alerts()[0].caption, u"caption");
    EXPECT_EQ(capture.alerts()[0].text, u"text \u00e9");
    EXPECT_EQ(g_sinkCalls, 1);
}

TEST(DebugOutput, CapturedWhetherSwitchedOnOrNot) {
    win::DebugOutputCapture capture;
    win::setDebugOutputEnabled(false);
    win::outputDebugStringW(u"hello\n");
    EXPECT_EQ(capture.texts(), std::vector<std::string>{"hello\n"});
}

TEST(Heap, PagesAndReadability) {
    void* z = win::privateHeapAlloc(64, true);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(z)[63], 0);
    win::privateHeapFree(z);

    const long page = sysconf(_SC_PAGESIZE);
    void* p = win::mapPages(2 * page);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % page, 0u);
    EXPECT_TRUE(win::isReadable(p, 2 * page));
    // Only the second page is unmapped. A four-byte read starting two bytes before the end of the
    // first page crosses into it, so it counts as unreadable.
    win::unmapPages(static_cast<char*>(p) + page, page);
    EXPECT_TRUE(win::isReadable(p, 4));
    EXPECT_FALSE(win::isReadable(static_cast<char*>(p) + page - 2, 4));
    EXPECT_FALSE(win::isReadable(nullptr, 4));
    win::unmapPages(p, page);
}

}  // namespace
