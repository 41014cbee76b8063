// A movie player and player manager for the slide movie's tests: they
// record the calls made on them, can fail a chosen step, and can hold the
// opening of a file until the test lets it go (to catch a load thread in
// the middle of its work).
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "display/stimuli/slide_movie_player.h"

namespace slidetest
{

class FakeMoviePlayer : public CMoviePlayerBase
{
public:
    // Every call by name, in order ("Open:file", "SetDestRect:l,t,r,b" ...).
    std::vector<std::string> Calls() const;
    bool Called(const std::string& name) const;
    // Steps that raise 11044 (marker 900) when reached.
    void FailAt(const std::string& step);
    // Open waits until Release() is called (or the test ends it).
    void HoldOpen();
    void ReleaseOpen();
    // Waits until Open has been entered.
    void WaitUntilOpening();

    int32_t nativeWidth = 320;
    int32_t nativeHeight = 240;
    int32_t state = qzMovieStatusStopped;
    int32_t currentFrame = 0;
    CMovieDisplayFrameManager* frames = nullptr; // owned by the test

    void Open(const std::string& fileName) override;
    void Close() override { Record("Close"); }
    void Shutdown() override { Record("Shutdown"); }
    void SetDisplayDevice(CDisplayDevice*) override { Record("SetDisplayDevice"); }
    void SetVisible(bool visible) override { Record(std::string("SetVisible:") + (visible ? "1" : "0")); }
    void SetEndMovieAction(int32_t action) override { Record("SetEndMovieAction:" + std::to_string(action)); }
    void SetStartPosition(CMovieFrameTime p) override
    {
        Record("SetStartPosition:" + std::to_string(p.GetTime()));
    }
    void SetStopPosition(CMovieFrameTime p) override
    {
        Record("SetStopPosition:" + std::to_string(p.GetTime()));
    }
    void PrepareFrames() override { Step("PrepareFrames"); }
    void ShowFirstFrame() override { Step("ShowFirstFrame"); }
    void Start() override
    {
        Step("Start");
        state = qzMovieStatusPlaying;
    }
    void StartAudio() override { Step("StartAudio"); }
    void Stop() override
    {
        Record("Stop");
        state = qzMovieStatusStopped;
    }
    int32_t GetState() const override { return state; }
    void Pause() override
    {
        Record("Pause");
        if (state == qzMovieStatusPlaying)
            state = qzMovieStatusPaused;
    }
    void SetNextOnsetReached(bool r) override
    {
        Record(std::string("SetNextOnsetReached:") + (r ? "1" : "0"));
    }
    void SetOnsetTime(CMovieFrameTime t) override { Record("SetOnsetTime:" + std::to_string(t.GetTime())); }
    void SetDestRect(const tessaly::display::Rect& r) override;
    void SetSourceRect(const tessaly::display::Rect& r) override;
    tessaly::display::Rect GetDestRect() const override { return m_dest; }
    int32_t GetNativeWidth() const override { return nativeWidth; }
    int32_t GetNativeHeight() const override { return nativeHeight; }
    CMovieDisplayFrameManager* GetFrames() override;
    int32_t GetCurrentFrameNumber() const override { return currentFrame; }
    CMovieFrameTime GetCurrentPosition() const override { return CMovieFrameTime(1234); }

private:
    void Record(const std::string& call);
    void Step(const std::string& step);

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_calls;
    std::vector<std::string> m_failAt;
    bool m_bHold = false;
    bool m_bOpening = false;
    tessaly::display::Rect m_dest{};
};

class FakeMoviePlayerManager : public CMoviePlayerManager
{
public:
    FakeMoviePlayerManager();
    ~FakeMoviePlayerManager() override;
    // The player the next CreatePlayer hands out (made on first use).
    FakeMoviePlayer* NextPlayer();
    bool makeNone = false;
    int created = 0;
    int removed = 0;

    CMoviePlayerBase* CreatePlayer(const std::string& fileName) override;
    void RemovePlayer(CMoviePlayerBase* player) override;

private:
    FakeMoviePlayer* m_pNext = nullptr;
};

} // namespace slidetest
