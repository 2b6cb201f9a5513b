// The drives of the system and the drive and folder lists over them.
#include "controls/dir_list.h"
#include "controls/drive_list.h"
#include "controls/volume_asker.h"
#include "platform/volumes.h"
#include "support/fake_volumes.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

// Checks the path-to-volume lookup on a fixed table, SystemVolumes against the machine the test
// runs on, and the two list widgets against a FakeVolumes. The widgets reach the fake through a
// VolumeAsker, so a widget test builds fake, asker and list in that order and keeps a reference to
// the fake, whose drives or readiness it rewrites in mid-run. A QSignalSpy on Change counts the
// reports beside the values that are compared. Qt Test runs the slots in order of declaration, and
// the last one leaves a thread running behind it, so the others run without that thread.
class tst_Volumes final : public QObject
{
    Q_OBJECT

private slots:
    void volumeOfAPath_data();
    void volumeOfAPath();
    void systemDrivesAreMountedUserVolumes();
    void systemReadiness();
    void systemOpenFolder();
    void driveListSelectsTheDriveOfAPath();
    void driveListFollowsVolumesWhenItDropsDown();
    void dirListReportsChangesOnly();
    void systemListOutlivesTheProgramsEnd();
};

void tst_Volumes::volumeOfAPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("volume");
    QTest::newRow("root itself") << "/" << "/";
    QTest::newRow("a folder on the root") << "/home/user" << "/";
    QTest::newRow("a volume's root") << "/media/a" << "/media/a";
    QTest::newRow("inside a volume") << "/media/a/music" << "/media/a";
    // The text "/media/a" is a prefix of this path, but a root has to match whole folder names, so
    // only "/" holds it.
    QTest::newRow("a name that only starts alike") << "/media/ab/music" << "/";
    // All three roots of the table hold this path; the deepest one is the answer.
    QTest::newRow("the longer root wins") << "/media/a/b/c" << "/media/a/b";
    QTest::newRow("relative") << "music" << "";
}

void tst_Volumes::volumeOfAPath()
{
    QFETCH(QString, path);
    QFETCH(QString, volume);
    // The shortest root stands first, so a lookup that took the first match would answer "/" for
    // every absolute path here.
    const QList<Volume> volumes{{"/", ""}, {"/media/a", ""}, {"/media/a/b", ""}};
    QCOMPARE(volumeOf(volumes, path), volume);
}

void tst_Volumes::systemDrivesAreMountedUserVolumes()
{
    const QList<Volume> drives = SystemVolumes().list();
    // first() must not be called on an empty list; a failed QVERIFY leaves the test before that.
    QVERIFY(!drives.isEmpty());
    QCOMPARE(drives.first().root, QStringLiteral("/"));
    // The root is exempt from this set below, since in a container it is often an overlay itself.
    const QSet<QByteArray> system{"proc", "sysfs", "tmpfs", "devtmpfs", "devpts", "cgroup", "cgroup2",
                                  "overlay", "squashfs"};
    QSet<QString> seen;
    for (const Volume &drive : drives) {
        QVERIFY2(!seen.contains(drive.root), qPrintable(drive.root));
        seen.insert(drive.root);
        const QStorageInfo volume(drive.root);
        // QStorageInfo answers with the mount that holds a path, so equality shows that the listed
        // root is a mount point and not a plain folder on another drive.
        QCOMPARE(volume.rootPath(), drive.root);
        if (drive.root != QStringLiteral("/")) {
            QVERIFY2(!system.contains(volume.fileSystemType()), qPrintable(drive.root));
            // The last alternative admits a home on a partition of its own, for example one
            // mounted at /home. With the home on "/" it can match nothing here, as "/" is left out
            // above.
            const bool userPlace = drive.root.startsWith(QStringLiteral("/media/"))
                                   || drive.root.startsWith(QStringLiteral("/run/media/"))
                                   || drive.root.startsWith(QStringLiteral("/mnt/"))
                                   || drive.root == QStorageInfo(QDir::homePath()).rootPath();
            QVERIFY2(userPlace, qPrintable(drive.root));
        }
    }
    // Every folder lies on a listed drive.
    QCOMPARE(volumeOf(drives, QDir::currentPath()).isEmpty(), false);
}

