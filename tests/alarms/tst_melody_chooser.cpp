// The melody chooser over real folders: its three windows, the melody path,
// the lists following one another and the recovery from a drive that is not
// ready.
#include "app/twips.h"
#include "controls/dir_list.h"
#include "controls/drive_list.h"
#include "controls/file_list.h"
#include "controls/folder_listing.h"
#include "platform/file_names.h"
#include "support/chooser_folders.h"
#include "support/chooser_lists.h"
#include "support/design_checks.h"
#include "support/fake_volumes.h"
#include "support/raw_names.h"
#include "support/test_program.h"
#include "windows/alarms/form2.h"
#include "windows/alarms/melody_chooser.h"
#include "windows/main/form1.h"
#include "windows/periodic/form5.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

using Variant = MelodyChooser::Variant;

// Form6 leaves the switch by break, so the return after it serves that case and closes the
// function on every path. With no default label, a compiler can still warn when a new Variant has
// no case here.
MelodyChooser &chooserOf(Program &program, Variant variant)
{
    switch (variant) {
    case Variant::Form3: return program.form3();
    case Variant::Form7: return program.form7();
    case Variant::Form6: break;
    }
    return program.form6();
}

// The window a chooser returns to: Form3 and Form7 share form2, Form6 belongs to form5. The accept
// and close tests take their expected parent from here, so a new variant needs its pairing in this
// function as well as in chooserOf.
Form &parentOf(Program &program, Variant variant)
{
    if (variant == Variant::Form6)
        return program.form5();
    return program.form2();
}

// Compares by pointer identity, so a focus test that fails prints a member name instead of an
// address. A widget that is none of the five yields its class name, and a null focus widget yields
// "none"; neither matches an expected name.
QString nameOf(MelodyChooser &chooser, QWidget *w)
{
    if (w == chooser.Command1.get())
        return QStringLiteral("Command1");
    if (w == chooser.File1.get())
        return QStringLiteral("File1");
    if (w == chooser.Dir1.get())
        return QStringLiteral("Dir1");
    if (w == chooser.Drive1.get())
        return QStringLiteral("Drive1");
    if (w == chooser.Text1.get())
        return QStringLiteral("Text1");
    return w ? w->metaObject()->className() : QStringLiteral("none");
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name, and init() and cleanup() run around every row, so no row sees folders or volumes
// changed by another.
class tst_MelodyChooser final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void design_data();
    void design();
    void firstFocus_data();
    void firstFocus();
    void listsStartAtTheCurrentFolder();
    void onlyMelodiesAreListed();
    void folderListFollowsTheUser();
    void melodyPath_data();
    void melodyPath();
    void doubleClickWritesAndStaysOpen();
    void acceptReturnsToTheParent_data();
    void acceptReturnsToTheParent();
    void hidingKeepsTheLists();
    void closeBoxReturnsAndKeepsThePath_data();
    void closeBoxReturnsAndKeepsThePath();
    void choosersAreIndependent();
    void eachDriveKeepsItsFolder();
    void driveNotReady_data();
    void driveNotReady();
    void otherFailureIsTriedOnceMore();
    void failedRecoveryShowsTheRootVolume_data();
    void failedRecoveryShowsTheRootVolume();
    void unreadableFolderListsNothing();
    void missingFolderIsRefused();
    void awkwardNamesAreChosen_data();
    void awkwardNamesAreChosen();
    void largeFolderFillsLater_data();
    void largeFolderFillsLater();
    void largeFolderLeftWhileListed();

private:
    // Called inside a test, after init() has laid out the folders. The caller holds the result as
    // a local, so the program and its windows are gone before cleanup() removes the folders they
    // list.
    std::unique_ptr<TestProgram> makeProgram();

    std::unique_ptr<ChooserFolders> m_folders;
    QString m_cd; // a drive that is not ready
    // Set by makeProgram() and valid only while the program it returned lives. Tests use it to
    // change how the drives behave between two user actions.
    FakeVolumes *m_volumes = nullptr; // owned by the program
};

void tst_MelodyChooser::init()
{
    m_folders = std::make_unique<ChooserFolders>();
    m_cd = m_folders->base + QStringLiteral("/cd");
    // The folder really exists on disk, so being not ready comes solely from FakeVolumes. That
    // lets driveNotReady() open the same path once the flag is cleared.
    QVERIFY(QDir().mkpath(m_cd));
    touch(m_folders->start + QStringLiteral("/ALARM.MP3"));
    // Not a melody, so it has to be missing from the file list. The tests that expect exactly
    // ALARM.MP3 and b.wav in the start folder rely on it to exercise the filter.
    touch(m_folders->start + QStringLiteral("/readme.txt"));
    touch(m_folders->start + QStringLiteral("/inner/deep.mid"));
}

void tst_MelodyChooser::cleanup()
{
    // Names that are not UTF-8 are beyond QTemporaryDir's removal.
    emptyRawFolder(QFile::encodeName(m_folders->base));
    // Comes after the raw names are emptied, both because the base path is read from this object
    // and because destroying it removes what is left of the folder.
    m_folders.reset();
    m_volumes = nullptr;
}

