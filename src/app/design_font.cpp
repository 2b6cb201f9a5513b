/*
 * Builds a sans-serif font whose size may be fractional, such as 8.25.
 */
#include "app/design_font.h"

QFont designFont(qreal pointSize)
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(pointSize);
    font.setWeight(QFont::Normal);
    return font;
}
