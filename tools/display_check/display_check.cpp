// tessaly-display-check: opens the chosen display back-end, draws a test
// pattern of shapes and text, flips it for a number of frames and writes the
// last frame as PNG with a table of when each frame was shown.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/display/display_backend.h"
#include "platform/display/png_writer.h"
#include "platform/gfx/draw_context.h"
#include "platform/signal/file_size_limit.h"

using namespace tessaly;
using namespace tessaly::display;

namespace
{

// Defaults give a 120-frame run at 1920x1080 and 60/1 Hz on the offscreen back-end; each field can
// be overridden by its own flag in ParseArgs.
struct Options
{
    std::string backend = "offscreen";
    std::filesystem::path out = ".";
    int frames = 120;
    int width = 1920, height = 1080;
    Fraction rate{60, 1};
    bool fullscreen = false;
};

void Usage()
{
    std::fputs("usage: tessaly-display-check [--backend offscreen|window] [--out DIR] [--frames N]\n"
               "                             [--size WxH] [--rate NUM[/DEN]] [--fullscreen]\n"
               "Writes DIR/display-check.png (the last frame) and DIR/display-check-timing.tsv.\n",
               stderr);
}

// Returns false on any unknown argument, on a flag missing its value, or on a bad size, rate or
// frame count; main then prints the usage text and exits with 2.
bool ParseArgs(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        auto next = [&](const char*& v)
        {
            if (i + 1 >= argc)
                return false;
            v = argv[++i];
            return true;
        };
        const char* v = nullptr;
        // When a value-taking flag is the last argument, next fails and the chain falls through to
        // the final else, so the parse is refused rather than the flag being ignored.
        if (a == "--backend" && next(v))
            o.backend = v;
        else if (a == "--out" && next(v))
            o.out = v;
        else if (a == "--frames" && next(v))
            o.frames = std::atoi(v);
        else if (a == "--size" && next(v))
        {
            // Both numbers must parse and be positive: "1280x720" is accepted, while "1280" or
            // "0x720" is refused.
            if (std::sscanf(v, "%dx%d", &o.width, &o.height) != 2 || o.width <= 0 || o.height <= 0)
                return false;
        }
        else if (a == "--rate" && next(v))
        {
            long long num = 0, den = 1;
            // A bare number leaves den at 1, so "60" gives 60/1 and "30000/1001" gives about 29.97
            // Hz; fewer than one parsed field, or a zero or negative part, is refused.
            if (std::sscanf(v, "%lld/%lld", &num, &den) < 1 || num <= 0 || den <= 0)
                return false;
            o.rate = {num, den};
        }
        else if (a == "--fullscreen")
            o.fullscreen = true;
        else
            return false;
    }
    // atoi yields 0 for text that is not a number, so "--frames abc" is refused here along with
    // zero and negative counts.
    return o.frames > 0;
}

