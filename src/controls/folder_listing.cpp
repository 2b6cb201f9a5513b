#include "controls/folder_listing.h"

#include "controls/volume_asker.h"
#include "platform/file_names.h"

#include <algorithm>

namespace {

struct Entry
{
    FolderListing::Item item;
    QString key;
};

// What a folder's listing shows, sorted; runs off the window thread.
QList<FolderListing::Item> sortedItems(const QList<FolderReader::Entry> &entries, FolderReader::Kind kind,
                                  const QRegularExpression &patterns)
{
    QList<Entry> kept;
    for (const FolderReader::Entry &entry : entries) {
        if (entry.kind != kind || entry.name.startsWith('.'))
            continue;
        const QString name = fileNames::fromBytes(entry.name);
        QString shown = fileNames::readable(name);
        // The shown name is valid UTF-16, as the expression wants; the code pages keep ASCII as it is.
        if (!patterns.pattern().isEmpty() && !patterns.match(shown).hasMatch())
            continue;
        QString key = shown.toCaseFolded();
        kept.append({{name, std::move(shown)}, std::move(key)});
    }
    std::sort(kept.begin(), kept.end(), [](const Entry &a, const Entry &b) {
        if (const int byKey = a.key.compare(b.key))
            return byKey < 0;
        return a.item.name < b.item.name;
    });
    QList<FolderListing::Item> items;
    items.reserve(kept.size());
    for (Entry &entry : kept)
        items.append(std::move(entry.item));
    return items;
}

} // namespace

FolderListing::FolderListing(VolumeAsker &asker, FolderReader::Kind kind, QObject *parent)
    : QObject(parent), m_asker(asker), m_kind(kind)
{
    // Each step runs as its own event, so that input, timers and painting come in between.
    m_next.setInterval(0);
    connect(&m_next, &QTimer::timeout, this, &FolderListing::step);
}

FolderListing::~FolderListing() = default;

void FolderListing::setPatterns(const QStringList &patterns)
{
    QStringList expressions;
    for (const QString &pattern : patterns)
        expressions << QRegularExpression::wildcardToRegularExpression(pattern);
    m_patterns = QRegularExpression(expressions.join(u'|'), QRegularExpression::CaseInsensitiveOption);
}

void FolderListing::start(const QString &folder)
{
    stop();
    const quint64 run = ++m_run;
    m_phase = Phase::Reading;
    // Each question takes its own copies: it may outlive this listing.
    m_asker.ask<QList<Item>>(
        this, QStringLiteral("the folder ") + fileNames::readable(folder),
        [folder, kind = m_kind, pattern = m_patterns.pattern(), options = m_patterns.patternOptions()](
            const Volumes &volumes) {
            // An expression of this thread's own: copies share what they compile.
            const QRegularExpression patterns(pattern, options);
            return sortedItems(volumes.entriesOf(folder), kind, patterns);
        },
        [this, run](std::optional<QList<Item>> items) {
            if (m_run != run || m_phase != Phase::Reading)
                return; // overtaken by a later start, or stopped
            m_sorted = items.value_or(QList<Item>());
            m_handedOver = 0;
            m_phase = Phase::HandingOver;
            // The first step here and now: a small folder is handed over in one batch.
            handOver();
            if (m_run == run && m_phase != Phase::Idle)
                m_next.start();
        });
}

void FolderListing::stop()
{
    m_next.stop();
    m_sorted.clear();
    m_handedOver = 0;
    m_phase = Phase::Idle;
}

bool FolderListing::isBusy() const
{
    return m_phase != Phase::Idle;
}

void FolderListing::step()
{
    switch (m_phase) {
    case Phase::Idle: m_next.stop(); break;
    case Phase::Reading: m_next.stop(); break; // the answer starts the steps
    case Phase::HandingOver: handOver(); break;
    }
}

void FolderListing::handOver()
{
    const qsizetype count = std::min(stepSize, m_sorted.size() - m_handedOver);
    const QList<Item> items = m_sorted.mid(m_handedOver, count);
    m_handedOver += count;
    const bool last = m_handedOver == m_sorted.size();
    if (last) {
        m_sorted.clear();
        m_phase = Phase::Idle;
        m_next.stop();
    }
    if (!items.isEmpty())
        emit listed(items);
}
