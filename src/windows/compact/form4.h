/*
 * Declares the small clock window: a one-second timer refreshes the label, clicking it or pressing
 * F2 returns to form1, and the button stops the melody.
 */
#pragma once

#include "app/control.h"
#include "app/form.h"

class FaceButton;
class QLabel;
class QTimer;

// The compact clock in the top-right corner of the screen, with its stop button.
class Form4 final : public Form
{
    Q_OBJECT

public:
    explicit Form4(Program &program);

    Control<FaceButton> Command1{this};
    Control<QTimer> Timer1{this};
    Control<QLabel> Label1{this};

    void Command1_Click();
    void Timer1_Timer();
    void Label1_MouseUp(int button, int shift, int x, int y);

protected:
    void createControls(QWidget *window) override;
    void Form_Load() override;
    void Form_Unload(bool &cancel) override;
    void Form_KeyDown(int keyCode, int shift) override;

private:
    bool eventFilter(QObject *watched, QEvent *event) override;
    int outerWidth();

    int m_screenWidth = 0;
    // Set by Form_Load and cleared by eventFilter once the real frame is measured, so later moves
    // are left alone.
    bool m_placementPending = false;
};
