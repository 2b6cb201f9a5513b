#include "windows/alarms/form2.h"

#include <QCheckBox>

Form2::Form2(Program &program) : Form(program) {}

void Form2::createControls(QWidget *window)
{
    Check1 = new QCheckBox(window);
    Check2 = new QCheckBox(window);
}
