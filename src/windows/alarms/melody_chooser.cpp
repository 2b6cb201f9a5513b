#include "windows/alarms/melody_chooser.h"

#include "app/message_box.h"
#include "app/twips.h"
#include "controls/dir_list.h"
#include "controls/drive_list.h"
#include "controls/file_list.h"
#include "controls/volume_asker.h"
#include "platform/volumes.h"
#include "windows/alarms/form2.h"
#include "windows/compact/form4.h"
#include "windows/main/form1.h"
#include "windows/periodic/form5.h"
#include "windows/program.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

namespace {

enum class Part { Command1, File1, Dir1, Drive1 };

struct Place
{
    int left;
    int top;
};

// What differs between the three windows of the design.
struct Layout
{
    int clientWidth;
    int clientHeight;
    Place drive1;
    Place dir1;
    Place file1;
    Place command1;
    Part focusOrder[4];
};

const Layout &layoutOf(MelodyChooser::Variant variant)
{
    using enum Part;
    static const Layout form3{4710, 2625, {240, 120}, {240, 600}, {2880, 120}, {2880, 2010},
                              {Drive1, Dir1, File1, Command1}};
    static const Layout form7{4680, 2625, {120, 120}, {120, 600}, {2760, 120}, {2760, 2010},
                              {Command1, File1, Dir1, Drive1}};
    static const Layout form6{4650, 2580, {120, 120}, {120, 600}, {2760, 120}, {2760, 2010},
                              {Command1, File1, Dir1, Drive1}};
    switch (variant) {
    case MelodyChooser::Variant::Form3: return form3;
    case MelodyChooser::Variant::Form7: return form7;
    case MelodyChooser::Variant::Form6: break;
    }
    return form6;
}

const QString melodyPattern = QStringLiteral("*.wav;*.mp3;*.asf;*.mid;*.wma");

} // namespace

MelodyChooser::MelodyChooser(Program &program, Variant variant) : Form(program), m_variant(variant) {}

void MelodyChooser::createControls(QWidget *window)
{
    const Layout &layout = layoutOf(m_variant);
    applyDesign({.caption = QStringLiteral("Выбор мелодии"),
                 .border = WindowDesign::Border::FixedSingle,
                 .clientWidth = layout.clientWidth,
                 .clientHeight = layout.clientHeight,
                 .icon = QStringLiteral(":/assets/chooser-icon.png"),
                 .taskbarButton = false,
                 .keyPreview = false,
                 .role = WindowDesign::Role::Dialog,
                 .escapeCloses = true});

    // Never seen (below the client area) and never focused; hidden too, so
    // that a screen reader is not told it is showing.
    Text1 = new QLineEdit(window);
    Text1->setGeometry(twips::rect(0, 2640, 4575, 375));
    Text1->setFocusPolicy(Qt::NoFocus);
    Text1->setVisible(false);
    Text1->setAccessibleName(QStringLiteral("Путь к мелодии"));

    // Created in the focus order, which Qt's tab chain follows; no two
    // controls overlap, so the stacking of the design order does not show.
    VolumeAsker &volumes = program().volumeAsker();
    for (Part part : layout.focusOrder) {
        switch (part) {
        case Part::Command1:
            Command1 = new QPushButton(QStringLiteral("Принять"), window);
            Command1->setGeometry(twips::rect(layout.command1.left, layout.command1.top, 1695, 495));
            break;
        case Part::File1:
            File1 = new FileList(volumes, window);
            File1->setGeometry(twips::rect(layout.file1.left, layout.file1.top, 1695, 1845));
            File1->setPattern(melodyPattern);
            File1->setAccessibleName(QStringLiteral("Файлы мелодий"));
            break;
        case Part::Dir1:
            Dir1 = new DirList(volumes, window);
            Dir1->setGeometry(twips::rect(layout.dir1.left, layout.dir1.top, 2295, 1890));
            Dir1->setAccessibleName(QStringLiteral("Папки"));
            break;
        case Part::Drive1:
            Drive1 = new DriveList(volumes, window);
            Drive1->setGeometry(twips::rect(layout.drive1.left, layout.drive1.top, 2295, 315));
            Drive1->setAccessibleName(QStringLiteral("Диск"));
            break;
        }
    }

    connect(Command1, &QPushButton::clicked, this, &MelodyChooser::Command1_Click);
    connect(File1, &FileList::DblClick, this, &MelodyChooser::File1_DblClick);
    // The lists start at the program's current folder; none of their
    // handlers runs for it, so they are connected once the lists are there
    // (at once over volumes that answer at once).
    Dir1->setPath(DirList::currentFolder(), [this](FolderError error) {
        if (error == FolderError::DeviceUnavailable || error == FolderError::Other)
            Dir1->setPath(QDir::rootPath(), [this](FolderError) { startListsHere(); });
        else
            startListsHere();
    });
}

void MelodyChooser::startListsHere()
{
    Drive1->setDrive(Dir1->path());
    File1->setPath(Dir1->path());
    connect(Dir1, &DirList::Change, this, &MelodyChooser::Dir1_Change);
    connect(Drive1, &DriveList::Change, this, &MelodyChooser::Drive1_Change);
}

Form &MelodyChooser::parentWindow()
{
    if (m_variant == Variant::Form6)
        return program().form5();
    return program().form2();
}

void MelodyChooser::writeMelodyPath()
{
    const QString folder = Dir1->path();
    const QString file = File1->fileName();
    Text1->setText(folder + pathSeparator + file);
}

void MelodyChooser::File1_DblClick()
{
    writeMelodyPath();
}

void MelodyChooser::Command1_Click()
{
    Hide();
    parentWindow().Show();
    writeMelodyPath();
}

// The close box returns to the parent as "Принять" does, and keeps the
// melody: closing a window must never silence an alarm.
void MelodyChooser::Form_Unload(bool &cancel)
{
    Hide();
    parentWindow().Show();
    cancel = true;
}

QList<Form *> MelodyChooser::returnWindows()
{
    return {&parentWindow(), &program().form1(), &program().form4()};
}

void MelodyChooser::Dir1_Change()
{
    File1->setPath(Dir1->path());
}

// Recovers once from a drive that is not ready. Setting the drive list back
// runs this again, nested, for the drive the folder list still shows; that
// run cannot nest once more, since a failure leaves the folder list where it
// was and the drive list already on its drive. The folder list answers once
// the volumes have (at once over volumes that answer at once); a drive that
// does not answer in time is shown, empty.
void MelodyChooser::Drive1_Change()
{
    Dir1->setDrive(Drive1->drive(), [this](FolderError error) {
        if (error == FolderError::None || error == FolderError::Asking)
            return; // shown, or overtaken by a later pick
        if (error == FolderError::DeviceUnavailable) {
            Drive1->setDrive(Dir1->path());
            program().messages().show(window(), QStringLiteral("Устройство не готово"),
                                      QStringLiteral("Ошибка чтения диска"));
            followDriveOrShowRoot();
            return;
        }
        followDriveOrShowRoot();
    });
}

void MelodyChooser::followDriveOrShowRoot()
{
    Dir1->setDrive(Drive1->drive(), [this](FolderError error) {
        if (error == FolderError::DeviceUnavailable || error == FolderError::Other)
            showRootVolume();
    });
}

// The recovery failed as well: rather than lists that disagree, the root
// volume, without another round of recovery.
void MelodyChooser::showRootVolume()
{
    Dir1->setPath(QDir::rootPath(), [this](FolderError) {
        const QSignalBlocker noRecovery(Drive1.get());
        Drive1->setDrive(Dir1->path());
    });
}
