// Every text of every window stays readable under a dark desktop palette:
// the windows stand on fixed light pictures, so their text colours must not
// follow the theme. Judged on the drawn pixels.
#include "controls/face_button.h"
#include "controls/toolbar.h"
#include "support/test_program.h"
#include "windows/alarms/form2.h"
#include "windows/alarms/melody_chooser.h"
#include "windows/compact/form4.h"
#include "windows/main/form1.h"
#include "windows/periodic/form5.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPalette>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace {

// A dark theme's palette, as GTK's Adwaita dark gives it.
QPalette darkPalette()
{
    QPalette p(QColor(0x35, 0x35, 0x35));
    p.setColor(QPalette::Window, QColor(0x24, 0x24, 0x24));
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::ButtonText, Qt::white);
    p.setColor(QPalette::Text, Qt::white);
    p.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    return p;
}

// WCAG's relative luminance of a colour.
double luminance(QRgb rgb)
{
    const auto channel = [](int c) {
        const double s = c / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

// The contrast of the text in a region against what it stands on: the
// region's median luminance is its ground (text covers the lesser part),
// the pixel farthest from it is the text's core.
double textContrast(const QImage &image, const QRect &region)
{
    QList<double> values;
    const QRect r = region.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            values << luminance(image.pixel(x, y));
    if (values.isEmpty())
        return 0;
    std::ranges::sort(values);
    const double ground = values.at(values.size() / 2);
    const double text = std::abs(values.first() - ground) > std::abs(values.last() - ground) ? values.first()
                                                                                             : values.last();
    return (std::max(ground, text) + 0.05) / (std::min(ground, text) + 0.05);
}

// The controls of a window that write words on it, and where.
QList<QWidget *> wordsOf(QWidget *window)
{
    QList<QWidget *> words;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(window) || !w->isEnabled())
            continue;
        if (auto *label = qobject_cast<QLabel *>(w); label && !label->text().trimmed().isEmpty())
            words << w;
        else if (auto *button = qobject_cast<QAbstractButton *>(w);
                 button && !qobject_cast<QCheckBox *>(w) && !button->text().trimmed().isEmpty()
                 && button->width() > 20)
            words << w;
    }
    return words;
}

} // namespace

class tst_Readable final : public QObject
{
    Q_OBJECT

private slots:
    void textStandsOutUnderADarkPalette_data();
    void textStandsOutUnderADarkPalette();
};

void tst_Readable::textStandsOutUnderADarkPalette_data()
{
    QTest::addColumn<QString>("form");
    for (const char *form : {"Form1", "Form2", "Form3", "Form4", "Form5", "Form6", "Form7"})
        QTest::newRow(form) << QString::fromLatin1(form);
}

void tst_Readable::textStandsOutUnderADarkPalette()
{
    QFETCH(QString, form);
    const QPalette before = QApplication::palette();
    QApplication::setPalette(darkPalette());
    const auto restore = qScopeGuard([&before] { QApplication::setPalette(before); });

    TestProgram p;
    Program &program = *p;
    Form *f = nullptr;
    if (form == QLatin1String("Form1"))
        f = &program.form1();
    else if (form == QLatin1String("Form2"))
        f = &program.form2();
    else if (form == QLatin1String("Form3"))
        f = &program.form3();
    else if (form == QLatin1String("Form4"))
        f = &program.form4();
    else if (form == QLatin1String("Form5"))
        f = &program.form5();
    else if (form == QLatin1String("Form6"))
        f = &program.form6();
    else
        f = &program.form7();
    // Every group switched on, so that no label is greyed.
    program.form2().Check1->setChecked(true);
    program.form2().Check2->setChecked(true);
    program.form5().Check1->setChecked(true);
    program.form1().Label1->setText(QStringLiteral("12:34:56"));
    program.form4().Label1->setText(QStringLiteral("12:34:56"));

    QWidget *window = f->window();
    f->Show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const QImage shot = window->grab().toImage();
    const QList<QWidget *> words = wordsOf(window);
    QVERIFY(!words.isEmpty());
    for (QWidget *w : words) {
        const QRect place(w->mapTo(window, QPoint(0, 0)), w->size());
        const double contrast = textContrast(shot, place);
        const QString name = QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(w->metaObject()->className()),
                                                              w->accessibleName().isEmpty()
                                                                  ? w->property("text").toString()
                                                                  : w->accessibleName());
        // WCAG's least contrast for text.
        QVERIFY2(contrast >= 4.5, qPrintable(QStringLiteral("%1: contrast %2").arg(name).arg(contrast, 0, 'f', 2)));
    }
}

QTEST_MAIN(tst_Readable)
#include "tst_readable.moc"
