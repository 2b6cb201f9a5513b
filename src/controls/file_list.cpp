#include "controls/file_list.h"

#include <QDir>

FileList::FileList(QWidget *parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QListWidget::itemDoubleClicked, this, &FileList::DblClick);
}

void FileList::setPattern(const QString &patterns)
{
    m_patterns = patterns.split(u';', Qt::SkipEmptyParts);
    relist();
}

void FileList::setPath(const QString &folder)
{
    m_path = folder;
    relist();
}

QString FileList::path() const
{
    return m_path;
}

QString FileList::fileName() const
{
    const QList<QListWidgetItem *> selected = selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->text();
}

void FileList::relist()
{
    clear();
    if (m_path.isEmpty())
        return;
    const QDir folder(m_path, {}, QDir::Name | QDir::IgnoreCase, QDir::Files);
    addItems(folder.entryList(m_patterns));
    setCurrentRow(-1);
}