std::unique_ptr<TestProgram> tst_MelodyChooser::makeProgram()
{
    auto volumes = std::make_unique<FakeVolumes>();
    // The drives nest: the music folder lies under "/", and the start folder under music. A path
    // therefore has more than one candidate drive, and the tests expect music, the closer one, for
    // the start folder. The entry "/" is also where a failed recovery ends.
    volumes->drives = {{QStringLiteral("/"), QString()},
                       {m_folders->music, QString()},
                       {m_folders->stick, QString()},
                       {m_cd, QString()}};
    volumes->notReady = {m_cd};
    // Kept before the move below, after which the local pointer is empty. Ownership passes to the
    // program; this is just a view of the same object.
    m_volumes = volumes.get();
    return std::make_unique<TestProgram>(std::move(volumes));
}

void tst_MelodyChooser::design_data()
{
    QTest::addColumn<Variant>("variant");
    QTest::addColumn<QSize>("client"); // twips
    QTest::addColumn<QPoint>("drive1");
    QTest::addColumn<QPoint>("dir1");
    QTest::addColumn<QPoint>("file1");
    QTest::addColumn<QPoint>("command1");
    QTest::addColumn<QStringList>("focusOrder");
    // Form3 tabs from the drive list down to the button; the other two go the opposite way round.
    // The first name in each order is also the control firstFocus() expects to hold the focus when
    // the window opens.
    const QStringList form3Order{"Drive1", "Dir1", "File1", "Command1"};
    const QStringList form7Order{"Command1", "File1", "Dir1", "Drive1"};
    QTest::newRow("Form3") << Variant::Form3 << QSize(4710, 2625) << QPoint(240, 120) << QPoint(240, 600)
                           << QPoint(2880, 120) << QPoint(2880, 2010) << form3Order;
    QTest::newRow("Form7") << Variant::Form7 << QSize(4680, 2625) << QPoint(120, 120) << QPoint(120, 600)
                           << QPoint(2760, 120) << QPoint(2760, 2010) << form7Order;
    QTest::newRow("Form6") << Variant::Form6 << QSize(4650, 2580) << QPoint(120, 120) << QPoint(120, 600)
                           << QPoint(2760, 120) << QPoint(2760, 2010) << form7Order;
}

void tst_MelodyChooser::design()
{
    QFETCH(Variant, variant);
    QFETCH(QSize, client);
    QFETCH(QPoint, drive1);
    QFETCH(QPoint, dir1);
    QFETCH(QPoint, file1);
    QFETCH(QPoint, command1);
    QFETCH(QStringList, focusOrder);

    auto program = makeProgram();
    MelodyChooser &chooser = chooserOf(**program, variant);
    QWidget *w = chooser.window();
    verifyFixedWindow(w, QStringLiteral("Выбор мелодии"), twips::size(client.width(), client.height()));
    QVERIFY(!w->windowIcon().isNull());
    QVERIFY(!w->isVisible());

    // Only the positions come from the table. The sizes are the same in all three windows and so
    // are written here once, in twips like the positions.
    QCOMPARE(chooser.Drive1->geometry(), twips::rect(drive1.x(), drive1.y(), 2295, 315));
    QCOMPARE(chooser.Dir1->geometry(), twips::rect(dir1.x(), dir1.y(), 2295, 1890));
    QCOMPARE(chooser.File1->geometry(), twips::rect(file1.x(), file1.y(), 1695, 1845));
    QCOMPARE(chooser.Command1->geometry(), twips::rect(command1.x(), command1.y(), 1695, 495));
    QCOMPARE(chooser.Command1->text(), QStringLiteral("Принять"));

    // The melody path lies wholly below the client area and takes no focus.
    QCOMPARE(chooser.Text1->geometry(), twips::rect(0, 2640, 4575, 375));
    // Rows count from 0, so a top equal to the height is already the first row outside the window.
    // In twips the field starts at 2640, against client heights of 2625, 2625 and 2580.
    QVERIFY(chooser.Text1->geometry().top() >= w->height());
    QCOMPARE(chooser.Text1->focusPolicy(), Qt::NoFocus);
    QVERIFY(chooser.Text1->text().isEmpty());

    QStringList chain;
    // The focus chain is a ring through the window itself, so the walk starts after it and ends on
    // coming back to it. Widgets that Tab does not stop at, Text1 among them, are passed over; an
    // unexpected stop would show up under its class name.
    for (QWidget *c = w->nextInFocusChain(); c != w; c = c->nextInFocusChain())
        if (c->focusPolicy() & Qt::TabFocus)
            chain << nameOf(chooser, c);
    QCOMPARE(chain, focusOrder);
}

void tst_MelodyChooser::firstFocus_data()
{
    QTest::addColumn<Variant>("variant");
    QTest::addColumn<QString>("focused");
    QTest::newRow("Form3") << Variant::Form3 << "Drive1";
    QTest::newRow("Form7") << Variant::Form7 << "Command1";
    QTest::newRow("Form6") << Variant::Form6 << "Command1";
}

void tst_MelodyChooser::firstFocus()
{
    QFETCH(Variant, variant);
    QFETCH(QString, focused);
    auto program = makeProgram();
    MelodyChooser &chooser = chooserOf(**program, variant);
    chooser.Show();
    // Without an active window QApplication::focusWidget() is null and nameOf() would answer
    // "none". The focus arrives through events, hence the wait and then the polling comparison.
    QApplication::setActiveWindow(chooser.window());
    QVERIFY(QTest::qWaitForWindowActive(chooser.window()));
    QTRY_COMPARE(nameOf(chooser, QApplication::focusWidget()), focused);
}

