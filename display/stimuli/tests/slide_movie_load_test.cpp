// The slide movie's load work and load thread, with a fake player: the
// order of the player's preparation, errors carried from the thread, and a
// load that is given up (run-loop error, shutdown) leaving nothing behind.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "display/stimuli/slide_movie_load.h"
#include "display/stimuli/tests/support/fake_movie_player.h"

using slidetest::FakeMoviePlayer;
using slidetest::FakeMoviePlayerManager;

namespace
{

// Returns the ErrNum of a CRteException thrown by call, or 0 when call returns normally. When text
// is given, it also receives the exception's ErrMsg. Any other exception type passes through to
// the test.
int32_t ErrorOf(const std::function<void()>& call, std::string* text = nullptr)
{
    try
    {
        call();
    }
    catch (const CRteException& e)
    {
        if (text)
            *text = e.ErrMsg();
        return e.ErrNum();
    }
    return 0;
}

class MovieLoadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_manager.Attach(new FakeMoviePlayerManager());
        m_player = m_manager->NextPlayer();
        m_player = m_manager->NextPlayer(); // the test's own reference
        // Each request value shows up in the call log checked below. For example, destination
        // becomes "SetDestRect:10,20,110,220", endMovieAction becomes "SetEndMovieAction:3", and
        // the start and stop positions become "SetStartPosition:5" and "SetStopPosition:9".
        m_request.fileName = "clip.mp4";
        m_request.manager = m_manager.Get();
        m_request.destination = {10, 20, 110, 220};
        m_request.endMovieAction = 3;
        m_request.startPosition = CMovieFrameTime(5);
        m_request.stopPosition = CMovieFrameTime(9);
    }

    CRef<FakeMoviePlayerManager> m_manager;
    CRef<FakeMoviePlayer> m_player;
    MovieLoadRequest m_request;
    // The flag RunMovieLoadWork reads. It stays false here, so the work runs to the end unless a
    // test sets it.
    std::atomic<bool> m_cancel{false};
};

TEST_F(MovieLoadTest, PreparesANewPlayerInOrder)
{
    // No player is set in the request, so the work has to ask the manager for one; created then
    // reads 1. The source rect 0,0,320,240 in the expected log does not come from the request.
    CRef<CMoviePlayerBase> player = RunMovieLoadWork(m_request, m_cancel);
    ASSERT_EQ(player.Get(), m_player.Get());
    EXPECT_EQ(m_player->Calls(),
              (std::vector<std::string>{"Open:clip.mp4", "OpenDone", "SetVisible:1", "SetEndMovieAction:3",
                                        "SetDestRect:10,20,110,220", "SetSourceRect:0,0,320,240",
                                        "SetStartPosition:5", "SetStopPosition:9", "PrepareFrames",
                                        "ShowFirstFrame"}));
    EXPECT_EQ(m_manager->created, 1);
}

TEST_F(MovieLoadTest, ReopensThePlayerItAlreadyHas)
{
    // A player already in the request is reused. The manager creates none, and the first call is
    // SetDisplayDevice, made before Open.
    auto* own = new FakeMoviePlayer();
    m_request.player.Attach(own);
    // keep holds own for the checks below, next to the request's reference.
    CRef<FakeMoviePlayer> keep(own);
    CRef<CMoviePlayerBase> player = RunMovieLoadWork(m_request, m_cancel);
    EXPECT_EQ(player.Get(), own);
    EXPECT_EQ(m_manager->created, 0);
    EXPECT_EQ(own->Calls().front(), "SetDisplayDevice");
    EXPECT_TRUE(own->Called("Open"));
}

TEST_F(MovieLoadTest, WithoutAPlayerManagerTheLoadFails)
{
    // Without a manager the work cannot get a player. It throws 11044 with marker 106 in the text.
    m_request.manager = nullptr;
    std::string text;
    EXPECT_EQ(ErrorOf([&] { RunMovieLoadWork(m_request, m_cancel); }, &text), 11044);
    EXPECT_EQ(text, "MovieDisplay Internal Error has occurred\nMarker: 106");
}

TEST_F(MovieLoadTest, AFailedStepClosesThePlayerItMadeAndTakesItOffTheManager)
{
    // A failing PrepareFrames still reports 11044. The player the work made is closed and removed
    // from the manager (removed reads 1), and ShowFirstFrame is never reached.
    m_player->FailAt("PrepareFrames");
    EXPECT_EQ(ErrorOf([&] { RunMovieLoadWork(m_request, m_cancel); }), 11044);
    EXPECT_TRUE(m_player->Called("Close"));
    EXPECT_EQ(m_manager->removed, 1);
    EXPECT_FALSE(m_player->Called("ShowFirstFrame"));
}

TEST_F(MovieLoadTest, ACancelledWorkDropsThePlayerBeforePreparingIt)
{
    // With the cancel set before the work starts, the player is still made. It is then closed and
    // removed, PrepareFrames is not called, and an empty reference is returned.
    m_cancel = true;
    EXPECT_FALSE(RunMovieLoadWork(m_request, m_cancel));
    EXPECT_TRUE(m_player->Called("Close"));
    EXPECT_EQ(m_manager->removed, 1);
    EXPECT_FALSE(m_player->Called("PrepareFrames"));
}

