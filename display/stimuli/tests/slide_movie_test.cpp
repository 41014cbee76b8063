// The slide movie with a fake player: the reload rules before playing, the
// onset and stop-after steps, loading on the script thread or a load thread
// (errors carried, a shutdown during the load), and drawing a frame.
#include <gtest/gtest.h>

#include "core/script/pcode_callbacks.h"
#include "display/engine/display_device.h"
#include "display/engine/tests/support/display_fixture.h"
#include "display/stimuli/slide_movie.h"
#include "display/stimuli/tests/support/fake_movie_player.h"

using namespace displaytest;
using slidetest::FakeMoviePlayer;
using slidetest::FakeMoviePlayerManager;

namespace
{

// FakeSource takes no context argument, so it reaches the fixture's manager through this global.
// TearDown resets it to null.
FakeMoviePlayerManager* g_manager = nullptr;

CMoviePlayerManager* FakeSource(CDisplayDevice*)
{
    // The reference is taken before returning, so the caller owns one reference in addition to the
    // fixture's m_manager.
    CReferencedObject::TakeReference(g_manager);
    return g_manager;
}

class SlideMovieTest : public DisplayTest
{
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        m_device = OpenDevice("Display", 1, 640, 480);
        ASSERT_EQ(m_device->CreateSurfaces(), 0);
        m_manager.Attach(new FakeMoviePlayerManager());
        m_player = m_manager->NextPlayer();
        g_manager = m_manager.Get();
        // Every CSlideMovie in these tests gets its manager through FakeSource. Tests that use the
        // load thread override Movie.LoadAffinity with "5".
        SetMoviePlayerManagerSource(&FakeSource);
        SetValue("Movie.LoadAffinity", "1");
        m_movie.Attach(new CSlideMovie());
        m_movie->SetName("Clip");
        m_movie->SetFilename("clip.mp4");
    }
    void TearDown() override
    {
        // The movie is shut down while the source and the global still point at the manager. Only
        // after that are both cleared.
        m_movie->Shutdown();
        m_movie = nullptr;
        SetMoviePlayerManagerSource(nullptr);
        g_manager = nullptr;
        DisplayTest::TearDown();
    }
    // Returns the ErrMsg of a thrown CRteException, or an empty string when call does not throw.
    static std::string ErrorText(const std::function<void()>& call)
    {
        try
        {
            call();
        }
        catch (const CRteException& e)
        {
            return e.ErrMsg();
        }
        return {};
    }

    TestDisplay* m_device = nullptr;
    CRef<FakeMoviePlayerManager> m_manager;
    CRef<FakeMoviePlayer> m_player;
    CRtePtr<CSlideMovie> m_movie;
};

TEST_F(SlideMovieTest, PlayingNeedsALoadAfterEveryChange)
{
    // 11107 is reported when a property has changed since the last load; here the file name was
    // set. A fresh movie that has never been loaded reports 11108, and so does a movie after Stop.
    EXPECT_EQ(ErrorOf([&] { m_movie->Play(); }), 11107); // the file name was set
    CRtePtr<CSlideMovie> fresh;
    fresh.Attach(new CSlideMovie());
    EXPECT_EQ(ErrorOf([&] { fresh->Play(); }), 11108);
    m_movie->Load();
    m_movie->Play();
    EXPECT_TRUE(m_player->Called("Start"));
    EXPECT_TRUE(m_player->Called("StartAudio"));
    m_movie->Stop();
    EXPECT_EQ(ErrorOf([&] { m_movie->Play(); }), 11108);
    m_movie->Load();
    m_movie->SetStartPosition("00:00:01.500");
    // Changing the start position after a load brings back 11107. The error text names the
    // property that changed.
    EXPECT_EQ(ErrorOf([&] { m_movie->Play(); }), 11107);
    EXPECT_NE(ErrorText([&] { m_movie->Play(); }).find("SlideMovie.StartPosition property changed"),
              std::string::npos);
    // An unparsable position throws 11106 and keeps the previous value "00:00:01.500", and the
    // reload reason stays kReloadStartPosition.
    EXPECT_EQ(ErrorOf([&] { m_movie->SetStartPosition("soon"); }), 11106);
    EXPECT_EQ(m_movie->GetStartPosition(), "00:00:01.500");
    EXPECT_EQ(m_movie->GetReloadReason(), CSlideMovie::kReloadStartPosition);
}

TEST_F(SlideMovieTest, WithoutTheMovieModuleLoadingFails)
{
    SetMoviePlayerManagerSource(nullptr);
    // With no manager source the load fails with marker 106. The reload reason stays
    // kReloadFilename, the status stays 0, and the frames collection exists but is empty.
    EXPECT_EQ(ErrorText([&] { m_movie->Load(); }), "MovieDisplay Internal Error has occurred\nMarker: 106");
    EXPECT_EQ(m_movie->GetReloadReason(), CSlideMovie::kReloadFilename);
    EXPECT_EQ(m_movie->GetStatus(), 0);
    CRtePtr<CMovieDisplayFrameManager> frames;
    frames.Attach(m_movie->GetFrames());
    ASSERT_TRUE(frames);
    EXPECT_EQ(frames->GetCount(), 0u);
    m_movie->SetFilename("");
    // An empty file name is a separate error, 11045.
    EXPECT_EQ(ErrorOf([&] { m_movie->Load(); }), 11045);
}