void tst_MelodyChooser::listsStartAtTheCurrentFolder()
{
    auto program = makeProgram();
    MelodyChooser &chooser = (*program)->form3();
    // The drive is the music folder although the folder shown lies deeper: the drive list names
    // the drive that contains the path, not the path itself.
    QCOMPARE(chooser.Drive1->drive(), m_folders->music);
    QCOMPARE(chooser.Dir1->path(), m_folders->start);
    QCOMPARE(chooser.File1->path(), m_folders->start);
    // inner/deep.mid, made in init(), is absent because a folder lists its own files and not those
    // of its subfolders.
    QCOMPARE(filesOf(chooser.File1), (QStringList{"ALARM.MP3", "b.wav"}));
    QVERIFY(chooser.File1->fileName().isEmpty());
    QVERIFY(chooser.Text1->text().isEmpty());
    QVERIFY(program->messages.shown.isEmpty());
}

void tst_MelodyChooser::onlyMelodiesAreListed()
{
    auto program = makeProgram();
    MelodyChooser &chooser = (*program)->form6();
    const QString folder = m_folders->filePath(QStringLiteral("mixed"));
    // A folder whose name ends like a melody: it must stay out of the file list. Making it also
    // creates the enclosing folder "mixed".
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/folder.wav")));
    const QStringList melodies{"ALARM.MP3", "b.WAV", "c.mid", "d.asf", "e.wma", "f.wav", "g.Mp3", "Звонок.mp3"};
    // Near misses for the filter: an extension that is not the last one, bare names without a dot,
    // a longer extension that begins with a valid one, a format that is not accepted, and a hidden
    // file with a valid extension.
    const QStringList others{"notes.txt", "song.mp3.bak", "mp3", "x.ogg", "wav", "a.wavx", ".hidden.wav"};
    for (const QString &name : melodies + others)
        touch(folder + u'/' + name);

    QCOMPARE(chooser.Dir1->setPath(folder), FolderError::None);
    // The file list followed the folder list.
    QCOMPARE(chooser.File1->path(), QDir(folder).canonicalPath());
    QStringList listed = filesOf(chooser.File1);
    QStringList expected = melodies;
    // Both sides are sorted the same way, so this checks which names are listed and not their
    // order. The order is checked by largeFolderFillsLater().
    std::sort(listed.begin(), listed.end());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(listed, expected);
    QVERIFY(chooser.File1->fileName().isEmpty());
}

void tst_MelodyChooser::folderListFollowsTheUser()
{
    auto program = makeProgram();
    MelodyChooser &chooser = (*program)->form3();
    chooser.Show();
    DirList *dirs = chooser.Dir1;
    openFolder(dirs, m_folders->start + QStringLiteral("/inner"));
    QCOMPARE(dirs->path(), m_folders->start + QStringLiteral("/inner"));
    QCOMPARE(filesOf(chooser.File1), QStringList{"deep.mid"});

    openFolder(dirs, m_folders->music); // up, to an ancestor
    QCOMPARE(dirs->path(), m_folders->music);
    // The music folder has no melodies of its own, so an empty list shows that deep.mid from the
    // folder before was dropped.
    QVERIFY(filesOf(chooser.File1).isEmpty());
    // Moving about within one drive leaves the drive list alone, even when the folder shown
    // becomes the drive's own root.
    QCOMPARE(chooser.Drive1->drive(), m_folders->music);
}

void tst_MelodyChooser::melodyPath_data()
{
    QTest::addColumn<QString>("folder"); // empty: the start folder
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("expected"); // "@" stands for the start folder
    QTest::newRow("file in a folder") << "" << "b.wav" << "@/b.wav";
    QTest::newRow("upper-case name") << "" << "ALARM.MP3" << "@/ALARM.MP3";
    QTest::newRow("no file selected") << "" << "" << "@/";
    // The path is folder, slash, file name, joined without looking at the folder's end. For the
    // root with nothing selected that gives "/" + "/" + "", which is "//"; for the start folder it
    // gives the folder with one trailing slash.
    QTest::newRow("root, no file selected") << "/" << "" << "//";
}

void tst_MelodyChooser::melodyPath()
{
    QFETCH(QString, folder);
    QFETCH(QString, file);
    QFETCH(QString, expected);
    // The start folder is a temporary one whose path is known only at run time, so the table holds
    // a placeholder for it.
    expected.replace(u'@', m_folders->start);

    auto program = makeProgram();
    MelodyChooser &chooser = (*program)->form3();
    chooser.Show();
    if (!folder.isEmpty())
        QCOMPARE(chooser.Dir1->setPath(folder), FolderError::None);
    if (!file.isEmpty())
        clickFile(chooser.File1, file);
    QCOMPARE(chooser.File1->fileName(), file);

    // Accepting hides the window, but the text field outlives that, so its text can be read
    // afterwards.
    QTest::mouseClick(chooser.Command1, Qt::LeftButton);
    QCOMPARE(chooser.Text1->text(), expected);
}

void tst_MelodyChooser::doubleClickWritesAndStaysOpen()
{
    auto program = makeProgram();
    MelodyChooser &chooser = (*program)->form7();
    chooser.Show();
    doubleClickFile(chooser.File1, QStringLiteral("b.wav"));
    QCOMPARE(chooser.Text1->text(), m_folders->start + QStringLiteral("/b.wav"));
    // The double-click writes the path just as the button does but leaves out the return: the
    // chooser stays up and form2 stays hidden.
    QVERIFY(chooser.Visible());
    QVERIFY(!(*program)->form2().Visible());

    // A later "Принять" writes it again from the file selected then.
    clickFile(chooser.File1, QStringLiteral("ALARM.MP3"));
    // A single click only selects. Text1 still holds b.wav here and changes to ALARM.MP3 with the
    // button press that follows.
    QCOMPARE(chooser.Text1->text(), m_folders->start + QStringLiteral("/b.wav"));
    QTest::mouseClick(chooser.Command1, Qt::LeftButton);
    QCOMPARE(chooser.Text1->text(), m_folders->start + QStringLiteral("/ALARM.MP3"));
}

