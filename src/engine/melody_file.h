#pragma once

#include <QByteArray>
#include <QString>

#include <glib/gstdio.h>

// A melody file opened once by its name, then known only by what was
// opened: the name may be given to another file (a named pipe, a device)
// after the check, the open file cannot. GStreamer is handed a path to the
// open file itself; where the system has none, the name.
class MelodyFile final
{
public:
    MelodyFile() = default;
    ~MelodyFile();
    MelodyFile(MelodyFile &&other) noexcept;
    MelodyFile &operator=(MelodyFile &&other) noexcept;
    MelodyFile(const MelodyFile &) = delete;
    MelodyFile &operator=(const MelodyFile &) = delete;

    // Opens the file without waiting for anything and checks what opened:
    // a regular file of a melody's size. False, with why, for what must
    // not be played.
    bool open(const QByteArray &path, QString &why);
    void close();
    bool isOpen() const { return !m_uri.isEmpty(); }
    // The URI GStreamer opens; empty when nothing is open.
    const QByteArray &uri() const { return m_uri; }
    // Both open, and the same file unchanged: device, inode, size, time of change.
    bool sameAs(const MelodyFile &other) const;

private:
    int m_descriptor = -1;
    GStatBuf m_status{};
    QByteArray m_uri;
};
