#pragma once

#include <QFont>

// The terminal's fonts, with stand-ins where the original faces are missing.
namespace term_fonts
{

// "MS Sans Serif" 8.25 point bold, as the main window's labels.
QFont label();
// "Courier New" 9.75 point regular, or a metric-compatible monospace face.
QFont box();

} // namespace term_fonts
