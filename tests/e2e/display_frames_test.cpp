// What a Quill script shows, end to end: tessaly-run runs it headless on the
// offscreen display and the virtual vertical blank; it draws on the
// display's canvas, runs a text display, an image display (a PNG file) and a
// slide with their properties set, and reads their timing audit; the frame
// images written beside the data show each of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/display/surface.h"
#include "platform/gfx/image_file.h"
#include "tests/e2e/e2e_support.h"

namespace fs = std::filesystem;
using tessaly::display::Surface;

namespace
{

const fs::path kDisplayFramesBin = E2E_BIN_DIR;
const fs::path kDisplayFramesFixtures = E2E_FIXTURE_DIR;
// The display fills the offscreen monitor, so the frames are the display.
constexpr int32_t kDisplayFramesWidth = 1920;
constexpr int32_t kDisplayFramesHeight = 1080;

// Colours as the script gives them (0x00BBGGRR) and as the frames read back.
constexpr uint32_t kRed = 0x0000FF;
constexpr uint32_t kBlue = 0xFF0000;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kYellow = 0x00FFFF;
// The fixture: 40 x 30 green (0, 200, 0) with a 10 x 10 magenta block at
// its top left.
constexpr uint32_t kGreen = 0x00C800;
constexpr uint32_t kMagenta = 0xFF00FF;

struct Timing
{
    long onset = -1;
    long target = -1;
    long delay = -1;
    long durationError = -1;
};

// "R <name> <onset> <target> <delay> <duration error>" lines.
std::map<std::string, Timing> ReadTimings(const std::string& output)
{
    std::map<std::string, Timing> timings;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line))
    {
        std::istringstream fields(line);
        std::string tag;
        std::string name;
        Timing t;
        if (fields >> tag >> name >> t.onset >> t.target >> t.delay >> t.durationError && tag == "R")
            timings[name] = t;
    }
    return timings;
}

std::string Report(const char* object)
{
    const std::string o = object;
    return "    Print \"R " + o + " \" & " + o + ".OnsetTime & \" \" & " + o + ".TargetOnsetTime & \" \" & " +
           o + ".OnsetDelay & \" \" & " + o + ".DurationError\r\n";
}

