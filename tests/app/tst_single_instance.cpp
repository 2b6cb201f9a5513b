// One running clock per user session: a later start reaches the first, on
// the session bus or, without one, on a socket only this user can reach.
#include "app/single_instance.h"
#include "platform/platform.h"
#include "support/test_program.h"
#include "windows/compact/form4.h"
#include "windows/main/form1.h"
#include "windows/program.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// Runs SingleInstance over two transports, a dbus-daemon started for the test and a unix socket in
// a folder of each test, and then checks Program::BringForward by itself. A test makes the first
// instance on its own thread and calls handOverToRunning, which returns false and leaves it
// answering; later starts on a second thread, or D-Bus calls made by hand, then reach it. What
// arrives comes out of its activated signal, where a QSignalSpy keeps the Activation. The first
// instance answers from the test thread's event loop, so a test waits with qWaitFor and must not
// block. Qt keeps connections by name, so an instance is deleted first and its connection closed
// after it.
Q_DECLARE_METATYPE(platform::Activation)

namespace {

// Serves as the bus name too; the object path in the calls below is this id with a leading slash
// and slashes for its dots.
const QString appId = QStringLiteral("io.github.tikalon.Test");

// A later start, run on a thread of its own as in a process of its own: the
// first instance answers from this thread's event loop meanwhile.
struct LaterStart
{
    // What handOverToRunning returned: true when a running instance was found.
    bool handedOver = false;
    // Whether this start became the one that answers; wherever a test checks both fields, they are
    // opposite.
    bool answering = false;
};

// Where a start meets the others: a bus (its address) or, with none, a socket.
struct Place
{
    // Code that must tell the two kinds of place apart looks at this field alone: empty means the
    // socket.
    QString busAddress;
    // May be set beside a bus address, as distinctPlacesDoNotMeet does.
    QString socket;
};

// The caller owns the instance unless it passes a parent.
SingleInstance *instanceAt(const Place &place, const QString &connection, QObject *parent = nullptr,
                           const QString &id = appId)
{
    // A QDBusConnection made from a name that nobody has connected is a disconnected one, which
    // stands for a session without a bus. connectToBus opens a separate connection for each new
    // name, so instances in one process meet the bus as separate programs.
    QDBusConnection bus = place.busAddress.isEmpty() ? QDBusConnection(connection)
                                                     : QDBusConnection::connectToBus(place.busAddress, connection);
    return new SingleInstance(id, bus, place.socket, parent);
}

// Plays one later start from beginning to end: it makes the instance, tries to hand over, notes
// the outcome and takes everything down again before it returns.
LaterStart startLater(const Place &place, const platform::Activation &activation = {}, const QString &id = appId)
{
    // Numbers the connections "later-1", "later-2" and so on, because connectToBus would give back
    // the existing connection for a name still in use.
    static int starts = 0;
    const QString connection = QStringLiteral("later-%1").arg(++starts);
    LaterStart result;
    // Written by the thread and polled from this one, hence atomic; result needs no such care, as
    // it is read only after join().
    std::atomic<bool> done = false;
    std::thread thread([&] {
        {
            // The inner block destroys the instance before the connection under it is closed.
            std::unique_ptr<SingleInstance> later(instanceAt(place, connection, nullptr, id));
            result.handedOver = later->handOverToRunning(activation);
            result.answering = later->isAnswering();
        }
        QDBusConnection::disconnectFromBus(connection);
        done = true;
    });
    // Joining at once would stop the event loop from which the first instance answers, and the
    // later start would wait in vain. The time limit only warns; join() still follows, since the
    // thread uses locals of this function.
    if (!QTest::qWaitFor([&done] { return done.load(); }, 20000))
        qWarning("the later start still runs after 20 s");
    thread.join();
    return result;
}

// A test's folder. An instance's socket goes on Qt D-Bus's own thread a
// moment after the instance: the folder is removed once no socket is left
// in it, which would otherwise keep it from being removed whole.
class Scratch final
{
public:
    Scratch() = default;
    ~Scratch()
    {
        // The body of a destructor runs before the members go, so this wait comes before m_dir
        // removes the folder. Tests declare their Scratch before their instances, which are
        // therefore destroyed first.
        if (!QTest::qWaitFor([this] { return !holdsSocket(); }, 20000))
            qWarning("a socket is left in %s after 20 s", qPrintable(m_dir.path()));
    }
    Q_DISABLE_COPY_MOVE(Scratch)

    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    bool holdsSocket() const
    {
        // QDir lists sockets only with the System filter, and names with a leading dot only with
        // Hidden.
        const QStringList names = QDir(m_dir.path()).entryList(QDir::System | QDir::Files | QDir::Hidden);
        return std::ranges::any_of(names, [this](const QString &name) {
            struct stat info{};
            // lstat looks at the entry itself, not at what a link points to. An entry that
            // vanished since the listing makes it fail and counts as no socket.
            return ::lstat(QFile::encodeName(m_dir.filePath(name)).constData(), &info) == 0 && S_ISSOCK(info.st_mode);
        });
    }

