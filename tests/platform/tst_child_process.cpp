// What the player's process takes from the system: its processor time as
// the clock reads it, and a network it cannot reach.
#include "platform/child_process.h"

#include <QCoreApplication>
#include <QTest>

#include <cerrno>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs confine() in a child process, then opens a socket of that
// family there; the child's exit status is the errno of the attempt (0: it opened).
int socketErrorAfterRefusal(int family)
{
    const pid_t child = fork();
    if (child == 0) {
        if (!childProcess::confine())
            _exit(255);
        const int fd = socket(family, SOCK_STREAM, 0);
        _exit(fd >= 0 ? 0 : errno);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

class TestChildProcess final : public QObject
{
    Q_OBJECT

private slots:
    void networkIsRefused_data();
    void networkIsRefused();
    void processorTimeGrowsWithWork();
};

void TestChildProcess::networkIsRefused_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<int>("error");
    QTest::newRow("IPv4") << int(AF_INET) << int(EACCES);
    QTest::newRow("IPv6") << int(AF_INET6) << int(EACCES);
    QTest::newRow("netlink") << int(AF_NETLINK) << int(EACCES);
    // The sound server is reached through a local socket.
    QTest::newRow("local") << int(AF_UNIX) << 0;
}

void TestChildProcess::networkIsRefused()
{
    QFETCH(int, family);
    QFETCH(int, error);
    const int result = socketErrorAfterRefusal(family);
    if (result == 255)
        QSKIP("this system cannot confine a process");
    QCOMPARE(result, error);
}

void TestChildProcess::processorTimeGrowsWithWork()
{
    const qint64 pid = QCoreApplication::applicationPid();
    const qint64 before = childProcess::cpuMs(pid);
    QVERIFY(before >= 0);
    // Work until the reading moves: it counts in clock ticks.
    volatile quint64 sum = 0;
    while (childProcess::cpuMs(pid) <= before)
        for (int i = 0; i < 1000000; ++i)
            sum = sum + quint64(i);
    QVERIFY(childProcess::cpuMs(pid) > before);
    QCOMPARE(childProcess::cpuMs(0x7ffffffe), qint64(-1));
}

QTEST_GUILESS_MAIN(TestChildProcess)
#include "tst_child_process.moc"
