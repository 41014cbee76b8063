// The slide movie's load work and load thread.
#include "display/stimuli/slide_movie_load.h"

#include <chrono>
#include <vector>

#include "core/advisor/system_info.h"
#include "core/runtime/context_values.h"
#include "display/engine/display_strings.h"
#include "display/engine/surface_pool.h"

namespace
{

// When set, this source replaces the device lookup in GetMoviePlayerManager entirely.
MoviePlayerManagerSource g_managerSource = nullptr;

// Closes a player the load gave up on; one the manager made for this load
// also leaves the manager's list.
void DropPlayer(CMoviePlayerBase* player, CMoviePlayerManager* manager, bool made) noexcept
{
    if (!player)
        return;
    try
    {
        player->Close();
        // Only a player that this load made is removed from the manager; a player handed in with
        // the request is only closed.
        if (made && manager)
            manager->RemovePlayer(player);
    }
    catch (...)
    {
        // The load's own outcome is what the caller hears about.
    }
}

} // namespace

void SetMoviePlayerManagerSource(MoviePlayerManagerSource source)
{
    g_managerSource = source;
}

CMoviePlayerManager* GetMoviePlayerManager(CDisplayDevice* device)
{
    if (g_managerSource)
        return g_managerSource(device);
    // The device's movie manager is used only when it is a CMoviePlayerManager; a reference is
    // taken for the caller.
    auto* manager = device ? dynamic_cast<CMoviePlayerManager*>(device->GetMovieManager()) : nullptr;
    CReferencedObject::TakeReference(manager);
    return manager;
}

std::shared_ptr<tessaly::display::Surface> CMovieDisplayFrame::GetSurface() const
{
    CRef<CSurfaceBuffer> buffer;
    buffer.Attach(GetSurfaceBuffer());
    return buffer ? buffer->GetSurface() : nullptr;
}

CMoviePlayerBase* CMovieDisplayFrame::GetPlayer() const
{
    // The caller receives its own reference to the player.
    CReferencedObject::TakeReference(m_pPlayer);
    return m_pPlayer;
}

void CMovieDisplayFrame::SetPlayer(CMoviePlayerBase* player)
{
    // The new reference is taken before the old one is dropped, so setting the player it already
    // holds never lets its count fall to zero in between.
    CReferencedObject::TakeReference(player);
    std::swap(player, m_pPlayer);
    CReferencedObject::DropReference(player);
}

void CMovieDisplayFrame::Shutdown()
{
    SetPlayer(nullptr);
    CDisplayFrame::Shutdown();
}

CMovieDisplayFrame::~CMovieDisplayFrame()
{
    SetPlayer(nullptr);
}

void CMovieDisplayFrame::OnStatusChanged(int32_t previous)
{
    // Frame status changes are forwarded to the player that owns the frame.
    if (m_pPlayer)
        m_pPlayer->OnFrameStatusChanged(this, previous);
}

double CRteMovieFrameTime::GetSeconds()
{
    return m_time.GetSeconds();
}

void CRteMovieFrameTime::SetSeconds(double seconds)
{
    m_time.SetSeconds(seconds);
}

int64_t CRteMovieFrameTime::GetMilliSeconds()
{
    return m_time.GetMilli();
}

void CRteMovieFrameTime::SetMilliSeconds(int32_t ms)
{
    // The value is widened to 64 bits before multiplying: 300000 ms times 10000 is 3e9, beyond 32
    // bits.
    m_time.SetTime(static_cast<int64_t>(ms) * 10000);
}

int64_t CRteMovieFrameTime::GetMicroSeconds()
{
    return m_time.GetMicro();
}

void CRteMovieFrameTime::SetMicroSeconds(int64_t us)
{
    m_time.SetMicro(us);
}

std::string CRteMovieFrameTime::GetFrameTime()
{
    return m_time.ToString();
}

void CRteMovieFrameTime::SetFrameTime(const char* text)
{
    // A null text raises 11025 with marker 89 before the stored time is touched.
    if (!text)
        ThrowDisplayError(11025, 89);
    m_time.SetFromString(text);
}

void CRteMovieFrameTimePosition::SetPlayer(CMoviePlayerBase* player)
{
    // Only a plain pointer is kept, with no reference taken; Shutdown clears it.
    m_pPlayer = player;
}

void CRteMovieFrameTimePosition::MovePlayer(int32_t marker)
{
    if (!m_pPlayer)
        ThrowDisplayError(11026, marker);
    // Seeks the player to the stored time. The marker only tells the error apart by the setter it
    // came from.
    m_pPlayer->SetCurrentPosition(m_time);
}

double CRteMovieFrameTimePosition::GetSeconds()
{
    // The player's live position is read without being stored in m_time, unlike the millisecond
    // and microsecond getters.
    return m_pPlayer ? m_pPlayer->GetCurrentPosition().GetSeconds() : 0;
}

void CRteMovieFrameTimePosition::SetSeconds(double seconds)
{
    // Each setter checks for the player before storing, so without one m_time stays unchanged.
    if (!m_pPlayer)
        ThrowDisplayError(11026, 33);
    CRteMovieFrameTime::SetSeconds(seconds);
    MovePlayer(33);
}

