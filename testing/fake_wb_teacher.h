#pragma once
// The teacher's side of a lesson, as the whiteboard server relays it to a
// student: class start, pages, paints (strokes, a text, a rectangle), page
// turns, undo, a break notice and class stop. Frames for
// FakeWbServer::push() or for any relay of the server's packets.
//
// The paint stream is written here from the protocol's tables (the record's
// fields little-endian, zlib level 9, then the record's length as u32),
// independently of the classroom's own encoder.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orvtest {

class WbTeacher {
public:
    struct Point {
        std::int32_t x = 0, y = 0;
    };
    // The class the frames belong to.
    WbTeacher(std::string sessionId, std::uint32_t subchannelId, std::uint32_t teacherUid);

    // A paint id of the teacher's: "wb_" uid "_" milliseconds "_" counter.
    std::string nextPaintId();

    std::string beginClass(const std::string& reqId) const;
    std::string addFrame(const std::string& frameId, const std::string& opaque) const;
    std::string goFrame(const std::string& frameId) const;
    std::string stroke(const std::string& frameId, const std::string& paintId,
                       const std::vector<Point>& points);
    // One line of text at `at`, `height` the text height in frame units.
    std::string text(const std::string& frameId, const std::string& paintId, Point at,
                     std::int32_t height, const std::string& utf8);
    std::string rectangle(const std::string& frameId, const std::string& paintId, Point from,
                          Point to);
    std::string undo(const std::string& frameId, const std::vector<std::string>& paintIds) const;
    // class_status 0 (a break) with one break of that span (seconds of the server clock).
    std::string breakNotice(std::uint64_t beginSec, std::uint64_t endSec) const;
    std::string stopClass(const std::string& reqId, const std::string& why) const;

    // The paint stream of a record's bytes.
    static std::string paintStream(const std::string& record);

private:
    std::string paint(const std::string& frameId, const std::string& paintId,
                      const std::string& record);
    std::string recordHead(std::uint32_t drawType, const std::string& frameId,
                           const std::string& paintId) const;
    std::string recordTail() const;

    std::string session_;
    std::uint32_t sub_;
    std::uint32_t uid_;
    std::uint64_t ms_;
    std::uint32_t counter_ = 0;
    std::uint32_t paints_ = 0;
};

}  // namespace orvtest
