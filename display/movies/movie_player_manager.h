// The player manager of one display: makes the player for a movie file,
// keeps the display's players, and runs their presentation step on every
// pass of the display's run loop. Installed into the display engine when
// the module loads, so every display that opens gets one.
#pragma once

#include <mutex>
#include <vector>

#include "common/rte_ptr.h"
#include "display/stimuli/slide_movie_player.h"

class CDisplayMoviePlayerManager : public CMoviePlayerManager
{
public:
    CDisplayMoviePlayerManager() = default;
    ~CDisplayMoviePlayerManager() override;

    // 11025 (24) without a display; errors of the player's open pass on and
    // leave the manager's players as they were.
    CMoviePlayerBase* CreatePlayer(const std::string& fileName) override;
    // Closes the player and forgets it; nothing for a player not kept here.
    void RemovePlayer(CMoviePlayerBase* player) override;
    void Poll() override;
    void CloseAll() override;
    void SetDisplayDevice(CDisplayDevice* device) override;
    size_t GetPlayerCount();

    // The display engine's factory for this manager.
    static CDisplayMovieManager* Make(CDisplayDevice* device);

private:
    std::recursive_mutex m_lock;
    CRtePtr<CDisplayDevice> m_pDevice;
    std::vector<CRef<CMoviePlayerBase>> m_players;
};