int64_t CRteMovieFrameTimePosition::GetMilliSeconds()
{
    if (!m_pPlayer)
        return 0;
    m_time = m_pPlayer->GetCurrentPosition();
    return m_time.GetMilli();
}

void CRteMovieFrameTimePosition::SetMilliSeconds(int32_t ms)
{
    if (!m_pPlayer)
        ThrowDisplayError(11026, 59);
    CRteMovieFrameTime::SetMilliSeconds(ms);
    MovePlayer(59);
}

int64_t CRteMovieFrameTimePosition::GetMicroSeconds()
{
    if (!m_pPlayer)
        return 0;
    m_time = m_pPlayer->GetCurrentPosition();
    return m_time.GetMicro();
}

void CRteMovieFrameTimePosition::SetMicroSeconds(int64_t us)
{
    if (!m_pPlayer)
        ThrowDisplayError(11026, 62);
    CRteMovieFrameTime::SetMicroSeconds(us);
    MovePlayer(62);
}

std::string CRteMovieFrameTimePosition::GetFrameTime()
{
    if (m_pPlayer)
        return m_pPlayer->GetCurrentPosition().ToString();
    // Without a player, the stored time is reset to its default and that text is returned.
    m_time = CMovieFrameTime();
    return m_time.ToString();
}

void CRteMovieFrameTimePosition::SetFrameTime(const char* text)
{
    // The null text is checked first, so it reports 11025 even when there is no player.
    if (!text)
        ThrowDisplayError(11025, 89);
    if (!m_pPlayer)
        ThrowDisplayError(11026, 96);
    CRteMovieFrameTime::SetFrameTime(text);
    MovePlayer(96);
}

void CRteMovieFrameTimePosition::Shutdown()
{
    m_pPlayer = nullptr;
    CRteObject::Shutdown();
}

void SetMoviePlayerRects(CMoviePlayerBase* player, const tessaly::display::Rect& destination,
                         const std::function<void(tessaly::display::Rect&, tessaly::display::Rect&)>& fit)
{
    if (!player)
        return;
    // The source starts as the player's full native frame; fit may then shrink or move both
    // rectangles.
    tessaly::display::Rect source{0, 0, player->GetNativeWidth(), player->GetNativeHeight()};
    tessaly::display::Rect dest = destination;
    if (fit)
        fit(source, dest);
    player->SetDestRect(dest);
    player->SetSourceRect(source);
}

CRef<CMoviePlayerBase> RunMovieLoadWork(MovieLoadRequest& request, const std::atomic<bool>& cancel)
{
    // The player is moved out, so the request no longer holds it.
    CRef<CMoviePlayerBase> player = std::move(request.player);
    bool made = false;
    try
    {
        // A player handed in is reopened on the request's device; otherwise the manager creates
        // one, and made records that cleanup must also remove it from the manager.
        if (player)
        {
            player->SetDisplayDevice(request.device);
            player->Open(request.fileName);
        }
        else
        {
            if (!request.manager)
                ThrowDisplayError(11044, 106);
            player.Attach(request.manager->CreatePlayer(request.fileName));
            made = true;
        }
        // A manager that made no player yields null without error.
        if (!player)
            return player;
        // Cancellation is only checked between steps; a step in progress runs to its end first.
        const auto given_up = [&]
        {
            if (!cancel.load())
                return false;
            DropPlayer(player.Get(), request.manager.Get(), made);
            player = nullptr;
            return true;
        };
        if (given_up())
            return player;
        player->SetVisible(request.visible);
        player->SetEndMovieAction(request.endMovieAction);
        SetMoviePlayerRects(player.Get(), request.destination, request.fit);
        player->SetStartPosition(request.startPosition);
        player->SetStopPosition(request.stopPosition);
        if (given_up())
            return player;
        player->PrepareFrames();
        if (given_up())
            return player;
        player->ShowFirstFrame();
        // After the last step, a cancel still drops the player, so the return below yields null.
        given_up();
        return player;
    }
    catch (...)
    {
        // Whatever player was in hand is closed, and removed from the manager if made here, before
        // the error passes on.
        DropPlayer(player.Get(), request.manager.Get(), made);
        throw;
    }
}

CMovieLoadThread::~CMovieLoadThread()
{
    CancelAndJoin();
}

bool CMovieLoadThread::IsLoading() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_bLoading;
}

