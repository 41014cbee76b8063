// The movie display: a display stimulus that plays a movie file inside its
// rectangle through a player of its display's player manager, started at
// the onset, stopped by its stop-after settings, with the player's frame
// statistics for scripts. Loading, on this thread or a load thread, is the
// slide movie's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "display/stimuli/slide_movie_load.h"
#include "display/stimuli/stim_display.h"

class CMovieDisplay : public CSurfaceStimDisplay
{
public:
    enum : int32_t
    {
        kStopAfterOffsetTime = 1,
        kStopAfterNextOnsetTime = 2,
    };

    CMovieDisplay();
    std::string GetTypeName() const override { return "MovieDisplay"; }

    void LoadXml(const tessaly::xml::XmlNode* node, int32_t value) override;
    void SetOnsetTime(uint32_t time) override;
    void DoSetup() override;
    void DoAction() override;
    void DoPostAction() override;
    void DoNextOnset() override;
    // Without a canvas: the guarded start first, then the current frame.
    void Draw(CCanvas* canvas) override;
    using CStimDisplay::Draw;
    // The movie is loaded again for the new display.
    void OnDisplayDeviceSet() override;

    // 11044 (78) without a display, 11045 without a file name; errors of
    // the player and of a load thread pass on.
    void Load();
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
    // 11106 for a text that is no movie time (the old text stays).
    void SetStartPosition(std::string_view text);
    void SetStopPosition(std::string_view text);
    int32_t GetEndMovieAction() const { return m_nEndMovieAction; }
    void SetEndMovieAction(int32_t action);
    int32_t GetLoadState() const { return m_nLoadState; }

    // With a reference added.
    CRteMovieFrameTimePosition* GetCurrentPosition() const;
    // The player's frames, or a new empty collection (reference added).
    CMovieDisplayFrameManager* GetFrames() const;
    int32_t GetStatus() const;
    int32_t GetFramesDisplayed() const;
    int32_t GetFramesDropped() const;
    int32_t GetFirstFrameTime() const;
    double GetFrameRate() const;
    int32_t GetNativeWidth() const;
    int32_t GetNativeHeight() const;
    // With a reference added, or null.
    CMoviePlayerBase* GetMoviePlayer() const;

protected:
    ~CMovieDisplay() override;
    void Shutdown() override;
    const char* DrawCommandName() const override { return "MovieDisplay.Draw"; }

private:
    // 11108 after construction or Stop, 11107 after a property change; then
    // the player gets its rectangles and plays.
    void GuardedStart();
    void SetPlayerRects();
    void Fit(Rect& source, Rect& dest) const;
    // The player's current frame into the stimulus surface (before the
    // onset, so that the first frame is on the screen with it).
    void DrawCurrentFrame();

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
    int32_t m_nLoadState = 2; // Stopped
    std::unique_ptr<CMovieLoadThread> m_pLoadThread;
};