    QTemporaryDir m_dir;
};

// A socket file at path, listening or (as a killed clock leaves it) not.
int unixSocket(const QString &path, bool listening)
{
    // Returns the open descriptor, which the caller closes, or -1 on failure. Closing it does not
    // remove the socket file.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Keeps the last byte for the closing null: sun_path has 108 bytes on Linux, which leaves 107
    // for the path.
    qstrncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        return -1;
    // With listen() the kernel completes connections into the queue though nobody accepts them, so
    // a caller connects and hears nothing. Without it a connection is refused although the file
    // exists.
    if (listening)
        ::listen(fd, 4);
    return fd;
}

} // namespace

// Qt Test fills the table of a test from the slot of the same name with _data, and runs
// initTestCase and cleanupTestCase once around them all, so every test shares the one bus.
class tst_SingleInstance final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void laterStartHandsOver_data();
    void laterStartHandsOver();
    void distinctPlacesDoNotMeet_data();
    void distinctPlacesDoNotMeet();
    void applicationInterface_data();
    void applicationInterface();
    void hostileCalls_data();
    void hostileCalls();
    void staleSocketIsTakenOver();
    void silentInstanceKeepsItsSocket();
    void bringForward_data();
    void bringForward();

private:
    // Gives the place for a "where" column: the shared bus with no socket, or a socket in the
    // test's folder with no bus.
    Place place(const QString &where, const Scratch &dir) const;

    // The session bus, its socket in a folder of the test's own.
    QTemporaryDir m_busFolder;
    // Declared after its folder and so destroyed before it: QProcess ends a daemon that still
    // runs, and then the folder is removed.
    QProcess m_bus;
    QString m_busAddress;
};

void tst_SingleInstance::initTestCase()
{
    // The spies keep the signal's argument as a QVariant, from which the tests take the Activation
    // back with value().
    qRegisterMetaType<platform::Activation>();
    // A session bus of the test's own, ended with the test however it ends.
    m_bus.start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                 QStringLiteral("--address=unix:dir=") + m_busFolder.path()});
    // Waiting for the process to end as well makes a daemon that is missing or stops at once fail
    // the test without the full 20 s. A failure here keeps all the tests from running.
    const bool printed = QTest::qWaitFor(
        [this] { return m_bus.canReadLine() || m_bus.state() == QProcess::NotRunning; }, 20000);
    if (!printed || !m_bus.canReadLine())
        QFAIL("dbus-daemon does not start (scripts/install-deps.sh test)");
    // The daemon prints its address as one line on standard output, and the line break must not
    // become part of it.
    m_busAddress = QString::fromUtf8(m_bus.readLine().trimmed());
    QVERIFY(!m_busAddress.isEmpty());
}

void tst_SingleInstance::cleanupTestCase()
{
    // Asks the daemon to end and kills it only if it has not done so within 10 s. As --nofork
    // keeps it a direct child, both reach the daemon itself.
    m_bus.terminate();
    if (!m_bus.waitForFinished(10000))
        m_bus.kill();
}

Place tst_SingleInstance::place(const QString &where, const Scratch &dir) const
{
    if (where == QStringLiteral("bus"))
        return {m_busAddress, {}};
    return {{}, dir.filePath(QStringLiteral("clock"))};
}

void tst_SingleInstance::laterStartHandsOver_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("session bus") << "bus";
    QTest::newRow("no session bus: private socket") << "socket";
}

