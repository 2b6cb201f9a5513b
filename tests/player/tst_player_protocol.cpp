// The lines between the clock and its player: each one made is read back
// whole, and a damaged one is no message at all.
#include "sound/player_protocol.h"

#include <QTest>

class tst_PlayerProtocol final : public QObject
{
    Q_OBJECT

private slots:
    void readsBackWhatIsMade_data();
    void readsBackWhatIsMade();
    void damagedLineIsNoMessage_data();
    void damagedLineIsNoMessage();
};

void tst_PlayerProtocol::readsBackWhatIsMade_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("word");
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("number");
    const QString path = QStringLiteral("/home/u/Музыка/a b\n.wav");
    QTest::newRow("play") << playerProtocol::line("play", path, 1) << QByteArray("play") << path << qint64(1);
    QTest::newRow("tone") << playerProtocol::line("tone", path, 0) << QByteArray("tone") << path << qint64(0);
    QTest::newRow("empty path") << playerProtocol::line("play", QString(), 0) << QByteArray("play") << QString() << qint64(0);
    QTest::newRow("heard") << playerProtocol::line("heard", path) << QByteArray("heard") << path << qint64(0);
    QTest::newRow("ready") << playerProtocol::line("ready", playerProtocol::version) << QByteArray("ready") << QString()
                           << playerProtocol::version;
    // A player from before versions were said.
    QTest::newRow("bare ready") << QByteArray("ready\n") << QByteArray("ready") << QString() << qint64(1);
    QTest::newRow("ping") << playerProtocol::line("ping", 42) << QByteArray("ping") << QString() << qint64(42);
    QTest::newRow("stop") << playerProtocol::line("stop") << QByteArray("stop") << QString() << qint64(0);
    QTest::newRow("nooutput") << playerProtocol::line("nooutput") << QByteArray("nooutput") << QString() << qint64(0);
}

void tst_PlayerProtocol::readsBackWhatIsMade()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, word);
    QFETCH(QString, path);
    QFETCH(qint64, number);
    const playerProtocol::Message message = playerProtocol::parse(line.chopped(1));
    QCOMPARE(message.word, word);
    QCOMPARE(message.path, path);
    QCOMPARE(message.number, number);
}

void tst_PlayerProtocol::damagedLineIsNoMessage_data()
{
    QTest::addColumn<QByteArray>("line");
    const QByteArray path = playerProtocol::line("melody", QStringLiteral("/a.wav")).split(' ').last().trimmed();
    QTest::newRow("path not base64") << QByteArray("play !!!! 1");
    QTest::newRow("a word too many") << "play " + path + " 1 extra";
    QTest::newRow("repeats missing") << "play " + path;
    QTest::newRow("repeats not a number") << "tone " + path + " x";
    QTest::newRow("repeats neither 0 nor 1") << "play " + path + " 7";
    QTest::newRow("two spaces") << "play  " + path + " 1";
    QTest::newRow("path of an odd length") << QByteArray("melody QQ==");
    QTest::newRow("heard without a path") << QByteArray("heard");
    QTest::newRow("ping without a number") << QByteArray("ping");
    QTest::newRow("pong not a number") << QByteArray("pong seven");
    QTest::newRow("stop with an argument") << QByteArray("stop now");
    QTest::newRow("ready of no version") << QByteArray("ready 0");
    QTest::newRow("ready not a number") << QByteArray("ready two");
    QTest::newRow("repeat of 2") << QByteArray("repeat 2");
    QTest::newRow("unknown word") << QByteArray("dance " + path);
    QTest::newRow("empty") << QByteArray();
}

void tst_PlayerProtocol::damagedLineIsNoMessage()
{
    QFETCH(QByteArray, line);
    const playerProtocol::Message message = playerProtocol::parse(line);
    QCOMPARE(message.word, QByteArray());
    QCOMPARE(message.path, QString());
    QCOMPARE(message.number, qint64(0));
}

QTEST_APPLESS_MAIN(tst_PlayerProtocol)
#include "tst_player_protocol.moc"
