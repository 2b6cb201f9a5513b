/*
 * Compares a window's caption and size; equal minimum and maximum sizes rule out resizing.
 */
#include "support/design_checks.h"

#include <QTest>
#include <QWidget>

void verifyFixedWindow(const QWidget *window, const QString &caption, QSize size)
{
    QCOMPARE(window->windowTitle(), caption);
    QCOMPARE(window->size(), size);
    QCOMPARE(window->minimumSize(), window->maximumSize());
}