void tst_SingleInstance::laterStartHandsOver()
{
    QFETCH(QString, where);
    Scratch dir;
    const Place at = place(where, dir);
    std::unique_ptr<SingleInstance> first(instanceAt(at, QStringLiteral("first")));
    QSignalSpy requests(first.get(), &SingleInstance::activated);
    // Nobody runs yet, so there is nothing to hand over to and this instance takes the place.
    QCOMPARE(first->handOverToRunning({}), false);
    QVERIFY(first->isAnswering());

    // Two rounds show that the first instance goes on answering after a request. The number in the
    // strings, "token-2" and "launcher-2_TIME2" in the second, tells a new activation from a
    // repeated one.
    for (int start = 1; start <= 2; ++start) {
        const QByteArray token = "token-" + QByteArray::number(start);
        const QByteArray startupId = "launcher-" + QByteArray::number(start) + "_TIME" + QByteArray::number(start);
        const LaterStart later = startLater(at, {token, startupId});
        QVERIFY(later.handedOver);
        QVERIFY(!later.answering);
        // Tries again for a while, as the signal may come after the later start has finished.
        QTRY_COMPARE(requests.count(), start);
        const auto activation = requests.last().at(0).value<platform::Activation>();
        QCOMPARE(activation.token, token);
        QCOMPARE(activation.startupId, startupId);
    }
    QVERIFY(first->isAnswering());
    // The instance goes before its connection. Closing the connection makes the bus release the
    // names it held and frees "first" for the next row.
    first.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("first"));
    // Once it has ended, the next start answers in its place.
    const LaterStart next = startLater(at);
    QVERIFY(!next.handedOver);
    QVERIFY(next.answering);
}

void tst_SingleInstance::distinctPlacesDoNotMeet_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("another application on the bus") << "bus";
    QTest::newRow("another display's socket") << "socket";
}

void tst_SingleInstance::distinctPlacesDoNotMeet()
{
    QFETCH(QString, where);
    Scratch dir;
    Place one = place(where, dir);
    Place other = one;
    other.socket = dir.filePath(QStringLiteral("display-1"));
    // On the bus the two instances share the address and differ by id; without it they share the
    // id and differ by socket file, "clock" against "display-1".
    const QString otherId = where == QStringLiteral("bus") ? appId + QStringLiteral("Other") : appId;
    std::unique_ptr<SingleInstance> first(instanceAt(one, QStringLiteral("one")));
    std::unique_ptr<SingleInstance> second(instanceAt(other, QStringLiteral("other"), nullptr, otherId));
    QSignalSpy oneRequests(first.get(), &SingleInstance::activated);
    QSignalSpy otherRequests(second.get(), &SingleInstance::activated);
    QCOMPARE(first->handOverToRunning({}), false);
    // False here as well: the second instance must not take the first one for its own predecessor.
    QCOMPARE(second->handOverToRunning({}), false);

    QVERIFY(startLater(other, {}, otherId).handedOver);
    // Waiting for the right instance's request first gives a misdirected one time to show up
    // before the other count is checked.
    QTRY_COMPARE(otherRequests.count(), 1);
    QCOMPARE(oneRequests.count(), 0);
    first.reset();
    second.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("one"));
    QDBusConnection::disconnectFromBus(QStringLiteral("other"));
}

void tst_SingleInstance::applicationInterface_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariantList>("arguments");
    QTest::addColumn<bool>("activates");
    QTest::addColumn<QString>("error");
    // The platform data that a launcher sends along; the startup id in it has to come out of the
    // signal unchanged.
    const QVariantMap data{{QStringLiteral("desktop-startup-id"), QStringLiteral("id_TIME7")}};
    QTest::newRow("Activate") << "Activate" << QVariantList{data} << true << QString();
    // The clock opens no files: it only comes forward.
    QTest::newRow("Open") << "Open" << QVariantList{QStringList{QStringLiteral("file:///etc/passwd")}, data} << true
                          << QString();
    // The clock has no actions: the call is answered, and refused.
    QTest::newRow("ActivateAction") << "ActivateAction"
                                    << QVariantList{QStringLiteral("quit"), QVariantList{}, data} << false
                                    << "org.freedesktop.DBus.Error.InvalidArgs";
}

