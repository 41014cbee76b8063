// Writes a surface as a PNG file, and the frame dumper that writes every
// presented frame, or chosen ones, into a folder.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/display/flip_chain.h"
#include "platform/display/surface.h"

namespace tessaly::display
{

// Writes the surface as 8-bit RGB under a temporary name beside the target
// and renames it when complete, so no half-written file stands under the
// name. False with the reason in error when it could not be written.
bool WritePng(const Surface& surface, const std::filesystem::path& path, std::string& error);

// How a run writes its shown frames: the folder (empty: none; a relative
// one is taken against the current folder at each write, which during a
// run is the data folder), which present counts (null: every one), how many
// files at most (0: no cap), whether a writer thread encodes them so the
// presenting thread never waits on compression or the disk, and who hears,
// once, that a frame could not be written.
struct FrameDumpSettings
{
    std::filesystem::path folder;
    std::function<bool(uint32_t presentCount)> chosen;
    // chosen counts the stimulus onsets shown (1 for the first), not the
    // presents: the frames are those on screen at each chosen onset,
    // whatever else the display presented before them.
    bool byOnset = false;
    uint32_t limit = 0;
    bool background = false;
    std::function<void(const std::string& why)> onFirstFailure;
    // Told as the dumper ends when frames were left out because the writer
    // could not keep up: how many, of how many chosen.
    std::function<void(uint32_t leftOut, uint32_t chosen)> onLeftOut;
    // Tests: called on the writer thread before each frame it writes.
    std::function<void(uint32_t presentCount)> beforeBackgroundWrite;
};

// The chosen present counts from their text: "all"; "every:N" (N, 2N, ...);
// or a comma list of counts and ranges ("1,5,10-12"). False with the reason
// for anything else.
bool ParseFrameChoice(std::string_view text, std::function<bool(uint32_t)>& chosen, std::string& error);

// The settings from the environment: TESSALY_DISPLAY_FRAMES (unset, empty
// or "off": no frames; else the choice above, of present counts, or
// "onsets" / "onsets:" and the choice, of stimulus onsets), TESSALY_DISPLAY_FRAMES_FOLDER
// (default "frames") and TESSALY_DISPLAY_FRAMES_MAX (default 1000, 0 for no
// cap). A value that does not parse switches the frames off with the reason
// in error; the run itself is never refused for it.
FrameDumpSettings FrameDumpSettingsFromEnvironment(std::string& error);

class FrameDumper
{
public:
    // Dumps the frames these settings choose, files named as below.
    FrameDumper(FrameDumpSettings settings, std::string prefix);
    // Waits for the frames still queued for the writer thread.
    ~FrameDumper();
    FrameDumper(const FrameDumper&) = delete;
    FrameDumper& operator=(const FrameDumper&) = delete;

    // Frames go to folder/<prefix>-<present count, 6 digits>.png. The folder
    // is made when missing. A null selector takes every frame.
    FrameDumper(std::filesystem::path folder, std::string prefix,
                std::function<bool(uint32_t presentCount, const FrameTiming&)> selector = {});
    // Writes the frame when chosen; false when it was chosen and writing
    // failed (in the background: when it could not be queued). A frame past
    // the cap, or one arriving while the writer thread is still behind by
    // several frames, is left out rather than holding up the display; in
    // virtual time the caller writes that one itself.
    bool OnFrame(const Surface& front, const FrameTiming& timing, uint32_t presentCount);
    // The frame on screen (the presentCount-th) is a stimulus's onset:
    // written when the settings choose that onset, as OnFrame writes.
    bool OnOnset(const Surface& shown, const FrameTiming& timing, uint32_t presentCount);
    // Returns once every queued frame has been written or has failed.
    void Flush();
    uint32_t GetWritten() const;
    // Chosen frames left out because the writer thread was behind.
    uint32_t GetLeftOut() const;
    std::string GetLastError() const;
    std::filesystem::path PathFor(uint32_t presentCount) const;

private:
    struct Job
    {
        std::shared_ptr<Surface> image;
        uint32_t presentCount;
    };
    bool Write(const Surface& image, uint32_t presentCount);
    // Writes or queues a chosen frame, within the cap.
    bool Take(const Surface& front, const FrameTiming& timing, uint32_t presentCount);
    void Fail(const std::string& why);
    void WriterLoop();

    // Frames queued for the writer thread at most.
    static constexpr size_t kQueueLimit = 4;
    std::filesystem::path m_folder;
    std::string m_prefix;
    std::function<bool(uint32_t, const FrameTiming&)> m_selector;
    FrameDumpSettings m_settings;
    uint32_t m_taken = 0;
    uint32_t m_onsets = 0;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Job> m_queue;
    bool m_busy = false;
    bool m_stopping = false;
    bool m_failedOnce = false;
    uint32_t m_written = 0;
    uint32_t m_leftOut = 0;
    std::string m_lastError;
    std::thread m_writer;
};

} // namespace tessaly::display
