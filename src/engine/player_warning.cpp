/*
 * Logs a prefixed warning through Qt, with ASCII control characters such as newlines made spaces.
 */
#include "engine/player_warning.h"

#include <QDebug>

void playerWarning(const QString &text)
{
    QString line = QStringLiteral("tikalon: ") + text;
    for (QChar &c : line)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char(' ');
    qWarning().noquote() << line;
}