void tst_SingleInstance::applicationInterface()
{
    QFETCH(QString, method);
    QFETCH(QVariantList, arguments);
    QFETCH(bool, activates);
    QFETCH(QString, error);
    Scratch dir;
    std::unique_ptr<SingleInstance> first(instanceAt(place(QStringLiteral("bus"), dir), QStringLiteral("first")));
    QSignalSpy requests(first.get(), &SingleInstance::activated);
    QCOMPARE(first->handOverToRunning({}), false);

    // A connection of its own, so that the call travels through the daemon like one from another
    // program.
    QDBusConnection caller = QDBusConnection::connectToBus(m_busAddress, QStringLiteral("caller"));
    QDBusMessage call = QDBusMessage::createMethodCall(appId, QStringLiteral("/io/github/tikalon/Test"),
                                                       QStringLiteral("org.freedesktop.Application"), method);
    call.setArguments(arguments);
    // The instance answers on this very thread, so a blocking call would wait for itself.
    QDBusPendingCall pending = caller.asyncCall(call);
    QVERIFY(QTest::qWaitFor([&pending] { return pending.isFinished(); }, 10000));
    // A row without an error name expects an ordinary reply.
    QCOMPARE(pending.isError(), !error.isEmpty());
    if (!error.isEmpty())
        QCOMPARE(pending.error().name(), error);
    // Checked without a retry: the signal has to have come by the time the reply is in.
    QCOMPARE(requests.count(), activates ? 1 : 0);
    if (activates)
        QCOMPARE(requests.first().at(0).value<platform::Activation>().startupId, QByteArray("id_TIME7"));
    first.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("first"));
    QDBusConnection::disconnectFromBus(QStringLiteral("caller"));
}

void tst_SingleInstance::hostileCalls_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariantList>("arguments");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<bool>("activates");
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<QByteArray>("startupId");
    const QString tokenKey = QStringLiteral("activation-token");
    const QString idKey = QStringLiteral("desktop-startup-id");
    // 16 << 20 is 16,777,216 letters of one byte each, 16 MiB and well under the 128 MiB that
    // D-Bus allows a message.
    const QString huge(16 << 20, u'x');
    const QVariantMap fine{{tokenKey, QStringLiteral("token")}, {idKey, QStringLiteral("id_TIME7")}};
    // Replaces one entry in a copy of the good data. The entry left alone must still come through,
    // which shows that a bad value is dropped by itself.
    const auto with = [&fine](const QString &key, const QVariant &value) {
        QVariantMap data = fine;
        data.insert(key, value);
        return data;
    };
    // 1,048,576 strings. Each takes 24 bytes in the message, 4 for the length, 18 letters, a null
    // and one of padding, so 24 MiB together, below the 64 MiB limit of a D-Bus array.
    const QStringList manyUris(1 << 20, QStringLiteral("file:///etc/passwd"));
    // Any bus type but a string for a token: bytes (ay), a number, a list (as),
    // a variant in the variant, an object path.
    const QVariant wrongTypes[] = {QByteArray("id_TIME7"), 42, QStringList{QStringLiteral("id_TIME7")},
                                   QVariant::fromValue(QDBusVariant(QStringLiteral("id_TIME7"))),
                                   QVariant::fromValue(QDBusObjectPath(QStringLiteral("/id_TIME7")))};
    // Each row is added once per place, with the place in front of its name, as in "bus: Activate,
    // no arguments".
    for (const char *where : {"bus", "socket"}) {
        const auto row = [where](const char *name) -> QTestData & { return QTest::addRow("%s: %s", where, name); };
        // An oversized value does not fail the call: it is answered and activates, with that one
        // field left empty.
        row("Activate, a 16 MiB activation-token")
            << where << "Activate" << QVariantList{with(tokenKey, huge)} << false << true << QByteArray()
            << QByteArray("id_TIME7");
        row("Activate, a 16 MiB desktop-startup-id")
            << where << "Activate" << QVariantList{with(idKey, huge)} << false << true << QByteArray("token")
            << QByteArray();
        // 4096 bytes come through whole and the 4098 of the next row are dropped, though its 2049
        // letters are far fewer than 4096: the length counts in UTF-8 bytes.
        row("Activate, a startup id of 4096 bytes")
            << where << "Activate" << QVariantList{with(idKey, QString(4096, u'i'))} << false << true
            << QByteArray("token") << QByteArray(4096, 'i');
        // 4098 bytes of UTF-8 in 2049 units of UTF-16.
        row("Activate, a startup id of 4098 bytes in 2049 letters")
            << where << "Activate" << QVariantList{with(idKey, QString(2049, u'ж'))} << false << true
            << QByteArray("token") << QByteArray();
        // Both entries get the wrong type at once, so both must come out empty while the call
        // itself still activates.
        for (const QVariant &wrong : wrongTypes) {
            QVariantMap data = with(idKey, wrong);
            data.insert(tokenKey, wrong);
            QTest::addRow("%s: Activate, a token and a startup id of type %s", where, wrong.typeName())
                << where << "Activate" << QVariantList{data} << false << true << QByteArray() << QByteArray();
        }
        // Arguments of the wrong number or type are another matter than a bad value within the
        // data: the whole call is refused and nothing is activated.
        row("Activate, no arguments") << where << "Activate" << QVariantList{} << true << false << QByteArray()
                                      << QByteArray();
        row("Activate, two arguments") << where << "Activate" << QVariantList{fine, fine} << true << false
                                       << QByteArray() << QByteArray();
        row("Activate, a string for the platform data")
            << where << "Activate" << QVariantList{QStringLiteral("token")} << true << false << QByteArray()
            << QByteArray();
        row("Open, a million URIs and a 16 MiB token")
            << where << "Open" << QVariantList{manyUris, with(tokenKey, huge)} << false << true << QByteArray()
            << QByteArray("id_TIME7");
        // A QVariantList travels as a list of variants, not as the list of strings that Open
        // takes.
        row("Open, numbers for URIs") << where << "Open" << QVariantList{QVariantList{1, 2}, fine} << true << false
                                      << QByteArray() << QByteArray();
        row("ActivateAction, an unknown name of 16 MiB")
            << where << "ActivateAction" << QVariantList{huge, QVariantList{}, fine} << true << false << QByteArray()
            << QByteArray();
        row("ActivateAction, one argument")
            << where << "ActivateAction" << QVariantList{QStringLiteral("quit")} << true << false << QByteArray()
            << QByteArray();
    }
}

