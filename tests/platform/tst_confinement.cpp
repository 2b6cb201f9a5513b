// The real player with the confinement probe preloaded: once its filter is
// in place, no route gives it a network socket or a hold on the process that
// started it (tests/platform/confine_probe.cpp says what each route tries).
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <linux/landlock.h>
#include <sys/syscall.h>
#include <unistd.h>

class TestConfinement final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void routes_data();
    void routes();

private:
    QHash<QByteArray, QByteArray> m_outcomes;
};

void TestConfinement::initTestCase()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString log = folder.filePath(QStringLiteral("probe.log"));
    QProcess player;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(CONFINE_PROBE));
    environment.insert(QStringLiteral("TIKALON_CONFINE_PROBE_LOG"), log);
    // A sanitized player wants its runtime first; the probe comes first here.
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("verify_asan_link_order=0:detect_leaks=0"));
    player.setProcessEnvironment(environment);
    player.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    player.start(QStringLiteral(PLAYER), {QStringLiteral("--quiet")});
    QVERIFY2(player.waitForStarted(), qPrintable(player.errorString()));
    // The end of its standard input ends the player.
    player.closeWriteChannel();
    QVERIFY(player.waitForFinished(60000));
    QFile file(log);
    QVERIFY2(file.open(QIODevice::ReadOnly), "the probe wrote nothing: the player loaded no filter");
    for (const QByteArray &line : file.readAll().split('\n')) {
        const qsizetype space = line.indexOf(' ');
        if (space > 0)
            m_outcomes.insert(line.left(space), line.mid(space + 1));
    }
}

void TestConfinement::routes_data()
{
    QTest::addColumn<QByteArray>("route");
    QTest::addColumn<QByteArray>("outcome");
    QTest::newRow("native IPv4 socket") << QByteArray("socket-inet") << QByteArray("refused EACCES");
    QTest::newRow("IPv4 socket pair") << QByteArray("socketpair-inet") << QByteArray("refused EACCES");
    // Another architecture's table ends the process.
    QTest::newRow("i386 socket") << QByteArray("i386-socket") << QByteArray("killed SIGSYS");
    QTest::newRow("i386 socketcall") << QByteArray("i386-socketcall") << QByteArray("killed SIGSYS");
    QTest::newRow("x32 socket") << QByteArray("x32-socket") << QByteArray("killed SIGSYS");
    QTest::newRow("io_uring socket") << QByteArray("io_uring-socket") << QByteArray("refused ENOSYS");
    QTest::newRow("ptrace seize the parent") << QByteArray("ptrace-seize") << QByteArray("refused EPERM");
    QTest::newRow("ptrace attach the parent") << QByteArray("ptrace-attach") << QByteArray("refused EPERM");
    QTest::newRow("parent's memory") << QByteArray("parent-mem") << QByteArray("refused EACCES");
    // The sound server is reached through a local socket.
    QTest::newRow("local socket") << QByteArray("socket-local") << QByteArray("got");
}

void TestConfinement::routes()
{
    QFETCH(QByteArray, route);
    QFETCH(QByteArray, outcome);
    // Without Landlock only Yama could keep the parent's memory closed.
    if (route == "parent-mem" && syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) < 0)
        QSKIP("this kernel has no Landlock");
    QVERIFY2(m_outcomes.contains(route), "the probe did not try it");
    QCOMPARE(m_outcomes.value(route), outcome);
}

QTEST_GUILESS_MAIN(TestConfinement)
#include "tst_confinement.moc"
