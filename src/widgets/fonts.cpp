/*
 * Builds each font afresh on every call, after adding its fallback families to Qt's
 * application-wide substitution table.
 */
#include "fonts.h"

#include <QStringList>

namespace Fonts
{

QFont label()
{
    // Order matters: Qt tries the substitutes as listed when the family is missing.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Microsoft Sans Serif"),
                                QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                                QStringLiteral("DejaVu Sans")});
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(8.25);
    font.setBold(true);
    return font;
}

QFont terminalBox()
{
    QFont::insertSubstitutions(QStringLiteral("Courier New"), {QStringLiteral("Liberation Mono"),
                                                               QStringLiteral("DejaVu Sans Mono")});
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    // 9.75 * 96 / 72 is 13 whole pixels at 96 dpi, which no integer point size gives.
    font.setPointSizeF(9.75);
    return font;
}

} // namespace Fonts
