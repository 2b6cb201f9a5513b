/*
 * Reads a folder in bounded batches through the platform's Open.
 */
#include "platform/folder_reader.h"

FolderReader::FolderReader(const QByteArray &folder) : m_open(open(folder)) {}

FolderReader::~FolderReader() = default;

bool FolderReader::isOpen() const
{
    return m_open != nullptr;
}

bool FolderReader::read(qsizetype count, QList<Entry> &into)
{
    if (!m_open)
        return false;
    // Skipped entries count too, so true may come with nothing appended.
    for (qsizetype seen = 0; seen < count; ++seen) {
        QByteArray name;
        std::optional<Kind> kind;
        if (!m_open->next(name, kind)) {
            // Frees the folder at its end; isOpen is false from then on.
            m_open.reset();
            return false;
        }
        if (kind)
            into.append({std::move(name), *kind});
    }
    return true;
}
