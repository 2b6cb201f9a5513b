#pragma once

#include "app/control.h"
#include "app/form.h"

#include <optional>

class FaceButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTimer;

// The periodic chime: every N minutes or every N hours the chime's melody
// goes to the player. The chime counter lives in this object, not in a
// control, so it keeps its count when the window is closed.
class Form5 final : public Form
{
    Q_OBJECT

public:
    explicit Form5(Program &program);

    Control<FaceButton> Command2{this}; // "мелодия"
    Control<QRadioButton> Option2{this}; // hours
    Control<QRadioButton> Option1{this}; // minutes
    Control<QLineEdit> Text1{this}; // the interval N
    Control<QTimer> Timer1{this}; // the chime timer
    Control<FaceButton> Command1{this}; // "принять"
    Control<QCheckBox> Check1{this}; // the switch
    Control<QLabel> Label4{this};
    Control<QLabel> Label3{this};
    Control<QLabel> Label2{this}; // the unit label
    Control<QLabel> Label1{this};

    void Check1_Click();
    void Option1_Click();
    void Option2_Click();
    void Command1_Click();
    void Command2_Click();
    void Timer1_Timer();

    // Milliseconds to the chime's next turn; none while it is off, has no
    // whole-number interval or its window is closed. Makes no window.
    std::optional<qint64> msToNextChime();

    // Elapsed minutes since the last chime.
    qint16 chimeCounter() const;
    // Only for tests, to start a count where a case needs it; the program
    // itself changes the counter only in Timer1_Timer.
    void setChimeCounter(qint16 minutes);

protected:
    void createControls(QWidget *window) override;
    void Form_Load() override;
    QList<Form *> returnWindows() override;

private:
    void countMinute();

    qint16 m_chimeCounter = 0;
};
