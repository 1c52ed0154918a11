#pragma once
// The pictures of the lesson's two courseware pages, as PNG bytes: a page of
// 800 x 600 with a fraction drawn on it (page 1: a circle in quarters, one
// shaded; page 2: a bar in thirds, two shaded). No text: nothing here needs a
// font.
#include <string>

std::string coursewarePicture(int page);
