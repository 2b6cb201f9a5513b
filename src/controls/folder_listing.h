#pragma once

#include "platform/folder_reader.h"

class VolumeAsker;

#include <QList>
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QTimer>


// The files or the subfolders of one folder, read and sorted off the window
// thread (a folder on a share that does not answer lists nothing), then
// handed over a bounded step at a time so that no folder, however large,
// holds the window thread for long. Over volumes that answer at once a folder
// of up to `stepSize` entries is listed before start() returns, a larger one
// over later turns of the event loop.
// Hidden entries (a name starting with ".") are left out, and the items come
// sorted by their shown names regardless of case.
class FolderListing final : public QObject
{
    Q_OBJECT

public:
    static constexpr qsizetype stepSize = 4096;

    struct Item
    {
        QString name; // as fileNames::fromBytes gives it: the bytes survive
        QString shown; // fileNames::readable(name)
    };

    FolderListing(VolumeAsker &asker, FolderReader::Kind kind, QObject *parent);
    ~FolderListing() override;

    // Wildcard patterns such as "*.wav", matched regardless of case; with
    // none, every name is listed.
    void setPatterns(const QStringList &patterns);
    // Lists the folder anew, dropping a listing under way. A folder that
    // cannot be read, or does not answer in time, lists nothing.
    void start(const QString &folder);
    void stop();
    // True from start() until the last items are handed over.
    bool isBusy() const;

signals:
    // The next items, in order.
    void listed(const QList<FolderListing::Item> &items);

private:
    void step();
    void handOver();

    enum class Phase { Idle, Reading, HandingOver };

    VolumeAsker &m_asker;
    const FolderReader::Kind m_kind;
    QRegularExpression m_patterns;
    QList<Item> m_sorted; // all of them, being handed over
    qsizetype m_handedOver = 0;
    Phase m_phase = Phase::Idle;
    quint64 m_run = 0; // counts start(): one started from a handler of listed() overtakes the outer
    QTimer m_next;
};
