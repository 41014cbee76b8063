// Loading a slide movie: the load work that opens the movie in a player and
// prepares its first frames, and the load thread that runs it beside the
// script thread while the script thread keeps the run loop turning.
//
// The load work never touches the movie sub-object: it works on a copy of
// what it needs and hands back the player, which the script thread installs
// after the thread has ended. So a load that is given up (the run loop
// raised an error while waiting, or the movie was shut down) can leave
// nothing half-written in the sub-object.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "common/referenced_object.h"
#include "common/rte_exception.h"
#include "common/rte_ptr.h"
#include "display/engine/display_device.h"
#include "display/stimuli/slide_movie_player.h"

// What the load work needs, copied from the sub-object before it starts.
struct MovieLoadRequest
{
    std::string fileName;
    // The sub-object's player, taken out of it: reopened when present.
    CRef<CMoviePlayerBase> player;
    CRtePtr<CDisplayDevice> device;
    CRef<CMoviePlayerManager> manager;
    bool visible = true;
    int32_t endMovieAction = 0;
    CMovieFrameTime startPosition;
    CMovieFrameTime stopPosition;
    // Fits the player's source rectangle (its native size) and destination
    // rectangle (the sub-object's rectangle inside its border) together.
    std::function<void(tessaly::display::Rect& source, tessaly::display::Rect& dest)> fit;
    tessaly::display::Rect destination{};
};

// Opens the movie in the request's player, or in a new one of the manager
// (11044 with marker 106 without a manager), and prepares it to show its
// first frame. Null when the manager made no player, or when cancel was set
// on the way; a player made here is then closed and taken off its manager,
// as it is when a step fails (the error passes on).
CRef<CMoviePlayerBase> RunMovieLoadWork(MovieLoadRequest& request, const std::atomic<bool>& cancel);

// Gives the player its rectangles: source (0, 0, native size) and
// destination fitted by fit.
void SetMoviePlayerRects(CMoviePlayerBase* player, const tessaly::display::Rect& destination,
                         const std::function<void(tessaly::display::Rect&, tessaly::display::Rect&)>& fit);

// One load at a time on a thread of its own. The thread's work may set the
// player it made; the caller takes it after Run returned.
class CMovieLoadThread
{
public:
    using Work = std::function<CRef<CMoviePlayerBase>(const std::atomic<bool>& cancel)>;

    CMovieLoadThread() = default;
    CMovieLoadThread(const CMovieLoadThread&) = delete;
    CMovieLoadThread& operator=(const CMovieLoadThread&) = delete;
    // Cancels and joins a thread that still runs.
    ~CMovieLoadThread();

    // Starts work on a new thread and waits for it: while it runs, waits
    // up to intervalMs for it to end, then calls yield (the run loop). When
    // yield raises an error, the load is cancelled, the thread joined and
    // the error passed on. An error of the work is raised again here after
    // the thread was joined. The player the work made, or null; a player
    // that a cancelled load still made goes to discard instead.
    CRef<CMoviePlayerBase> Run(Work work, int32_t intervalMs, const std::function<void()>& yield,
                               const std::function<void(CMoviePlayerBase*)>& discard);

    // Asks a running work to stop and waits for its thread to end; nothing
    // when no thread runs. Safe from the yield step of Run.
    void CancelAndJoin();

    bool IsLoading() const;
    bool WasCancelled() const { return m_bCancel.load(); }
    // 0 after a load that ended well, 1234 after one that failed.
    int32_t GetExitCode() const { return m_nExitCode.load(); }

private:
    void Join();
    CRef<CMoviePlayerBase> TakeResult(const std::function<void(CMoviePlayerBase*)>& discard);

    mutable std::mutex m_lock;
    std::condition_variable m_done;
    bool m_bLoading = false;
    std::optional<CRteException> m_error;
    CRef<CMoviePlayerBase> m_result;
    std::atomic<bool> m_bCancel{false};
    std::atomic<int32_t> m_nExitCode{0};
    std::thread m_thread;
};

// What the slide movie and the movie display share: the name of a reason
// to load again (1 None ... 5 StopPosition), the movie time of a position
// text (0 for an empty one), the check of a position text (11106), and
// whether a load runs on the calling thread.
const char* MovieReloadReasonName(int32_t reason);
CMovieFrameTime MovieFrameTimeOf(const std::string& text);
void CheckMovieFrameTime(std::string_view text);
bool MovieLoadsOnCallingThread();
