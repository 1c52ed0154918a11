#pragma once
// A canvas host for tests: one canvas per page id (children of the host),
// every host request recorded as one text, the cursor position and the
// live-text answer set by the test.
#include <QMap>
#include <QPoint>
#include <QString>

#include <string>
#include <vector>

#include "plugins/dovadavov/canvas/zqcanvas.h"

namespace dovadavov_test {

class RecordingCanvasHost : public WHCanvasHost {
public:
    // Requests as "name args": "openTextEditor 10,20", "closeTextEditor 1",
    // "canvasRectChanged 0,0,960,720", "colorChanged #ff0000",
    // "fontHeightChanged 14", "createTextEditor", "createCanvas <id> <uid>".
    // Repaint requests are only counted.
    std::vector<std::string> calls;
    int updates = 0;
    int rectUpdates = 0;
    QPoint cursor;
    bool liveText = false;
    bool openAnswer = true;

    std::size_t count(const std::string& prefix) const;
    ZQCanvas* canvasOf(const QString& pageId) const { return canvases_.value(pageId, nullptr); }

    bool openTextEditor(ZQCanvas* canvas, const QPointF& pos, const QPointF& pos2,
                        const QString& refId, const QString& text) override;
    bool createTextEditor(ZQCanvas* canvas) override;
    void closeTextEditor(ZQCanvas* canvas, bool commit) override;
    void canvasRectChanged(ZQCanvas* canvas, const QRect& rect) override;
    void colorChanged(ZQCanvas* canvas, const QColor& color) override;
    void fontHeightChanged(ZQCanvas* canvas, int height) override;
    QPoint cursorPos() override { return cursor; }
    void updateRect(const QRect&) override { ++rectUpdates; }
    void updateCanvas() override { ++updates; }
    bool isLiveTextEnabled() override { return liveText; }
    ZQCanvas* createCanvas(const QString& pageId, const uint* uid) override;

private:
    QMap<QString, ZQCanvas*> canvases_;
};

}  // namespace dovadavov_test
