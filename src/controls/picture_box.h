#pragma once

#include <QPixmap>
#include <QWidget>

// A borderless picture box: draws its picture from the top-left corner and
// reports mouse presses and releases. A disabled box takes no mouse input.
// It takes the keyboard focus, and Space or Enter presses and releases it
// as the left mouse button does; assistive technology sees it as a button.
class PictureBox final : public QWidget
{
    Q_OBJECT

public:
    explicit PictureBox(QWidget *parent);

    QPixmap picture() const;
    void setPicture(const QPixmap &picture);

    // A left-button press and release in one, as Space, Enter and the
    // accessible press action give it; shift as in app/event_codes.h.
    void pressAndRelease(int shift);

signals:
    // button and shift as in app/event_codes.h; x and y in twips.
    void MouseDown(int button, int shift, int x, int y);
    void MouseUp(int button, int shift, int x, int y);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QPixmap m_picture;
};
