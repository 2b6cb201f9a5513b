// The lines between the clock and its player: each one made is read back
// whole, and a damaged one is no message at all.
#include "sound/player_protocol.h"

#include <QTest>

using playerProtocol::Actual;
using playerProtocol::Want;

// Round-trip and refusal tests for the text lines of playerProtocol. Each test has a _data slot
// that fills a table, and Qt Test runs the slot of the same name once for each row. The want and
// is rows build a value, write it with line() and compare what parse() returns; the number rows
// also feed in lines written by hand. The damaged rows go to parse() alone and must give a default
// Message. Want and Actual are declared as metatypes so that they can be table columns.
Q_DECLARE_METATYPE(Want)
Q_DECLARE_METATYPE(Actual)

class tst_PlayerProtocol final : public QObject
{
    Q_OBJECT

private slots:
    void wantsReadBack_data();
    void wantsReadBack();
    void actualsReadBack_data();
    void actualsReadBack();
    void numbersReadBack_data();
    void numbersReadBack();
    void damagedLineIsNoMessage_data();
    void damagedLineIsNoMessage();
};

namespace {

// The space and the newline are there because fields are parted by spaces and a line ends at its
// newline, so a path written out plainly would break both.
const QString path = QStringLiteral("/home/u/Музыка/a b\n.wav");
// A name that is not UTF-8 comes through as lone surrogates.
const QString raw = QStringLiteral("/tmp/") + QChar(0xdcc1) + QChar(0xdcf0) + QStringLiteral(".mid");

} // namespace

void tst_PlayerProtocol::wantsReadBack_data()
{
    QTest::addColumn<Want>("want");
    QTest::newRow("an alarm") << Want{7, Want::Sound::Melody, path, true, {}};
    QTest::newRow("a chime") << Want{8, Want::Sound::Melody, raw, false, {}};
    QTest::newRow("the tone for a melody") << Want{9, Want::Sound::Tone, path, true, {}};
    QTest::newRow("the tone alone") << Want{10, Want::Sound::Tone, playerProtocol::toneOnly(), true, {}};
    QTest::newRow("nothing") << Want{11, Want::Sound::None, {}, false, {}};
    // A want for silence may still name a file to make ready; only its own path and repeat must be
    // unset.
    QTest::newRow("nothing, a melody made ready") << Want{12, Want::Sound::None, {}, false, raw};
    // 2^53 is 9007199254740992; a generation cut to 32 bits would come back as 0.
    QTest::newRow("a large number") << Want{(qint64(1) << 53), Want::Sound::Melody, path, false, path};
}

void tst_PlayerProtocol::wantsReadBack()
{
    QFETCH(Want, want);
    const QByteArray line = playerProtocol::line(want);
    QVERIFY(line.endsWith('\n'));
    // Together with the check above, this proves that the newline inside a path never reaches the
    // line as it is.
    QCOMPARE(line.count('\n'), 1);
    const playerProtocol::Message message = playerProtocol::parse(line);
    QCOMPARE(message.word, QByteArray("want"));
    // Compared apart, so the test does not rely on sameAs() looking at the generation.
    QCOMPARE(message.want.generation, want.generation);
    QVERIFY(message.want.sameAs(want));
}

void tst_PlayerProtocol::actualsReadBack_data()
{
    QTest::addColumn<Actual>("actual");
    QTest::newRow("idle") << Actual{3, Actual::Sound::Idle, {}, Actual::Heard::No, {}};
    QTest::newRow("made ready") << Actual{3, Actual::Sound::Idle, {}, Actual::Heard::No, raw};
    QTest::newRow("a melody, unheard") << Actual{4, Actual::Sound::Melody, path, Actual::Heard::No, {}};
    QTest::newRow("a melody, heard") << Actual{4, Actual::Sound::Melody, path, Actual::Heard::Yes, {}};
    QTest::newRow("the tone, to no output") << Actual{5, Actual::Sound::Fallback, raw, Actual::Heard::NoOutput, {}};
}

void tst_PlayerProtocol::actualsReadBack()
{
    QFETCH(Actual, actual);
    const playerProtocol::Message message = playerProtocol::parse(playerProtocol::line(actual));
    QCOMPARE(message.word, QByteArray("is"));
    QVERIFY(message.actual == actual);
}

