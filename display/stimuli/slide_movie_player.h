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
#include "display/engine/media_types.h"
#include "platform/display/surface.h"

class CDisplayDevice;

// One decoded frame of a player: its surface and the part of it that holds
// the picture.
class CMovieDisplayFrame : public CRteObject
{
public:
    virtual tessaly::display::Rect GetSourceRect() const = 0;
    // The surface of the frame's surface buffer; null when it has none.
    virtual std::shared_ptr<tessaly::display::Surface> GetSurface() const = 0;

protected:
    ~CMovieDisplayFrame() override = default;
};

// A player's frames, in frame order (1-based).
class CMovieDisplayFrameManager : public CRteCollection
{
public:
    CMovieDisplayFrameManager() : CRteCollection(false, false, false) {}

protected:
    ~CMovieDisplayFrameManager() override = default;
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
};

class CMoviePlayerManager : public CReferencedObject
{
public:
    // A new player for the file (the caller owns its reference), or null.
    virtual CMoviePlayerBase* CreatePlayer(const std::string& fileName) = 0;
    // Takes a player that a failed load made off the manager's list.
    virtual void RemovePlayer(CMoviePlayerBase* player) = 0;
};

// The display's player manager, with a reference, or null: the movie module
// installs the source; without it no display has one.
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
