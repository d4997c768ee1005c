/*
 * Builds the label font after registering its substitutes, which Qt tries in list order when the
 * first family is missing.
 */
#include "label_font.h"

#include <QStringList>

QFont labelFont()
{
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Microsoft Sans Serif"),
                                QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                                QStringLiteral("DejaVu Sans")});
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    // setPointSizeF keeps the quarter point; setPointSize takes whole points only.
    font.setPointSizeF(8.25);
    font.setBold(true);
    return font;
}
