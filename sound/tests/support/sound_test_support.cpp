/*
 * Shared helpers for ToneKit's sound tests: WAVE files written and parsed by hand as little-endian
 * RIFF, generated samples, shell commands, a per-process file size limit and draining a presenter.
 * SoundTest::SetUp gives each test a private root under the temp folder with HOME and
 * XDG_CONFIG_HOME pointing inside it, installs the in-process output creator and makes the shared
 * fake clock the real-time clock. TearDown shuts every object down, then undoes these and removes
 * the root; UseWavDriver writes into that root and so runs between the two.
 */
#include "sound/tests/support/sound_test_support.h"

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "core/object/rte_object.h"
#include "core/runtime/runtime_state.h"
#include "media/soundpath/exports.h"
#include "platform/settings/settings_store.h"
#include "sound/sound_device.h"

namespace tonetest
{

namespace
{

void Put32(std::string& s, uint32_t v)
{
    // Low byte first: 48000 (0xBB80) is written as 80 BB 00 00.
    for (int i = 0; i < 4; ++i)
        s += static_cast<char>(v >> (8 * i));
}
void Put16(std::string& s, uint16_t v)
{
    s += static_cast<char>(v);
    s += static_cast<char>(v >> 8);
}

dsound::HRESULT CreateInProcess(const char* entry, dsound::IDirectSound** out)
{
    // Any entry name other than the two checked, the system's included, goes to
    // DirectSoundCreateDSound.
    const std::string name = entry;
    if (name == "DirectSoundCreateAsio")
        return DirectSoundCreateAsio(nullptr, out, nullptr);
    if (name == "DirectSoundCreateExclusive")
        return DirectSoundCreateExclusive(nullptr, out, nullptr);
    return DirectSoundCreateDSound(nullptr, out, nullptr);
}

} // namespace

std::vector<int16_t> ReadWaveSamples(const std::filesystem::path& path, dsound::WAVEFORMATEX* format)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    if (s.size() < 12 || s.compare(0, 4, "RIFF") != 0)
        return {};
    // Offset 12 skips "RIFF", the size and the form type, which is not checked.
    size_t at = 12;
    std::vector<int16_t> out;
    while (at + 8 <= s.size())
    {
        uint32_t size;
        std::memcpy(&size, s.data() + at + 4, 4);
        if (s.compare(at, 4, "fmt ") == 0 && format)
            std::memcpy(format, s.data() + at + 8, 16);
        if (s.compare(at, 4, "data") == 0)
        {
            // A data chunk that claims more than the file holds is cut to what is there, in whole
            // samples: 1001 bytes left give 500 samples.
            const size_t n = std::min<size_t>(size, s.size() - at - 8) / 2;
            out.resize(n);
            std::memcpy(out.data(), s.data() + at + 8, n * 2);
            return out;
        }
        // Chunks are padded to even length, so a 17-byte chunk moves on by 8 + 17 + 1 = 26.
        at += 8 + size + (size & 1);
    }
    return {};
}

void WriteWave(const std::filesystem::path& path, const std::vector<int16_t>& samples, uint32_t rate,
               uint16_t channels)
{
    std::string s = "RIFF";
    const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
    // The RIFF size counts everything after its own 8 bytes: the 36 header bytes that follow, plus
    // the data.
    Put32(s, 36 + bytes);
    s += "WAVEfmt ";
    Put32(s, 16);
    Put16(s, 1);
    Put16(s, channels);
    Put32(s, rate);
    Put32(s, rate * channels * 2);
    Put16(s, static_cast<uint16_t>(channels * 2));
    Put16(s, 16);
    s += "data";
    Put32(s, bytes);
    s.append(reinterpret_cast<const char*>(samples.data()), bytes);
    std::ofstream(path, std::ios::binary) << s;
}

std::vector<int16_t> Counting(size_t count)
{
    std::vector<int16_t> out(count);
    // Values run from 1 to 30000 and wrap: index 29999 holds 30000, index 30000 holds 1.
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<int16_t>(i % 30000 + 1);
    return out;
}

