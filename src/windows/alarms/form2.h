#pragma once

#include "app/control.h"
#include "app/form.h"

class QCheckBox;

// The alarm-times dialog: the two alarms' switches and times.
class Form2 final : public Form
{
    Q_OBJECT

public:
    explicit Form2(Program &program);

    Control<QCheckBox> Check1{this};
    Control<QCheckBox> Check2{this};

protected:
    void createControls(QWidget *window) override;
};
