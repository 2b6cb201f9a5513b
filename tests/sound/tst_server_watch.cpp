// The watch on the sound server's socket: a server that starts makes its
// socket first and listens on it a moment later; the watch must still see it.
#include "engine/server_watch.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

class tst_ServerWatch final : public QObject
{
    Q_OBJECT

private slots:
    void seesAServerThatListensAfterItsSocketIsMade();
};

void tst_ServerWatch::seesAServerThatListensAfterItsSocketIsMade()
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("pulse.sock")));
    qputenv("PULSE_SERVER", "unix:" + path);
    ServerWatch watch;
    QSignalSpy listening(&watch, &ServerWatch::listening);
    watch.arm();
    QVERIFY(!watch.listens());

    const int server = socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(server >= 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
    QCOMPARE(bind(server, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    // The folder's change is seen while nothing listens yet.
    QTRY_VERIFY_WITH_TIMEOUT(watch.looksAgain(), 5000);
    QCOMPARE(listening.size(), 0);
    QCOMPARE(listen(server, 4), 0);
    QTRY_COMPARE_WITH_TIMEOUT(listening.size(), 1, 5000);
    close(server);
}

QTEST_GUILESS_MAIN(tst_ServerWatch)
#include "tst_server_watch.moc"
