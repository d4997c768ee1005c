#pragma once

#include <QFont>

// The faces both windows use, with metric-compatible stand-ins where the original faces are
// missing.
namespace Fonts
{

// "MS Sans Serif" 8.25 point bold: every label and check box of both windows.
QFont label();
// "Courier New" 9.75 point regular, or a metric-compatible monospace face: the terminal's boxes.
QFont terminalBox();

} // namespace Fonts