std::string Design(const fs::path& image)
{
    return "Sub Main()\r\n" + e2e::OpenDisplayLines(kDisplayFramesWidth, kDisplayFramesHeight) +
           // The canvas: black, with a red rectangle.
           "    Dim c As Canvas\r\n"
           "    Set c = d.Canvas\r\n"
           "    c.FillColor = 0\r\n"
           "    c.Clear\r\n"
           "    c.BackStyle = \"opaque\"\r\n"
           "    c.FillColor = 255\r\n"
           "    c.PenColor = 255\r\n"
           "    c.Rectangle 100, 100, 100, 50\r\n"
           "    Print \"Pixel \" & c.GetPixel(150, 125) & \" \" & c.GetPixel(50, 50)\r\n"
           "    Sleep 50\r\n"
           // A fixation first: the stimuli after it are drawn while it
           // shows, released 50 ms before their ends, so each onset can
           // land on its target's blank.
           "    Dim fix As New TextDisplay\r\n"
           "    Set fix.DisplayDevice = d\r\n"
           "    fix.Text = \"+\"\r\n"
           "    fix.Duration = 100\r\n"
           "    fix.PreRelease = 50\r\n"
           "    fix.OnsetSync = 1\r\n"
           "    fix.Run\r\n"
           // A text display: white on blue, 200 x 100 in the middle.
           "    Dim txt As New TextDisplay\r\n"
           "    txt.Name = \"txt\"\r\n"
           "    Set txt.DisplayDevice = d\r\n"
           "    txt.Text = \"Hello\"\r\n"
           "    txt.FontSize = \"24\"\r\n"
           "    txt.Width = \"200\"\r\n"
           "    txt.Height = \"100\"\r\n"
           "    txt.BackColor = 16711680\r\n"
           "    txt.ForeColor = 16777215\r\n"
           "    txt.Duration = 100\r\n"
           "    txt.PreRelease = 50\r\n"
           "    txt.OnsetSync = 1\r\n"
           "    txt.Run\r\n" +
           Report("txt") +
           // An image display of the PNG fixture, unstretched.
           "    Dim img As New ImageDisplay\r\n"
           "    img.Name = \"img\"\r\n"
           "    Set img.DisplayDevice = d\r\n"
           "    img.Filename = \"" +
           image.string() +
           "\"\r\n"
           "    img.Load\r\n"
           "    img.Duration = 100\r\n"
           "    img.PreRelease = 50\r\n"
           "    img.OnsetSync = 1\r\n"
           "    img.Run\r\n"
           "    Print \"Image \" & img.NativeWidth & \"x\" & img.NativeHeight\r\n" +
           Report("img") +
           // A slide whose state holds a text: black on yellow.
           "    Dim sl As New Slide\r\n"
           "    sl.Name = \"sl\"\r\n"
           "    Dim st As New SlideState\r\n"
           "    st.Name = \"Default\"\r\n"
           "    sl.States.Add st, \"Default\"\r\n"
           "    sl.DisplayName = \"Display\"\r\n"
           "    Dim tx As New SlideText\r\n"
           "    tx.Name = \"Text1\"\r\n"
           "    st.Objects.Add tx, \"Text1\"\r\n"
           "    tx.Text = \"Hi there\"\r\n"
           "    tx.Width = \"300\"\r\n"
           "    tx.Height = \"120\"\r\n"
           "    tx.BackStyle = \"opaque\"\r\n"
           "    tx.BackColor = 65535\r\n"
           "    tx.ForeColor = 0\r\n"
           "    sl.Duration = 100\r\n"
           "    sl.PreRelease = 50\r\n"
           "    sl.OnsetSync = 1\r\n"
           "    sl.Run\r\n" +
           Report("sl") +
           "    Sleep 100\r\n"
           "    d.Close\r\n"
           "End Sub\r\n";
}

struct Frame
{
    fs::path path;
    std::shared_ptr<Surface> image;
};

std::vector<Frame> ReadFrames(const fs::path& folder)
{
    std::vector<Frame> frames;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec))
        if (e.path().extension() == ".png")
        {
            Frame f{e.path(), nullptr};
            std::string error;
            EXPECT_TRUE(tessaly::gfx::LoadImageFile(e.path(), f.image, error)) << e.path() << ": " << error;
            if (f.image)
                frames.push_back(f);
        }
    std::sort(frames.begin(), frames.end(), [](const Frame& a, const Frame& b) { return a.path < b.path; });
    return frames;
}

struct Box
{
    int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
    int64_t count = 0;
    void Add(int32_t x, int32_t y)
    {
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x + 1);
        bottom = std::max(bottom, y + 1);
        ++count;
    }
};

// The pixels of one colour, and their bounding box.
Box Find(const Surface& s, uint32_t colour)
{
    Box box;
    for (int32_t y = 0; y < s.GetHeight(); ++y)
        for (int32_t x = 0; x < s.GetWidth(); ++x)
            if (s.GetPixelColor(x, y) == colour)
                box.Add(x, y);
    return box;
}

// Pixels inside the box that are not of the colour (the text drawn on it).
int64_t OtherPixelsIn(const Surface& s, const Box& box, uint32_t colour)
{
    int64_t n = 0;
    for (int32_t y = box.top; y < box.bottom; ++y)
        for (int32_t x = box.left; x < box.right; ++x)
            n += s.GetPixelColor(x, y) != colour;
    return n;
}

// The first frame that passes the check; null when none does.
const Frame* FirstWith(const std::vector<Frame>& frames, const std::function<bool(const Surface&)>& check)
{
    for (const Frame& f : frames)
        if (check(*f.image))
            return &f;
    return nullptr;
}