int Shell(const std::string& command)
{
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void WithFileSizeLimit(uint64_t bytes, const std::function<void()>& call)
{
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &small);
    try
    {
        call();
    }
    catch (...)
    {
        // The old limit is restored whether call returns or throws.
        setrlimit(RLIMIT_FSIZE, &old);
        throw;
    }
    setrlimit(RLIMIT_FSIZE, &old);
}

bool HaveTool(const std::string& name)
{
    return Shell("command -v " + name + " >/dev/null 2>&1") == 0;
}

void SoundTest::SetUp()
{
    std::random_device random;
    // The process id and a random number keep roots apart across parallel test processes and
    // successive tests.
    m_root = std::filesystem::temp_directory_path() /
             ("tonekit-" + std::to_string(getpid()) + "-" + std::to_string(random()));
    std::filesystem::create_directories(m_root / "xdg" / "Tessaly");
    std::filesystem::create_directories(m_root / "home" / "Documents");
    // Settings read through XDG_CONFIG_HOME and documents under HOME land inside the root, where
    // UseWavDriver writes the driver's settings and asio.ini.
    setenv("XDG_CONFIG_HOME", (m_root / "xdg").c_str(), 1);
    setenv("HOME", (m_root / "home").c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    m_experiments = m_root / "home" / "Documents" / "My Experiments" / "3.0";
    std::filesystem::create_directories(m_experiments);
    CSoundDevice::SetCreatorForTests(&CreateInProcess);
    // The clock starts at 10000 ms and moves on 10 ms at each read.
    Clock().SetMilliseconds(10000);
    Clock().SetAdvancePerRead(10);
    qzxSetRealtimeClock(&Clock());
}

tessaly::FakeClock& SoundTest::Clock()
{
    static tessaly::FakeClock* clock = new tessaly::FakeClock();
    return *clock;
}

void SoundTest::TearDown()
{
    // As at the end of a run: a device and its buffers hold each other
    // until they are shut down, and the next test's definitions must find
    // its own device first.
    CRteObject::ShutdownAll();
    // The clock and creator are cleared only after every object has been shut down.
    qzxSetRealtimeClock(nullptr);
    CSoundDevice::SetCreatorForTests(nullptr);
    std::error_code ignored;
    // The error-code form leaves files behind instead of throwing when removal fails.
    std::filesystem::remove_all(m_root, ignored);
}

void SoundTest::UseWavDriver(const std::filesystem::path& wav, uint32_t frames)
{
    tessaly::SettingsStore store(m_root / "xdg" / "Tessaly" / "settings.ini");
    // Each ASSERT_TRUE returns from this method on failure, leaving asio.ini unwritten.
    ASSERT_TRUE(store.SetString("Software\\ASIO\\File", "CLSID", "{2F3B6E61-5D2C-4B8E-9E51-6A1F0C3D7A12}"));
    ASSERT_TRUE(store.SetString("Software\\ASIO\\File", "File", wav.string()));
    std::ofstream(m_experiments / "asio.ini") << "[ASIO]\nDriverName=File\nBufferSize=" << frames << "\n";
}

std::vector<int16_t> Drain(CSoundPresenterBase& presenter, size_t limit, std::chrono::seconds bound)
{
    std::vector<int16_t> out;
    std::vector<uint8_t> chunk(8192);
    const auto deadline = std::chrono::steady_clock::now() + bound;
    // The limit is checked before each read, so the result can pass it by less than one read's
    // 4096 samples; a read of nothing ends the loop when nothing is pending and otherwise waits 1
    // ms.
    while (out.size() < limit && std::chrono::steady_clock::now() < deadline)
    {
        const int32_t n = presenter.Read(chunk.data(), static_cast<int32_t>(chunk.size()));
        if (n > 0)
        {
            const size_t at = out.size();
            // n / 2 drops an odd trailing byte.
            out.resize(at + n / 2);
            std::memcpy(out.data() + at, chunk.data(), size_t(n / 2) * 2);
        }
        else if (!presenter.HasPendingData())
            break;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return out;
}

} // namespace tonetest
