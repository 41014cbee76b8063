/*
 * Test doubles for a movie player and its manager. The player logs each call as a string under one
 * mutex, can throw a display error at chosen steps, and can block Open until the test lets it go.
 * Hold the opening by calling HoldOpen before Open runs on another thread, then WaitUntilOpening,
 * then ReleaseOpen. The manager keeps one pending player, makes it on demand, and gives up its
 * pointer when CreatePlayer hands the player out.
 */
#include "display/stimuli/tests/support/fake_movie_player.h"

#include <algorithm>

#include "display/engine/display_strings.h"

namespace slidetest
{

std::vector<std::string> FakeMoviePlayer::Calls() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_calls;
}

bool FakeMoviePlayer::Called(const std::string& name) const
{
    const auto calls = Calls();
    // A call matches by its exact name or by the prefix "name:", so Called("Open") matches
    // "Open:a.avi" but not "OpenDone".
    return std::any_of(calls.begin(), calls.end(),
                       [&](const std::string& c) { return c == name || c.rfind(name + ":", 0) == 0; });
}

void FakeMoviePlayer::FailAt(const std::string& step)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_failAt.push_back(step);
}

void FakeMoviePlayer::HoldOpen()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_bHold = true;
}

void FakeMoviePlayer::ReleaseOpen()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_bHold = false;
    m_changed.notify_all();
}

void FakeMoviePlayer::WaitUntilOpening()
{
    std::unique_lock<std::mutex> guard(m_lock);
    m_changed.wait(guard, [this] { return m_bOpening; });
}

void FakeMoviePlayer::Open(const std::string& fileName)
{
    {
        std::unique_lock<std::mutex> guard(m_lock);
        m_calls.push_back("Open:" + fileName);
        m_bOpening = true;
        m_changed.notify_all();
        // The notify comes before the wait so WaitUntilOpening wakes first, and waiting releases
        // the lock so ReleaseOpen can get in.
        m_changed.wait(guard, [this] { return !m_bHold; });
    }
    Step("OpenDone");
}

void FakeMoviePlayer::SetDestRect(const tessaly::display::Rect& r)
{
    m_dest = r;
    Record("SetDestRect:" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
           std::to_string(r.right) + "," + std::to_string(r.bottom));
}

void FakeMoviePlayer::SetSourceRect(const tessaly::display::Rect& r)
{
    Record("SetSourceRect:" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
           std::to_string(r.right) + "," + std::to_string(r.bottom));
}

CMovieDisplayFrameManager* FakeMoviePlayer::GetFrames()
{
    if (frames)
        frames->AddRef();
    return frames;
}

void FakeMoviePlayer::Record(const std::string& call)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_calls.push_back(call);
}

void FakeMoviePlayer::Step(const std::string& step)
{
    bool fail;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_calls.push_back(step);
        // The failing step is logged before the throw, so Calls shows where the work stopped.
        fail = std::find(m_failAt.begin(), m_failAt.end(), step) != m_failAt.end();
    }
    if (fail)
        ThrowDisplayError(11044, 900);
}

FakeMoviePlayerManager::FakeMoviePlayerManager() = default;

FakeMoviePlayerManager::~FakeMoviePlayerManager()
{
    // Drops only a player that was never handed out.
    CReferencedObject::DropReference(m_pNext);
}

FakeMoviePlayer* FakeMoviePlayerManager::NextPlayer()
{
    if (!m_pNext)
        m_pNext = new FakeMoviePlayer();
    return m_pNext;
}

CMoviePlayerBase* FakeMoviePlayerManager::CreatePlayer(const std::string& fileName)
{
    // No player is made or counted.
    if (makeNone)
        return nullptr;
    FakeMoviePlayer* player = NextPlayer();
    m_pNext = nullptr; // the caller takes the creation reference
    ++created;
    player->Open(fileName);
    return player;
}

void FakeMoviePlayerManager::RemovePlayer(CMoviePlayerBase*)
{
    ++removed;
}

} // namespace slidetest
