#pragma once
// The records the classroom view hands to other components.
#include "wbcommon/istavlo.h"

// The log upload request the view hands, by value, to the reporting
// component: the reporting interface's own record.
using WHReportContext = QobUpLogReq;
