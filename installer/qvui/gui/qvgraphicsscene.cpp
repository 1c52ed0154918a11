#include "installer/qvui/gui/qvgraphicsscene.h"

QV_RTTI_IMPL(QvGraphicsScene, QvRttiObject, qvFourCC("QGSE"))
