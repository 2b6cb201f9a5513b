#pragma once

#include "app/control.h"
#include "app/form.h"

class DirList;
class DriveList;
class FileList;
class QLineEdit;
class QPushButton;

// The melody chooser; one design for three windows, each with its own
// melody path and the window it returns to.
class MelodyChooser final : public Form
{
    Q_OBJECT

public:
    enum class Variant { Form3, Form7, Form6 };

    MelodyChooser(Program &program, Variant variant);

    Control<QLineEdit> Text1{this}; // the melody path, never shown
    Control<QPushButton> Command1{this}; // "Принять"
    Control<FileList> File1{this};
    Control<DirList> Dir1{this};
    Control<DriveList> Drive1{this};

    void Command1_Click();
    void File1_DblClick();
    void Dir1_Change();
    void Drive1_Change();

protected:
    void createControls(QWidget *window) override;
    void Form_Unload(bool &cancel) override;
    QList<Form *> returnWindows() override;

private:
    Form &parentWindow();
    void startListsHere();
    void writeMelodyPath();
    void followDriveOrShowRoot();
    void showRootVolume();

    Variant m_variant;
};
