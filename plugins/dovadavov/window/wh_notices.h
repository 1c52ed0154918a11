#pragma once
// The records the classroom view hands to other components.
#include <cstdint>
#include <string>

#include "wbcommon/istavlo.h"

// The log upload request the view hands, by value, to the reporting
// component: the reporting interface's own record.
using WHReportContext = QobUpLogReq;

// The room message "msg.addHomework": the homework count after the web
// service took the page, and the page's question.
struct WHHomeworkNotice {
    std::int32_t counts = 0;
    std::string content;  // the page picture's URL
    std::int32_t idx = 0;
    std::int32_t type = 1;

    // {"counts":N,"homeworkContent":"<inner object>"}: the question goes as
    // the text of an object {"content","idx","type"}, so that receivers read
    // it with a second parse. Bytes that are not UTF-8 become U+FFFD.
    std::string toJson() const;
};

// The room message "msg.addTag": the lesson's tag count after the web
// service took the tag.
struct WHTagNotice {
    std::int32_t counts = 0;
    // The tags array as JSON text; toJson fills it.
    std::string tags;

    // {"counts":N,"tags":["重点"]}
    std::string toJson();
};