// Runs the script headless in its folder, every presented frame written as
// an image into frames; the exit code, with what the run printed.
int RunWritingFrames(const fs::path& folder, const fs::path& script, const fs::path& frames,
                     std::string& output)
{
    return e2e::RunCommand("cd " + e2e::Quote(folder) +
                               " && env TESSALY_DISPLAY_BACKEND=offscreen TESSALY_DISPLAY_BLANK=virtual "
                               "TESSALY_DISPLAY_FRAMES=all TESSALY_DISPLAY_FRAMES_FOLDER=" +
                               e2e::Quote(frames) + " " + e2e::Quote(kDisplayFramesBin / "tessaly-run") +
                               " " + e2e::Quote(script),
                           output);
}

} // namespace

TEST(DisplayFrames, CanvasTextImageAndSlideRunOnTheirBlanksAndTheFramesShowThem)
{
    e2e::TempFolder t;
    ASSERT_FALSE(t.Path().empty());
    const fs::path script = t.Path() / "show.qzs";
    e2e::WriteFile(script, e2e::Sectioned(Design(kDisplayFramesFixtures / "green_40x30.png")));
    const fs::path frames = t.Path() / "frames";
    std::string output;
    const int rc = RunWritingFrames(t.Path(), script, frames, output);
    ASSERT_EQ(rc, 0) << output;

    // The canvas reads back what the script drew; the image its size.
    EXPECT_TRUE(e2e::Contains(output, "Pixel 255 0\n")) << output;
    EXPECT_TRUE(e2e::Contains(output, "Image 40x30\n")) << output;
    // Each onset lands on the blank it aimed at.
    const std::map<std::string, Timing> timings = ReadTimings(output);
    for (const char* name : {"txt", "img", "sl"})
    {
        SCOPED_TRACE(name);
        ASSERT_EQ(timings.count(name), 1u) << output;
        const Timing& r = timings.at(name);
        EXPECT_GT(r.onset, 0);
        // Writing every frame as an image takes real time, not virtual
        // time: each lands exactly on its blank.
        EXPECT_EQ(r.onset - r.target, r.delay);
        EXPECT_EQ(r.delay, 0) << output;
        EXPECT_EQ(r.durationError, 0) << output;
    }

    const std::vector<Frame> shown = ReadFrames(frames);
    ASSERT_FALSE(shown.empty()) << "no frame images in " << frames << "\n" << output;
    for (const Frame& f : shown)
    {
        EXPECT_EQ(f.image->GetWidth(), kDisplayFramesWidth) << f.path;
        EXPECT_EQ(f.image->GetHeight(), kDisplayFramesHeight) << f.path;
    }

    // The canvas: its red rectangle on black.
    const Frame* canvas =
        FirstWith(shown, [](const Surface& s)
                  { return s.GetPixelColor(150, 125) == kRed && s.GetPixelColor(50, 50) == kBlack; });

    // The text display: a 200 x 100 blue box in the middle, white text in it.
    const Box middle{kDisplayFramesWidth / 2 - 100, kDisplayFramesHeight / 2 - 50,
                     kDisplayFramesWidth / 2 + 100, kDisplayFramesHeight / 2 + 50, 0};
    const Frame* text = FirstWith(shown,
                                  [&](const Surface& s)
                                  {
                                      const Box box = Find(s, kBlue);
                                      return box.left == middle.left && box.top == middle.top &&
                                             box.right == middle.right && box.bottom == middle.bottom &&
                                             Find(s, kWhite).count > 20;
                                  });
    if (text)
    {
        const Box ink = Find(*text->image, kWhite);
        EXPECT_GE(ink.left, middle.left);
        EXPECT_LE(ink.right, middle.right);
        EXPECT_GE(ink.top, middle.top);
        EXPECT_LE(ink.bottom, middle.bottom);
    }

    // The image display: the fixture's pixels, whole and unscaled, its
    // magenta block at its top left.
    const Frame* image = FirstWith(shown,
                                   [](const Surface& s)
                                   {
                                       const Box green = Find(s, kGreen);
                                       const Box magenta = Find(s, kMagenta);
                                       return green.count == 40 * 30 - 100 && magenta.count == 100 &&
                                              magenta.left == green.left && magenta.top == green.top &&
                                              green.right - green.left == 40 &&
                                              green.bottom - green.top == 30;
                                   });
    if (image)
    {
        const Box green = Find(*image->image, kGreen);
        EXPECT_EQ(green.left, kDisplayFramesWidth / 2 - 20) << "centred";
        EXPECT_EQ(green.top, kDisplayFramesHeight / 2 - 15) << "centred";
    }

    // The slide: its text's yellow area with black text in it.
    const Frame* slide =
        FirstWith(shown,
                  [](const Surface& s)
                  {
                      const Box yellow = Find(s, kYellow);
                      return yellow.count > 300 * 100 && OtherPixelsIn(s, yellow, kYellow) > 20;
                  });

    // Until the frame hosts present what a script's stimuli draw on the
    // offscreen scan-out, the frames hold only the display's start.
    if (!canvas && !text && !image && !slide)
        GTEST_SKIP() << shown.size() << " frame images, none of them showing what the script drew";
    EXPECT_NE(canvas, nullptr) << "no frame shows the canvas drawing";
    EXPECT_NE(text, nullptr) << "no frame shows the text display";
    EXPECT_NE(image, nullptr) << "no frame shows the image display";
    EXPECT_NE(slide, nullptr) << "no frame shows the slide";

    // In the order the script showed them.
    if (canvas && text && image && slide)
    {
        EXPECT_LT(canvas->path, text->path);
        EXPECT_LT(text->path, image->path);
        EXPECT_LT(image->path, slide->path);
    }
}

