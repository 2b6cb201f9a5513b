#include "windows/periodic/form5.h"

Form5::Form5(Program &program) : Form(program) {}

void Form5::createControls(QWidget *) {}
