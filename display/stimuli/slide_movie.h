// The movie sub-object of a slide state: one movie player of the movie
// module, loaded on the script thread or on a load thread, started with its
// slide's onset, stopped by its stop-after settings and drawn into its
// state; its statistics for scripts.
#pragma once

#include <cstdint>
#include <string>

#include "display/stimuli/movie_holder.h"
#include "display/stimuli/slide_visual.h"

class CSlideMovie : public CSlideVisualStim, public CMovieHolder
{
public:
    CSlideMovie() = default;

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

    // Opens the movie and shows its first frame (see LoadMovie).
    void Load() { LoadMovie(); }
    // 11108 after construction or Stop, 11107 after a property change, until
    // the next Load; then the picture starts.
    void PreparePlay();
    void Play();
    void Stop() { StopMovie(); }

protected:
    ~CSlideMovie() override = default;

    CVisualStim& MovieVisual() override { return *this; }
    std::string MovieTypeName() const override { return GetTypeName(); }
    bool MovieShutDown() const override { return IsShutdown(); }
    bool MovieVisible() const override { return GetVisible(); }
    void OnMovieLoaded(int64_t micro) override { SetLoadTimeMicro(micro); }
};
