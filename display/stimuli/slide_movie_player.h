// What a slide movie needs of the movie module: the player that shows one
// movie file on a display, the display's player manager that makes players,
// the frames a player holds and the live position object of scripts. The
// movie module's classes derive from these. Until it is present no display
// has a player manager, so loading a movie fails with the load error for a
// missing manager instead of succeeding without a picture.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/referenced_object.h"
#include "core/object/rte_collection.h"
#include "display/engine/display_device.h"
#include "display/engine/display_frame.h"
#include "display/engine/media_types.h"
#include "platform/display/surface.h"

class CDisplayDevice;

class CMoviePlayerBase;

// One decoded picture of a player as a display frame: its surface buffer,
// the part of it that holds the picture, its movie time, and the player's
// state at its last status change.
class CMovieDisplayFrame : public CDisplayFrame
{
public:
    CMovieDisplayFrame() = default;
    std::string GetTypeName() const override { return "MovieDisplayFrame"; }
    virtual tessaly::display::Rect GetSourceRect() const { return GetContentRect(); }
    // The surface of the frame's surface buffer; null when it has none.
    virtual std::shared_ptr<tessaly::display::Surface> GetSurface() const;

    // With a reference added, or null.
    CMoviePlayerBase* GetPlayer() const;
    void SetPlayer(CMoviePlayerBase* player);
    CMovieFrameTime GetPosition() const { return m_position; }
    void SetPosition(CMovieFrameTime time) { m_position = time; }
    CMovieFrameTime GetSoundPosition() const { return m_soundPosition; }
    void SetSoundPosition(CMovieFrameTime time) { m_soundPosition = time; }
    // The sound buffer's own position when the frame was displayed, kept
    // as the frame's third reserved value.
    void SetSoundBufferPosition(int32_t position) { SetReserved3(position); }
    int32_t GetBufferState() const { return m_nBufferState; }
    int32_t GetBufferCount() const { return m_nBufferCount; }
    int32_t GetFreeBufferCount() const { return m_nFreeBufferCount; }
    int32_t GetRenderedCount() const { return m_nRenderedCount; }
    void SetBufferState(int32_t v) { m_nBufferState = v; }
    void SetBufferCount(int32_t v) { m_nBufferCount = v; }
    void SetFreeBufferCount(int32_t v) { m_nFreeBufferCount = v; }
    void SetRenderedCount(int32_t v) { m_nRenderedCount = v; }
    void Shutdown() override;

protected:
    ~CMovieDisplayFrame() override;
    // The player follows every status change of its frames.
    void OnStatusChanged(int32_t previous) override;

private:
    CMoviePlayerBase* m_pPlayer = nullptr; // referenced
    CMovieFrameTime m_position;
    CMovieFrameTime m_soundPosition;
    int32_t m_nBufferState = 0;
    int32_t m_nBufferCount = 0;
    int32_t m_nFreeBufferCount = 0;
    int32_t m_nRenderedCount = 0;
};

// A player's frames, in frame order (1-based); movie frames only.
class CMovieDisplayFrameManager : public CDisplayFrameManager
{
public:
    CMovieDisplayFrameManager() : CDisplayFrameManager(false, false, false) {}
    std::string GetTypeName() const override { return "MovieDisplayFrameManager"; }

protected:
    ~CMovieDisplayFrameManager() override = default;
    bool CanAdd(CRteObject* item) override { return dynamic_cast<CMovieDisplayFrame*>(item) != nullptr; }
};

// Player states.
enum : int32_t
{
    qzMovieStatusStopped = 0,
    qzMovieStatusPlaying = 1,
    qzMovieStatusPaused = 2
};

