#include "windows/alarms/melody_chooser.h"

#include <QLineEdit>

MelodyChooser::MelodyChooser(Program &program, Variant variant) : Form(program), m_variant(variant) {}

void MelodyChooser::createControls(QWidget *window)
{
    Text1 = new QLineEdit(window);
}