// Whatever a caller of this user's sends, the clock answers with a short
// reply, takes from it only a launcher's short strings, and answers the next
// start as before.
void tst_SingleInstance::hostileCalls()
{
    QFETCH(QString, where);
    QFETCH(QString, method);
    QFETCH(QVariantList, arguments);
    QFETCH(bool, refused);
    QFETCH(bool, activates);
    QFETCH(QByteArray, token);
    QFETCH(QByteArray, startupId);
    Scratch dir;
    const Place at = place(where, dir);
    std::unique_ptr<SingleInstance> first(instanceAt(at, QStringLiteral("first")));
    QSignalSpy requests(first.get(), &SingleInstance::activated);
    QCOMPARE(first->handOverToRunning({}), false);
    QVERIFY(first->isAnswering());

    const QString caller = QStringLiteral("hostile");
    // Also when a check fails, so that the next row starts afresh.
    const auto end = qScopeGuard([&] {
        // A connection made with connectToPeer is closed by the peer call, one made with
        // connectToBus by the bus call.
        if (at.busAddress.isEmpty())
            QDBusConnection::disconnectFromPeer(caller);
        else
            QDBusConnection::disconnectFromBus(caller);
        // The guard is declared after first and so runs before its destructor; the reset here puts
        // the end of the instance ahead of the end of its connection.
        first.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("first"));
    });
    QDBusConnection connection = at.busAddress.isEmpty()
                                     ? QDBusConnection::connectToPeer(QStringLiteral("unix:path=") + at.socket, caller)
                                     : QDBusConnection::connectToBus(at.busAddress, caller);
    QVERIFY2(connection.isConnected(), qPrintable(connection.lastError().message()));
    // A peer connection leads straight to the instance with no daemon between, so there is no
    // service name to address.
    const QString service = at.busAddress.isEmpty() ? QString() : appId;
    // Returns the call whether or not an answer came, so each use checks isFinished() before it
    // looks at the outcome.
    const auto call = [&](const QString &name, const QVariantList &values) {
        QDBusMessage message = QDBusMessage::createMethodCall(service, QStringLiteral("/io/github/tikalon/Test"),
                                                              QStringLiteral("org.freedesktop.Application"), name);
        message.setArguments(values);
        // Asynchronous because the instance answers on this thread. The limit of 60 s is longer
        // than the usual D-Bus one, as some rows send tens of MiB.
        QDBusPendingCall pending = connection.asyncCall(message, 60000);
        if (!QTest::qWaitFor([&pending] { return pending.isFinished(); }, 60000))
            qWarning("no answer to %s after 60 s", qPrintable(name));
        return pending;
    };

    const QDBusPendingCall hostile = call(method, arguments);
    QVERIFY(hostile.isFinished());
    QCOMPARE(hostile.isError(), refused);
    if (refused) {
        // Told why, in a line of its own making.
        QCOMPARE_NE(hostile.error().type(), QDBusError::NoReply);
        // A refusal that repeated the 16 MiB action name would fail here.
        QCOMPARE_LT(hostile.error().message().size(), 1000);
    }
    QCOMPARE(requests.count(), activates ? 1 : 0);
    if (activates) {
        const auto activation = requests.first().at(0).value<platform::Activation>();
        QCOMPARE(activation.token, token);
        QCOMPARE(activation.startupId, startupId);
    }

    // And it answers the next start as before.
    const QVariantMap launcher{{QStringLiteral("desktop-startup-id"), QStringLiteral("next_TIME8")}};
    // Goes over the same connection, so the instance must also have kept its line to this caller
    // open.
    const QDBusPendingCall next = call(QStringLiteral("Activate"), {launcher});
    QVERIFY(next.isFinished());
    QVERIFY2(!next.isError(), qPrintable(next.error().message()));
    // One more than after the first call: 2 if that one activated, 1 if it was refused.
    QCOMPARE(requests.count(), activates ? 2 : 1);
    QCOMPARE(requests.last().at(0).value<platform::Activation>().startupId, QByteArray("next_TIME8"));
}

