#pragma once

#include <QPushButton>

// A command button whose face is the shared button picture, with its
// caption drawn over it.
class FaceButton final : public QPushButton
{
    Q_OBJECT

public:
    FaceButton(const QString &caption, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
};
