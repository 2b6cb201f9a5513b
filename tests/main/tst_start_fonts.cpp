// Start-up: the fonts loaded on a thread while the application starts, as
// main() does, are the ones the clock face then draws with.
#include "platform/fonts.h"
#include "support/test_program.h"
#include "windows/main/form1.h"

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QTest>
#include <thread>

#ifdef TIKALON_FONTCONFIG
#include <fontconfig/fontconfig.h>

namespace {

// What fontconfig itself picks for a family name.
QString fontconfigMatch(const QString &family)
{
    FcPattern *pattern = FcNameParse(reinterpret_cast<const FcChar8 *>(family.toUtf8().constData()));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern *match = FcFontMatch(nullptr, pattern, &result);
    FcChar8 *name = nullptr;
    QString picked;
    if (match && FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch)
        picked = QString::fromUtf8(reinterpret_cast<const char *>(name));
    if (match)
        FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return picked;
}

} // namespace
#endif

class tst_StartFonts final : public QObject
{
    Q_OBJECT

private slots:
    void clockFaceDrawsWithTheFontsLoadedAhead();
};

void tst_StartFonts::clockFaceDrawsWithTheFontsLoadedAhead()
{
#ifndef TIKALON_FONTCONFIG
    QSKIP("no fontconfig on this platform");
#else
    TestProgram program(QTime(7, 30, 0));
    program->Start();
    Form1 &form = program->form1();
    form.Timer1_Timer();
    QCOMPARE(form.Label1->text(), QStringLiteral("07:30:00"));
    const QString drawn = QFontInfo(form.Label1->font()).family();
    QVERIFY(!drawn.isEmpty());
    QCOMPARE(drawn, fontconfigMatch(QStringLiteral("Comic Sans MS")));
    QCOMPARE(QFontInfo(form.Label1->font()).pointSizeF(), 48.0);
#endif
}

int main(int argc, char *argv[])
{
    // As main() does: the fonts load while the application starts.
    std::thread fonts(platform::loadFonts);
    QApplication application(argc, argv);
    fonts.join();
    tst_StartFonts test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_start_fonts.moc"