void tst_MelodyChooser::acceptReturnsToTheParent_data()
{
    QTest::addColumn<Variant>("variant");
    QTest::addColumn<QString>("parentCaption");
    QTest::newRow("Form3") << Variant::Form3 << "Время звонков";
    QTest::newRow("Form7") << Variant::Form7 << "Время звонков";
    QTest::newRow("Form6") << Variant::Form6 << "";
}

void tst_MelodyChooser::acceptReturnsToTheParent()
{
    QFETCH(Variant, variant);
    auto program = makeProgram();
    MelodyChooser &chooser = chooserOf(**program, variant);
    Form &parent = parentOf(**program, variant);
    // The two arms have different class types, so each is cast to the common base Form to let the
    // conditional yield one reference. The window that is not the parent is checked as well, so
    // showing both would fail.
    Form &otherParent = variant == Variant::Form6 ? static_cast<Form &>((*program)->form2())
                                                  : static_cast<Form &>((*program)->form5());
    chooser.Show();
    clickFile(chooser.File1, QStringLiteral("b.wav"));
    QTest::mouseClick(chooser.Command1, Qt::LeftButton);

    QVERIFY(!chooser.Visible());
    QVERIFY(parent.Visible());
    QVERIFY(!otherParent.Visible());
    QCOMPARE(chooser.Text1->text(), m_folders->start + QStringLiteral("/b.wav"));
}

void tst_MelodyChooser::hidingKeepsTheLists()
{
    auto program = makeProgram();
    MelodyChooser &chooser = (*program)->form3();
    chooser.Show();
    pickDrive(chooser.Drive1, m_folders->stick);
    clickFile(chooser.File1, QStringLiteral("stick.wav"));
    QTest::mouseClick(chooser.Command1, Qt::LeftButton);
    QCOMPARE(chooser.Text1->text(), m_folders->stick + QStringLiteral("/stick.wav"));

    // Showing the window again must not reset it: drive, folder, selected file and written path
    // are all expected as they were when it was hidden.
    chooser.Show();
    QCOMPARE(chooser.Drive1->drive(), m_folders->stick);
    QCOMPARE(chooser.Dir1->path(), m_folders->stick);
    QCOMPARE(chooser.File1->fileName(), QStringLiteral("stick.wav"));
    QCOMPARE(chooser.Text1->text(), m_folders->stick + QStringLiteral("/stick.wav"));
}

void tst_MelodyChooser::closeBoxReturnsAndKeepsThePath_data()
{
    // The same three variants apply, so the rows are shared. The call adds its columns and rows to
    // the table of the test now being set up.
    acceptReturnsToTheParent_data();
}

// The close box (Alt+F4) returns to the parent as "Принять" does and writes
// nothing; what the chooser held stays, so the alarm keeps its melody.
void tst_MelodyChooser::closeBoxReturnsAndKeepsThePath()
{
    QFETCH(Variant, variant);
    auto program = makeProgram();
    MelodyChooser &chooser = chooserOf(**program, variant);
    Form &parent = parentOf(**program, variant);
    chooser.Show();
    pickDrive(chooser.Drive1, m_folders->stick);
    doubleClickFile(chooser.File1, QStringLiteral("stick.wav"));
    const QString melody = m_folders->stick + QStringLiteral("/stick.wav");
    QCOMPARE(chooser.Text1->text(), melody);
    // A selection made after the double-click is not written by the close.
    chooser.File1->clearSelection();
    // The parent starts out hidden, so finding it visible after the close can only be the work of
    // the close.
    parent.Hide();
    QWidget *w = chooser.window();

    w->close();
    QVERIFY(parent.Visible());
    QVERIFY(!chooser.Visible());
    // Runs deletions that were only scheduled. Had the close marked the window for deletion, it
    // would be gone after this, and the checks that it exists and is the same widget as before
    // would fail.
    flushDeletes();
    QVERIFY(chooser.exists());
    QCOMPARE(chooser.window(), w);
    // The selection was cleared before closing, so a close that wrote the path would leave the
    // folder and a bare slash here instead of stick.wav.
    QCOMPARE(chooser.Text1->text(), melody);
    // Reopened, the lists are where the user left them.
    chooser.Show();
    QCOMPARE(chooser.Drive1->drive(), m_folders->stick);
    QCOMPARE(chooser.Dir1->path(), m_folders->stick);
}

void tst_MelodyChooser::choosersAreIndependent()
{
    auto program = makeProgram();
    Program &p = **program;
    p.form3().Show();
    clickFile(p.form3().File1, QStringLiteral("ALARM.MP3"));
    QTest::mouseClick(p.form3().Command1, Qt::LeftButton);

    p.form7().Show();
    pickDrive(p.form7().Drive1, m_folders->stick);
    clickFile(p.form7().File1, QStringLiteral("stick.wav"));
    QTest::mouseClick(p.form7().Command1, Qt::LeftButton);

    QCOMPARE(p.form3().Text1->text(), m_folders->start + QStringLiteral("/ALARM.MP3"));
    QCOMPARE(p.form7().Text1->text(), m_folders->stick + QStringLiteral("/stick.wav"));
    // Form6 is not touched until the other two have chosen their melodies. It still has no path
    // and begins at the start folder, so neither the path nor the lists are shared between the
    // choosers.
    QVERIFY(p.form6().Text1->text().isEmpty());
    // Each keeps its own lists too.
    QCOMPARE(p.form3().Drive1->drive(), m_folders->music);
    QCOMPARE(p.form6().Dir1->path(), m_folders->start);
}

