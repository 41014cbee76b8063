// The movie display: a display stimulus that plays a movie file inside its
// rectangle through a player of its display's player manager, started at
// the onset, stopped by its stop-after settings, with the player's frame
// statistics for scripts. What it shares with the slide movie (the player,
// its position, the properties and the load) is the movie holder's.
#pragma once

#include <cstdint>
#include <string>

#include "display/stimuli/movie_holder.h"
#include "display/stimuli/stim_display.h"

class CMovieDisplay : public CSurfaceStimDisplay, public CMovieHolder
{
public:
    CMovieDisplay() = default;
    std::string GetTypeName() const override { return "MovieDisplay"; }
    // Makes the AfterMovieStopped event under the new name.
    void OnNameSet() override;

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
    void Load() { LoadMovie(); }
    void Play();
    // The reload reason becomes Stopped and the player stops; a movie that
    // was playing fires AfterMovieStopped with the clock's time.
    void Stop();

protected:
    ~CMovieDisplay() override;
    void Shutdown() override;
    const char* DrawCommandName() const override { return "MovieDisplay.Draw"; }

    CVisualStim& MovieVisual() override { return *this; }
    std::string MovieTypeName() const override { return GetTypeName(); }
    bool MovieShutDown() const override { return IsShutdown(); }
    void OnMovieLoaded(int64_t micro) override;

private:
    // 11108 after construction or Stop, 11107 after a property change; then
    // the player gets its rectangles and plays.
    void GuardedStart();
    // The player's current frame into the stimulus surface (before the
    // onset, so that the first frame is on the screen with it).
    void DrawCurrentFrame();

    CRteEvent* m_pAfterMovieStopped = nullptr; // owned
};