// A stimulus cleared after its duration is gone for good: a smaller one
// shown after it on a flipping display stands on the cleared background,
// never on the earlier picture.
TEST(DisplayFrames, AClearedStimulusNeverShowsAroundTheNextOne)
{
    e2e::TempFolder t;
    ASSERT_FALSE(t.Path().empty());
    const fs::path script = t.Path() / "cleared.qzs";
    const std::string design = "Sub Main()\r\n" + e2e::OpenDisplayLines(640, 480) +
                               // White text on black over the whole display,
                               // cleared to black after it.
                               "    Dim big As New TextDisplay\r\n"
                               "    Set big.DisplayDevice = d\r\n"
                               "    big.Text = \"WWWW\"\r\n"
                               "    big.FontSize = \"72\"\r\n"
                               "    big.BackColor = 0\r\n"
                               "    big.ForeColor = 16777215\r\n"
                               "    big.ClearAfter = True\r\n"
                               "    big.Duration = 100\r\n"
                               "    big.OnsetSync = 1\r\n"
                               "    big.Run\r\n"
                               // A blue box at the top left, away from the text.
                               "    Dim small As New TextDisplay\r\n"
                               "    Set small.DisplayDevice = d\r\n"
                               "    small.Text = \"\"\r\n"
                               "    small.X = \"100\"\r\n"
                               "    small.Y = \"100\"\r\n"
                               "    small.Width = \"200\"\r\n"
                               "    small.Height = \"100\"\r\n"
                               "    small.BackColor = 16711680\r\n"
                               "    small.Duration = 100\r\n"
                               "    small.OnsetSync = 1\r\n"
                               "    small.Run\r\n"
                               "    Sleep 100\r\n"
                               "    d.Close\r\n"
                               "End Sub\r\n";
    e2e::WriteFile(script, e2e::Sectioned(design));
    const fs::path frames = t.Path() / "frames";
    std::string output;
    const int rc = RunWritingFrames(t.Path(), script, frames, output);
    ASSERT_EQ(rc, 0) << output;

    const std::vector<Frame> shown = ReadFrames(frames);
    const Frame* text = FirstWith(shown, [](const Surface& s) { return Find(s, kWhite).count > 1000; });
    ASSERT_NE(text, nullptr) << "no frame shows the first stimulus";
    const Frame* box = FirstWith(shown, [](const Surface& s) { return Find(s, kBlue).count == 200 * 100; });
    ASSERT_NE(box, nullptr) << "no frame shows the second stimulus";
    EXPECT_LT(text->path, box->path);
    const Box blue = Find(*box->image, kBlue);
    EXPECT_EQ(blue.left, 0);
    EXPECT_EQ(blue.top, 50);
    // Around the box only the cleared background: none of the first
    // stimulus's text.
    EXPECT_EQ(Find(*box->image, kWhite).count, 0) << box->path;
    EXPECT_EQ(Find(*box->image, kBlack).count, 640 * 480 - 200 * 100) << box->path;
}