void tst_MelodyChooser::eachDriveKeepsItsFolder()
{
    auto program = makeProgram();
    MelodyChooser &chooser = (*program)->form3();
    pickDrive(chooser.Drive1, m_folders->stick);
    QCOMPARE(chooser.Dir1->path(), m_folders->stick); // first time: the drive's root
    QCOMPARE(chooser.File1->path(), m_folders->stick);
    // Leaves the stick in a subfolder. Going to music and back must then return to "deep" and not
    // to the stick's root, while music returns to its start folder.
    QCOMPARE(chooser.Dir1->setPath(m_folders->stick + QStringLiteral("/deep")), FolderError::None);

    pickDrive(chooser.Drive1, m_folders->music);
    QCOMPARE(chooser.Dir1->path(), m_folders->start);
    QCOMPARE(filesOf(chooser.File1), (QStringList{"ALARM.MP3", "b.wav"}));

    pickDrive(chooser.Drive1, m_folders->stick);
    QCOMPARE(chooser.Dir1->path(), m_folders->stick + QStringLiteral("/deep"));
    QCOMPARE(filesOf(chooser.File1), QStringList{"deeper.wma"});

    // A folder removed since is replaced by the drive's root.
    pickDrive(chooser.Drive1, m_folders->music);
    // Removed while the music drive is shown, so the folder remembered for the stick goes stale
    // unnoticed. Picking the stick again falls back to its root, and no message appears.
    QVERIFY(QDir(m_folders->stick + QStringLiteral("/deep")).removeRecursively());
    pickDrive(chooser.Drive1, m_folders->stick);
    QCOMPARE(chooser.Dir1->path(), m_folders->stick);
    QCOMPARE(chooser.Drive1->drive(), m_folders->stick);
    QVERIFY(program->messages.shown.isEmpty());
}

void tst_MelodyChooser::driveNotReady_data()
{
    QTest::addColumn<bool>("fromStick"); // the stick picked before the drive that is not ready
    QTest::newRow("from the start folder") << false;
    QTest::newRow("from another drive") << true;
}

void tst_MelodyChooser::driveNotReady()
{
    QFETCH(bool, fromStick);
    auto program = makeProgram();
    MelodyChooser &chooser = (*program)->form3();
    chooser.Show();
    // A marker no list could produce here. Finding it unchanged at the end shows that the recovery
    // does not write the melody path.
    chooser.Text1->setText(QStringLiteral("/kept.wav"));
    if (fromStick)
        pickDrive(chooser.Drive1, m_folders->stick);
    const QString previousDrive = fromStick ? m_folders->stick : m_folders->music;
    const QString previousFolder = fromStick ? m_folders->stick : m_folders->start;

    QString driveWhileShown;
    // Runs while the message is up and records the drive shown at that moment. It must already be
    // the previous one, so the drive list is put back before the message appears and not after it
    // is dismissed.
    program->messages.whileShown = [&] { driveWhileShown = chooser.Drive1->drive(); };
    pickDrive(chooser.Drive1, m_cd);

    QCOMPARE(program->messages.shown.size(), 1);
    QCOMPARE(program->messages.shown.first().text, QStringLiteral("Устройство не готово"));
    QCOMPARE(program->messages.shown.first().title, QStringLiteral("Ошибка чтения диска"));
    QCOMPARE(driveWhileShown, previousDrive);
    QCOMPARE(chooser.Drive1->drive(), previousDrive);
    QCOMPARE(chooser.Dir1->path(), previousFolder);
    QCOMPARE(chooser.File1->path(), previousFolder);
    QCOMPARE(filesOf(chooser.File1), (fromStick ? QStringList{"stick.wav"} : QStringList{"ALARM.MP3", "b.wav"}));
    QCOMPARE(chooser.Text1->text(), QStringLiteral("/kept.wav"));
    QVERIFY(chooser.Visible());

    // Once the medium is in, the drive opens.
    m_volumes->notReady.clear();
    pickDrive(chooser.Drive1, m_cd);
    QCOMPARE(chooser.Dir1->path(), m_cd);
    // Still the one message from the failed attempt: the successful pick added none.
    QCOMPARE(program->messages.shown.size(), 1);
}

void tst_MelodyChooser::otherFailureIsTriedOnceMore()
{
    auto program = makeProgram();
    MelodyChooser &chooser = (*program)->form3();
    // Brings the window into being before the failure is set up. Otherwise the opening of the
    // start folder could use up the single failure, and its calls would be mixed with those of the
    // pick.
    chooser.window();
    m_volumes->otherFailures = 1;
    m_volumes->opened.clear();
    pickDrive(chooser.Drive1, m_folders->stick);

    QVERIFY(program->messages.shown.isEmpty());
    // The stick is opened twice: the first attempt takes the one failure, the second succeeds. The
    // retry is silent, unlike a drive that is not ready, which shows a message and goes back.
    QCOMPARE(m_volumes->opened, (QStringList{m_folders->stick, m_folders->stick}));
    QCOMPARE(chooser.Drive1->drive(), m_folders->stick);
    QCOMPARE(chooser.Dir1->path(), m_folders->stick);
    QCOMPARE(filesOf(chooser.File1), QStringList{"stick.wav"});
}

