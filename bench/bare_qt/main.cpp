// The bare Qt reference: the least a Qt 6 Widgets clock can be. A fixed
// window of the main window's size with one label, refreshed every 100 ms.
#include <QApplication>
#include <QLabel>
#include <QTime>
#include <QTimer>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QLabel label;
    label.setFixedSize(326, 121);
    QFont font = label.font();
    font.setPointSizeF(48);
    label.setFont(font);
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &label,
                     [&label] { label.setText(QTime::currentTime().toString(QStringLiteral("hh:mm:ss"))); });
    timer.start(100);
    label.show();
    return application.exec();
}
