#pragma once

#include <QList>
#include <QString>
#include <QTime>
#include <QtGlobal>

#include <optional>

// What is set to ring, as the windows hold it, in plain values: the
// supervisor never sees a window. The program fills it from the windows
// that exist only, since reading a control may create its window.
struct SetToRing
{
    // An alarm whose dialog and melody chooser exist.
    struct Alarm
    {
        bool on = false;
        // As the main window stores it ("hh:mm:ss" once accepted).
        QString time;
        QString melody;
    };
    // The periodic chime, when its window exists.
    struct Chime
    {
        bool running = false;
        // Until its next turn; none when none comes.
        std::optional<qint64> msToNext;
        // Empty when its chooser does not exist or holds none.
        QString melody;
    };

    // The clock's time of day.
    QTime now;
    QList<Alarm> alarms;
    std::optional<Chime> chime;
};

// Where the supervisor asks what is set to ring.
class Armed
{
public:
    Armed() = default;
    virtual ~Armed() = default;
    Q_DISABLE_COPY_MOVE(Armed)

    virtual SetToRing setToRing() = 0;
    // The program has ended: nothing is told any more.
    virtual bool hasEnded() const = 0;
};
