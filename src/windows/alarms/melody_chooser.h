#pragma once

#include "app/control.h"
#include "app/form.h"

class QLineEdit;

// The melody chooser; one design for three windows.
class MelodyChooser final : public Form
{
    Q_OBJECT

public:
    enum class Variant { Form3, Form7, Form6 };

    MelodyChooser(Program &program, Variant variant);

    Control<QLineEdit> Text1{this}; // the melody path, never shown

protected:
    void createControls(QWidget *window) override;

private:
    Variant m_variant;
};
