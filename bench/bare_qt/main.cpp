// The bare Qt reference: the least a Qt 6 Widgets clock can be. A fixed
// window of the main window's size with one label, refreshed every 100 ms;
// with --aimed, by one timer aimed a hair after each whole second instead
// (the idle floor of a clock that shows seconds).
#include <QApplication>
#include <QLabel>
#include <QTime>
#include <QTimer>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const bool aimed = application.arguments().contains(QStringLiteral("--aimed"));
    QLabel label;
    label.setFixedSize(326, 121);
    QFont font = label.font();
    font.setPointSizeF(48);
    label.setFont(font);
    QTimer timer;
    timer.setTimerType(aimed ? Qt::PreciseTimer : Qt::CoarseTimer);
    QObject::connect(&timer, &QTimer::timeout, &label, [&label, &timer, aimed] {
        const QTime now = QTime::currentTime();
        label.setText(now.toString(QStringLiteral("hh:mm:ss")));
        if (aimed)
            timer.start(1000 - now.msec() + 1);
    });
    timer.start(aimed ? 0 : 100);
    label.show();
    return application.exec();
}
