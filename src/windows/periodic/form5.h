#pragma once

#include "app/form.h"

// The periodic chime window.
class Form5 final : public Form
{
    Q_OBJECT

public:
    explicit Form5(Program &program);

protected:
    void createControls(QWidget *window) override;
};
