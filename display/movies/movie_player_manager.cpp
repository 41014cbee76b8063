// The display's movie player manager.
#include "display/movies/movie_player_manager.h"

#include "common/path.h"
#include "display/engine/display_strings.h"
#include "display/movies/movie_player_ffmpeg.h"
#include "display/movies/movie_player_graph.h"
#include "media/codecmap/codec_configuration.h"

namespace
{
// Every display that opens in this module gets a player manager.
const bool g_installed = []
{
    CDisplayDevice::SetMovieManagerFactory(&CDisplayMoviePlayerManager::Make);
    return true;
}();
} // namespace

CDisplayMovieManager* CDisplayMoviePlayerManager::Make(CDisplayDevice* /*device*/)
{
    (void)g_installed;
    return new CDisplayMoviePlayerManager();
}

CDisplayMoviePlayerManager::~CDisplayMoviePlayerManager()
{
    CloseAll();
}

CMoviePlayerBase* CDisplayMoviePlayerManager::CreatePlayer(const std::string& fileName)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (!m_pDevice)
        ThrowDisplayError(11025, 24);
    // The codec map of the user's folder names the player for the file's
    // extension: FFmpeg unless it names a source of the media graphs.
    CSplitPath parts;
    parts.Split(fileName.c_str());
    const std::string extension = parts.GetExtension();
    CRef<CMoviePlayerBase> player;
    if (CZvkGraphBuilder().UsesFFmpegForExtension(extension))
        player.Attach(new CMoviePlayerFFmpeg());
    else
        player.Attach(new CMoviePlayerGraph());
    player->SetDisplayDevice(m_pDevice.Get());
    player->Open(fileName);
    m_players.push_back(player);
    CReferencedObject::TakeReference(player.Get());
    return player.Get();
}

void CDisplayMoviePlayerManager::RemovePlayer(CMoviePlayerBase* player)
{
    CRef<CMoviePlayerBase> removed;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        for (auto it = m_players.begin(); it != m_players.end(); ++it)
            if (it->Get() == player)
            {
                removed = std::move(*it);
                m_players.erase(it);
                break;
            }
        if (removed)
            removed->Close();
    }
}

void CDisplayMoviePlayerManager::Poll()
{
    // A player may stop itself and end the running object from its step,
    // so the steps run on a copy, outside the lock.
    std::vector<CRef<CMoviePlayerBase>> players;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        players = m_players;
    }
    for (const auto& player : players)
        player->Poll();
}

void CDisplayMoviePlayerManager::CloseAll()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    std::vector<CRef<CMoviePlayerBase>> players = std::move(m_players);
    m_players.clear();
    for (const auto& player : players)
    {
        try
        {
            player->Close();
        }
        catch (...)
        {
            // The other players still close.
        }
    }
}

void CDisplayMoviePlayerManager::SetDisplayDevice(CDisplayDevice* device)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    std::vector<CRef<CMoviePlayerBase>> players = std::move(m_players);
    m_players.clear();
    for (const auto& player : players)
    {
        try
        {
            player->Stop();
        }
        catch (...)
        {
            // The other players still stop.
        }
    }
    m_pDevice = device;
}

size_t CDisplayMoviePlayerManager::GetPlayerCount()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_players.size();
}