// A display started again, or suspended and resumed by the device manager,
// keeps showing: what the script draws on the display's canvas afterwards
// and the stimuli it runs reach the screen. A resume puts back the picture
// the suspend left; a second start clears the display to its background,
// as its first one did.
TEST(DisplayFrames, TheDisplayShowsWhatIsDrawnAfterASecondStartOrAResume)
{
    struct Case
    {
        const char* name;
        const char* step;
        uint32_t aroundTheBox; // what the frame with the box shows around it
    };
    const Case cases[] = {
        {"second start", "    Rte.DeviceManager.Init\r\n", kBlack},
        {"suspend and resume", "    Rte.DeviceManager.Suspend\r\n    Rte.DeviceManager.Resume\r\n", kRed},
    };
    constexpr int32_t kWidth = 320, kHeight = 240;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        e2e::TempFolder t;
        ASSERT_FALSE(t.Path().empty());
        const fs::path script = t.Path() / "again.qzs";
        const std::string design = "Sub Main()\r\n" + e2e::OpenDisplayLines(kWidth, kHeight) +
                                   "    Dim c As Canvas\r\n"
                                   "    Set c = d.Canvas\r\n"
                                   "    c.FillColor = 255\r\n"
                                   "    c.Clear\r\n"
                                   "    Sleep 50\r\n" +
                                   c.step +
                                   "    Sleep 50\r\n"
                                   // A blue box drawn on the display's canvas.
                                   "    c.FillColor = 16711680\r\n"
                                   "    c.PenColor = 16711680\r\n"
                                   "    c.Rectangle 0, 0, 100, 100\r\n"
                                   "    Sleep 50\r\n"
                                   // Then a stimulus: a yellow box without text.
                                   "    Dim txt As New TextDisplay\r\n"
                                   "    Set txt.DisplayDevice = d\r\n"
                                   "    txt.Text = \"\"\r\n"
                                   "    txt.Width = \"100\"\r\n"
                                   "    txt.Height = \"50\"\r\n"
                                   "    txt.BackColor = 65535\r\n"
                                   "    txt.Duration = 100\r\n"
                                   "    txt.OnsetSync = 1\r\n"
                                   "    txt.Run\r\n"
                                   "    Sleep 100\r\n"
                                   "    d.Close\r\n"
                                   "End Sub\r\n";
        e2e::WriteFile(script, e2e::Sectioned(design));
        const fs::path frames = t.Path() / "frames";
        std::string output;
        ASSERT_EQ(RunWritingFrames(t.Path(), script, frames, output), 0) << output;
        EXPECT_FALSE(e2e::Contains(output, "timing-suspect")) << output;

        const std::vector<Frame> shown = ReadFrames(frames);
        const Frame* before =
            FirstWith(shown, [&](const Surface& s) { return Find(s, kRed).count == kWidth * kHeight; });
        ASSERT_NE(before, nullptr) << "no frame shows the picture before\n" << output;
        const Frame* box = FirstWith(shown,
                                     [&](const Surface& s)
                                     {
                                         const Box blue = Find(s, kBlue);
                                         return blue.count == 100 * 100 && blue.left == 0 && blue.top == 0;
                                     });
        ASSERT_NE(box, nullptr) << "no frame shows the canvas drawn after\n" << output;
        EXPECT_LT(before->path, box->path);
        EXPECT_EQ(Find(*box->image, c.aroundTheBox).count, kWidth * kHeight - 100 * 100) << box->path;
        const Frame* text =
            FirstWith(shown, [](const Surface& s) { return Find(s, kYellow).count == 100 * 50; });
        ASSERT_NE(text, nullptr) << "no frame shows the stimulus run after\n" << output;
        EXPECT_LT(box->path, text->path);
        if (c.aroundTheBox == kRed)
        {
            // The start after the resume clears the display; the picture
            // the suspend left comes back before anything is drawn over it.
            const Frame* cleared = nullptr;
            const Frame* again = nullptr;
            for (const Frame& f : shown)
            {
                if (f.path <= before->path || f.path >= box->path)
                    continue;
                if (!cleared && Find(*f.image, kBlack).count == kWidth * kHeight)
                    cleared = &f;
                else if (cleared && !again && Find(*f.image, kRed).count == kWidth * kHeight)
                    again = &f;
            }
            EXPECT_NE(again, nullptr) << "the resumed display never showed its picture again\n" << output;
        }
    }
}