TEST_F(SlideMovieTest, OnsetAndStopAfter)
{
    m_movie->Load();
    m_movie->SetOnsetTime(1500);
    // The onset time reaches the player multiplied by 10000: 1500 becomes 15000000.
    EXPECT_TRUE(m_player->Called("SetOnsetTime:15000000"));
    m_movie->DoAction(); // no flipping: picture and sound
    EXPECT_TRUE(m_player->Called("SetNextOnsetReached:0"));
    EXPECT_TRUE(m_player->Called("Start"));
    EXPECT_EQ(m_movie->GetStatus(), qzMovieStatusPlaying);

    // With kStopAfterOffsetTime, DoNextOnset leaves the movie playing and DoPostAction stops it.
    m_movie->SetStopAfterMode(CSlideMovie::kStopAfterOffsetTime);
    m_movie->DoNextOnset();
    EXPECT_EQ(m_movie->GetStatus(), qzMovieStatusPlaying);
    m_movie->DoPostAction();
    EXPECT_EQ(m_movie->GetStatus(), qzMovieStatusStopped);

    // The player's state is set back to playing by hand so the next modes can be checked. With
    // mode 0, neither DoPostAction nor DoNextOnset stops the movie; with kStopAfterNextOnsetTime,
    // DoNextOnset does.
    m_player->state = qzMovieStatusPlaying;
    m_movie->SetStopAfterMode(0); // neither name: keeps playing
    m_movie->DoPostAction();
    m_movie->DoNextOnset();
    EXPECT_EQ(m_movie->GetStatus(), qzMovieStatusPlaying);
    m_movie->SetStopAfterMode(CSlideMovie::kStopAfterNextOnsetTime);
    m_movie->DoNextOnset();
    EXPECT_EQ(m_movie->GetStatus(), qzMovieStatusStopped);
}

TEST_F(SlideMovieTest, WithFlippingTheOnsetStartsOnlyTheSound)
{
    m_movie->Load();
    // With flipping enabled, DoAction starts only the audio and never calls Start.
    m_device->SetFlippingEnabled(true);
    m_movie->DoAction();
    EXPECT_TRUE(m_player->Called("StartAudio"));
    EXPECT_FALSE(m_player->Called("Start"));
}

TEST_F(SlideMovieTest, AFailedReloadLeavesNoPlayerToStartSilently)
{
    m_movie->Load();
    m_movie->Play();
    // A reload that fails after playing reports 11044 and leaves the movie holding no player. Play
    // then asks for a load (11108) rather than starting nothing.
    m_player->FailAt("PrepareFrames");
    EXPECT_EQ(ErrorOf([&] { m_movie->Load(); }), 11044);
    CRef<CMoviePlayerBase> held;
    held.Attach(m_movie->GetMoviePlayer());
    EXPECT_FALSE(held);
    // Not a silent start without a player: the load-required error.
    EXPECT_EQ(ErrorOf([&] { m_movie->Play(); }), 11108);
}

TEST_F(SlideMovieTest, AnErrorOnTheLoadThreadReachesTheScript)
{
    // Here the load runs on the load thread. Its failure reaches the script with marker 900 and
    // exit code 1234, and the player it made is closed and removed from the manager.
    SetValue("Movie.LoadAffinity", "5");
    SetValue("Movie.LoadFactor", "0");
    m_player->FailAt("PrepareFrames");
    EXPECT_EQ(ErrorText([&] { m_movie->Load(); }), "MovieDisplay Internal Error has occurred\nMarker: 900");
    EXPECT_EQ(m_movie->GetLoadThread().GetExitCode(), 1234);
    CRef<CMoviePlayerBase> held;
    held.Attach(m_movie->GetMoviePlayer());
    EXPECT_FALSE(held);
    EXPECT_TRUE(m_player->Called("Close"));
    EXPECT_EQ(m_manager->removed, 1);
}

TEST_F(SlideMovieTest, TheLoadThreadHandsThePlayerToTheMovie)
{
    SetValue("Movie.LoadAffinity", "5");
    m_movie->Load();
    CRef<CMoviePlayerBase> held;
    held.Attach(m_movie->GetMoviePlayer());
    EXPECT_EQ(held.Get(), m_player.Get());
    // After a successful thread load, no reload is pending and a load time of at least 0 is
    // recorded.
    EXPECT_EQ(m_movie->GetReloadReason(), CSlideMovie::kReloadNone);
    EXPECT_GE(m_movie->GetLoadTimeMicro(), 0);
    EXPECT_EQ(m_movie->GetLoadThread().GetExitCode(), 0);
}

