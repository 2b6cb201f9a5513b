// Where the running clock answers without a session bus: a socket for the
// display in a folder that only this user can reach, never one that anyone
// else could have made.
#include "platform/platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

class tst_InstanceSocket final : public QObject
{
    Q_OBJECT

private slots:
    void socketFolder_data();
    void socketFolder();
    void socketIsPerDisplay_data();
    void socketIsPerDisplay();
};

void tst_InstanceSocket::socketFolder_data()
{
    QTest::addColumn<QString>("runtime");  // XDG_RUNTIME_DIR: "mine 0700", "mine 0755", "a file", "unset"
    QTest::addColumn<QString>("own");      // the folder of the user's own, as found: "absent", "0700", "0777", "link"
    QTest::addColumn<QString>("expected"); // "runtime", "own", "none"
    QTest::newRow("runtime folder of the user's alone") << "mine 0700" << "absent" << "runtime";
    QTest::newRow("runtime folder others may enter") << "mine 0755" << "absent" << "own";
    QTest::newRow("runtime folder is a file") << "a file" << "absent" << "own";
    // The folder is made all the same; what rules it out is the relative value "run" in the
    // environment.
    QTest::newRow("relative runtime folder") << "relative" << "absent" << "own";
    QTest::newRow("no runtime folder") << "unset" << "absent" << "own";
    QTest::newRow("own folder already made") << "unset" << "0700" << "own";
    QTest::newRow("own folder open to others") << "unset" << "0777" << "none";
    // The link leads to a 0700 folder of the user's, so a check that looked only at the target
    // would accept it.
    QTest::newRow("own folder a link to one of the user's") << "unset" << "link" << "none";
}

void tst_InstanceSocket::socketFolder()
{
    QFETCH(QString, runtime);
    QFETCH(QString, own);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString runtimeDir = dir.filePath(QStringLiteral("run"));
    const QString temp = dir.filePath(QStringLiteral("tmp"));
    // The name instanceSocket() is expected to build under the temporary folder, with the
    // effective user id in it.
    const QString ownDir = temp + QStringLiteral("/tikalon-") + QString::number(::geteuid());
    QVERIFY(QDir().mkpath(temp));
    // Qt's permission flags are hexadecimal, one digit each for owner, user, group and others, so
    // 0x7777 opens the folder to everyone. The octal 0777 of chmod() would be a different set of
    // flags here.
    QVERIFY(QFile::setPermissions(temp, QFileDevice::Permissions(0x7777)));
    if (runtime == QStringLiteral("a file")) {
        QFile file(runtimeDir);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (runtime.startsWith(QStringLiteral("mine"))) {
        QCOMPARE(::mkdir(QFile::encodeName(runtimeDir).constData(), runtime.endsWith(QStringLiteral("0700")) ? 0700 : 0755), 0);
        // mkdir() takes the umask off the mode and chmod() does not. Under umask 077 the 0755
        // folder would come out as 0700, and the row would no longer test a folder that others may
        // enter.
        QCOMPARE(::chmod(QFile::encodeName(runtimeDir).constData(), runtime.endsWith(QStringLiteral("0700")) ? 0700 : 0755), 0);
    } else if (runtime == QStringLiteral("relative")) {
        QVERIFY(QDir().mkpath(runtimeDir));
    }
    if (own == QStringLiteral("0700") || own == QStringLiteral("0777")) {
        QCOMPARE(::mkdir(QFile::encodeName(ownDir).constData(), 0700), 0);
        QCOMPARE(::chmod(QFile::encodeName(ownDir).constData(), own == QStringLiteral("0700") ? 0700 : 0777), 0);
    } else if (own == QStringLiteral("link")) {
        const QString target = dir.filePath(QStringLiteral("elsewhere"));
        QCOMPARE(::mkdir(QFile::encodeName(target).constData(), 0700), 0);
        QVERIFY(QFile::link(target, ownDir));
    }

    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedTemp = qgetenv("TMPDIR");
    if (runtime == QStringLiteral("unset"))
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime == QStringLiteral("relative") ? QStringLiteral("run") : runtimeDir));
    qputenv("TMPDIR", QFile::encodeName(temp));
    QString problem;
    const QString socket = platform::instanceSocket(&problem);
    // The environment belongs to the whole process and a failing check returns at once, so the
    // saved values are written back before the first check.
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
    qputenv("TMPDIR", savedTemp);

    if (expected == QStringLiteral("none")) {
        QVERIFY2(socket.isEmpty(), qPrintable(socket));
        // With no folder fit for use the path comes back empty, and the message has to name the
        // folder that was refused.
        QVERIFY(problem.contains(ownDir));
        return;
    }
    const QString folder = expected == QStringLiteral("runtime") ? runtimeDir : ownDir;
    QCOMPARE(QFileInfo(socket).absolutePath(), folder);
    QVERIFY(QFileInfo(socket).fileName().startsWith(QStringLiteral("tikalon-")));
    struct stat info{};
    // lstat() does not follow a link, so the mode and owner checked below are those of the entry
    // itself.
    QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &info), 0);
    // The mask drops the file type and keeps the nine permission bits. In the rows that expect the
    // own folder and start without it, this checks the mode that instanceSocket() made it with.
    QCOMPARE(info.st_mode & 0777, 0700u);
    QCOMPARE(info.st_uid, ::geteuid());
}

void tst_InstanceSocket::socketIsPerDisplay_data()
{
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<QByteArray>("sameAs");
    QTest::addColumn<bool>("same");
    // The ".1" after the display number must not reach the socket's name, or a start on another
    // screen of the same display would look for another socket.
    QTest::newRow("screen does not count") << QByteArray(":0.1") << QByteArray(":0") << true;
    QTest::newRow("another display") << QByteArray(":1") << QByteArray(":0") << false;
    QTest::newRow("another host") << QByteArray("host:0") << QByteArray(":0") << false;
}

void tst_InstanceSocket::socketIsPerDisplay()
{
    QFETCH(QByteArray, display);
    QFETCH(QByteArray, sameAs);
    QFETCH(bool, same);
    QTemporaryDir dir;
    const QByteArray saved = qgetenv("DISPLAY");
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    // Both calls get the same runtime folder, so the two paths can differ only in the file name.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()));
    QString problem;
    qputenv("DISPLAY", display);
    const QString first = platform::instanceSocket(&problem);
    qputenv("DISPLAY", sameAs);
    const QString second = platform::instanceSocket(&problem);
    qputenv("DISPLAY", saved);
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
    QVERIFY(!first.isEmpty());
    QCOMPARE(first == second, same);
    // Each display value in the table has a ':', so none of them can have gone into the name
    // unchanged.
    QVERIFY(!QFileInfo(first).fileName().contains(u':'));
}

QTEST_MAIN(tst_InstanceSocket)
#include "tst_instance_socket.moc"