TEST_F(MovieLoadTest, TheThreadHandsBackThePlayerAfterYielding)
{
    // HoldOpen keeps Open from finishing until ReleaseOpen. The third argument to Run is called
    // repeatedly while Run waits, and it releases Open only on its third call, so Run cannot
    // return before yields reaches 3.
    m_player->HoldOpen();
    CMovieLoadThread thread;
    int yields = 0;
    CRef<CMoviePlayerBase> player =
        thread.Run([this](const std::atomic<bool>& cancel) { return RunMovieLoadWork(m_request, cancel); }, 1,
                   [&]
                   {
                       if (++yields == 3)
                           m_player->ReleaseOpen();
                   },
                   nullptr);
    EXPECT_EQ(player.Get(), m_player.Get());
    EXPECT_GE(yields, 3);
    EXPECT_FALSE(thread.IsLoading());
    // A successful load leaves exit code 0.
    EXPECT_EQ(thread.GetExitCode(), 0);
}

TEST_F(MovieLoadTest, AnErrorOnTheThreadReachesTheCallerWithItsNumberAndText)
{
    // The missing manager makes the work throw on the load thread. Run rethrows it on the calling
    // thread with the same number and text, and records exit code 1234.
    m_request.manager = nullptr;
    CMovieLoadThread thread;
    std::string text;
    EXPECT_EQ(ErrorOf(
                  [&]
                  {
                      thread.Run([this](const std::atomic<bool>& c)
                                 { return RunMovieLoadWork(m_request, c); },
                                 1, nullptr, nullptr);
                  },
                  &text),
              11044);
    EXPECT_EQ(text, "MovieDisplay Internal Error has occurred\nMarker: 106");
    EXPECT_EQ(thread.GetExitCode(), 1234);
    EXPECT_FALSE(thread.IsLoading());
}

TEST_F(MovieLoadTest, ARunLoopErrorCancelsAndJoinsTheThreadBeforeItPassesOn)
{
    m_player->HoldOpen();
    CMovieLoadThread thread;
    int discarded = 0;
    std::thread releaser;
    const int32_t error = ErrorOf(
        [&]
        {
            thread.Run([this](const std::atomic<bool>& c) { return RunMovieLoadWork(m_request, c); }, 1,
                       [&]
                       {
                           // The throw happens only after the player has started opening. The
                           // releaser lets Open finish 20 ms later, while Run is already
                           // cancelling, so Run's join has to wait for the work before the 10101
                           // error leaves Run.
                           m_player->WaitUntilOpening();
                           // The player finishes opening only while the caller
                           // is already giving up: join must wait for it.
                           releaser = std::thread(
                               [this]
                               {
                                   std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                   m_player->ReleaseOpen();
                               });
                           throw CRteException(10101, "User break", false);
                       },
                       [&](CMoviePlayerBase*) { ++discarded; });
        });
    // Joined after Run has returned. Destroying a joinable std::thread would call std::terminate.
    releaser.join();
    EXPECT_EQ(error, 10101);
    EXPECT_FALSE(thread.IsLoading());
    EXPECT_TRUE(thread.WasCancelled());
    // The thread ended inside Run: it made the player, saw the cancel and
    // closed it again; nothing was handed out.
    EXPECT_TRUE(m_player->Called("Close"));
    EXPECT_FALSE(m_player->Called("PrepareFrames"));
    EXPECT_EQ(m_manager->removed, 1);
    // The work saw the cancel and returned no player, so the discard callback (Run's fourth
    // argument) never ran.
    EXPECT_EQ(discarded, 0);
}

TEST_F(MovieLoadTest, AShutdownDuringTheWaitEndsTheLoadWithoutAPlayer)
{
    m_player->HoldOpen();
    CMovieLoadThread thread;
    std::thread releaser;
    CRef<CMoviePlayerBase> player =
        thread.Run([this](const std::atomic<bool>& c) { return RunMovieLoadWork(m_request, c); }, 1,
                   [&]
                   {
                       // Once CancelAndJoin has run, any later call of this callback returns at
                       // once, so the releaser and the shutdown are set up only once.
                       if (thread.WasCancelled())
                           return;
                       m_player->WaitUntilOpening();
                       // The player finishes opening once the shutdown has
                       // begun, whatever the threads' speed: the work sees
                       // the cancel before it prepares anything.
                       releaser = std::thread(
                           [&]
                           {
                               // Open is released only after the cancel is visible. The work
                               // therefore always meets the cancel before it prepares anything.
                               while (!thread.WasCancelled())
                                   std::this_thread::yield();
                               m_player->ReleaseOpen();
                           });
                       thread.CancelAndJoin(); // what the movie's shutdown does
                   },
                   nullptr);
    releaser.join();
    // Run returns an empty reference when the load was cancelled.
    EXPECT_FALSE(player);
    EXPECT_FALSE(thread.IsLoading());
    EXPECT_TRUE(m_player->Called("Close"));
    EXPECT_FALSE(m_player->Called("PrepareFrames"));
    EXPECT_EQ(m_manager->removed, 1);
}

TEST_F(MovieLoadTest, APlayerReadyOnlyAfterTheCancelIsDiscarded)
{
    CMovieLoadThread thread;
    std::atomic<bool> go{false};
    int discarded = 0;
    CRef<CMoviePlayerBase> player = thread.Run(
        [&](const std::atomic<bool>&)
        {
            // This work never reads the cancel flag and returns the player regardless.
            while (!go.load())
                std::this_thread::yield();
            return CRef<CMoviePlayerBase>(m_player.Get()); // ignores the cancel
        },
        1,
        [&]
        {
            // go is set before CancelAndJoin so the work can finish; otherwise the join would wait
            // forever.
            go = true;
            thread.CancelAndJoin();
        },
        [&](CMoviePlayerBase* p)
        {
            EXPECT_EQ(p, m_player.Get());
            ++discarded;
        });
    // A player that arrives after the cancel goes to the discard callback, exactly once, instead
    // of being returned from Run.
    EXPECT_FALSE(player);
    EXPECT_EQ(discarded, 1);
}

} // namespace