void tst_MelodyChooser::failedRecoveryShowsTheRootVolume_data()
{
    QTest::addColumn<QString>("picked");
    QTest::addColumn<QStringList>("notReady"); // besides the cd, from the moment of picking
    QTest::addColumn<QStringList>("broken");
    QTest::addColumn<int>("messages");
    // The nested run for the previous drive fails as well and shows its own message.
    QTest::newRow("previous drive not ready either") << "cd" << QStringList{"music"} << QStringList{} << 2;
    // The cd shows its message and recovery turns to music, whose failure is of the silent kind,
    // so the count stays at 1. In the row above, music is not ready either and adds a second
    // message.
    QTest::newRow("previous drive fails otherwise") << "cd" << QStringList{} << QStringList{"music"} << 1;
    // The first attempt and the retry both fail, and neither shows a message, so the chooser ends
    // at the root volume with a count of 0.
    QTest::newRow("other failure, twice") << "stick" << QStringList{} << QStringList{"stick"} << 0;
}

void tst_MelodyChooser::failedRecoveryShowsTheRootVolume()
{
    QFETCH(QString, picked);
    QFETCH(QStringList, notReady);
    QFETCH(QStringList, broken);
    QFETCH(int, messages);
    const auto rootOf = [&](const QString &name) { return m_folders->filePath(name); };

    auto program = makeProgram();
    MelodyChooser &chooser = (*program)->form3();
    // Confirms that the chooser already stands on the music drive before that drive is made to
    // fail. With the faults set earlier, the start itself would run into them instead of the
    // recovery.
    QCOMPARE(chooser.Dir1->path(), m_folders->start);
    for (const QString &name : notReady)
        m_volumes->notReady.insert(QDir(rootOf(name)).canonicalPath());
    for (const QString &name : broken)
        m_volumes->broken.insert(QDir(rootOf(name)).canonicalPath());

    pickDrive(chooser.Drive1, QDir(rootOf(picked)).canonicalPath());

    QCOMPARE(program->messages.shown.size(), messages);
    // The root is among the drives and no row makes it fail, so the recovery has a place to end.
    // All three lists must agree on it.
    QCOMPARE(chooser.Drive1->drive(), QStringLiteral("/"));
    QCOMPARE(chooser.Dir1->path(), QStringLiteral("/"));
    QCOMPARE(chooser.File1->path(), QStringLiteral("/"));

    // The lists work on afterwards.
    m_volumes->notReady = {};
    m_volumes->broken = {};
    pickDrive(chooser.Drive1, m_folders->stick);
    QCOMPARE(chooser.Dir1->path(), m_folders->stick);
    QCOMPARE(filesOf(chooser.File1), QStringList{"stick.wav"});
}

