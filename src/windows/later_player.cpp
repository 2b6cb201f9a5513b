#include "windows/later_player.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

#include <cstdio>

LaterPlayer::~LaterPlayer() = default;

void LaterPlayer::start()
{
    if (MediaPlayer *player = made())
        m_start(player);
}

void LaterPlayer::ApplyStartupSetting(qint32 value)
{
    // Handed on when the player is made; the program sets it before its window shows.
    m_startupSetting = value;
    if (m_player)
        m_player->ApplyStartupSetting(value);
}

void LaterPlayer::SetMelodyFile(const QString &path)
{
    if (MediaPlayer *player = made())
        player->SetMelodyFile(path);
}

void LaterPlayer::EnablePlayer(bool enabled)
{
    if (MediaPlayer *player = made())
        player->EnablePlayer(enabled);
}

void LaterPlayer::StopMelody()
{
    // Nothing plays before the player is made.
    if (m_player)
        m_player->StopMelody();
}

MediaPlayer *LaterPlayer::made()
{
    if (m_player || m_failed)
        return m_player.get();
    // Beside the program in the build tree, in the library folder once installed.
    const QDir folder(QCoreApplication::applicationDirPath());
    QLibrary module(folder.filePath(QStringLiteral(TIKALON_PLAYER_MODULE)));
    if (!module.load()) {
        module.setFileName(folder.filePath(QStringLiteral(TIKALON_MODULE_FROM_BIN "/" TIKALON_PLAYER_MODULE)));
        module.load();
    }
    using New = MediaPlayer *(*)();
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