void CMovieLoadThread::Join()
{
    // The thread is never joined from itself, where std::thread::join would throw.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void CMovieLoadThread::CancelAndJoin()
{
    m_bCancel.store(true);
    Join();
}

CRef<CMoviePlayerBase> CMovieLoadThread::Run(Work work, int32_t intervalMs,
                                             const std::function<void()>& yield,
                                             const std::function<void(CMoviePlayerBase*)>& discard)
{
    // A joinable std::thread cannot be assigned over without std::terminate, so an earlier thread
    // is joined first.
    Join(); // a thread of an earlier, given-up load
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The shared state is reset before the new thread exists, so no old result or error leaks
        // into this load.
        m_error.reset();
        m_result = nullptr;
        m_bLoading = true;
    }
    m_bCancel.store(false);
    m_nExitCode.store(0);
    m_thread = std::thread(
        [this, work = std::move(work)]
        {
            CRef<CMoviePlayerBase> result;
            std::optional<CRteException> error;
            try
            {
                // The work sees m_bCancel, so CancelAndJoin reaches it between its steps.
                result = work(m_bCancel);
            }
            catch (const CRteException& e)
            {
                error = e;
            }
            catch (const std::exception& e)
            {
                // Any other exception becomes 10110 with its text; an unknown one gets 10110 with
                // empty text.
                error = CRteException(10110, e.what(), true);
            }
            catch (...)
            {
                error = CRteException(10110, "", true);
            }
            m_nExitCode.store(error ? 1234 : 0);
            // Error, result and the end of loading are published together under the lock, and the
            // waiter is then woken.
            std::lock_guard<std::mutex> guard(m_lock);
            m_error = std::move(error);
            m_result = std::move(result);
            m_bLoading = false;
            m_done.notify_all();
        });

    try
    {
        for (;;)
        {
            {
                std::unique_lock<std::mutex> guard(m_lock);
                // The predicate covers spurious wake-ups; with intervalMs 50, yield runs about
                // every 50 ms while the load lasts.
                m_done.wait_for(guard, std::chrono::milliseconds(intervalMs), [this] { return !m_bLoading; });
                if (!m_bLoading)
                    break;
            }
            // yield runs without m_lock held, so it may call IsLoading or CancelAndJoin, which
            // take the same non-recursive mutex.
            if (yield)
                yield();
        }
    }
    catch (...)
    {
        // When yield throws, the load is cancelled and joined, and any player it still made goes
        // to discard; yield's error passes on, and the work's own error stays in m_error until the
        // next Run.
        CancelAndJoin();
        TakeResult(discard);
        throw;
    }
    // m_bLoading falls while the thread is still finishing its lambda, so it is joined before its
    // results are read.
    Join();
    CRef<CMoviePlayerBase> result = TakeResult(discard);
    std::optional<CRteException> error;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The error is swapped out, leaving m_error empty, and is raised only after the result was
        // taken.
        error.swap(m_error);
    }
    if (error)
        throw *error;
    return result;
}

CRef<CMoviePlayerBase> CMovieLoadThread::TakeResult(const std::function<void(CMoviePlayerBase*)>& discard)
{
    CRef<CMoviePlayerBase> result;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        result = std::move(m_result);
    }
    // A player that was ready only after the load was given up goes too.
    if (result && m_bCancel.load())
    {
        if (discard)
            discard(result.Get());
        result = nullptr;
    }
    return result;
}

const char* MovieReloadReasonName(int32_t reason)
{
    // Reasons 1 to 5 have names; 0 and any other value give an empty name.
    switch (reason)
    {
    case 1:
        return "None";
    case 2:
        return "Stopped";
    case 3:
        return "Filename";
    case 4:
        return "StartPosition";
    case 5:
        return "StopPosition";
    default:
        return "";
    }
}

CMovieFrameTime MovieFrameTimeOf(const std::string& text)
{
    CMovieFrameTime time;
    // Uses the lenient reading, so text that CheckMovieFrameTime rejects still yields a time here.
    time.SetFromString(text);
    return time;
}

// A movie frame time: "[[h:]m:]s[.fff]" with numbers in every field (the
// lenient reading of a frame time takes anything else as 0); empty means
// no position.
void CheckMovieFrameTime(std::string_view text)
{
    if (text.empty())
        return;
    std::vector<std::string_view> fields;
    size_t start = 0;
    // "1:02:03.5" splits into "1", "02" and "03.5": the last field is checked as a time field and
    // the others as integers. Four fields, or "a:1", raise 11106.
    for (size_t colon; (colon = text.find(':', start)) != std::string_view::npos; start = colon + 1)
        fields.push_back(text.substr(start, colon - start));
    fields.push_back(text.substr(start));
    bool valid = fields.size() <= 3 && IsTimeFieldText(fields.back(), false);
    for (size_t i = 0; valid && i + 1 < fields.size(); ++i)
        valid = IsIntegerText(fields[i], false);
    if (!valid)
        ThrowDisplayError(11106);
}

// Whether a load runs on the calling thread: Movie.LoadAffinity 1 says so,
// 2 to 100 ask for a load thread, and otherwise a machine with one
// processor of one core loads in place.
bool MovieLoadsOnCallingThread()
{
    // Values outside 1 to 100, including 0, fall through to the processor test.
    const int32_t affinity = qzxGetContextValueLong("Movie.LoadAffinity");
    if (affinity == 1)
        return true;
    if (affinity >= 2 && affinity <= 100)
        return false;
    const CCpuInfo* info = qzxGetCpuInfo();
    // Without processor information the load goes to a thread. One package with several cores also
    // goes to a thread.
    return info && info->Packages == 1 && !info->MultiCore;
}
