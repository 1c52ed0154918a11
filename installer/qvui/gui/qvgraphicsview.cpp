#include "installer/qvui/gui/qvgraphicsview.h"

QV_RTTI_IMPL(QvGraphicsView, QvRttiObject, qvFourCC("QGVW"))
