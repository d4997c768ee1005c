#pragma once

#include <QFont>

// "MS Sans Serif" 8.25 point bold, the face of every label and check box; where it is missing
// a metric-compatible sans serif stands in.
QFont labelFont();