void tst_Volumes::systemReadiness()
{
    const SystemVolumes volumes;
    QVERIFY(volumes.isReady(QStringLiteral("/")));
    // list() and isReady() have to agree: what the one lists, the other must call ready.
    for (const Volume &drive : volumes.list())
        QVERIFY2(volumes.isReady(drive.root), qPrintable(drive.root));
    // A folder where nothing is mounted, as a mount point whose medium is gone.
    QTemporaryDir emptyMountPoint;
    // This folder exists and can be read, so existence alone must not count as ready. The
    // canonical path rules out a symbolic link on the way to it.
    QVERIFY(!volumes.isReady(QDir(emptyMountPoint.path()).canonicalPath()));
    QVERIFY(!volumes.isReady(emptyMountPoint.filePath(QStringLiteral("missing"))));
}

void tst_Volumes::systemOpenFolder()
{
    const SystemVolumes volumes;
    QTemporaryDir place;
    const QString file = place.filePath(QStringLiteral("a.wav"));
    // The temporary QFile closes at the end of the statement and leaves an empty file on the disk.
    QFile(file).open(QIODevice::WriteOnly);
    QCOMPARE(volumes.openFolder(place.path()), FolderError::None);
    QCOMPARE(volumes.openFolder(QStringLiteral("/")), FolderError::None);
    // A missing folder and a plain file both give Other; DeviceUnavailable is kept for a drive
    // that is not ready.
    QCOMPARE(volumes.openFolder(place.filePath(QStringLiteral("missing"))), FolderError::Other);
    QCOMPARE(volumes.openFolder(file), FolderError::Other);
}

void tst_Volumes::driveListSelectsTheDriveOfAPath()
{
    auto shared = std::make_shared<FakeVolumes>();
    FakeVolumes &volumes = *shared;
    volumes.drives = {{"/", ""}, {"/media/a", "STICK"}, {"/media/b", ""}};
    VolumeAsker asker(shared);
    DriveList list(asker, nullptr);
    QCOMPARE(list.count(), 3);
    QCOMPARE(list.itemText(1), QStringLiteral("/media/a [STICK]"));
    QCOMPARE(list.drive(), QStringLiteral("/"));
    // The spy is attached after the constructor has filled the list and chosen "/", so the counts
    // start at the first setDrive.
    QSignalSpy changes(&list, &DriveList::Change);

    // setDrive takes any path and selects the drive that holds it.
    list.setDrive(QStringLiteral("/media/a/music/x"));
    QCOMPARE(list.drive(), QStringLiteral("/media/a"));
    QCOMPARE(changes.count(), 1);
    list.setDrive(QStringLiteral("/media/a"));
    QCOMPARE(changes.count(), 1); // the same drive: no change
    list.setDrive(QStringLiteral("/home/user"));
    QCOMPARE(list.drive(), QStringLiteral("/"));
    QCOMPARE(changes.count(), 2);
    list.setCurrentIndex(2); // as the user picks it
    QCOMPARE(list.drive(), QStringLiteral("/media/b"));
    QCOMPARE(changes.count(), 3);
}

void tst_Volumes::driveListFollowsVolumesWhenItDropsDown()
{
    auto shared = std::make_shared<FakeVolumes>();
    FakeVolumes &volumes = *shared;
    volumes.drives = {{"/", ""}, {"/media/a", ""}};
    VolumeAsker asker(shared);
    DriveList list(asker, nullptr);
    // The drive is chosen before the spy exists, so the count below covers the dropping down
    // alone.
    list.setDrive(QStringLiteral("/media/a"));
    QSignalSpy changes(&list, &DriveList::Change);

    // The stick is pulled out and another one comes in.
    volumes.drives = {{"/", ""}, {"/media/b", ""}};
    // Dropping down is what makes the list take in the new volumes.
    list.showPopup();
    list.hidePopup();
    QCOMPARE(list.drive(), QStringLiteral("/media/a"));
    QCOMPARE(changes.count(), 0);
    QStringList captions;
    for (int i = 0; i < list.count(); ++i)
        captions << list.itemText(i);
    // The new volumes come in their own order, and the selected drive that is gone is kept after
    // them. It moves from index 1 to index 2 without a Change.
    QCOMPARE(captions, (QStringList{"/", "/media/b", "/media/a"}));
}

