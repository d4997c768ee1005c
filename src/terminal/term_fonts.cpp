/*
 * Supplies the terminal's two fonts: the label font is passed on from the main window's helper,
 * the box font is built here with its substitutes.
 */
#include "term_fonts.h"

#include "mainwindow/label_font.h"

#include <QStringList>

namespace term_fonts
{

QFont label()
{
    return labelFont();
}

QFont box()
{
    // Qt consults this application-wide list only when the named face is missing.
    QFont::insertSubstitutions(QStringLiteral("Courier New"), {QStringLiteral("Liberation Mono"),
                                                               QStringLiteral("DejaVu Sans Mono")});
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPointSizeF(9.75);
    return font;
}

} // namespace term_fonts
