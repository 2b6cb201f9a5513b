/*
 * Builds the folder tree on construction and makes music/sub the current folder. The path members
 * build on one another, so their declaration order in the class matters: m_place must exist before
 * base can be resolved.
 */
#include "support/chooser_folders.h"

#include "support/test_program.h"

#include <QDir>
#include <QTest>

ChooserFolders::ChooserFolders()
    : m_previousFolder(QDir::currentPath()), base(QDir(m_place.path()).canonicalPath()),
      music(base + QStringLiteral("/music")), start(music + QStringLiteral("/sub")),
      stick(base + QStringLiteral("/stick"))
{
    QVERIFY(m_place.isValid());
    // mkpath also makes the missing parents, music/sub and stick among them.
    for (const QString &folder : {start + QStringLiteral("/inner"), stick + QStringLiteral("/deep")})
        QVERIFY(QDir().mkpath(folder));
    touch(start + QStringLiteral("/b.wav"));
    touch(stick + QStringLiteral("/stick.wav"));
    touch(stick + QStringLiteral("/deep/deeper.wma"));
    QVERIFY(QDir::setCurrent(start));
}

ChooserFolders::~ChooserFolders()
{
    // Runs before m_place is destroyed, so the process has left the temporary tree by the time it
    // is removed.
    QDir::setCurrent(m_previousFolder);
}
