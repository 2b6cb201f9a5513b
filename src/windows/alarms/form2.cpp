/*
 * Builds the dialog where two alarms are switched on, timed and given melodies, and passes the
 * times to the main window. Each alarm has a check box that enables its row of controls, and three
 * two-character fields that hand the focus along as they fill. Accepting checks the alarms that
 * are switched on, hides the dialog if they pass, and writes both times as text into two fields of
 * form1. The melody buttons hide this dialog and show a chooser, which brings it back when it
 * closes. The controls and signal connections must exist before the other handlers run, since
 * these use the controls directly.
 */
#include "windows/alarms/form2.h"

#include "app/design_font.h"
#include "app/message_box.h"
#include "app/picture.h"
#include "app/twips.h"
#include "controls/face_button.h"
#include "controls/picture_box.h"
#include "windows/alarms/melody_chooser.h"
#include "windows/compact/form4.h"
#include "windows/main/form1.h"
#include "windows/program.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>

namespace {

// The window is the Qt parent, so it owns the field and deletes it. The limit of two characters is
// what moveOnAtTwoCharacters relies on: a field of length 2 is full.
QLineEdit *newField(QWidget *window, const QRect &place)
{
    auto *field = new QLineEdit(window);
    field->setGeometry(place);
    field->setMaxLength(2);
    field->setFont(designFont(9.75));
    return field;
}

QLabel *newLabel(QWidget *window, const QString &caption, const QRect &place)
{
    auto *label = new QLabel(caption, window);
    label->setGeometry(place);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QLabel *newColon(QWidget *window, const QRect &place)
{
    QLabel *label = newLabel(window, QStringLiteral(":"), place);
    label->setFont(designFont(13.5));
    return label;
}

PictureBox *newPictureBox(QWidget *window, const QRect &place, const QString &picture)
{
    auto *box = new PictureBox(window);
    box->setGeometry(place);
    box->setPicture(loadPicture(picture));
    return box;
}

// Disabling a control leaves its content alone, so a time typed before an alarm was switched off
// is still there when it is switched on again.
void setAllEnabled(const QList<QWidget *> &controls, bool enabled)
{
    for (QWidget *control : controls)
        control->setEnabled(enabled);
}

// As time editors do: what is typed next replaces the field's two
// characters, which a full field would otherwise drop.
void focusSelected(QLineEdit *field)
{
    // Focus comes first and the selection second, so that whatever the focus change does to the
    // selection, the whole text ends up selected.
    field->setFocus();
    field->selectAll();
}

// Runs at every change of the text, by typing or by code. Typing 07 into the hours does nothing at
// "0" and moves on at "07"; the first digit typed over a selected "30" leaves one character, so
// the focus stays for the second.
void moveOnAtTwoCharacters(QLineEdit *field, QLineEdit *next)
{
    if (field->text().size() == 2)
        focusSelected(next);
}

// Two ASCII digits up to the limit: only such a field can match the clock's "hh:mm:ss".
bool isTimeField(const QString &field, int highest)
{
    // The characters are compared with '0' to '9' because QChar's own digit test also accepts the
    // digits of other scripts. A single "7" is refused too: the hour must be typed as "07".
    if (field.size() != 2 || !std::ranges::all_of(field, [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return false;
    // The check above leaves only 00 to 99, so the conversion cannot fail and no lower bound is
    // needed. With a highest value of 23, "23" passes and "24" does not.
    return field.toInt() <= highest;
}

bool canRing(const QString &hours, const QString &minutes, const QString &seconds)
{
    return isTimeField(hours, 23) && isTimeField(minutes, 59) && isTimeField(seconds, 59);
}

const QString releasedLook = QStringLiteral(":/assets/melody-released.png");
const QString pressedLook = QStringLiteral(":/assets/melody-pressed.png");

} // namespace

Form2::Form2(Program &program) : Form(program) {}

// The signals are connected last, so no handler can run while some of the controls it uses are
// still to be created.
void Form2::createControls(QWidget *window)
{
    applyDesign({.caption = QStringLiteral("Время звонков"),
                 .border = WindowDesign::Border::FixedSingle,
                 .clientWidth = 4935,
                 .clientHeight = 1830,
                 .icon = QStringLiteral(":/assets/main-icon.png"),
                 .taskbarButton = true,
                 .keyPreview = false,
                 .role = WindowDesign::Role::Dialog,
                 .escapeCloses = true});

    // Created in the focus order, which Qt's tab chain follows; the labels
    // then go under the other controls, which they touch at a pixel's edge.
    Label1 = newLabel(window, QStringLiteral("Первый звонок"), twips::rect(600, 195, 1335, 255));
    Label1->setEnabled(false);
    Text1 = newField(window, twips::rect(2040, 120, 375, 375));
    Text2 = newField(window, twips::rect(2520, 120, 375, 375));
    Text3 = newField(window, twips::rect(3000, 120, 375, 375));
    Command2 = new FaceButton(QStringLiteral("Принять"), window);
    Command2->setGeometry(twips::rect(120, 1440, 1695, 255));
    Label2 = newColon(window, twips::rect(2430, 120, 135, 495));
    Command3 = new FaceButton(QStringLiteral("Очистить"), window);
    Command3->setGeometry(twips::rect(2040, 600, 1335, 255));
    Label3 = newColon(window, twips::rect(2910, 120, 135, 375));
    Command4 = new FaceButton(QStringLiteral("Очистить"), window);
    Command4->setGeometry(twips::rect(2040, 1440, 1335, 255));
    // The second row is numbered from right to left: Text6 at 2040 holds the hours, Text5 at 2520
    // the minutes and Text4 at 3000 the seconds. Tab follows creation and so meets the seconds
    // first, while filling a field moves from hours to seconds.
    Text4 = newField(window, twips::rect(3000, 960, 375, 375));
    Text5 = newField(window, twips::rect(2520, 960, 375, 375));
    Text6 = newField(window, twips::rect(2040, 960, 375, 375));
    Label4 = newColon(window, twips::rect(2910, 960, 135, 375));
    Label5 = newColon(window, twips::rect(2430, 960, 135, 495));
    Label6 = newLabel(window, QStringLiteral("Второй звонок"), twips::rect(600, 1035, 1335, 255));
    Label6->setEnabled(false);
    Picture1 = newPictureBox(window, twips::rect(3600, 120, 1105, 320), releasedLook);
    // Picture2 and Picture3 are only stores for the two looks; the mouse handlers copy their
    // pictures onto the melody buttons. Both stay hidden.
    Picture2 = newPictureBox(window, twips::rect(600, 1680, 1335, 375), pressedLook);
    Picture2->setVisible(false);
    Picture3 = newPictureBox(window, twips::rect(3720, 1560, 1095, 375), releasedLook);
    Picture3->setVisible(false);
    Check2 = new QCheckBox(window);
    Check2->setGeometry(twips::rect(120, 1050, 180, 195));
    Check1 = new QCheckBox(window);
    Check1->setGeometry(twips::rect(120, 210, 180, 195));
    Picture4 = newPictureBox(window, twips::rect(3600, 990, 1105, 320), releasedLook);
    // The colon Label2 runs from 2430 to 2565 and Text2 starts at 2520, so without this the
    // later-created label would cover the field's left edge.
    for (QLabel *label : {Label1.get(), Label2.get(), Label3.get(), Label4.get(), Label5.get(), Label6.get()})
        label->lower();

    // What a screen reader says; the boxes and fields show no words of their own.
    Check1->setAccessibleName(QStringLiteral("Первый звонок"));
    Text1->setAccessibleName(QStringLiteral("Первый звонок, часы"));
    Text2->setAccessibleName(QStringLiteral("Первый звонок, минуты"));
    Text3->setAccessibleName(QStringLiteral("Первый звонок, секунды"));
    Picture1->setAccessibleName(QStringLiteral("Первый звонок, мелодия"));
    Command3->setAccessibleName(QStringLiteral("Очистить первый звонок"));
    Check2->setAccessibleName(QStringLiteral("Второй звонок"));
    Text6->setAccessibleName(QStringLiteral("Второй звонок, часы"));
    Text5->setAccessibleName(QStringLiteral("Второй звонок, минуты"));
    Text4->setAccessibleName(QStringLiteral("Второй звонок, секунды"));
    Picture4->setAccessibleName(QStringLiteral("Второй звонок, мелодия"));
    Command4->setAccessibleName(QStringLiteral("Очистить второй звонок"));
    Picture2->setAccessibleName(QStringLiteral("Мелодия, нажатая"));
    Picture3->setAccessibleName(QStringLiteral("Мелодия, отпущенная"));

    // A check box's Click comes whenever its value changes, by the user or by code.
    connect(Check1, &QCheckBox::toggled, this, &Form2::Check1_Click);
    connect(Check2, &QCheckBox::toggled, this, &Form2::Check2_Click);
    // textChanged, unlike textEdited, also reports text set by code, so the clearing buttons run
    // these handlers as well.
    connect(Text1, &QLineEdit::textChanged, this, &Form2::Text1_Change);
    connect(Text2, &QLineEdit::textChanged, this, &Form2::Text2_Change);
    connect(Text3, &QLineEdit::textChanged, this, &Form2::Text3_Change);
    connect(Text6, &QLineEdit::textChanged, this, &Form2::Text6_Change);
    connect(Text5, &QLineEdit::textChanged, this, &Form2::Text5_Change);
    connect(Text4, &QLineEdit::textChanged, this, &Form2::Text4_Change);
    connect(Command2, &FaceButton::clicked, this, &Form2::Command2_Click);
    connect(Command3, &FaceButton::clicked, this, &Form2::Command3_Click);
    connect(Command4, &FaceButton::clicked, this, &Form2::Command4_Click);
    connect(Picture1, &PictureBox::MouseDown, this, &Form2::Picture1_MouseDown);
    connect(Picture1, &PictureBox::MouseUp, this, &Form2::Picture1_MouseUp);
    connect(Picture4, &PictureBox::MouseDown, this, &Form2::Picture4_MouseDown);
    connect(Picture4, &PictureBox::MouseUp, this, &Form2::Picture4_MouseUp);
}

void Form2::Form_Load()
{
    program().form3().Hide();
    // toggled comes only when a box changes, so the state for a box that starts unchecked has to
    // be applied here.
    if (!Check1->isChecked())
        setAllEnabled(firstGroup(), false);
    // Both switches start off: the second group is greyed as well, alike.
    if (!Check2->isChecked())
        setAllEnabled(secondGroup(), false);
}

// The close box hides the dialog as "Принять" does: closing a window must
// never switch an alarm off.
void Form2::Form_Unload(bool &cancel)
{
    // Nothing is written to form1 on this path: times typed since the last "Принять" stay in the
    // dialog's fields only.
    Hide();
    cancel = true;
}

// A chooser just opened, else the clock in view.
QList<Form *> Form2::returnWindows()
{
    return {&program().form3(), &program().form7(), &program().form1(), &program().form4()};
}

// Check1 is left out because it must stay usable to switch the row on again, and Command3 because
// it also acts while the alarm is off.
QList<QWidget *> Form2::firstGroup()
{
    return {Picture1, Label1, Text1, Text2, Text3};
}

QList<QWidget *> Form2::secondGroup()
{
    return {Picture4, Label6, Text6, Text5, Text4};
}

void Form2::Check1_Click()
{
    const bool on = Check1->isChecked();
    // Enabling comes before the focus, since Qt gives no keyboard focus to a disabled field.
    setAllEnabled(firstGroup(), on);
    if (on)
        focusSelected(Text1);
}

void Form2::Check2_Click()
{
    const bool on = Check2->isChecked();
    setAllEnabled(secondGroup(), on);
    if (on)
        focusSelected(Text6);
}

void Form2::Text1_Change() { moveOnAtTwoCharacters(Text1, Text2); }
void Form2::Text2_Change() { moveOnAtTwoCharacters(Text2, Text3); }
// The seconds lead back to the hours, so a full row starts over with the hours selected.
void Form2::Text3_Change() { moveOnAtTwoCharacters(Text3, Text1); }
void Form2::Text6_Change() { moveOnAtTwoCharacters(Text6, Text5); }
void Form2::Text5_Change() { moveOnAtTwoCharacters(Text5, Text4); }
void Form2::Text4_Change() { moveOnAtTwoCharacters(Text4, Text6); }

// The fields are joined as they stand, without padding: "07", "30" and "00" give "07:30:00", and
// three empty fields give "::", not an empty text.
QString Form2::firstAlarmTime()
{
    return Text1->text() + u':' + Text2->text() + u':' + Text3->text();
}

QString Form2::secondAlarmTime()
{
    return Text6->text() + u':' + Text5->text() + u':' + Text4->text();
}

void Form2::showMissingFieldMessage()
{
    program().messages().show(window(), QStringLiteral("Не заполнено несколько или одно текстовое поле"),
                              QStringLiteral("Ошибка"));
}

void Form2::showWrongTimeMessage()
{
    program().messages().show(window(), QStringLiteral("Время звонка указано неверно"), QStringLiteral("Ошибка"));
}

// An alarm accepted with a time that can never match the clock would stay
// silent for ever without a word: it is refused as an empty field is.
void Form2::Command2_Click()
{
    // The first failing test decides, so one click shows at most one message, and the first
    // alarm's comes before the second's. An alarm that is off is not tested. With "7", "30" and
    // "00" no field is empty, but canRing refuses the one-digit hour, so the wrong-time message
    // appears and the dialog stays open.
    if (Check1->isChecked() && (Text1->text().isEmpty() || Text2->text().isEmpty() || Text3->text().isEmpty()))
        showMissingFieldMessage();
    else if (Check1->isChecked() && !canRing(Text1->text(), Text2->text(), Text3->text()))
        showWrongTimeMessage();
    else if (Check2->isChecked()
             && (Text6->text().isEmpty() || Text5->text().isEmpty() || Text4->text().isEmpty()))
        showMissingFieldMessage();
    else if (Check2->isChecked() && !canRing(Text6->text(), Text5->text(), Text4->text()))
        showWrongTimeMessage();
    else
        Hide();
    // Stored on every path, also after the message.
    program().form1().Text1->setText(firstAlarmTime());
    // A time is passed on even if its alarm is off, so this text alone does not tell whether the
    // alarm is on.
    program().form1().Text2->setText(secondAlarmTime());
}

void Form2::Command3_Click()
{
    // With the alarm off the fields keep their time and only form1's copy is emptied; the next
    // "Принять" writes the kept time there again.
    if (Check1->isChecked()) {
        Text1->setText(QString());
        Text2->setText(QString());
        Text3->setText(QString());
        // The cleared fields have length 0, so their change handlers move no focus, and it is set
        // here.
        Text1->setFocus();
    }
    program().form1().Text1->setText(QString());
}

void Form2::Command4_Click()
{
    if (Check2->isChecked()) {
        Text6->setText(QString());
        Text5->setText(QString());
        Text4->setText(QString());
        Text6->setFocus();
    }
    // In form1, Text2 is the second alarm's whole time, while Text2 of this dialog is the first
    // alarm's minutes.
    program().form1().Text2->setText(QString());
}

void Form2::Picture1_MouseDown(int, int, int, int)
{
    // Both melody buttons take their pressed look from this one store.
    Picture1->setPicture(Picture2->picture());
}

// The two melody buttons change windows in opposite orders, as designed;
// both set the released look last, for the next time the dialog shows.
void Form2::Picture1_MouseUp(int, int, int, int)
{
    program().form3().Show();
    Hide();
    Picture1->setPicture(Picture3->picture());
}

void Form2::Picture4_MouseDown(int, int, int, int)
{
    Picture4->setPicture(Picture2->picture());
}

void Form2::Picture4_MouseUp(int, int, int, int)
{
    Hide();
    // The second alarm has its own chooser, form7, so its melody is picked apart from the first
    // alarm's in form3.
    program().form7().Show();
    Picture4->setPicture(Picture3->picture());
}
