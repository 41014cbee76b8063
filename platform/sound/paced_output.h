// The outputs without a sound device: periods paced by the virtual clock
// (tests) or by a real-time thread, and handed to a sink that keeps them in
// memory, writes them to a WAV file or drops them.
#pragma once

#include "platform/sound/sound_output.h"
#include "platform/sound/wav_writer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace tessaly::sound
{

class PacedOutput : public SoundOutput
{
public:
    explicit PacedOutput(Backend backend) : m_backend(backend) {}
    ~PacedOutput() override;

    bool Open(const OutputParams& params) override;
    const OutputInfo& Info() const override { return m_info; }
    bool Start(IRenderClient* client) override;
    void Stop() override;
    void Close() override;
    std::string LastError() const override;
    bool DeviceMissing() const override;

    // One period: ask the client and hand the block to the sink. Called by
    // the virtual clock or the pacing thread.
    void RenderOne();
    std::vector<uint8_t> Capture() const;
    void CatchUp() override;

private:
    // Paces periods in the run's time: on its virtual timeline while there
    // is one, else on the real clock.
    void PaceInRealTime();
    // Renders period k when the run's virtual time reaches start + k
    // periods, until the output stops (true) or the time is let go (false).
    bool PaceOnTimeline(IRunTimelineWaiter& waiter, int64_t start);
    // The pacing thread's place on the run's time, when it has one (under
    // m_stopMutex).
    void TakePlace(std::unique_ptr<IRunTimelineWaiter> waiter, int64_t start);
    // Renders, under m_renderMutex, every period the real clock has reached
    // since the clock's start; returns when the next one is due.
    std::chrono::steady_clock::time_point RenderDue();
    // Starts (at `start`) or leaves the real clock that periods are due on.
    void KeepToClock(std::optional<std::chrono::steady_clock::time_point> start);

    const Backend m_backend;
    OutputInfo m_info;
    bool m_open = false;
    bool m_virtual = false;
    IRenderClient* m_client = nullptr;
    std::vector<uint8_t> m_period;
    WavWriter m_wav;
    std::vector<uint8_t> m_capture;
    mutable std::mutex m_mutex;
    std::string m_error;
    bool m_missing = false;
    std::thread m_thread;
    std::mutex m_stopMutex;
    std::condition_variable m_stopSignal;
    bool m_stopping = false;
    // The pacing thread's place on the run's timeline, which Stop cancels,
    // and the run's time of its first period (under m_stopMutex).
    std::unique_ptr<IRunTimelineWaiter> m_waiter;
    int64_t m_start = 0;
    // The starting thread has given the pacing thread its place, if any.
    bool m_placed = false;
    // Rendering in real time: period k of the file is due at m_clockStart +
    // k periods, and is rendered then by the pacing thread or earlier by
    // CatchUp, whichever comes first (the client's periods one at a time).
    std::mutex m_renderMutex;
    bool m_onClock = false;
    std::chrono::steady_clock::time_point m_clockStart;
    uint64_t m_rendered = 0;
};

// Tests only: called on a real-time pacing thread before each time it
// renders the periods that are due, outside every lock of the output, so a
// test can hold the thread back as a starved machine does. Null: none.
using PacingGate = void (*)();
void SetRealTimePacingGate(PacingGate gate);

} // namespace tessaly::sound
