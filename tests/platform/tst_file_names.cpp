// File names as bytes: the byte-preserving decoding into a QString and back,
// how such a name is shown, and a folder read with its names' bytes intact.
#include "platform/file_names.h"
#include "platform/folder_reader.h"
#include "support/raw_names.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The escape that stands for a byte that is not part of valid UTF-8.
QString escaped(const QByteArray &bytes)
{
    QString text;
    // Byte 0xCC becomes U+DCCC. The cast matters where char is signed: there 0xCC is -52, and the
    // sum would be 0xDBCC, a high surrogate.
    for (char byte : bytes)
        text += QChar(char16_t(0xDC00 + static_cast<unsigned char>(byte)));
    return text;
}

// A high surrogate with a low one right after it is one character beyond U+FFFF, so both are
// stepped over; any other surrogate is lone. The escapes made by escaped() are low surrogates, so
// one left in a text with no high one before it is reported.
bool hasLoneSurrogate(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            return true;
    }
    return false;
}

// "Мелодия" in the two Cyrillic code pages of old disks.
const QByteArray melodyCp1251("\xcc\xe5\xeb\xee\xe4\xe8\xff");
// None of these bytes belongs to a valid UTF-8 sequence: 0x8c to 0xa8 are continuation bytes with
// no lead before them, and 0xef opens a three-byte sequence that the '.' of ".wav" cuts off. So
// the whole word is expected as escapes.
const QByteArray melodyCp866("\x8c\xa5\xab\xae\xa4\xa8\xef");

} // namespace

class tst_FileNames final : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void readable_data();
    void readable();
    void folderReaderKeepsTheBytes();
};

// The second column is the exact string, not just one that converts back: valid UTF-8 stands as
// characters, and each byte outside a valid sequence stands as its own escape.
void tst_FileNames::roundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("decoded");

    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("ASCII") << QByteArray("alarm.wav") << QStringLiteral("alarm.wav");
    QTest::newRow("UTF-8, two bytes") << QByteArray("Мелодия.wav") << QStringLiteral("Мелодия.wav");
    QTest::newRow("UTF-8, three bytes") << QByteArray("€ 日本.mp3") << QStringLiteral("€ 日本.mp3");
    QTest::newRow("UTF-8, four bytes") << QByteArray("\xf0\x9f\x8e\xb5.wav") << QStringLiteral("🎵.wav");
    // U+10FFFF takes a surrogate pair in a QString, so a pair has to stay distinct from the lone
    // low surrogates used as escapes.
    QTest::newRow("UTF-8, highest code point") << QByteArray("\xf4\x8f\xbf\xbf") << QString::fromUcs4(U"\U0010FFFF");
    QTest::newRow("CP1251") << melodyCp1251 + ".wav" << escaped(melodyCp1251) + QStringLiteral(".wav");
    QTest::newRow("CP866") << melodyCp866 + ".wav" << escaped(melodyCp866) + QStringLiteral(".wav");
    QTest::newRow("UTF-8 and CP1251 mixed") << QByteArray("Будильник-\xcc\xe5\xeb.wav")
                                            << QStringLiteral("Будильник-") + escaped("\xcc\xe5\xeb") + QStringLiteral(".wav");
    // Decoded loosely, C0 AF gives 0x2F, a '/' that would go back as one byte instead of two and
    // would split the name as a path.
    QTest::newRow("overlong '/', two bytes") << QByteArray("\xc0\xaf") << escaped("\xc0\xaf");
    QTest::newRow("overlong '/', three bytes") << QByteArray("\xe0\x80\xaf") << escaped("\xe0\x80\xaf");
    QTest::newRow("overlong '/', four bytes") << QByteArray("\xf0\x80\x80\xaf") << escaped("\xf0\x80\x80\xaf");
    QTest::newRow("encoded high surrogate") << QByteArray("\xed\xa0\x80") << escaped("\xed\xa0\x80");
    // U+DCCC is the escape of the byte 0xCC: taken as a character it would come back as one byte.
    QTest::newRow("encoded escape") << QByteArray("\xed\xb3\x8c") << escaped("\xed\xb3\x8c");
    // F4 90 80 80 works out to 0x110000, one more than the highest code point tested above.
    QTest::newRow("past Unicode") << QByteArray("\xf4\x90\x80\x80") << escaped("\xf4\x90\x80\x80");
    QTest::newRow("five-byte lead") << QByteArray("\xf8\x88\x80\x80\x80") << escaped("\xf8\x88\x80\x80\x80");
    QTest::newRow("truncated at the end") << QByteArray("a\xd0") << QStringLiteral("a") + escaped("\xd0");
    // E2 82 starts a three-byte character and the '.' breaks it off. The '.' must still come out
    // as text, not be swallowed with the sequence.
    QTest::newRow("truncated three-byte, then text") << QByteArray("\xe2\x82.wav") << escaped("\xe2\x82") + QStringLiteral(".wav");
    QTest::newRow("truncated four-byte") << QByteArray("\xf0\x9f\x8e") << escaped("\xf0\x9f\x8e");
    QTest::newRow("lone continuation bytes") << QByteArray("\x80\xbf") << escaped("\x80\xbf");
    QTest::newRow("FE and FF") << QByteArray("\xfe\xff") << escaped("\xfe\xff");
    // Decoding has to pick up again right after the bad byte, so that D0 B0 is still read as one
    // letter.
    QTest::newRow("valid after invalid") << QByteArray("\xff\xd0\xb0") << escaped("\xff") + QStringLiteral("а");
}