void tst_PlayerProtocol::numbersReadBack_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("word");
    QTest::addColumn<qint64>("number");
    // Cells must have exactly the column's type: a bare string literal would be stored as a
    // QString, hence the QByteArray and qint64 wrappers.
    QTest::newRow("ready") << playerProtocol::line("ready", playerProtocol::version) << QByteArray("ready")
                           << playerProtocol::version;
    // A player from before versions were said.
    QTest::newRow("bare ready") << QByteArray("ready\n") << QByteArray("ready") << qint64(1);
    // The closing newline is optional to parse(), so the damaged rows without one are refused for
    // their own flaw.
    QTest::newRow("ready of the last version") << QByteArray("ready 2") << QByteArray("ready") << qint64(2);
    QTest::newRow("ping") << playerProtocol::line("ping", 42) << QByteArray("ping") << qint64(42);
    // Zero is a valid number here and also what a refused line leaves, so only the word tells the
    // two apart.
    QTest::newRow("pong") << playerProtocol::line("pong", 0) << QByteArray("pong") << qint64(0);
}

void tst_PlayerProtocol::numbersReadBack()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, word);
    QFETCH(qint64, number);
    const playerProtocol::Message message = playerProtocol::parse(line);
    QCOMPARE(message.word, word);
    QCOMPARE(message.number, number);
}

void tst_PlayerProtocol::damagedLineIsNoMessage_data()
{
    QTest::addColumn<QByteArray>("line");
    // Splitting "want 1 melody <path> 0 -" at spaces puts the encoded path at index 3. Taking it
    // from line() keeps the path sound in the rows below, so each fails for the flaw it names.
    const QByteArray a = playerProtocol::line(Want{1, Want::Sound::Melody, QStringLiteral("/a.wav"), false, {}})
                             .split(' ')
                             .at(3);
    // QByteArray::fromBase64() skips illegal characters by default, so this needs a strict decode
    // to be refused.
    QTest::newRow("want: path not base64") << QByteArray("want 1 melody !!!! 1 -");
    QTest::newRow("want: a word too many") << "want 1 melody " + a + " 1 - extra";
    QTest::newRow("want: a word too few") << "want 1 melody " + a + " 1";
    QTest::newRow("want: no number") << "want x melody " + a + " 1 -";
    QTest::newRow("want: a negative number") << "want -1 melody " + a + " 1 -";
    // toLongLong() would accept both this sign and the minus above, so conversion alone does not
    // refuse them.
    QTest::newRow("want: a number with a sign") << "want +1 melody " + a + " 1 -";
    QTest::newRow("want: an unknown sound") << "want 1 song " + a + " 1 -";
    QTest::newRow("want: repeats neither 0 nor 1") << "want 1 melody " + a + " 7 -";
    QTest::newRow("want: a melody without a path") << QByteArray("want 1 melody - 1 -");
    QTest::newRow("want: nothing, with a path") << "want 1 none " + a + " 0 -";
    QTest::newRow("want: nothing, repeating") << QByteArray("want 1 none - 1 -");
    QTest::newRow("want: ready not base64") << QByteArray("want 1 none - 0 ***");
    // The doubled space makes an empty field, seven in place of six; a split that dropped empty
    // parts would let this through.
    QTest::newRow("want: two spaces") << "want 1 melody  " + a + " 1 -";
    // QQ== decodes to a single byte, an odd length.
    QTest::newRow("want: a path of an odd length") << QByteArray("want 1 melody QQ== 1 -");
    QTest::newRow("want: an empty path") << QByteArray("want 1 melody = 1 -");
    QTest::newRow("is: an unknown sound") << "is 1 playing " + a + " no -";
    QTest::newRow("is: heard of no word") << "is 1 melody " + a + " maybe -";
    QTest::newRow("is: idle with a path") << "is 1 idle " + a + " no -";
    QTest::newRow("is: a melody without a path") << QByteArray("is 1 melody - yes -");
    QTest::newRow("is: a word too few") << "is 1 melody " + a + " yes";
    QTest::newRow("ping without a number") << QByteArray("ping");
    QTest::newRow("pong not a number") << QByteArray("pong seven");
    QTest::newRow("ping with a space after") << QByteArray("ping 7 ");
    QTest::newRow("ready of no version") << QByteArray("ready 0");
    QTest::newRow("ready not a number") << QByteArray("ready two");
    QTest::newRow("a step of the last version") << "play " + a + " 1";
    QTest::newRow("unknown word") << QByteArray("dance " + a);
    QTest::newRow("empty") << QByteArray();
}

void tst_PlayerProtocol::damagedLineIsNoMessage()
{
    QFETCH(QByteArray, line);
    const playerProtocol::Message message = playerProtocol::parse(line);
    // An empty word is the mark of a refused line. The checks after it make sure that fields read
    // before the flaw was found do not leak out.
    QCOMPARE(message.word, QByteArray());
    QCOMPARE(message.number, qint64(0));
    QVERIFY(message.want.sameAs(Want()));
    QVERIFY(message.actual == Actual());
}

// No application object is made, so the tests here cannot lean on an event loop. The moc include
// below is needed because the Q_OBJECT class is defined in a source file.
QTEST_APPLESS_MAIN(tst_PlayerProtocol)
#include "tst_player_protocol.moc"
