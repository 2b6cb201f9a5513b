#pragma once

#include "app/control.h"
#include "app/form.h"

class MediaPlayer;
class Toolbar;
struct ToolbarMenuEntry;
class QLabel;
class QLineEdit;
class QTimer;

// The main window: the clock face, the alarm watch and the toolbar.
class Form1 final : public Form
{
    Q_OBJECT

public:
    explicit Form1(Program &program);

    Control<QLineEdit> Text2{this}; // alarm time text of the second alarm, never shown
    Control<QLineEdit> Text1{this}; // alarm time text of the first alarm, never shown
    Control<QTimer> Timer2{this};
    Control<Toolbar> Toolbar1{this};
    Control<QTimer> Timer1{this};
    Control<QLabel> Label1{this};

    MediaPlayer &MediaPlayer1();

    void Timer1_Timer();
    void Timer2_Timer();
    void Toolbar1_ButtonMenuClick(const ToolbarMenuEntry &entry);

protected:
    void createControls(QWidget *window) override;
    void Form_Load() override;
    void Form_Unload() override;
    void Form_KeyDown(int keyCode, int shift) override;
};
