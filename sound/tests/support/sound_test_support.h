// What ToneKit's tests share: a private settings and documents folder with
// a callback driver of SoundPath's that writes a WAV file on the virtual
// clock, the output objects created in-process (so the tests drive the same
// virtual clock), and WAVE files made and read.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "media/soundpath/direct_sound.h"
#include "sound/sound_presenter.h"
#include "tests/fake_clock/fake_clock.h"

namespace tonetest
{

// 16-bit interleaved samples of a WAVE file's data chunk; empty when the
// file is no such file.
std::vector<int16_t> ReadWaveSamples(const std::filesystem::path& path,
                                     dsound::WAVEFORMATEX* format = nullptr);
void WriteWave(const std::filesystem::path& path, const std::vector<int16_t>& samples, uint32_t rate = 48000,
               uint16_t channels = 2);
// A sample pattern that is never 0 and never repeats within 30000 values.
std::vector<int16_t> Counting(size_t count);
// Runs a shell command; its exit status.
int Shell(const std::string& command);
// Runs call with files of this process limited to `bytes` (a full disk, as
// the process sees it: writes past the limit fail, without a signal).
void WithFileSizeLimit(uint64_t bytes, const std::function<void()>& call);
bool HaveTool(const std::string& name);
// Everything a presenter delivers, read as a sound buffer reads it, until it
// has no more, `limit` samples or `bound` passed.
std::vector<int16_t> Drain(CSoundPresenterBase& presenter, size_t limit = SIZE_MAX,
                           std::chrono::seconds bound = std::chrono::seconds(30));

class SoundTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    // The driver "File" writing `wav` on the virtual clock, periods of
    // `frames` frames, selected by the experiments folder's asio.ini.
    void UseWavDriver(const std::filesystem::path& wav, uint32_t frames = 256);

    std::filesystem::path m_root;
    std::filesystem::path m_experiments;
    // One clock for the whole test program: the run-time's task schedule
    // keeps the clock it first met.
    static tessaly::FakeClock& Clock();
};

} // namespace tonetest