void tst_FileNames::roundTrip()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, decoded);
    const QString name = fileNames::fromBytes(bytes);
    QCOMPARE(name, decoded);
    QCOMPARE(fileNames::toBytes(name), bytes);
    // Valid UTF-8 reads as Qt reads it.
    if (QString::fromUtf8(bytes).toUtf8() == bytes)
        QCOMPARE(name, QString::fromUtf8(bytes));
}

void tst_FileNames::readable_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");

    QTest::newRow("UTF-8 as it is") << QByteArray("Звонок 🎵.mp3") << QStringLiteral("Звонок 🎵.mp3");
    QTest::newRow("CP1251") << melodyCp1251 + ".wav" << QStringLiteral("Мелодия.wav");
    // The same letters as in the row above, from other bytes: readable() is given no code page, so
    // it has to tell the two apart by the bytes themselves.
    QTest::newRow("CP866") << melodyCp866 + ".wav" << QStringLiteral("Мелодия.wav");
    QTest::newRow("UTF-8 and CP1251 mixed") << QByteArray("Будильник-\xcc\xe5\xeb.wav") << QStringLiteral("Будильник-Мел.wav");
    QTest::newRow("CP1251 folder") << QByteArray("\xcf\xe0\xef\xea\xe0") << QStringLiteral("Папка");
}

void tst_FileNames::readable()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    const QString name = fileNames::fromBytes(bytes);
    QCOMPARE(fileNames::readable(name), shown);
    QVERIFY(!hasLoneSurrogate(fileNames::readable(name)));
    // Showing leaves the name itself alone.
    QCOMPARE(fileNames::toBytes(name), bytes);
}

void tst_FileNames::folderReaderKeepsTheBytes()
{
    QTemporaryDir place;
    QVERIFY(place.isValid());
    // With the '/' at the end, each path below is base plus a raw name, joined as bytes without
    // passing through a QString.
    const QByteArray base = QFile::encodeName(QDir(place.path()).canonicalPath()) + '/';
    const QByteArray file = melodyCp1251 + ".wav";
    const QByteArray folder("\xcf\xe0\xef\xea\xe0");
    makeRawFile(base + file);
    makeRawFolder(base + folder);
    QCOMPARE(::symlink((base + file).constData(), (base + "link.wav").constData()), 0);
    QCOMPARE(::symlink((base + folder).constData(), (base + "link").constData()), 0);
    QCOMPARE(::symlink((base + "gone").constData(), (base + "broken.wav").constData()), 0);
    // The name ends in .wav, so the pipe can only be left out for its kind, not for its name.
    QCOMPARE(::mkfifo((base + "pipe.wav").constData(), 0644), 0);

    FolderReader reader(base);
    QVERIFY(reader.isOpen());
    QList<FolderReader::Entry> entries;
    // The entries are checked only after the loop, so read() has to add to the list rather than
    // replace it. The last call, which returns false, is not counted.
    int steps = 0;
    while (reader.read(2, entries))
        ++steps;
    // Six entries were made in the folder, counting the two that are left out: three steps of two.
    QVERIFY(steps >= 3); // read two at a time
    // The map makes the order of reading irrelevant, but it folds a name read twice into one,
    // which the size check below would reveal.
    QMap<QByteArray, FolderReader::Kind> kinds;
    for (const FolderReader::Entry &entry : entries)
        kinds.insert(entry.name, entry.kind);
    // Links count as what they lead to; a broken link and a pipe are left out.
    const QMap<QByteArray, FolderReader::Kind> expected{{file, FolderReader::Kind::File},
                                                        {folder, FolderReader::Kind::Folder},
                                                        {"link.wav", FolderReader::Kind::File},
                                                        {"link", FolderReader::Kind::Folder}};
    QCOMPARE(kinds, expected);
    QCOMPARE(entries.size(), expected.size());

    QVERIFY(!FolderReader(base + "missing").isOpen());
    emptyRawFolder(base);
}

QTEST_MAIN(tst_FileNames)
#include "tst_file_names.moc"
