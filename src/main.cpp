#include "app/clock.h"
#include "app/form.h"
#include "app/message_box.h"
#include "app/single_instance.h"
#include "platform/desktop_notice.h"
#include "platform/fonts.h"
#include "platform/free_memory.h"
#include "platform/platform.h"
#include "platform/volumes.h"
#include "sound/media_player.h"
#include "windows/main/form1.h"
#include "windows/program.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QImage>
#include <QLibrary>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>
#include <thread>

#include <cstdio>

namespace {

// The melody player, made from its module when it is first needed: the
// program starts it on the turn after the main window's first paint, so that
// neither GStreamer's libraries nor its start-up delay the first frame. A
// melody handed sooner makes it at once.
class LaterPlayer final : public MediaPlayer
{
public:
    LaterPlayer() = default;
    Q_DISABLE_COPY_MOVE(LaterPlayer)

    void start()
    {
        if (MediaPlayer *player = made())
            m_start(player);
    }

    void ApplyStartupSetting(qint32 value) override
    {
        // Handed on when the player is made; the program sets it before its window shows.
        m_startupSetting = value;
        if (m_player)
            m_player->ApplyStartupSetting(value);
    }
    void SetMelodyFile(const QString &path) override
    {
        if (MediaPlayer *player = made())
            player->SetMelodyFile(path);
    }
    void EnablePlayer(bool enabled) override
    {
        if (MediaPlayer *player = made())
            player->EnablePlayer(enabled);
    }
    void StopMelody() override
    {
        // Nothing plays before the player is made.
        if (m_player)
            m_player->StopMelody();
    }

private:
    using New = MediaPlayer *(*)();
    using Start = void (*)(MediaPlayer *);

    MediaPlayer *made()
    {
        if (m_player || m_failed)
            return m_player.get();
        // Beside the program in the build tree; installed, in a folder of its own.
        const QDir folder(QCoreApplication::applicationDirPath());
        QLibrary module(folder.filePath(QStringLiteral(TIKALON_PLAYER_MODULE)));
        if (!module.load()) {
            module.setFileName(folder.filePath(QStringLiteral(TIKALON_MODULE_FROM_BIN "/" TIKALON_PLAYER_MODULE)));
            module.load();
        }
        const auto make = reinterpret_cast<New>(module.resolve("tikalonNewPlayer"));
        m_start = reinterpret_cast<Start>(module.resolve("tikalonStartPlayer"));
        if (!make || !m_start) {
            m_failed = true;
            std::fprintf(stderr, "tikalon: the melody player cannot be loaded (%s); no melody will sound\n",
                         qUtf8Printable(module.errorString()));
            return nullptr;
        }
        m_player.reset(make());
        if (m_startupSetting)
            m_player->ApplyStartupSetting(*m_startupSetting);
        return m_player.get();
    }

    std::unique_ptr<MediaPlayer> m_player;
    Start m_start = nullptr;
    std::optional<qint32> m_startupSetting;
    bool m_failed = false;
};

// Starts the player on the turn after the main window's first paint.
class StartAfterFirstFrame final : public QObject
{
public:
    StartAfterFirstFrame(QWidget *window, LaterPlayer *player) : QObject(window), m_player(player)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [player = m_player] { player->start(); });
        }
        return false;
    }

private:
    LaterPlayer *m_player;
};

} // namespace

int main(int argc, char *argv[])
{
    platform::prepareEnvironment();
    if (const QString problem = platform::displayProblem(); !problem.isEmpty()) {
        std::fprintf(stderr, "tikalon: %s\n", qUtf8Printable(problem));
        return 1;
    }
    const QByteArray startupId = platform::startupId();
    freeMemory::shareOneArena();
    // The fonts load while Qt connects to the display; joined before any
    // widget asks for them.
    std::thread fonts(platform::loadFonts);
    QApplication application(argc, argv);
    fonts.join();
    application.setQuitOnLastWindowClosed(false);
    // The desktop entry's name, by which the desktop tells the program's windows.
    QGuiApplication::setDesktopFileName(QStringLiteral(TIKALON_APP_ID));

    SingleInstance instance(platform::instanceName());
    if (instance.handOverToRunning()) {
        platform::endStartupFeedback(startupId);
        return 0;
    }

    // The windows' background is decoded while the main window is made.
    QImage background;
    std::thread decode([&background] { background = Form::decodeBackground(); });

    auto player = std::make_unique<LaterPlayer>();
    LaterPlayer *melodies = player.get();
    Program program({std::make_unique<SystemClock>(), std::move(player), std::make_unique<QtMessageBoxes>(),
                     std::make_unique<SystemVolumes>(), std::make_unique<DesktopNotice>()});
    QObject::connect(&program, &Program::ended, &application, [] { QCoreApplication::exit(0); });
    QObject::connect(&instance, &SingleInstance::comeForwardRequested, &program, &Program::BringForward);
    new StartAfterFirstFrame(program.form1().window(), melodies);
    program.Start();
    // The window's first paint comes from the event loop.
    decode.join();
    Form::keepBackground(std::move(background));
    return application.exec();
}