void DrawPattern(Surface& back, int frame, int frames)
{
    std::unique_ptr<gfx::DrawContext> dc;
    // If the draw context cannot be opened, the frame is left as it is and nothing is reported.
    if (Failed(gfx::DrawContext::Open(back, dc)))
        return;
    const int32_t w = back.GetWidth(), h = back.GetHeight();
    dc->FillRect(back.GetRect(), gfx::Brush{gfx::BrushStyle::Solid, MakeColorRef(40, 40, 48)});
    // Grey ramp along the top.
    for (int i = 0; i < 16; ++i)
    {
        // Steps of 17 run from 0 at i=0 to 255 at i=15, so the 16 cells span the full grey range.
        const uint8_t g = uint8_t(i * 17);
        // Multiplying before dividing makes the last cell end exactly at w; with w=1920 each cell
        // is 120 px wide.
        dc->FillRect({i * w / 16, 0, (i + 1) * w / 16, h / 12},
                     gfx::Brush{gfx::BrushStyle::Solid, MakeColorRef(g, g, g)});
    }
    dc->SetPen(gfx::Pen{gfx::PenStyle::Solid, 3, MakeColorRef(255, 255, 255)});
    dc->SetBrush(gfx::Brush{gfx::BrushStyle::Solid, MakeColorRef(200, 30, 30)});
    dc->Rectangle(w / 20, h / 6, w / 4, h / 2);
    dc->SetBrush(gfx::Brush{gfx::BrushStyle::Solid, MakeColorRef(30, 160, 60)});
    dc->Ellipse(w * 3 / 10, h / 6, w / 2, h / 2);
    dc->SetBrush(gfx::Brush{gfx::BrushStyle::Solid, MakeColorRef(40, 80, 220)});
    dc->RoundRect(w * 11 / 20, h / 6, w * 3 / 4, h / 2, w / 20, h / 20);
    dc->SetBrush(gfx::Brush{gfx::BrushStyle::Solid, MakeColorRef(230, 200, 40)});
    dc->Pie(w * 4 / 5, h / 6, w * 19 / 20, h / 2, w * 19 / 20, h / 3, w * 7 / 8, h / 6);
    dc->SetFillMode(gfx::FillMode::Alternate);
    dc->SetBrush(gfx::Brush{gfx::BrushStyle::Solid, MakeColorRef(180, 80, 200)});
    // For h=1080 the star is centred at (240, 810) with r=135; its points are listed in
    // every-second-vertex order, so the edges cross and the fill mode set above decides how the
    // overlaps are filled.
    const int32_t cx = w / 8, cy = h * 3 / 4, r = h / 8;
    dc->Polygon({{cx, cy - r},
                 {cx + r * 3 / 5, cy + r * 4 / 5},
                 {cx - r, cy - r / 3},
                 {cx + r, cy - r / 3},
                 {cx - r * 3 / 5, cy + r * 4 / 5}});
    dc->SetPen(gfx::Pen{gfx::PenStyle::Solid, 1, MakeColorRef(255, 255, 255)});
    for (int i = 0; i < 10; ++i)
    {
        // The lines start 8 px apart and end 12 px apart, so they fan out from left to right.
        dc->MoveTo(w / 4, h * 3 / 5 + i * 8);
        dc->LineTo(w / 2, h * 3 / 5 + i * 12);
    }
    gfx::FontSpec font;
    font.face = "Arial";
    // The height is at least 12 in magnitude; for h=1080 it is -45.
    font.height = -std::max(12, h / 24);
    dc->SetFont(font);
    dc->SetBackgroundMode(gfx::BackgroundMode::Transparent);
    dc->SetTextColor(MakeColorRef(255, 255, 255));
    Rect box{w / 2 + 20, h * 3 / 5, w - w / 20, h - h / 20};
    const std::string text = "Tessaly display check: frame " + std::to_string(frame + 1) + " of " +
                             std::to_string(frames) + ". The quick brown fox jumps over the lazy dog.";
    dc->DrawText(text, box, gfx::kDtWordBreak | gfx::kDtCenter);
    // A bar that moves one step per frame shows dropped frames on screen.
    const int32_t x = (frame * w / std::max(1, frames));
    dc->FillRect({x, h - h / 30, x + w / 60, h},
                 gfx::Brush{gfx::BrushStyle::Solid, MakeColorRef(255, 255, 255)});
}

} // namespace

