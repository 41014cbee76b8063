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

// The script's CurrentPosition of a movie: the live position of the player
// it follows, 0 without one.
class CRteMovieFrameTimePosition : public CRteObject
{
public:
    CRteMovieFrameTimePosition() = default;
    std::string GetTypeName() const override { return "RteMovieFrameTime"; }
    void SetPlayer(CMoviePlayerBase* player);
    CMovieFrameTime GetTime() const;

protected:
    ~CRteMovieFrameTimePosition() override = default;
    void Shutdown() override;

private:
    CRef<CMoviePlayerBase> m_pPlayer;
};
