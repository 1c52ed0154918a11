/*
 * Stands in for the canvas host: each callback appends one text to calls, and createCanvas also
 * builds the canvas and files it under its page id for canvasOf.
 */
#include "plugins/dovadavov/tests/support/recording_canvas_host.h"

namespace dovadavov_test {

// A prefix match, so count("closeTextEditor") covers both "closeTextEditor 0" and "closeTextEditor
// 1"; an empty prefix counts every call.
std::size_t RecordingCanvasHost::count(const std::string& prefix) const {
    std::size_t n = 0;
    for (const auto& c : calls)
        if (c.compare(0, prefix.size(), prefix) == 0) ++n;
    return n;
}

bool RecordingCanvasHost::openTextEditor(ZQCanvas*, const QPointF& pos, const QPointF&,
                                         const QString&, const QString&) {
    // Only the first position is kept, rounded by toPoint: 10.6,20.4 becomes "openTextEditor
    // 11,20".
    calls.push_back("openTextEditor " + std::to_string(pos.toPoint().x()) + "," +
                    std::to_string(pos.toPoint().y()));
    return openAnswer;
}

bool RecordingCanvasHost::createTextEditor(ZQCanvas*) {
    calls.push_back("createTextEditor");
    return false;
}

void RecordingCanvasHost::closeTextEditor(ZQCanvas*, bool commit) {
    calls.push_back(std::string("closeTextEditor ") + (commit ? "1" : "0"));
}

void RecordingCanvasHost::canvasRectChanged(ZQCanvas*, const QRect& r) {
    calls.push_back("canvasRectChanged " + std::to_string(r.x()) + "," + std::to_string(r.y()) +
                    "," + std::to_string(r.width()) + "," + std::to_string(r.height()));
}

void RecordingCanvasHost::colorChanged(ZQCanvas*, const QColor& color) {
    calls.push_back("colorChanged " + color.name().toStdString());
}

void RecordingCanvasHost::fontHeightChanged(ZQCanvas*, int height) {
    calls.push_back("fontHeightChanged " + std::to_string(height));
}

ZQCanvas* RecordingCanvasHost::createCanvas(const QString& pageId, const uint* uid) {
    calls.push_back("createCanvas " + pageId.toStdString() + " " + std::to_string(uid ? *uid : 0));
    // A null uid means 0; a repeated page id replaces the map entry, so canvasOf then returns the
    // newer canvas.
    auto* canvas = new ZQCanvas(this, this, uid ? *uid : 0);
    canvases_.insert(pageId, canvas);
    return canvas;
}

}  // namespace dovadavov_test