int main(int argc, char** argv)
{
    tessaly::IgnoreFileSizeSignal();
    Options o;
    if (!ParseArgs(argc, argv, o))
    {
        Usage();
        // Bad arguments exit with 2, and runtime failures exit with 1.
        return 2;
    }
    BackendOptions bo;
    bo.name = o.backend;
    bo.topology = DisplayTopology::Single(o.width, o.height, o.rate);
    bo.windowed = !o.fullscreen;
    std::string error;
    auto backend = CreateDisplayBackend(bo, error);
    if (!backend)
    {
        std::fprintf(stderr, "tessaly-display-check: %s\n", error.c_str());
        return 1;
    }
    std::unique_ptr<FlipChain> chain;
    if (HResult r = backend->CreateFlipChain(0, PixelFormat::Xrgb8888, chain); Failed(r))
    {
        std::fprintf(stderr, "tessaly-display-check: no flip chain: %s\n",
                     std::string(ResultName(r)).c_str());
        return 1;
    }
    std::vector<FrameTiming> shown;
    shown.reserve(size_t(o.frames));
    // Called once for each frame the chain reports as shown, which means shown may end up with
    // fewer rows than frames; the reserve covers the full count.
    chain->SetFrameListener([&](const Surface&, const FrameTiming& t, uint32_t) { shown.push_back(t); });
    // The topology was built with Single, so monitor 0 is the one that was asked for.
    const MonitorInfo& monitor = backend->GetTopology().monitors[0];
    std::printf("back-end %s, monitor %s %dx%d at %lld/%lld Hz, blank source %s\n",
                std::string(backend->GetName()).c_str(), monitor.name.c_str(), monitor.rect.Width(),
                monitor.rect.Height(), static_cast<long long>(monitor.current.refreshHz.num),
                static_cast<long long>(monitor.current.refreshHz.den),
                std::string(BlankSourceName(backend->GetVerticalBlank(0)->GetKind())).c_str());
    // The first drawing loads the fonts; do it before frames are timed.
    DrawPattern(chain->Back(), 0, o.frames);
    // If PumpEvents returns false the loop ends early, and the PNG and table then cover only the
    // frames flipped so far.
    for (int i = 0; i < o.frames; ++i)
    {
        if (!backend->PumpEvents())
            break;
        // Waiting for the previous flip first keeps drawing from writing into a surface that may
        // still be in use.
        if (HResult r = chain->WaitForFlip(); Failed(r))
        {
            std::fprintf(stderr, "tessaly-display-check: flip wait failed: %s\n",
                         std::string(ResultName(r)).c_str());
            return 1;
        }
        // Frame 0 is drawn a second time here; the draw before the loop was only for warm-up.
        DrawPattern(chain->Back(), i, o.frames);
        if (HResult r = chain->Flip(kFlipWait); Failed(r))
        {
            std::fprintf(stderr, "tessaly-display-check: flip failed: %s\n",
                         std::string(ResultName(r)).c_str());
            return 1;
        }
    }
    // The last flip must finish, and its listener call be recorded, before Front is read for the
    // PNG.
    chain->WaitForFlip();

    std::error_code ec;
    // An error here is ignored; a folder that is still missing shows up as a failure in WritePng.
    std::filesystem::create_directories(o.out, ec);
    const auto png = o.out / "display-check.png";
    if (!WritePng(chain->Front(), png, error))
    {
        std::fprintf(stderr, "tessaly-display-check: %s\n", error.c_str());
        return 1;
    }
    const auto tablePath = o.out / "display-check-timing.tsv";
    // The table is written under a .partial name and renamed only once the stream reports no
    // error, so a failed write never leaves a truncated table under the final name.
    const auto partial = std::filesystem::path(tablePath.string() + ".partial");
    {
        std::ofstream table(partial);
        table << "frame\tblank\ttime_ms\tinterval_ms\tblanks_since_previous\tsource\n";
        for (size_t i = 0; i < shown.size(); ++i)
        {
            char line[160];
            // Times are relative to the first shown frame, so row 1 always shows 0.000 ms.
            const double ms = double(shown[i].timeNs - shown[0].timeNs) / 1e6;
            const double interval = i ? double(shown[i].timeNs - shown[i - 1].timeNs) / 1e6 : 0.0;
            // A value of 1 means the frame followed the previous one on the very next blank; for
            // example, indices 10 and 12 give 2, meaning one blank passed without a new frame.
            const long long blanks =
                i ? static_cast<long long>(shown[i].blankIndex - shown[i - 1].blankIndex) : 0;
            std::snprintf(line, sizeof line, "%zu\t%lld\t%.3f\t%.3f\t%lld\t%s\n", i + 1,
                          static_cast<long long>(shown[i].blankIndex), ms, interval, blanks,
                          std::string(FrameTimeSourceName(shown[i].source)).c_str());
            table << line;
        }
        table.flush();
        if (!table)
        {
            std::fprintf(stderr, "tessaly-display-check: cannot write %s\n", tablePath.c_str());
            return 1;
        }
    }
    std::filesystem::rename(partial, tablePath, ec);
    if (ec)
    {
        std::fprintf(stderr, "tessaly-display-check: cannot write %s\n", tablePath.c_str());
        return 1;
    }
    int late = 0;
    // Because minMs starts at the 1e9 sentinel, the summary prints 0 in its place when fewer than
    // two frames were shown.
    double minMs = 1e9, maxMs = 0;
    for (size_t i = 1; i < shown.size(); ++i)
    {
        // The comparison adds 1 for each gap longer than one blank; indices 10, 11, 13 count one
        // late frame.
        late += shown[i].blankIndex - shown[i - 1].blankIndex > 1;
        const double interval = double(shown[i].timeNs - shown[i - 1].timeNs) / 1e6;
        minMs = std::min(minMs, interval);
        maxMs = std::max(maxMs, interval);
    }
    // The mean is the total span divided by the number of intervals: 120 frames spread over
    // 1983.333 ms give 16.667 ms.
    const double mean =
        shown.size() > 1 ? double(shown.back().timeNs - shown.front().timeNs) / 1e6 / double(shown.size() - 1)
                         : 0.0;
    std::printf(
        "%zu frames shown; interval mean %.3f ms, min %.3f ms, max %.3f ms; %d frames after a skipped blank; "
        "times from %s%s\n",
        shown.size(), mean, shown.size() > 1 ? minMs : 0.0, maxMs, late,
        shown.empty() ? "nothing" : std::string(FrameTimeSourceName(shown.back().source)).c_str(),
        !shown.empty() && IsEstimate(shown.back().source) ? " (estimates)" : "");
    std::printf("wrote %s and %s\n", png.c_str(), tablePath.c_str());
    return 0;
}
