#include "controls/folder_listing.h"

#include "platform/file_names.h"

#include <algorithm>

FolderListing::FolderListing(FolderReader::Kind kind, QObject *parent) : QObject(parent), m_kind(kind)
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
    m_reader = std::make_unique<FolderReader>(fileNames::toBytes(folder));
    m_phase = Phase::Reading;
    // The first step here and now: a folder that it reads to the end is
    // handed over at once, in one batch.
    read();
    if (m_phase == Phase::HandingOver)
        handOver();
    if (m_run == run && m_phase != Phase::Idle)
        m_next.start();
}

void FolderListing::stop()
{
    m_next.stop();
    m_reader.reset();
    m_entries.clear();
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
    case Phase::Reading: read(); break;
    case Phase::HandingOver: handOver(); break;
    }
}

void FolderListing::read()
{
    QList<FolderReader::Entry> batch;
    batch.reserve(stepSize);
    const bool more = m_reader->read(stepSize, batch);
    const qsizetype sorted = m_entries.size();
    for (const FolderReader::Entry &entry : std::as_const(batch)) {
        if (entry.kind != m_kind || entry.name.startsWith('.'))
            continue;
        const QString name = fileNames::fromBytes(entry.name);
        QString shown = fileNames::readable(name);
        // The shown name is valid UTF-16, as the expression wants; the code pages keep ASCII as it is.
        if (!m_patterns.pattern().isEmpty() && !m_patterns.match(shown).hasMatch())
            continue;
        QString key = shown.toCaseFolded();
        m_entries.append({{name, std::move(shown)}, std::move(key)});
    }
    // Each step sorts what it read into what is there: no step sorts the whole folder.
    const auto order = [](const Entry &a, const Entry &b) {
        if (const int byKey = a.key.compare(b.key))
            return byKey < 0;
        return a.item.name < b.item.name;
    };
    std::sort(m_entries.begin() + sorted, m_entries.end(), order);
    std::inplace_merge(m_entries.begin(), m_entries.begin() + sorted, m_entries.end(), order);
    if (!more) {
        m_reader.reset();
        m_sorted.reserve(m_entries.size());
        for (Entry &entry : m_entries)
            m_sorted.append(std::move(entry.item));
        m_entries.clear();
        m_handedOver = 0;
        m_phase = Phase::HandingOver;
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
