#pragma once

#include <QSize>
#include <QString>

class QWidget;

// Fails the test unless the window has the design's caption and client
// size, and a border that keeps the size fixed.
void verifyFixedWindow(const QWidget *window, const QString &caption, QSize size);
