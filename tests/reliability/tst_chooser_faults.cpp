// The melody chooser when folders and volumes fail under it: a folder that
// may not be read, a folder removed while it is shown, a volume unmounted
// while it is shown. Whatever the user does next, the program runs on, the
// lists agree with one another, and no other setting changes. And folders
// and volumes that never answer, as a share whose server has gone: the
// window thread goes on, they show as empty, and are asked again later.
#include "controls/dir_list.h"
#include "controls/drive_list.h"
#include "controls/face_button.h"
#include "controls/file_list.h"
#include "support/chooser_folders.h"
#include "support/chooser_lists.h"
#include "support/fake_volumes.h"
#include "support/hung_volumes.h"
#include "support/test_program.h"
#include "windows/alarms/form2.h"
#include "windows/alarms/melody_chooser.h"
#include "windows/main/form1.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

enum class Fault { LockedFolder, FolderRemoved, VolumeUnmounted };
enum class Action { OpenSubfolder, GoUp, Accept, PickAnotherDrive, DropDownDrives, MediumBack };
enum class Silent { StartFolder, Drive, VolumeList };

// What the program says on stderr while this lives.
class StderrCapture final
{
public:
    StderrCapture()
    {
        QVERIFY(m_file.open());
        std::fflush(stderr);
        m_saved = ::dup(2);
        ::dup2(m_file.handle(), 2);
    }
    ~StderrCapture()
    {
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
    }
    Q_DISABLE_COPY_MOVE(StderrCapture)

    // The lines that tell of something that has not answered.
    QStringList silentOnes()
    {
        std::fflush(stderr);
        QFile file(m_file.fileName());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n').filter(QStringLiteral("did not answer"));
    }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
};

} // namespace

Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(Action)
Q_DECLARE_METATYPE(Silent)

class tst_ChooserFaults final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void folderOrVolumeFails_data();
    void folderOrVolumeFails();
    void neverAnswers_data();
    void neverAnswers();
    void stuckReaderDoesNotHoldTheEnd();

private:
    std::unique_ptr<ChooserFolders> m_folders;
};

void tst_ChooserFaults::init()
{
    m_folders = std::make_unique<ChooserFolders>();
    QVERIFY(QDir().mkpath(m_folders->start + QStringLiteral("/locked")));
    touch(m_folders->start + QStringLiteral("/locked/hidden.wav"));
    touch(m_folders->music + QStringLiteral("/top.mp3"));
}

