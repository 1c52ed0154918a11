#pragma once
// The widget gallery: one frame window page that shows each framework
// widget in each of its states, for screenshots and for the scene
// benchmark. States are set directly (no input needed) and hover fades are
// finished at once, so that the page looks the same whenever it is shot.
#include <vector>

class QvFrameWindow;
class QvGraphicsItem;
class QvMessageBox;

namespace qvgallery {

struct Page {
    // Every widget of the page, in the order it was made.
    std::vector<QvGraphicsItem*> widgets;
    // Made hidden in the window's popup layer.
    QvMessageBox* messageBox = nullptr;
};

// Fills the window (sized 640 x 480) with the gallery's widgets.
Page build(QvFrameWindow* window);

}  // namespace qvgallery