// The script shuts the movie down from a callback of the run loop while
// the load thread still opens the file.
struct ShutdownDuringLoad
{
    CSlideMovie* movie;
    FakeMoviePlayer* player;
    // Set on the first call, so later calls of the same callback do nothing.
    bool done = false;
};

// Called from the run loop while Load waits for the load thread. Open is released before Shutdown
// so the load thread can get past Open; a join inside Shutdown then has a thread that can finish.
void ShutDownTheMovie(int32_t, void* context)
{
    auto* s = static_cast<ShutdownDuringLoad*>(context);
    if (s->done)
        return;
    s->done = true;
    s->player->WaitUntilOpening();
    s->player->ReleaseOpen();
    s->movie->Shutdown();
}

TEST_F(SlideMovieTest, AShutdownDuringTheLoadLeavesNothingBehind)
{
    SetValue("Movie.LoadAffinity", "5");
    m_player->HoldOpen();
    ShutdownDuringLoad context{m_movie.Get(), m_player.Get()};
    // A slot above 0 means the callback is registered. It is unregistered right after Load because
    // context lives on the stack of this test.
    const int32_t slot = RteRegisterPcodeCallback(&ShutDownTheMovie, &context);
    ASSERT_GT(slot, 0);
    m_movie->Load();
    RteUnRegisterPcodeCallback(slot);
    EXPECT_TRUE(context.done);
    CRef<CMoviePlayerBase> held;
    held.Attach(m_movie->GetMoviePlayer());
    EXPECT_FALSE(held);
    EXPECT_TRUE(m_player->Called("Close"));
    EXPECT_FALSE(m_movie->GetLoadThread().IsLoading());
    // After the shutdown no player is held, the load thread has ended, and a load is required
    // again (kReloadFilename).
    EXPECT_EQ(m_movie->GetReloadReason(), CSlideMovie::kReloadFilename);
}

// A frame whose source rect is the whole of its surface.
class FakeFrame : public CMovieDisplayFrame
{
public:
    explicit FakeFrame(std::shared_ptr<tessaly::display::Surface> surface) : m_surface(std::move(surface)) {}
    tessaly::display::Rect GetSourceRect() const override { return m_surface->GetRect(); }
    std::shared_ptr<tessaly::display::Surface> GetSurface() const override { return m_surface; }

private:
    std::shared_ptr<tessaly::display::Surface> m_surface;
};

TEST_F(SlideMovieTest, DrawsTheCurrentFrameAndNothingBeforeTheFirst)
{
    tessaly::display::SurfaceDesc desc;
    desc.width = 320;
    desc.height = 240;
    std::shared_ptr<tessaly::display::Surface> picture;
    ASSERT_FALSE(tessaly::display::Failed(tessaly::display::Surface::Create(desc, nullptr, picture)));
    tessaly::display::BltFx fx;
    fx.fillColor = picture->ColorToSurfacePixel(0x00FF00);
    picture->Blt(nullptr, nullptr, nullptr, tessaly::display::kBltColorFill, &fx);
    CRtePtr<CMovieDisplayFrameManager> frames;
    frames.Attach(new CMovieDisplayFrameManager());
    CRtePtr<FakeFrame> frame;
    frame.Attach(new FakeFrame(picture));
    frames->InternalAdd(frame, "");
    m_player->frames = frames;

    m_movie->SetX("0");
    m_movie->SetY("0");
    m_movie->SetXAlign("left");
    m_movie->SetYAlign("top");
    m_movie->SetWidth("320");
    m_movie->SetHeight("240");
    m_movie->SetBackStyle("transparent");
    m_movie->Load();
    auto working = m_device->GetWorkingSurface();
    tessaly::display::BltFx black;
    working->Blt(nullptr, nullptr, nullptr, tessaly::display::kBltColorFill, &black);
    // While currentFrame is 0 nothing is drawn, so the pixel stays 0. With currentFrame 1, the
    // green frame covers (100,100).
    m_movie->DrawTo(working.get(), true); // frame 0: nothing yet
    EXPECT_EQ(working->GetPixelColor(100, 100), 0u);
    m_player->currentFrame = 1;
    m_movie->DrawTo(working.get(), true);
    EXPECT_EQ(working->GetPixelColor(100, 100), 0x00FF00u);

    // A movie with no picture size yet, stretched: nothing to scale from.
    m_player->nativeWidth = 0;
    m_movie->SetStretch(true);
    working->Blt(nullptr, nullptr, nullptr, tessaly::display::kBltColorFill, &black);
    m_movie->DrawTo(working.get(), true);
    EXPECT_EQ(working->GetPixelColor(100, 100), 0u);
    // Cleared so the fake player no longer holds the frames collection after the test.
    m_player->frames = nullptr;
}

} // namespace