void tst_ChooserFaults::cleanup()
{
    QFile::setPermissions(m_folders->start + QStringLiteral("/locked"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_folders.reset();
}

void tst_ChooserFaults::folderOrVolumeFails_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("folder"); // what the folder list then shows; "@" is the temporary place
    QTest::addColumn<QStringList>("files"); // what the file list then shows
    QTest::addColumn<QString>("melody"); // the first alarm's melody path after it all

    const QString kept = QStringLiteral("/kept.wav");
    QTest::newRow("locked folder opened") << Fault::LockedFolder << Action::OpenSubfolder << "@/music/sub/locked"
                                          << QStringList{} << kept;
    QTest::newRow("locked folder, accept") << Fault::LockedFolder << Action::Accept << "@/music/sub/locked"
                                           << QStringList{} << "@/music/sub/locked/";
    // The file list is read again only when the folder changes: until then it shows what was there.
    QTest::newRow("removed folder, open its subfolder")
        << Fault::FolderRemoved << Action::OpenSubfolder << "@/music/sub" << QStringList{"b.wav"} << kept;
    // The file was listed before its folder went: the path is stored as picked.
    QTest::newRow("removed folder, accept its file")
        << Fault::FolderRemoved << Action::Accept << "@/music/sub" << QStringList{"b.wav"} << "@/music/sub/b.wav";
    QTest::newRow("removed folder, go up") << Fault::FolderRemoved << Action::GoUp << "@/music"
                                           << QStringList{"top.mp3"} << kept;
    QTest::newRow("removed folder, another drive and back")
        << Fault::FolderRemoved << Action::PickAnotherDrive << "@/music" << QStringList{"top.mp3"} << kept;
    QTest::newRow("unmounted volume, open its subfolder")
        << Fault::VolumeUnmounted << Action::OpenSubfolder << "@/stick" << QStringList{"stick.wav"} << kept;
    QTest::newRow("unmounted volume, accept its file")
        << Fault::VolumeUnmounted << Action::Accept << "@/stick" << QStringList{"stick.wav"} << "@/stick/stick.wav";
    QTest::newRow("unmounted volume, drop down the drives")
        << Fault::VolumeUnmounted << Action::DropDownDrives << "@/stick" << QStringList{"stick.wav"} << kept;
    QTest::newRow("unmounted volume, another drive")
        << Fault::VolumeUnmounted << Action::PickAnotherDrive << "@/music/sub" << QStringList{"b.wav"} << kept;
    QTest::newRow("unmounted volume, medium back")
        << Fault::VolumeUnmounted << Action::MediumBack << "@/stick/deep" << QStringList{"deeper.wma"} << kept;
}

void tst_ChooserFaults::folderOrVolumeFails()
{
    QFETCH(Fault, fault);
    QFETCH(Action, action);
    QFETCH(QString, folder);
    QFETCH(QStringList, files);
    QFETCH(QString, melody);
    folder.replace(u'@', m_folders->base);
    melody.replace(u'@', m_folders->base);
#ifdef Q_OS_UNIX
    if (fault == Fault::LockedFolder && ::geteuid() == 0)
        QSKIP("permissions do not keep the superuser from reading a folder");
#endif

    auto owned = std::make_unique<FakeVolumes>();
    FakeVolumes &volumes = *owned;
    volumes.drives = {{QStringLiteral("/"), QString()}, {m_folders->music, QString()}, {m_folders->stick, QString()}};
    TestProgram program(std::move(owned));
    Program &p = *program;

    // Settings made before, which nothing here may touch.
    acceptFirstAlarm(p, QStringLiteral("07"), QStringLiteral("30"), QStringLiteral("00"));
    p.form7().Text1->setText(QStringLiteral("/second.wav"));
    p.form6().Text1->setText(QStringLiteral("/chime.wav"));

    MelodyChooser &chooser = p.form3();
    chooser.Text1->setText(QStringLiteral("/kept.wav"));
    chooser.Show();

    switch (fault) {
    case Fault::LockedFolder:
        QVERIFY(QFile::setPermissions(m_folders->start + QStringLiteral("/locked"), QFileDevice::ExeOwner));
        break;
    case Fault::FolderRemoved:
        clickFile(chooser.File1, QStringLiteral("b.wav"));
        QVERIFY(QDir(m_folders->start).removeRecursively());
        break;
    case Fault::VolumeUnmounted:
        pickDrive(chooser.Drive1, m_folders->stick);
        clickFile(chooser.File1, QStringLiteral("stick.wav"));
        // Unmounted: gone from the volumes, not ready, its mount point an empty folder.
        volumes.drives.removeLast();
        volumes.notReady.insert(m_folders->stick);
        QVERIFY(QDir(m_folders->stick).removeRecursively());
        QVERIFY(QDir().mkpath(m_folders->stick));
        break;
    }

    switch (action) {
    case Action::OpenSubfolder:
        openFolder(chooser.Dir1, fault == Fault::LockedFolder    ? m_folders->start + QStringLiteral("/locked")
                                 : fault == Fault::FolderRemoved ? m_folders->start + QStringLiteral("/inner")
                                                                 : m_folders->stick + QStringLiteral("/deep"));
        break;
    case Action::Accept:
        if (fault == Fault::LockedFolder)
            openFolder(chooser.Dir1, m_folders->start + QStringLiteral("/locked"));
        QTest::mouseClick(chooser.Command1, Qt::LeftButton);
        break;
    case Action::GoUp:
        openFolder(chooser.Dir1, m_folders->music);
        break;
    case Action::PickAnotherDrive:
        if (fault == Fault::FolderRemoved) {
            pickDrive(chooser.Drive1, m_folders->stick);
            pickDrive(chooser.Drive1, m_folders->music);
        } else {
            pickDrive(chooser.Drive1, m_folders->music);
            // The gone volume is no longer offered once the list is read again.
            chooser.Drive1->showPopup();
            chooser.Drive1->hidePopup();
            QCOMPARE(drivesOf(chooser.Drive1), (QStringList{"/", m_folders->music}));
        }
        break;
    case Action::DropDownDrives:
        chooser.Drive1->showPopup();
        chooser.Drive1->hidePopup();
        // The drive in use stays selected and listed, though gone.
        QCOMPARE(drivesOf(chooser.Drive1), (QStringList{"/", m_folders->music, m_folders->stick}));
        break;
    case Action::MediumBack:
        openFolder(chooser.Dir1, m_folders->stick); // an empty mount point meanwhile
        QCOMPARE(chooser.Dir1->topLevelItemCount(), 1);
        volumes.drives.append({m_folders->stick, QString()});
        volumes.notReady.clear();
        QVERIFY(QDir().mkpath(m_folders->stick + QStringLiteral("/deep")));
        touch(m_folders->stick + QStringLiteral("/stick.wav"));
        touch(m_folders->stick + QStringLiteral("/deep/deeper.wma"));
        openFolder(chooser.Dir1, m_folders->stick); // lists its subfolder again
        openFolder(chooser.Dir1, m_folders->stick + QStringLiteral("/deep"));
        break;
    }

    // What the user sees: the lists agree and show the folder; no message.
    QCOMPARE(chooser.Dir1->path(), folder);
    QCOMPARE(chooser.File1->path(), folder);
    QCOMPARE(filesOf(chooser.File1), files);
    QVERIFY2(folder.startsWith(chooser.Drive1->drive()), qPrintable(chooser.Drive1->drive()));
    QVERIFY(program.messages.shown.isEmpty());
    QCOMPARE(chooser.Text1->text(), melody);

    // Nothing else changed, and the first alarm rings with what the chooser holds.
    QVERIFY(p.form2().Check1->isChecked());
    QCOMPARE(p.form1().Text1->text(), QStringLiteral("07:30:00"));
    QCOMPARE(p.form7().Text1->text(), QStringLiteral("/second.wav"));
    QCOMPARE(p.form6().Text1->text(), QStringLiteral("/chime.wav"));
    program.clock.set(QTime(7, 30, 0));
    p.form1().Timer1_Timer();
    p.form1().Timer2_Timer();
    QVERIFY(program.player.calls.contains(QStringLiteral("SetMelodyFile(%1)").arg(melody)));
}

void tst_ChooserFaults::neverAnswers_data()
{
    QTest::addColumn<Silent>("silent");
    QTest::addColumn<QString>("named"); // in the one line on stderr; "@" is the temporary place
    QTest::newRow("the start folder") << Silent::StartFolder << "the folder @/music/sub did";
    QTest::newRow("a drive, picked") << Silent::Drive << "the folder @/stick did";
    QTest::newRow("the list of volumes") << Silent::VolumeList << "the list of mounted volumes did";
}

void tst_ChooserFaults::neverAnswers()
{
    QFETCH(Silent, silent);
    QFETCH(QString, named);
    named.replace(u'@', m_folders->base);
    const QString &music = m_folders->music;
    const QString &stick = m_folders->stick;
    StderrCapture stderrLines;
    // A short bound: the wait for it is a condition, never a sleep.
    auto hung = std::make_shared<HungVolumes>(QList<Volume>{{QStringLiteral("/"), QString()}, {music, QString()},
                                                            {stick, QString()}},
                                              std::chrono::milliseconds(50));
    if (silent == Silent::StartFolder)
        hung->hangUnder(m_folders->start);
    if (silent == Silent::VolumeList)
        hung->hangList();
    TestProgram program(hung);
    Program &p = *program;

    // The watch's first tick creates the choosers over the start folder, and returns.
    p.form1().Timer1_Timer();
    p.form1().Timer2_Timer();
    MelodyChooser &chooser = p.form3();
    QVERIFY(p.form7().exists());
    if (silent == Silent::Drive) {
        QTRY_COMPARE(filesOf(chooser.File1), QStringList{"b.wav"});
        // The drives come in answers of their own, maybe after the files.
        QTRY_COMPARE(drivesOf(chooser.Drive1), (QStringList{"/", music, stick}));
        hung->hangUnder(stick);
        pickDrive(chooser.Drive1, stick);
    }
    // Stuck off the window thread, which goes on: the face shows the next second.
    QTRY_VERIFY(hung->waiting() > 0);
    program.clock.set(QTime(12, 0, 1));
    p.form1().Timer1_Timer();
    QCOMPARE(p.form1().Label1->text(), QStringLiteral("12:00:01"));

    // Past the bound: the folder shown, empty, or the drives without what did not answer.
    const QString shown = silent == Silent::Drive ? stick : m_folders->start;
    QTRY_VERIFY(chooser.Dir1->path() == shown && chooser.File1->path() == shown && !chooser.File1->isListing()
                && !chooser.Dir1->isListing());
    QCOMPARE(filesOf(chooser.File1), silent == Silent::VolumeList ? QStringList{"b.wav"} : QStringList{});
    QCOMPARE(drivesOf(chooser.Drive1),
             silent == Silent::VolumeList ? QStringList{"/"} : (QStringList{"/", music, stick}));
    QVERIFY(program.messages.shown.isEmpty());
    QTRY_COMPARE(stderrLines.silentOnes().filter(named).size(), 1);

    // Other folders are read meanwhile: the other drive opens where it was left.
    if (silent == Silent::Drive) {
        pickDrive(chooser.Drive1, music);
        QTRY_VERIFY(chooser.File1->path() == m_folders->start && filesOf(chooser.File1) == QStringList{"b.wav"});
    } else {
        chooser.Dir1->setPath(music);
        QTRY_VERIFY(chooser.File1->path() == music && filesOf(chooser.File1) == QStringList{"top.mp3"});
    }
    QVERIFY(hung->waiting() > 0);

    // It answers again, and coming back to it asks afresh.
    hung->release();
    if (silent == Silent::Drive) {
        pickDrive(chooser.Drive1, stick);
        QTRY_VERIFY(chooser.File1->path() == stick && filesOf(chooser.File1) == QStringList{"stick.wav"});
    } else {
        chooser.Dir1->setPath(m_folders->start);
        QTRY_VERIFY(chooser.File1->path() == m_folders->start && filesOf(chooser.File1) == QStringList{"b.wav"});
    }
    if (silent == Silent::VolumeList) {
        chooser.Drive1->showPopup();
        QTRY_COMPARE(drivesOf(chooser.Drive1), (QStringList{"/", music, stick}));
        chooser.Drive1->hidePopup();
    }
    QCOMPARE(stderrLines.silentOnes().filter(named).size(), 1);
    QTRY_COMPARE(hung->waiting(), 0);
    QVERIFY(!hung->askedOnWindowThread());
}

// The program ends while a reader is still stuck in a folder, and the reader
// set free later finds nothing of it.
void tst_ChooserFaults::stuckReaderDoesNotHoldTheEnd()
{
    auto hung = std::make_shared<HungVolumes>(QList<Volume>{{QStringLiteral("/"), QString()}},
                                              std::chrono::milliseconds(50));
    hung->hangUnder(m_folders->start);
    {
        TestProgram program(hung);
        program->form1().Timer2_Timer();
        QTRY_VERIFY(hung->waiting() > 0);
    }
    QVERIFY(hung->waiting() > 0);
    hung->release();
    QTRY_COMPARE(hung->waiting(), 0);
    QVERIFY(!hung->askedOnWindowThread());
}

QTEST_MAIN(tst_ChooserFaults)
#include "tst_chooser_faults.moc"