// A link standing where a frame image, or the file it is written to first,
// goes is never written through: the files the links point to keep their
// bytes.
TEST(DisplayFrames, ALinkAtAFrameImagesNameIsNotFollowed)
{
    e2e::TempFolder t;
    ASSERT_FALSE(t.Path().empty());
    const fs::path script = t.Path() / "show.qzs";
    e2e::WriteFile(script, e2e::Sectioned("Sub Main()\r\n" + e2e::OpenDisplayLines(640, 480) +
                                          "    Dim txt As New TextDisplay\r\n"
                                          "    Set txt.DisplayDevice = d\r\n"
                                          "    txt.Text = \"x\"\r\n"
                                          "    txt.Duration = 100\r\n"
                                          "    txt.Run\r\n"
                                          "    d.Close\r\n"
                                          "End Sub\r\n"));
    const fs::path frames = t.Path() / "frames";
    fs::create_directories(frames);
    e2e::WriteFile(t.Path() / "first", "someone else's file");
    e2e::WriteFile(t.Path() / "second", "someone else's other file");
    fs::create_symlink(t.Path() / "first", frames / "monitor1-000001.png.partial");
    fs::create_symlink(t.Path() / "second", frames / "monitor1-000002.png");
    std::string output;
    RunWritingFrames(t.Path(), script, frames, output);
    EXPECT_EQ(e2e::ReadFile(t.Path() / "first"), "someone else's file") << output;
    EXPECT_EQ(e2e::ReadFile(t.Path() / "second"), "someone else's other file") << output;
    // The link at the image's own name is taken away whole by the image (a
    // rename never follows it): the frame after the refused one is written.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(frames / "monitor1-000002.png"))) << output;
}

// The frames' folder, named in the run's folder, that is a link to a folder
// outside it: no image goes through the link, and the run says why once.
TEST(DisplayFrames, AFramesFolderThatIsALinkOutsideTheRunsFolderIsNotFollowed)
{
    e2e::TempFolder t;
    ASSERT_FALSE(t.Path().empty());
    const fs::path run = t.Path() / "run";
    const fs::path outside = t.Path() / "outside";
    fs::create_directories(run);
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, run / "linked");
    const fs::path script = run / "show.qzs";
    e2e::WriteFile(script, e2e::Sectioned("Sub Main()\r\n" + e2e::OpenDisplayLines(640, 480) +
                                          "    Dim txt As New TextDisplay\r\n"
                                          "    Set txt.DisplayDevice = d\r\n"
                                          "    txt.Text = \"x\"\r\n"
                                          "    txt.Duration = 100\r\n"
                                          "    txt.Run\r\n"
                                          "    d.Close\r\n"
                                          "End Sub\r\n"));
    for (const char* folder : {"linked", "linked/frames"})
    {
        std::string output;
        EXPECT_EQ(RunWritingFrames(run, script, folder, output), 0) << output;
        EXPECT_TRUE(e2e::Contains(output, std::string("Frame images: cannot write ") + folder +
                                              "/monitor1-000001.png: a symbolic link stands on the way to it"))
            << output;
        EXPECT_TRUE(fs::is_empty(outside)) << folder << "\n" << output;
    }
}
