/*
 * Builds the teacher's whiteboard requests as complete frames for tests, each a WbWriter layout
 * wrapped by frame() with its message number. The paint records from stroke, text and rectangle
 * share recordHead and recordTail. paint() wraps a record in a zlib-compressed stream followed by
 * its uncompressed size. Paint ids and stamps come from per-object state: ms_ is fixed at
 * construction, counter_ numbers the ids, and paints_ counts every paint built, so the order of
 * calls decides the values in the frames.
 */
#include "testing/fake_wb_teacher.h"

#include <zlib.h>

#include <chrono>

#include "testing/fake_wb_server.h"

namespace orvtest {

namespace {

// The teacher's terminal, so that a student never takes a relay for its own.
constexpr std::uint16_t kTeacherTerminal = 3001;
constexpr std::uint32_t kColor = 0xFF1E5AC8;
constexpr std::uint8_t kPenWidth = 4;

// Milliseconds since the Unix epoch on the system clock, read once per teacher into ms_.
std::uint64_t wallMs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}

}  // namespace

WbTeacher::WbTeacher(std::string sessionId, std::uint32_t subchannelId, std::uint32_t teacherUid)
    : session_(std::move(sessionId)), sub_(subchannelId), uid_(teacherUid), ms_(wallMs()) {}

// Ids are unique within one teacher through the counter; e.g. uid 7 and ms_ 1000 give wb_7_1000_0,
// then wb_7_1000_1.
std::string WbTeacher::nextPaintId() {
    return "wb_" + std::to_string(uid_) + "_" + std::to_string(ms_) + "_" +
           std::to_string(counter_++);
}

std::string WbTeacher::beginClass(const std::string& reqId) const {
    WbWriter w;
    w.str(session_).u32(sub_).u32(uid_).str("class begins").str(reqId).u64(0).u16(0);
    return w.frame(2006);
}

std::string WbTeacher::addFrame(const std::string& frameId, const std::string& opaque) const {
    WbWriter w;
    w.str(session_).u32(sub_).str(frameId).str(opaque).u64(1).u16(kTeacherTerminal).u32(uid_);
    return w.frame(1875);
}

std::string WbTeacher::goFrame(const std::string& frameId) const {
    WbWriter w;
    w.str(session_).u32(sub_).str(frameId).u32(0).u64(0).u64(1).u16(kTeacherTerminal).u32(uid_);
    return w.frame(1865);
}

// Common prefix of every paint record: the draw type, a constant 1, both ids, the color and the
// pen width.
std::string WbTeacher::recordHead(std::uint32_t drawType, const std::string& frameId,
                                  const std::string& paintId) const {
    WbWriter w;
    w.u32(drawType).u32(1).str(frameId).str(paintId).u32(kColor).u8(kPenWidth);
    return w.bytes();
}

std::string WbTeacher::recordTail() const {
    WbWriter w;
    w.u8(0).str("").u32(uid_);
    return w.bytes();
}

// Points are a u32 count followed by x, y pairs; negative coordinates are written as their
// two's-complement u32 bit pattern.
std::string WbTeacher::stroke(const std::string& frameId, const std::string& paintId,
                              const std::vector<Point>& points) {
    WbWriter body;
    body.u32(static_cast<std::uint32_t>(points.size()));
    for (const Point& p : points)
        body.u32(static_cast<std::uint32_t>(p.x)).u32(static_cast<std::uint32_t>(p.y));
    return paint(frameId, paintId, recordHead(3, frameId, paintId) + body.bytes() + recordTail());
}

std::string WbTeacher::text(const std::string& frameId, const std::string& paintId, Point at,
                            std::int32_t height, const std::string& utf8) {
    // The box as the student's editor would leave it around one line: a
    // height's width for each byte is wider than any glyph, two heights high.
    // The classroom draws the text clipped to that box.
    const std::int64_t right =
        std::int64_t{at.x} + std::int64_t{height} * std::int64_t(utf8.size());
    const std::int64_t bottom = std::int64_t{at.y} + 2 * std::int64_t{height};
    WbWriter body;
    body.u32(static_cast<std::uint32_t>(at.x)).u32(static_cast<std::uint32_t>(at.y));
    body.u32(static_cast<std::uint32_t>(right)).u32(static_cast<std::uint32_t>(bottom));
    body.str(utf8);
    // The font block: 92 bytes, the font's own height first (negative: the
    // character height), then the text height in frame units where the
    // character width would stand; that second word is what the classroom
    // reads. The rest of it the reader's defaults.
    WbWriter font;
    font.u32(static_cast<std::uint32_t>(-height)).u32(static_cast<std::uint32_t>(height));
    // The size word 92 is followed by the two 4-byte words and 84 zero bytes, and 8 + 84 = 92.
    body.u32(92).raw(font.bytes() + std::string(84, '\0'));
    body.raw(recordTail()).u32(1).u32(0);
    return paint(frameId, paintId, recordHead(4, frameId, paintId) + body.bytes());
}

std::string WbTeacher::rectangle(const std::string& frameId, const std::string& paintId, Point from,
                                 Point to) {
    WbWriter body;
    body.u32(static_cast<std::uint32_t>(from.x)).u32(static_cast<std::uint32_t>(from.y));
    body.u32(static_cast<std::uint32_t>(to.x)).u32(static_cast<std::uint32_t>(to.y));
    body.u32(0).u32(0);
    return paint(frameId, paintId, recordHead(9, frameId, paintId) + body.bytes() + recordTail());
}

std::string WbTeacher::paint(const std::string& frameId, const std::string& paintId,
                             const std::string& record) {
    // paints_ is bumped before writing, so the first paint carries count 1 and stamp ms_ + 1.
    ++paints_;
    WbWriter w;
    w.str(session_).u32(sub_).str(frameId).str(paintId).str(paintStream(record));
    w.u32(paints_).u64(ms_ + paints_).u64(paints_).u16(kTeacherTerminal).u32(0);
    return w.frame(1867);
}

std::string WbTeacher::undo(const std::string& frameId,
                            const std::vector<std::string>& paintIds) const {
    WbWriter w;
    w.str(session_).u32(sub_).str(frameId).u32(0).u64(ms_).u32(uid_).strs(paintIds);
    w.u16(kTeacherTerminal).u64(1);
    return w.frame(1869);
}

std::string WbTeacher::breakNotice(std::uint64_t beginSec, std::uint64_t endSec) const {
    WbWriter w;
    w.str(session_).u32(sub_).u32(0).u16(0).u64(0).u64(0).u8(0).u32(1).u64(beginSec).u64(endSec);
    return w.frame(2028);
}

std::string WbTeacher::stopClass(const std::string& reqId, const std::string& why) const {
    WbWriter w;
    w.str(session_).u32(sub_).u32(uid_).u32(1).str(why).str(reqId).u64(0).u16(0);
    return w.frame(2012);
}

// Compresses at level 9 into a buffer sized by compressBound, trims it to the compressed size,
// then appends the uncompressed length as a u32. A zlib failure yields an empty string.
std::string WbTeacher::paintStream(const std::string& record) {
    uLongf size = compressBound(static_cast<uLong>(record.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(record.data()), static_cast<uLong>(record.size()),
                  9) != Z_OK)
        return {};
    out.resize(size);
    WbWriter n;
    n.u32(static_cast<std::uint32_t>(record.size()));
    return out + n.bytes();
}

}  // namespace orvtest
