#include "windows/player_warnings.h"

#include "windows/sound_faults.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QRecursiveMutex>

namespace {

// Qt has one message handler for the whole process, called on any thread;
// recursive, for a warning that comes while one is handed on.
struct Listener
{
    QRecursiveMutex mutex;
    SoundFaults *faults = nullptr;
    QtMessageHandler previous = nullptr;
};

Listener &listener()
{
    static Listener instance;
    return instance;
}

void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    Listener &l = listener();
    QtMessageHandler previous = nullptr;
    {
        QMutexLocker lock(&l.mutex);
        previous = l.previous;
        // Queued, so that the faults are looked at on their own thread and
        // never from inside a warning.
        if (l.faults && type == QtWarningMsg && message.startsWith(QLatin1String("tikalon: ")))
            QMetaObject::invokeMethod(
                l.faults, [faults = l.faults, message] { faults->heard(message); }, Qt::QueuedConnection);
    }
    if (previous)
        previous(type, context, message);
}

} // namespace

PlayerWarnings::PlayerWarnings(SoundFaults &faults)
{
    Listener &l = listener();
    QMutexLocker lock(&l.mutex);
    l.faults = &faults;
    l.previous = qInstallMessageHandler(handle);
}

PlayerWarnings::~PlayerWarnings()
{
    Listener &l = listener();
    QMutexLocker lock(&l.mutex);
    qInstallMessageHandler(l.previous);
    l.faults = nullptr;
    l.previous = nullptr;
}
