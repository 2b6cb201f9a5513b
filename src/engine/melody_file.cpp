#include "engine/melody_file.h"

#include <gst/gst.h>

#include <cerrno>
#include <utility>

#ifdef __linux__
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// No melody format addresses more than 4 GiB; an empty "file" may be one of
// the kernel's, whose read can wait for ever.
constexpr qint64 largestMelody = qint64(4) << 30;

QByteArray fileUri(const char *name, QString &why)
{
    GError *error = nullptr;
    gchar *found = gst_filename_to_uri(name, &error);
    if (!found) {
        why = QString::fromUtf8(error ? error->message : "no file URI");
        g_clear_error(&error);
        return {};
    }
    QByteArray uri(found);
    g_free(found);
    return uri;
}

bool saneFile(const GStatBuf &status, QString &why)
{
    if (!S_ISREG(status.st_mode)) {
        why = QStringLiteral("it is not a regular file");
        return false;
    }
    if (status.st_size == 0) {
        why = QStringLiteral("it is empty");
        return false;
    }
    if (qint64(status.st_size) > largestMelody) {
        why = QStringLiteral("it is larger than 4 GiB");
        return false;
    }
    return true;
}

} // namespace

MelodyFile::~MelodyFile()
{
    close();
}

MelodyFile::MelodyFile(MelodyFile &&other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1)), m_status(other.m_status),
      m_uri(std::exchange(other.m_uri, {}))
{
}

MelodyFile &MelodyFile::operator=(MelodyFile &&other) noexcept
{
    if (this != &other) {
        close();
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_status = other.m_status;
        m_uri = std::exchange(other.m_uri, {});
    }
    return *this;
}

void MelodyFile::close()
{
#ifdef __linux__
    if (m_descriptor >= 0)
        ::close(m_descriptor);
#endif
    m_descriptor = -1;
    m_uri.clear();
}

bool MelodyFile::open(const QByteArray &path, QString &why)
{
    close();
#ifdef __linux__
    // Non-blocking: a named pipe or a device opens at once, to be refused.
    const int descriptor = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (fstat(descriptor, &m_status) != 0 || !saneFile(m_status, why)) {
        if (why.isEmpty())
            why = QString::fromLocal8Bit(std::strerror(errno));
        ::close(descriptor);
        return false;
    }
    // A new open of this path is a new open of the same file, with an
    // offset of its own, whatever the name points at by then.
    const QByteArray uri = fileUri(QByteArray("/proc/self/fd/" + QByteArray::number(descriptor)).constData(), why);
    if (uri.isEmpty()) {
        ::close(descriptor);
        return false;
    }
    m_descriptor = descriptor;
    m_uri = uri;
    return true;
#else
    // Elsewhere the name is all GStreamer can be given.
    if (g_stat(path.constData(), &m_status) != 0) {
        why = QString::fromLocal8Bit(g_strerror(errno));
        return false;
    }
    if (!saneFile(m_status, why))
        return false;
    m_uri = fileUri(path.constData(), why);
    return !m_uri.isEmpty();
#endif
}

bool MelodyFile::sameAs(const MelodyFile &other) const
{
    return isOpen() && other.isOpen() && m_status.st_dev == other.m_status.st_dev
        && m_status.st_ino == other.m_status.st_ino && m_status.st_size == other.m_status.st_size
        && m_status.st_mtime == other.m_status.st_mtime;
}
