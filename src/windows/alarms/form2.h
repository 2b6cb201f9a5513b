#pragma once

#include "app/control.h"
#include "app/form.h"

#include <QList>

class FaceButton;
class PictureBox;
class QCheckBox;
class QLabel;
class QLineEdit;

// The alarm-times dialog: the two alarms' switches and times.
class Form2 final : public Form
{
    Q_OBJECT

public:
    explicit Form2(Program &program);

    // In design order; see createControls for the focus order.
    Control<PictureBox> Picture4{this}; // melody button of the second alarm
    Control<QCheckBox> Check1{this}; // first alarm on
    Control<QCheckBox> Check2{this}; // second alarm on
    Control<PictureBox> Picture3{this}; // holds the released look
    Control<PictureBox> Picture2{this}; // holds the pressed look
    Control<PictureBox> Picture1{this}; // melody button of the first alarm
    Control<QLineEdit> Text6{this}; // second alarm: hours, minutes, seconds
    Control<QLineEdit> Text5{this};
    Control<QLineEdit> Text4{this};
    Control<FaceButton> Command4{this}; // "Очистить" of the second alarm
    Control<FaceButton> Command3{this}; // "Очистить" of the first alarm
    Control<FaceButton> Command2{this}; // "Принять"
    Control<QLineEdit> Text3{this}; // first alarm: seconds, minutes, hours
    Control<QLineEdit> Text2{this};
    Control<QLineEdit> Text1{this};
    Control<QLabel> Label6{this};
    Control<QLabel> Label5{this};
    Control<QLabel> Label4{this};
    Control<QLabel> Label3{this};
    Control<QLabel> Label2{this};
    Control<QLabel> Label1{this};

    void Check1_Click();
    void Check2_Click();
    void Text1_Change();
    void Text2_Change();
    void Text3_Change();
    void Text6_Change();
    void Text5_Change();
    void Text4_Change();
    void Command2_Click();
    void Command3_Click();
    void Command4_Click();
    void Picture1_MouseDown(int button, int shift, int x, int y);
    void Picture1_MouseUp(int button, int shift, int x, int y);
    void Picture4_MouseDown(int button, int shift, int x, int y);
    void Picture4_MouseUp(int button, int shift, int x, int y);

protected:
    void createControls(QWidget *window) override;
    void Form_Load() override;
    void Form_Unload(bool &cancel) override;
    QList<Form *> returnWindows() override;

private:
    QList<QWidget *> firstGroup();
    QList<QWidget *> secondGroup();
    QString firstAlarmTime();
    QString secondAlarmTime();
    void showMissingFieldMessage();
    void showWrongTimeMessage();
};