void tst_Volumes::dirListReportsChangesOnly()
{
    QTemporaryDir place;
    // The list's path is compared as text below, so links in the temporary folder's name are
    // resolved first.
    const QString base = QDir(place.path()).canonicalPath();
    QVERIFY(QDir().mkpath(base + QStringLiteral("/a/b")));
    auto shared = std::make_shared<FakeVolumes>();
    FakeVolumes &volumes = *shared;
    VolumeAsker asker(shared);
    DirList list(asker, nullptr);
    QSignalSpy changes(&list, &DirList::Change);

    QCOMPARE(list.setPath(base + QStringLiteral("/a/")), FolderError::None);
    QCOMPARE(list.path(), base + QStringLiteral("/a"));
    QCOMPARE(changes.count(), 1);
    // The earlier call dropped the closing slash, so this is the path already held and no Change
    // follows.
    QCOMPARE(list.setPath(base + QStringLiteral("/a")), FolderError::None);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(list.setPath(base + QStringLiteral("/missing")), FolderError::Other);
    QCOMPARE(list.path(), base + QStringLiteral("/a"));
    QCOMPARE(changes.count(), 1);

    // The chain from the top of the file system, then the subfolders.
    QTreeWidgetItem *item = list.topLevelItem(0);
    QCOMPARE(item->text(0), QStringLiteral("/"));
    // A path such as /tmp/x/a gives "tmp", "x" and "a"; the empty part before the first slash is
    // skipped, as the top item already stands for it.
    const QStringList parts = (base + QStringLiteral("/a")).split(u'/', Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        // child(0) is null on an item without children, so the count is checked before the step
        // down.
        QCOMPARE(item->childCount() >= 1, true);
        item = item->child(0);
        QCOMPARE(item->text(0), part);
    }
    QCOMPARE(list.currentItem(), item);
    QCOMPARE(item->childCount(), 1);
    QCOMPARE(item->child(0)->text(0), QStringLiteral("b"));

    // A relative path is taken from the current folder.
    const QString previous = QDir::currentPath();
    QDir::setCurrent(base);
    QCOMPARE(list.setPath(QStringLiteral("a/b")), FolderError::None);
    // The path is stored as an absolute one, so it still compares equal once the current folder is
    // put back.
    QDir::setCurrent(previous);
    QCOMPARE(list.path(), base + QStringLiteral("/a/b"));
    // Goes back to "a", so that the refused calls below have a path to keep that differs from the
    // one they ask for.
    QCOMPARE(list.setPath(base + QStringLiteral("/a")), FolderError::None);

    // With the root not ready, setPath to a folder below it and setDrive to the root itself are
    // both refused, and the path stays.
    volumes.notReady = {QStringLiteral("/")};
    QCOMPARE(list.setPath(base), FolderError::DeviceUnavailable);
    QCOMPARE(list.setDrive(QStringLiteral("/")), FolderError::DeviceUnavailable);
    QCOMPARE(list.path(), base + QStringLiteral("/a"));
}

// A volume list is asked on a thread of its own, never waited for, so one
// may still run while the program ends and its static objects go. Left
// running past the test's end, this one reads the lists throughout: under
// AddressSanitizer a static that is destroyed under it fails the run.
void tst_Volumes::systemListOutlivesTheProgramsEnd()
{
    // The thread captures nothing and makes its own SystemVolumes each time round, so it uses no
    // local of this function. It must be detached: destroying a joinable std::thread ends the
    // program.
    std::thread([] {
        for (;;)
            SystemVolumes().list();
    }).detach();
    QVERIFY(!SystemVolumes().list().isEmpty());
}

QTEST_MAIN(tst_Volumes)
#include "tst_volumes.moc"
