// One running clock per user and display: a later start reaches the first.
#include "app/single_instance.h"
#include "platform/platform.h"
#include "support/test_program.h"
#include "windows/compact/form4.h"
#include "windows/main/form1.h"
#include "windows/program.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace {

// A later start, run on a thread of its own as in a process of its own: the
// first instance answers from this thread's event loop meanwhile. Returns
// whether it handed over, and how long that took.
struct LaterStart
{
    bool handedOver = false;
    bool listening = false;
    qint64 ms = 0;
};

LaterStart startLater(const QString &name)
{
    LaterStart result;
    std::atomic<bool> done = false;
    std::thread thread([&result, &done, name] {
        SingleInstance later(name);
        QElapsedTimer clock;
        clock.start();
        result.handedOver = later.handOverToRunning();
        result.ms = clock.elapsed();
        result.listening = later.isListening();
        done = true;
    });
    if (!QTest::qWaitFor([&done] { return done.load(); }, 10000))
        qWarning("the later start still runs after 10 s");
    thread.join();
    return result;
}

} // namespace

class tst_SingleInstance final : public QObject
{
    Q_OBJECT

private slots:
    void laterStartHandsOver();
    void distinctNamesDoNotMeet();
    void staleSocketIsTakenOver();
    void silentInstanceKeepsItsName();
    void nameIsPerDisplay_data();
    void nameIsPerDisplay();
    void bringForward_data();
    void bringForward();
};

void tst_SingleInstance::laterStartHandsOver()
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("clock"));
    SingleInstance first(name);
    QSignalSpy requests(&first, &SingleInstance::comeForwardRequested);
    QCOMPARE(first.handOverToRunning(), false);
    QVERIFY(first.isListening());
    QCOMPARE(requests.count(), 0);

    for (int start = 1; start <= 2; ++start) {
        const LaterStart later = startLater(name);
        QVERIFY(later.handedOver);
        QVERIFY(!later.listening);
        QCOMPARE(requests.count(), start);
        // The first one's answer ended the wait, not the time-out.
        QVERIFY2(later.ms < 1500, qPrintable(QString::number(later.ms)));
    }
    QVERIFY(first.isListening());
}

void tst_SingleInstance::distinctNamesDoNotMeet()
{
    QTemporaryDir dir;
    SingleInstance one(dir.filePath(QStringLiteral("display-0")));
    SingleInstance other(dir.filePath(QStringLiteral("display-1")));
    QSignalSpy oneRequests(&one, &SingleInstance::comeForwardRequested);
    QSignalSpy otherRequests(&other, &SingleInstance::comeForwardRequested);
    QCOMPARE(one.handOverToRunning(), false);
    QCOMPARE(other.handOverToRunning(), false);
    QVERIFY(one.isListening());
    QVERIFY(other.isListening());

    QVERIFY(startLater(dir.filePath(QStringLiteral("display-1"))).handedOver);
    QCOMPARE(oneRequests.count(), 0);
    QCOMPARE(otherRequests.count(), 1);
}

void tst_SingleInstance::staleSocketIsTakenOver()
{
#ifdef Q_OS_UNIX
    // What a killed instance leaves: a socket file that nobody listens on.
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("clock"));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(name);
    qstrncpy(address.sun_path, path.constData(), sizeof address.sun_path);
    QCOMPARE(::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    ::close(fd);
    QVERIFY(QFileInfo(name).exists());

    SingleInstance next(name);
    QSignalSpy requests(&next, &SingleInstance::comeForwardRequested);
    QCOMPARE(next.handOverToRunning(), false);
    QVERIFY(next.isListening());
    // And it answers there.
    QVERIFY(startLater(name).handedOver);
    QCOMPARE(requests.count(), 1);
#else
    QSKIP("a socket file is a Unix thing");
#endif
}

void tst_SingleInstance::silentInstanceKeepsItsName()
{
    // A running instance that does not answer (busy, or stopped): a later
    // start counts it as running and leaves its socket alone.
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("clock"));
    QLocalServer silent;
    QVERIFY(silent.listen(name));
    QVERIFY(startLater(name).handedOver);
    QVERIFY(QFileInfo(name).exists());
    QVERIFY(silent.isListening());
    QVERIFY(silent.hasPendingConnections());
}

void tst_SingleInstance::nameIsPerDisplay_data()
{
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<QByteArray>("sameAs");
    QTest::addColumn<bool>("same");
    QTest::newRow("screen does not count") << QByteArray(":0.1") << QByteArray(":0") << true;
    QTest::newRow("another display") << QByteArray(":1") << QByteArray(":0") << false;
    QTest::newRow("another host") << QByteArray("host:0") << QByteArray(":0") << false;
}

void tst_SingleInstance::nameIsPerDisplay()
{
#ifdef Q_OS_LINUX
    QFETCH(QByteArray, display);
    QFETCH(QByteArray, sameAs);
    QFETCH(bool, same);
    const QByteArray saved = qgetenv("DISPLAY");
    qputenv("DISPLAY", display);
    const QString first = platform::instanceName();
    qputenv("DISPLAY", sameAs);
    const QString second = platform::instanceName();
    qputenv("DISPLAY", saved);
    QCOMPARE(first == second, same);
    QVERIFY(!first.contains(u':'));
#else
    QSKIP("the display is an X11 thing");
#endif
}

void tst_SingleInstance::bringForward_data()
{
    QTest::addColumn<QString>("view");
    QTest::addColumn<bool>("form1Visible");
    QTest::addColumn<bool>("form4Visible");
    QTest::newRow("main view") << "main" << true << false;
    QTest::newRow("main window hidden") << "hidden" << true << false;
    QTest::newRow("compact view") << "compact" << false << true;
    QTest::newRow("compact view, then hidden") << "compact hidden" << true << false;
}

void tst_SingleInstance::bringForward()
{
    QFETCH(QString, view);
    QFETCH(bool, form1Visible);
    QFETCH(bool, form4Visible);
    TestProgram program;
    program->Start();
    if (view == QStringLiteral("hidden")) {
        program->form1().Hide();
    } else if (view.startsWith(QStringLiteral("compact"))) {
        program->form4().Show();
        program->form1().Hide();
        if (view.endsWith(QStringLiteral("hidden")))
            program->form4().Hide();
    }
    const bool compactExisted = program->form4().exists();
    if (!view.startsWith(QStringLiteral("compact")))
        QVERIFY(!compactExisted);

    program->BringForward();
    QCOMPARE(program->form1().Visible(), form1Visible);
    if (compactExisted)
        QCOMPARE(program->form4().Visible(), form4Visible);
    else
        QVERIFY2(!program->form4().exists(), "coming forward created the compact clock");
    QVERIFY(!program->hasEnded());
}

QTEST_MAIN(tst_SingleInstance)
#include "tst_single_instance.moc"
