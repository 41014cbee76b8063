// The movie sub-object of a slide state: one movie player of the movie
// module, loaded on the script thread or on a load thread, started with its
// slide's onset, stopped by its stop-after settings and drawn into its
// state; its statistics for scripts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/referenced_object.h"
#include "display/stimuli/slide_movie_load.h"
#include "display/stimuli/slide_visual.h"

class CSlideMovie : public CSlideVisualStim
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

    CSlideMovie();

    std::string GetReserved5() const override;
    void Shutdown() override;
    void LoadXml(const tessaly::xml::XmlNode* node, int32_t value) override;
    // Starts the picture (the slide's drawing before its flip).
    void PrepareDraw() override { PreparePlay(); }
    void DoAction() override;
    void DoPostAction() override;
    void DoNextOnset() override;
    void SetOnsetTime(uint32_t time) override;
    void SetVisible(bool visible) override;
    void DrawTo(tessaly::display::Surface* surface, bool frame) override;
    // The sub-object form, then the movie is loaded when a file is named.
    void OnDisplayDeviceSet() override;

    // Opens the movie and shows its first frame, on this thread or on a
    // load thread while the run loop keeps turning (Movie.LoadAffinity,
    // Movie.LoadFactor). 11044 (78) without a display, 11045 without a file
    // name; errors of the load thread are raised here after it ended.
    void Load();
    // 11108 after construction or Stop, 11107 after a property change, until
    // the next Load; then the picture starts.
    void PreparePlay();
    void Play();
    void Stop();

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
    // 11106 for a text that is no movie frame time (the old text stays).
    void SetStartPosition(std::string_view text);
    void SetStopPosition(std::string_view text);
    int32_t GetEndMovieAction() const { return m_nEndMovieAction; }
    void SetEndMovieAction(int32_t action);
    int32_t GetReloadReason() const { return m_nReloadReason; }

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
    ~CSlideMovie() override;

private:
    void SetPlayerRects();
    // Fits source and destination by the stretch settings.
    void Fit(tessaly::display::Rect& source, tessaly::display::Rect& dest) const;
    // Closes a player that is no longer wanted and takes it off its manager.
    static void DiscardPlayer(CMoviePlayerBase* player, CMoviePlayerManager* manager);

    std::string m_strFilename;
    bool m_bStretch = false;
    int32_t m_nStretchMode = kStretchModeStretch;
    bool m_bStopAfter = true;
    int32_t m_nStopAfterMode = kStopAfterNextOnsetTime;
    std::string m_strStartPosition;
    std::string m_strStopPosition;
    int32_t m_nEndMovieAction = 0;
    CRef<CMoviePlayerBase> m_pPlayer;
    CRtePtr<CRteMovieFrameTimePosition> m_pPosition;
    int32_t m_nReloadReason = kReloadStopped;
    std::unique_ptr<CMovieLoadThread> m_pLoadThread;
};