void tst_SingleInstance::staleSocketIsTakenOver()
{
    // What a killed clock leaves: a socket file that nobody listens on.
    Scratch dir;
    const Place at = place(QStringLiteral("socket"), dir);
    // Bound but never listening; closing the descriptor then leaves the file in the folder.
    const int fd = unixSocket(at.socket, false);
    QVERIFY(fd >= 0);
    ::close(fd);
    QVERIFY(QFileInfo(at.socket).exists());

    std::unique_ptr<SingleInstance> next(instanceAt(at, QStringLiteral("none")));
    QSignalSpy requests(next.get(), &SingleInstance::activated);
    // Nobody answers at the old file, so there is no one to hand over to. A new socket cannot be
    // bound to a path that exists, so the instance can answer there only once the old file is out
    // of the way.
    QCOMPARE(next->handOverToRunning({}), false);
    QVERIFY(next->isAnswering());
    // And it answers there.
    QVERIFY(startLater(at).handedOver);
    QTRY_COMPARE(requests.count(), 1);
}

void tst_SingleInstance::silentInstanceKeepsItsSocket()
{
    // A clock that does not answer (busy, or stopped): a later start counts
    // it as running and leaves its socket alone.
    Scratch dir;
    const Place at = place(QStringLiteral("socket"), dir);
    const int fd = unixSocket(at.socket, true);
    QVERIFY(fd >= 0);
    // Also removes the file, which nobody else would: the guard runs before dir is destroyed, and
    // Scratch would otherwise wait its 20 s for the socket to go.
    const auto end = qScopeGuard([&at, fd] {
        ::close(fd);
        ::unlink(QFile::encodeName(at.socket).constData());
    });
    const LaterStart later = startLater(at);
    // Handed over, though no answer ever came: a connection that is accepted is enough to count as
    // running.
    QVERIFY(later.handedOver);
    QVERIFY(!later.answering);
    struct stat info{};
    // The file must still be there and still be a socket.
    QCOMPARE(::stat(QFile::encodeName(at.socket).constData(), &info), 0);
    QVERIFY(S_ISSOCK(info.st_mode));
}

void tst_SingleInstance::bringForward_data()
{
    QTest::addColumn<QString>("view");
    QTest::addColumn<bool>("form1Visible");
    QTest::addColumn<bool>("form4Visible");
    QTest::newRow("main view") << "main" << true << false;
    QTest::newRow("main window hidden") << "hidden" << true << false;
    // The compact window is the one in use, so the main window must stay hidden.
    QTest::newRow("compact view") << "compact" << false << true;
    // With both windows hidden it is the main one that comes forward.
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
        // The compact window is shown before the main one is hidden, so one of the two is visible
        // throughout the switch.
        program->form4().Show();
        program->form1().Hide();
        if (view.endsWith(QStringLiteral("hidden")))
            program->form4().Hide();
    }
    // Read before BringForward, to tell a compact window made by the test from one that the call
    // itself would make.
    const bool compactExisted = program->form4().exists();
    if (!view.startsWith(QStringLiteral("compact")))
        QVERIFY(!compactExisted);

    program->BringForward();
    QCOMPARE(program->form1().Visible(), form1Visible);
    // Visibility is asked only of a window that existed before; in the main rows the check is that
    // none was created.
    if (compactExisted)
        QCOMPARE(program->form4().Visible(), form4Visible);
    else
        QVERIFY2(!program->form4().exists(), "coming forward created the compact clock");
    QVERIFY(!program->hasEnded());
}

QTEST_MAIN(tst_SingleInstance)
#include "tst_single_instance.moc"
