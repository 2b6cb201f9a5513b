// The font floor: the bare window with the fonts Тикалон draws and the
// clock text in its first frame. The 8.25 pt window font (the design's
// "MS Sans Serif", made as the program makes it) on the window and on the
// toolbar's words, a 48 pt "Comic Sans MS" clock label (fontconfig gives
// Comic Neue), and fontconfig's start-up on a thread of its own before
// QApplication, as the program does it. What Тикалон costs above this is
// its own code, not its fonts.
#include "app/design_font.h"

#include <QApplication>
#include <QLabel>
#include <QTime>
#include <QTimer>
#include <QWidget>

#include <fontconfig/fontconfig.h>

#include <thread>

namespace {

QString now()
{
    return QTime::currentTime().toString(QStringLiteral("hh:mm:ss"));
}

} // namespace

int main(int argc, char *argv[])
{
    // As the program does: fontconfig loads while Qt connects to the
    // display, and is joined before any widget asks for a font.
    std::thread fonts([] { FcInit(); });
    QApplication application(argc, argv);
    fonts.join();

    QWidget window;
    window.setWindowTitle(QStringLiteral("Тикалон"));
    window.setFixedSize(326, 121);
    window.setFont(designFont(8.25));

    // The toolbar's two words, in the window font.
    QLabel menus(QStringLiteral("Файл          Настройка"), &window);
    menus.setGeometry(93, 3, 233, 20);

    QLabel clock(now(), &window);
    clock.setGeometry(32, 24, 273, 81);
    QFont font(QStringLiteral("Comic Sans MS"));
    font.setPointSizeF(48);
    font.setWeight(QFont::Normal);
    clock.setFont(font);
    clock.setAlignment(Qt::AlignLeft | Qt::AlignTop);

    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &clock, [&clock] { clock.setText(now()); });
    timer.start(100);
    window.show();
    return application.exec();
}