// Errors are raised as CRteException.
class CMoviePlayerBase : public CReferencedObject
{
public:
    virtual void Open(const std::string& fileName) = 0;
    virtual void Close() = 0;
    virtual void Shutdown() = 0;
    // Closes the player when the device differs from its own.
    virtual void SetDisplayDevice(CDisplayDevice* device) = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual void SetEndMovieAction(int32_t action) = 0;
    virtual void SetStartPosition(CMovieFrameTime position) = 0;
    virtual void SetStopPosition(CMovieFrameTime position) = 0;
    virtual void PrepareFrames() = 0;
    virtual void ShowFirstFrame() = 0;
    virtual void Start() = 0;
    virtual void StartAudio() = 0;
    virtual void Stop() = 0;
    // Paused: the picture and the sound wait; the next Start goes on from
    // the frame that was due.
    virtual void Pause() = 0;
    virtual int32_t GetState() const = 0;
    virtual void SetNextOnsetReached(bool reached) = 0;
    virtual void SetOnsetTime(CMovieFrameTime time) = 0;
    virtual void SetDestRect(const tessaly::display::Rect& rect) = 0;
    virtual void SetSourceRect(const tessaly::display::Rect& rect) = 0;
    virtual tessaly::display::Rect GetDestRect() const = 0;
    virtual int32_t GetNativeWidth() const = 0;
    virtual int32_t GetNativeHeight() const = 0;
    // With a reference added, or null.
    virtual CMovieDisplayFrameManager* GetFrames() = 0;
    // 1-based; 0 before the first frame.
    virtual int32_t GetCurrentFrameNumber() const = 0;
    virtual CMovieFrameTime GetCurrentPosition() const = 0;
    // Moves the player; a player that cannot move stays where it is.
    virtual void SetCurrentPosition(CMovieFrameTime /*time*/) {}
    virtual int32_t GetFirstFrameTime() const { return 0; }
    virtual double GetFrameRate() const { return 0; }
    virtual int32_t GetFramesDisplayed() const { return 0; }
    virtual int32_t GetFramesDropped() const { return 0; }
    // The run and pause times that the FFmpeg player keeps; false for a
    // player that keeps none.
    virtual bool GetRunAndPauseTimes(std::vector<uint64_t>& /*run*/, std::vector<uint64_t>& /*pause*/) const
    {
        return false;
    }
    // One presentation step, run by the manager on every pass of the
    // display's run loop.
    virtual void Poll() {}
    // Called by each of the player's frames after its status changed.
    virtual void OnFrameStatusChanged(CMovieDisplayFrame* /*frame*/, int32_t /*previous*/) {}
};

class CMoviePlayerManager : public CDisplayMovieManager
{
public:
    void Poll() override {}
    void CloseAll() override {}
    void SetDisplayDevice(CDisplayDevice* /*device*/) override {}
    // A new player for the file (the caller owns its reference), or null.
    virtual CMoviePlayerBase* CreatePlayer(const std::string& fileName) = 0;
    // Takes a player that a failed load made off the manager's list.
    virtual void RemovePlayer(CMoviePlayerBase* player) = 0;
};

// The display's player manager, with a reference, or null: the display's
// own (made at its open by the movie module), unless a source is installed
// (tests).
using MoviePlayerManagerSource = CMoviePlayerManager* (*)(CDisplayDevice* device);
void SetMoviePlayerManagerSource(MoviePlayerManagerSource source);
CMoviePlayerManager* GetMoviePlayerManager(CDisplayDevice* device);

// A movie time as scripts see it (MovieFrameTime): text, seconds,
// milliseconds and microseconds of one time. The setters change nothing
// when the object is read-only.
class CRteMovieFrameTime : public CRteObject
{
public:
    explicit CRteMovieFrameTime(bool readOnly = false) : m_bReadOnly(readOnly) {}
    std::string GetTypeName() const override { return "RteMovieFrameTime"; }

    virtual double GetSeconds();
    virtual void SetSeconds(double seconds);
    virtual int64_t GetMilliSeconds();
    virtual void SetMilliSeconds(int32_t ms);
    virtual int64_t GetMicroSeconds();
    virtual void SetMicroSeconds(int64_t us);
    virtual std::string GetFrameTime();
    // Null: no text at all.
    virtual void SetFrameTime(const char* text);

    // The script's setters: nothing on a read-only object.
    void PutSeconds(double v)
    {
        if (!m_bReadOnly)
            SetSeconds(v);
    }
    void PutMilliSeconds(int32_t v)
    {
        if (!m_bReadOnly)
            SetMilliSeconds(v);
    }
    void PutMicroSeconds(int64_t v)
    {
        if (!m_bReadOnly)
            SetMicroSeconds(v);
    }
    void PutFrameTime(const char* v)
    {
        if (!m_bReadOnly)
            SetFrameTime(v);
    }
    CMovieFrameTime GetTime() const { return m_time; }
    void SetTime(CMovieFrameTime time) { m_time = time; }

protected:
    ~CRteMovieFrameTime() override = default;
    CMovieFrameTime m_time;

private:
    bool m_bReadOnly;
};

// The CurrentPosition of a movie: reads the player's position at every
// read and moves the player at every write; without a player it reads 0
// and refuses writes (11026).
class CRteMovieFrameTimePosition : public CRteMovieFrameTime
{
public:
    CRteMovieFrameTimePosition() = default;
    void SetPlayer(CMoviePlayerBase* player);
    double GetSeconds() override;
    void SetSeconds(double seconds) override;
    int64_t GetMilliSeconds() override;
    void SetMilliSeconds(int32_t ms) override;
    int64_t GetMicroSeconds() override;
    void SetMicroSeconds(int64_t us) override;
    std::string GetFrameTime() override;
    void SetFrameTime(const char* text) override;

protected:
    ~CRteMovieFrameTimePosition() override = default;
    void Shutdown() override;

private:
    // 11026 with the marker without a player; else moves it to the time.
    void MovePlayer(int32_t marker);
    CRef<CMoviePlayerBase> m_pPlayer;
};
