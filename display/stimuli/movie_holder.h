// What the movie display and the slide movie share: the movie's player and
// its live position, the file and position properties, the rule that a
// changed movie must be loaded again before it plays, the load itself (on
// this thread or a load thread), the stop-after rules and the player's
// statistics for scripts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/referenced_object.h"
#include "common/rte_ptr.h"
#include "display/stimuli/slide_movie_load.h"

class CVisualStim;

class CMovieHolder
{
public:
    // Why a Load is needed before the movie may play.
    enum ReloadReason : int32_t
    {
        kReloadNone = 1,
        kReloadStopped = 2,
        kReloadFilename = 3,
        kReloadStartPosition = 4,
        kReloadStopPosition = 5,
    };
    enum : int32_t
    {
        kStopAfterOffsetTime = 1,
        kStopAfterNextOnsetTime = 2,
    };

    CMovieHolder(const CMovieHolder&) = delete;
    CMovieHolder& operator=(const CMovieHolder&) = delete;

    std::string GetFilename() const { return m_strFilename; }
    void SetFilename(std::string_view name);
    bool GetStretch() const { return m_bStretch; }
    void SetStretch(bool on) { m_bStretch = on; }
    int32_t GetStretchMode() const { return m_nStretchMode; }
    void SetStretchMode(int32_t mode) { m_nStretchMode = mode; }
    bool GetStopAfter() const { return m_bStopAfter; }
    void SetStopAfter(bool on) { m_bStopAfter = on; }
    int32_t GetStopAfterMode() const { return m_nStopAfterMode; }
    void SetStopAfterMode(int32_t mode) { m_nStopAfterMode = mode; }
    std::string GetStartPosition() const { return m_strStartPosition; }
    std::string GetStopPosition() const { return m_strStopPosition; }
    // 11106 for a text that is no movie time (the old text stays).
    void SetStartPosition(std::string_view text);
    void SetStopPosition(std::string_view text);
    int32_t GetEndMovieAction() const { return m_nEndMovieAction; }
    // Passed on to the player at once.
    void SetEndMovieAction(int32_t action);
    int32_t GetReloadReason() const { return m_nReloadReason; }
    int32_t GetLoadState() const { return m_nReloadReason; }

    // With a reference added.
    CRteMovieFrameTimePosition* GetCurrentPosition() const;
    // The player's frames, or a new empty collection (reference added).
    CMovieDisplayFrameManager* GetFrames() const;
    // The player's values; 0 without a player.
    int32_t GetStatus() const;
    int32_t GetFramesDisplayed() const;
    int32_t GetFramesDropped() const;
    int32_t GetFirstFrameTime() const;
    double GetFrameRate() const;
    int32_t GetNativeWidth() const;
    int32_t GetNativeHeight() const;
    // With a reference added, or null.
    CMoviePlayerBase* GetMoviePlayer() const;
    // The load thread (tests watch it).
    const CMovieLoadThread& GetLoadThread() const { return *m_pLoadThread; }

protected:
    CMovieHolder();
    virtual ~CMovieHolder();

    // What the owning stimulus gives: its placement (display, rectangle,
    // border, fitting), its script type name for the load errors, whether
    // it was shut down while a load ran, and whether its frames show.
    virtual CVisualStim& MovieVisual() = 0;
    virtual std::string MovieTypeName() const = 0;
    virtual bool MovieShutDown() const = 0;
    virtual bool MovieVisible() const { return true; }
    // After a load that succeeded, with its time in microseconds.
    virtual void OnMovieLoaded(int64_t micro) = 0;

    // Opens the movie and shows its first frame, on this thread or on a
    // load thread while the run loop keeps turning (Movie.LoadAffinity,
    // Movie.LoadFactor). 11044 (78) without a display, 11045 without a file
    // name; errors of the player and of the load thread pass on.
    void LoadMovie();
    // 11108 after construction or Stop, 11107 after a property change, until
    // the next Load.
    void CheckLoaded() const;
    // The player gets its rectangles and starts its picture.
    void StartPicture();
    void StartSound();
    // The reload reason becomes Stopped and the player stops; the status
    // the player had before.
    int32_t StopMovie();
    // The stop-after rule at the offset.
    void StopAfterOffset();
    // Tells the player the run ended; whether the stop-after rule stops the
    // movie at this next onset.
    bool RunEndedStops();
    void TellRunStarted();
    void HandOnsetTime(uint32_t milliseconds);
    // The load thread ends, the position lets go of the player, the player
    // shuts down.
    void ShutdownMovie();
    void SetPlayerRects();
    // The player's current frame: its picture, the part of it that holds
    // the picture and its place on the display; false when there is none.
    bool CurrentFrame(std::shared_ptr<tessaly::display::Surface>& picture, tessaly::display::Rect& source,
                      tessaly::display::Rect& dest) const;
    // One property of an object definition that both read alike; false for
    // another element.
    bool ApplyMovieProperty(std::string_view element, const std::string& text);

    CRef<CMoviePlayerBase> m_pPlayer;
    CRtePtr<CRteMovieFrameTimePosition> m_pPosition;

private:
    void Fit(tessaly::display::Rect& source, tessaly::display::Rect& dest);

    std::string m_strFilename;
    bool m_bStretch = false;
    int32_t m_nStretchMode = 1; // Stretch
    bool m_bStopAfter = true;
    int32_t m_nStopAfterMode = kStopAfterNextOnsetTime;
    std::string m_strStartPosition;
    std::string m_strStopPosition;
    int32_t m_nEndMovieAction = 0;
    int32_t m_nReloadReason = kReloadStopped;
    std::unique_ptr<CMovieLoadThread> m_pLoadThread;
};
