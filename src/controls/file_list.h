#pragma once

#include <QListWidget>

// The files of one folder that match a pattern list such as "*.wav;*.mp3".
class FileList final : public QListWidget
{
    Q_OBJECT

public:
    explicit FileList(QWidget *parent);

    // Patterns separated by ";", matched regardless of case.
    void setPattern(const QString &patterns);
    // Lists the folder's matching files, none selected; a folder that
    // cannot be read lists nothing.
    void setPath(const QString &folder);
    QString path() const;
    // The selected file's name alone; empty when none is selected.
    QString fileName() const;

signals:
    void DblClick();

private:
    void relist();

    QStringList m_patterns;
    QString m_path;
};