void tst_MelodyChooser::unreadableFolderListsNothing()
{
#ifdef Q_OS_UNIX
    // The superuser can list a folder whatever its permissions, so the list would not come out
    // empty and the test would prove nothing.
    if (::geteuid() == 0)
        QSKIP("permissions do not bind the superuser");
#endif
    auto program = makeProgram();
    MelodyChooser &chooser = (*program)->form3();
    const QString locked = m_folders->music + QStringLiteral("/locked");
    QVERIFY(QDir().mkpath(locked));
    touch(locked + QStringLiteral("/hidden.wav"));
    // Execute permission alone lets the folder be entered but not read. setPath() therefore
    // succeeds while the file list stays empty, although hidden.wav is there.
    QVERIFY(QFile::setPermissions(locked, QFileDevice::ExeOwner));

    QCOMPARE(chooser.Dir1->setPath(locked), FolderError::None);
    QCOMPARE(chooser.File1->path(), locked);
    QCOMPARE(chooser.File1->count(), 0);
    // Reading and writing are given back so that the temporary folder can be emptied and removed
    // in cleanup().
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void tst_MelodyChooser::missingFolderIsRefused()
{
    auto program = makeProgram();
    MelodyChooser &chooser = (*program)->form3();
    const QString gone = m_folders->music + QStringLiteral("/gone");
    // A folder that does not exist is refused with an error, and both lists stay where they were.
    // The unreadable folder of the test before is accepted, since it exists.
    QCOMPARE(chooser.Dir1->setPath(gone), FolderError::Other);
    QCOMPARE(chooser.Dir1->path(), m_folders->start);
    QCOMPARE(chooser.File1->path(), m_folders->start);

    // A folder removed while it is shown lists nothing when listed again.
    QVERIFY(QDir(m_folders->start).removeRecursively());
    // Sets the file list directly to the path it already shows, which makes it list again without
    // the folder list taking part. The vanished folder gives no rows.
    chooser.File1->setPath(chooser.Dir1->path());
    QCOMPARE(chooser.File1->count(), 0);
}

void tst_MelodyChooser::awkwardNamesAreChosen_data()
{
    QTest::addColumn<QByteArray>("folder"); // a subfolder of the music drive, as its bytes
    QTest::addColumn<QByteArray>("file"); // a melody in it
    QTest::addColumn<QString>("shownFolder");
    QTest::addColumn<QString>("shownFile");
    // The names are given as bytes because they are not valid UTF-8. A hex escape takes in every
    // hex digit that follows it, so an escape may be followed by a dot, another escape or the
    // closing quote, but not by a letter from a to f.
    QTest::newRow("CP1251") << QByteArray("\xcf\xe0\xef\xea\xe0") << QByteArray("\xcc\xe5\xeb\xee\xe4\xe8\xff.wav")
                            << "Папка" << "Мелодия.wav";
    // Shows the same text as the row above from different bytes, so the encoding has to be
    // recognised from each name itself.
    QTest::newRow("CP866") << QByteArray("\x8f\xa0\xaf\xaa\xa0") << QByteArray("\x8c\xa5\xab\xae\xa4\xa8\xef.wav")
                           << "Папка" << "Мелодия.wav";
    QTest::newRow("UTF-8") << QByteArray("Папка") << QByteArray("Мелодия.wav") << "Папка" << "Мелодия.wav";
    QTest::newRow("UTF-8 and CP1251 mixed") << QByteArray("Папка-\xcf\xe0") << QByteArray("Будильник-\xcc\xe5\xeb.wav")
                                            << "Папка-Па" << "Будильник-Мел.wav";
}

// Every name is listed whatever its bytes, shown as readable as it can be,
// and the melody path opens exactly that file.
void tst_MelodyChooser::awkwardNamesAreChosen()
{
    QFETCH(QByteArray, folder);
    QFETCH(QByteArray, file);
    QFETCH(QString, shownFolder);
    QFETCH(QString, shownFile);
    // Built as bytes throughout: passing the raw name through an ordinary string could change it,
    // and the comparisons further down are made against these exact bytes.
    const QByteArray base = QFile::encodeName(m_folders->music) + '/' + folder;
    makeRawFolder(base);
    makeRawFile(base + '/' + file, "the melody");
    makeRawFile(base + "/notes.txt");

    auto program = makeProgram();
    MelodyChooser &chooser = (*program)->form3();
    chooser.Show();
    openFolder(chooser.Dir1, m_folders->music);
    // The path as the program carries it, which can be turned back into the same bytes. It is not
    // the text shown in the list, so the row is found by its shown name and then checked against
    // this path.
    const QString folderPath = fileNames::fromBytes(base);
    const QList<QTreeWidgetItem *> rows = chooser.Dir1->findItems(shownFolder, Qt::MatchExactly | Qt::MatchRecursive);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(chooser.Dir1->folderOf(rows.first()), folderPath);

    openFolder(chooser.Dir1, folderPath);
    QCOMPARE(fileNames::toBytes(chooser.Dir1->path()), base);
    QCOMPARE(chooser.Dir1->currentItem()->text(0), shownFolder);
    QCOMPARE(filesOf(chooser.File1), QStringList{shownFile});
    clickFile(chooser.File1, shownFile);
    QCOMPARE(fileNames::toBytes(chooser.File1->fileName()), file);
    QTest::mouseClick(chooser.Command1, Qt::LeftButton);

    const QByteArray melody = fileNames::toBytes(chooser.Text1->text());
    QCOMPARE(melody, base + '/' + file);
    // Opened with the system call on the raw bytes, so no file name conversion by Qt stands
    // between the written path and the disk.
    const int fd = ::open(melody.constData(), O_RDONLY);
    QVERIFY2(fd >= 0, melody.constData());
    char content[32] = {};
    const ssize_t size = ::read(fd, content, sizeof content);
    ::close(fd);
    // Only the bytes actually read are compared; the rest of the buffer is zero. "the melody" is
    // 10 bytes, well within the 32.
    QCOMPARE(QByteArray(content, int(size)), QByteArray("the melody"));

    // The alarm hands the path on as the chooser holds it.
    acceptFirstAlarm(**program, QStringLiteral("07"), QStringLiteral("30"), QStringLiteral("00"));
    // The clock is set to the very time accepted for the alarm, 07:30:00, and the two timer
    // handlers are called directly, so the test need not wait for real time.
    program->clock.set(QTime(7, 30, 0));
    (*program)->form1().Timer1_Timer();
    (*program)->form1().Timer2_Timer();
    QCOMPARE(program->player.melodies().size(), 1);
    // The path chosen in Form3 must reach the player byte for byte, with no conversion to the
    // shown name on the way.
    QCOMPARE(fileNames::toBytes(program->player.melodies().first()), base + '/' + file);
}

void tst_MelodyChooser::largeFolderFillsLater_data()
{
    QTest::addColumn<bool>("folders"); // subfolders, or else melody files
    QTest::newRow("files") << false;
    QTest::newRow("folders") << true;
}

// A folder too large to list in one step answers the handlers at once and
// fills its list over later turns of the event loop.
void tst_MelodyChooser::largeFolderFillsLater()
{
    QFETCH(bool, folders);
    const QString large = m_folders->music + QStringLiteral("/large");
    QVERIFY(QDir().mkpath(large));
    // Cases mixed, so the order is by the name regardless of case.
    QStringList expected;
    // Two full steps and 100 entries more, so the listing cannot finish in fewer than three steps.
    // That is what the count of insertions near the end of the test relies on.
    for (int i = 0; i < 2 * FolderListing::stepSize + 100; ++i) {
        // Numbers are padded to five digits so that order by name equals order by number:
        // entry-00000, Entry-00001, entry-00002. A case-sensitive sort would put the capitalised
        // half first and fail the comparison.
        const QString name = (i % 2 ? QStringLiteral("Entry-%1") : QStringLiteral("entry-%1")).arg(int(i), 5, 10, QLatin1Char('0'));
        if (folders) {
            QVERIFY(QDir(large).mkdir(name));
            expected << name;
        } else {
            touch(large + u'/' + name + (i % 3 ? QStringLiteral(".wav") : QStringLiteral(".MP3")));
            expected << name + (i % 3 ? QStringLiteral(".wav") : QStringLiteral(".MP3"));
        }
    }
    // One file that is not a melody. In the folders run it is the only file present, and the file
    // list must still come out empty.
    touch(large + QStringLiteral("/notes.txt"));

    auto program = makeProgram();
    MelodyChooser &chooser = (*program)->form3();
    chooser.Show();
    // Both spies are attached before the folder is opened, so the first batch of rows is counted
    // with the later ones.
    QSignalSpy fileRows(chooser.File1->model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy folderRows(chooser.Dir1->model(), &QAbstractItemModel::rowsInserted);
    QCOMPARE(chooser.Dir1->setPath(large), FolderError::None);

    QCOMPARE(chooser.Dir1->path(), large);
    QCOMPARE(chooser.File1->path(), large);
    // Only the list that receives the many entries has to be still at work; the other may already
    // be done.
    QVERIFY(folders ? chooser.Dir1->isListing() : chooser.File1->isListing());
    QVERIFY(chooser.File1->fileName().isEmpty());
    if (!folders)
        QVERIFY(chooser.File1->count() < expected.size());
    // Accepting in the middle of the listing works too: nothing is selected, so the path is the
    // folder and a slash. It also hides the chooser, which is why it is shown again before the
    // final pick.
    QTest::mouseClick(chooser.Command1, Qt::LeftButton);
    QCOMPARE(chooser.Text1->text(), large + u'/');

    // Turns the event loop until both lists are complete. The generous limit allows for a slow
    // disk with thousands of entries or a loaded machine.
    QTRY_VERIFY_WITH_TIMEOUT(!chooser.File1->isListing() && !chooser.Dir1->isListing(), 30000);
    QTreeWidgetItem *shown = chooser.Dir1->currentItem();
    QCOMPARE(chooser.Dir1->folderOf(shown), large);
    QStringList subfolders;
    for (int i = 0; i < shown->childCount(); ++i)
        subfolders << shown->child(i)->text(0);
    // The table's flag decides which list must hold all the entries, in order; the next line
    // requires the other to be empty.
    QCOMPARE(folders ? subfolders : filesOf(chooser.File1), expected);
    QCOMPARE(folders ? filesOf(chooser.File1) : subfolders, QStringList{});
    // Handed over in steps, not all at once.
    QVERIFY((folders ? folderRows : fileRows).size() >= 3);

    // Picked and accepted as in any folder.
    chooser.Show();
    // The last entry is used because it is the one furthest from the first step, so reaching it
    // needs the complete list.
    if (folders) {
        openFolder(chooser.Dir1, large + u'/' + expected.last());
        QCOMPARE(chooser.Dir1->path(), large + u'/' + expected.last());
    } else {
        clickFile(chooser.File1, expected.last());
        QTest::mouseClick(chooser.Command1, Qt::LeftButton);
        QCOMPARE(chooser.Text1->text(), large + u'/' + expected.last());
    }
}

// Leaving a large folder while it is listed drops the rest of it; the end of
// the program destroying the chooser then is harmless too.
void tst_MelodyChooser::largeFolderLeftWhileListed()
{
    const QString large = m_folders->music + QStringLiteral("/large");
    QVERIFY(QDir().mkpath(large));
    // Equal numbers of files and folders, two steps of each, so that both lists are still
    // unfinished when the folder is left.
    for (int i = 0; i < 2 * FolderListing::stepSize; ++i) {
        touch(large + QStringLiteral("/%1.wav").arg(int(i)));
        QVERIFY(QDir(large).mkdir(QString::number(int(i))));
    }

    auto program = makeProgram();
    MelodyChooser &chooser = (*program)->form3();
    chooser.Show();
    QCOMPARE(chooser.Dir1->setPath(large), FolderError::None);
    QVERIFY(chooser.File1->isListing() && chooser.Dir1->isListing());
    QCOMPARE(chooser.Dir1->setPath(m_folders->start), FolderError::None);
    // Leaving stops both listings within the call itself, since the start folder is small enough
    // to be listed at once.
    QVERIFY(!chooser.File1->isListing() && !chooser.Dir1->isListing());
    // Gives a step left over from the large folder the chance to run. If one were still pending,
    // its rows would appear in the lists checked next.
    QCoreApplication::processEvents();
    QCOMPARE(filesOf(chooser.File1), (QStringList{"ALARM.MP3", "b.wav"}));
    // The start folder has a single subfolder, inner.
    QCOMPARE(chooser.Dir1->currentItem()->childCount(), 1);

    // Starts the large listing again, so that the chooser is destroyed with work still
    // outstanding.
    QCOMPARE(chooser.Dir1->setPath(large), FolderError::None);
    // As the end of the program leaves it.
    chooser.discard();
    flushDeletes();
    // The window is already gone here. A listing step still queued would now reach a destroyed
    // list, so getting past this line is part of the check.
    QCoreApplication::processEvents();
    QVERIFY(!chooser.exists());
}

// Supplies main() with a QApplication, which the widgets need. The generated moc source is
// included after it because the class is defined in this source file and not in a header.
QTEST_MAIN(tst_MelodyChooser)
#include "tst_melody_chooser.moc"
