#pragma once
// Test support of the classroom plug-in.
//
// The test executable holds one QApplication for all its tests, made by a
// GoogleTest environment (qt_environment.cpp) before the first test: the
// offscreen platform (unless QT_QPA_PLATFORM is set), the screen DPI pinned
// to 96 for the code (classroomScreenDpiX), and DejaVu Sans in place of the
// interface fonts the classroom names ("Microsoft YaHei", "Lucida Sans
// Unicode", "Segoe UI").
#include <gtest/gtest.h>

#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/clock.h"

namespace dovadavov_test {

inline constexpr double kPinnedDpi = 96.0;
inline constexpr const char* kPinnedFamily = "DejaVu Sans";

// Base fixture; a test that needs virtual time asks for the manual clock,
// which stays installed until the test ends.
class ClassroomTest : public ::testing::Test {
protected:
    win::ManualClock& manualClock(std::int64_t wallStartMs = 1'700'000'000'000);
    void TearDown() override;

private:
    std::unique_ptr<win::ManualClock> clock_;
};

// Runs a program without a shell; its exit code (-1 when it did not exit
// normally or could not start) and what it wrote.
struct ProgramResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};
ProgramResult runProgram(const std::vector<std::string>& argv, const std::string& input = {});

// Debian's Python, which has the reference packages (numpy, shapely).
inline const char* debianPython() {
    return "/usr/bin/python3";
}

// A path in this test process's scratch folder (TMPDIR of the test main).
std::string scratchPath(const std::string& name);

// The source folder of the classroom tests' data (scripts, expectations).
std::string testDataPath(const std::string& name);

}  // namespace dovadavov_test
