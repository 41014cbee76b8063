// Recording on the virtual input: what a capture buffer records is saved
// as a WAVE file of exactly those bytes, readable by Python's wave module;
// a full buffer stops by itself; sizes, names, formats and errors; and the
// WAVE writer's layout, odd sizes, pieces and failures.
#include <gtest/gtest.h>

#include <fstream>

#include "common/rte_exception.h"
#include "common/rte_ptr.h"
#include "core/runtime/runtime_state.h"
#include "platform/settings/settings_store.h"
#include "platform/sound/sound_input.h"
#include "platform/sound/sound_output.h"
#include "sound/sound_buffer.h"
#include "sound/sound_capture.h"
#include "sound/sound_device.h"
#include "sound/tests/support/sound_test_support.h"
#include "sound/wave_file_writer.h"

namespace fs = std::filesystem;
namespace snd = tessaly::sound;

namespace
{

// Reads the file as raw bytes; a file that cannot be opened yields an empty string, because its
// stream iterator starts at end of stream.
std::string CaptureReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class CaptureTest : public tonetest::SoundTest
{
protected:
    // The capture host is stored as "virtual" in the settings file under the test root before the
    // device is created, named, given 48,000 Hz and opened.
    void SetUp() override
    {
        SoundTest::SetUp();
        tessaly::SettingsStore store(m_root / "xdg" / "Tessaly" / "settings.ini");
        ASSERT_TRUE(store.SetString("Software\\Halvane\\Tessaly\\SoundCapture", "Host", "virtual"));
        m_device.Attach(new CSoundCaptureDevice());
        m_device->SetName("Mic");
        m_device->SetSamplesPerSecond(48000);
        m_device->Open();
    }
    // A failed ASSERT in SetUp returns before Attach, leaving m_device empty, so Close runs only
    // on a device that exists; the device is released before the base class tears down the test
    // root.
    void TearDown() override
    {
        if (m_device)
            m_device->Close();
        m_device = nullptr;
        SoundTest::TearDown();
    }
    // Attach takes the buffer the device created; its length limit in milliseconds is set at once,
    // and values outside 60 to 60,000 throw (50 gives 18010, 60001 gives 18018 below).
    CRtePtr<CSoundCaptureBuffer> NewBuffer(int32_t ms)
    {
        CRtePtr<CSoundCaptureBuffer> b;
        b.Attach(m_device->CreateCaptureBuffer());
        b->SetMaxLength(ms);
        return b;
    }
    // A second of recording that holds the first 4800 frames of `samples`.
    CRtePtr<CSoundCaptureBuffer> Recording(const std::vector<int16_t>& samples)
    {
        auto b = NewBuffer(1000);
        b->Record();
        // 4,800 stereo frames at 48,000 Hz are 0.1 s, so 9,600 samples fill the recording and a
        // longer vector's rest is ignored.
        snd::VirtualSoundInput::Feed(samples.data(), 4800);
        b->Stop();
        return b;
    }
    // A one-second sound buffer on a device whose output is out.wav.
    CRtePtr<CSoundBuffer> OutputBuffer(CRtePtr<CSoundDevice>& out)
    {
        // The device writes what it plays to out.wav, which is complete only after the caller
        // closes `out`; CreateBuffer hands back a raw pointer that Attach then owns.
        tonetest::SoundTest::UseWavDriver(m_root / "out.wav");
        out.Attach(new CSoundDevice());
        out->SetApi("ASIO");
        out->Open();
        _SOUNDBUFFERINFO info{1000, 0, 0};
        CSoundBuffer* raw = nullptr;
        out->CreateBuffer(&info, &raw);
        CRtePtr<CSoundBuffer> s;
        s.Attach(raw);
        return s;
    }
    CRtePtr<CSoundCaptureDevice> m_device;
};

// Returns the error number of a CRteException and 0 when the call returns; any other exception
// passes through to the test.
uint32_t ErrorOf(const std::function<void()>& call)
{
    try
    {
        call();
    }
    catch (const CRteException& e)
    {
        return e.ErrNum();
    }
    return 0;
}

} // namespace

TEST_F(CaptureTest, ARecordingIsSavedAsExactlyTheBytesRecorded)
{
    auto b = NewBuffer(5000);
    // The name is given without an extension and the buffer reports it with ".wav" added.
    b->SetFilename((m_root / "take").string());
    EXPECT_EQ((m_root / "take.wav").string(), b->GetFilename());
    b->Record();
    EXPECT_TRUE(b->IsRecording());
    EXPECT_EQ(1u, snd::VirtualSoundInput::Running());
    const auto samples = tonetest::Counting(48000 * 2 * 2);
    // Each Feed of 256 stereo frames takes 512 samples, so the pointer steps by 512; 375 feeds
    // give 96,000 frames, two seconds, well under the 5,000 ms limit.
    for (size_t at = 0; at < samples.size(); at += 512)
        snd::VirtualSoundInput::Feed(samples.data() + at, 256);
    b->Stop();
    EXPECT_FALSE(b->IsRecording());
    b->SaveToFile();
    EXPECT_EQ(samples, tonetest::ReadWaveSamples(m_root / "take.wav"));
    const std::string file = CaptureReadAll(m_root / "take.wav");
    // 56 header bytes plus 2 bytes per sample: 56 + 192,000 × 2 = 384,056.
    EXPECT_EQ(56u + samples.size() * 2, file.size());
    if (tonetest::HaveTool("python3"))
    {
        EXPECT_EQ(0, tonetest::Shell("python3 -c \"import wave,sys; w=wave.open(sys.argv[1]); "
                                     "sys.exit(0 if (w.getnchannels(),w.getsampwidth(),w.getframerate(),"
                                     "w.getnframes())==(2,2,48000,96000) else 1)\" '" +
                                     (m_root / "take.wav").string() + "'"));
    }
    // Saving again writes the same recording again.
    fs::remove(m_root / "take.wav");
    // The recording stays in the buffer after a save, so a second save rebuilds the removed file.
    b->SaveToFile();
    EXPECT_EQ(samples, tonetest::ReadWaveSamples(m_root / "take.wav"));
}

TEST_F(CaptureTest, AFullBufferStopsByItselfInWholeFrames)
{
    m_device->SetChannels(1);
    m_device->SetSamplesPerSecond(22050);
    auto b = NewBuffer(333);
    b->Record();
    const auto samples = tonetest::Counting(22050);
    snd::VirtualSoundInput::Feed(samples.data(), 22050);
    // The second of frames fed is three times the 333 ms limit, so recording has ended inside Feed
    // itself, with no Stop.
    EXPECT_FALSE(b->IsRecording());
    // 333 ms of 22,050 frames of 2 bytes: 14,685.3 bytes, cut to whole frames.
    EXPECT_EQ(14684u, b->GetRecordedBytes());
    EXPECT_EQ(0, b->InstancePoll());
}

TEST_F(CaptureTest, SizesNamesAndFormatsAreChecked)
{
    auto b = NewBuffer(1000);
    EXPECT_EQ(18010u, ErrorOf([&] { b->SetMaxLength(50); }));
    EXPECT_EQ(18018u, ErrorOf([&] { b->SetMaxLength(60001); }));
    EXPECT_EQ(0u, ErrorOf([&] { b->SetMaxLength(60000); }));
    b->SetFilename((m_root / "A.WAV").string());
    EXPECT_EQ((m_root / "A.WAV").string(), b->GetFilename());
    // Saving before anything was recorded is 18037; a Record and Stop with nothing fed is 18038
    // instead.
    EXPECT_EQ(18037u, ErrorOf([&] { b->SaveToFile(); }));
    auto c = NewBuffer(1000);
    c->Record();
    c->Stop();
    EXPECT_EQ(18038u, ErrorOf([&] { c->SaveToFile(); }));
    // A 12-bit format is accepted by the device and refused only when a buffer made afterwards
    // starts recording.
    m_device->SetBitsPerSample(12);
    auto d = NewBuffer(1000);
    EXPECT_EQ(18020u, ErrorOf([&] { d->Record(); }));
    CRtePtr<CSoundCaptureDevice> closed;
    closed.Attach(new CSoundCaptureDevice());
    // A device that was never opened makes no capture buffer.
    EXPECT_EQ(10053u, ErrorOf([&] { closed->CreateCaptureBuffer(); }));
}

// A device whose input is not there does not open: the researcher learns
// it from Open, with the hint to plug a microphone in, not from a Record
// mid-run.
TEST_F(CaptureTest, ADeviceWithoutAnInputDoesNotOpen)
{
    // This device is created after SetUp's, so it is the one that meets the default host and the
    // input name that no system device has.
    tessaly::SettingsStore store(m_root / "xdg" / "Tessaly" / "settings.ini");
    ASSERT_TRUE(store.SetString("Software\\Halvane\\Tessaly\\SoundCapture", "Host", "default"));
    ASSERT_TRUE(store.SetString("Software\\Halvane\\Tessaly\\SoundCapture", "Device", "no such input"));
    CRtePtr<CSoundCaptureDevice> device;
    device.Attach(new CSoundCaptureDevice());
    device->SetName("Missing");
    std::string message;
    try
    {
        device->Open();
        ADD_FAILURE() << "opened without an input";
    }
    catch (const CRteException& e)
    {
        EXPECT_EQ(10051u, e.ErrNum());
        message = e.ErrMsg();
    }
    EXPECT_NE(message.find("Device Name: Missing\n"), std::string::npos) << message;
    // What the host lacks, in the system's words, and how to record anyway.
    EXPECT_NE(message.find("Error: 0x00000385\nMessage: 'No sound input to record from: no such input device: "
                           "no such input\nTo record without a microphone, set TESSALY_SOUND_INPUT to silence, "
                           "tone:<Hz> or file:<path of a WAV file>'"),
              std::string::npos)
        << message;
    EXPECT_EQ(message.find("DirectX"), std::string::npos) << message;
    EXPECT_NE(device->GetState(), CDevice::StateOpen);
    // A failed Open leaves the device in the same state as one never opened: no buffers.
    EXPECT_EQ(10053u, ErrorOf([&] { device->CreateCaptureBuffer(); }));
}

TEST_F(CaptureTest, RecordingOnASecondBufferSavesTheFirstsPendingRecording)
{
    auto first = NewBuffer(1000);
    first->SetFilename((m_root / "first.wav").string());
    first->Record();
    const auto samples = tonetest::Counting(2000);
    // 1,000 stereo frames are fed, exactly the 2,000 counted samples the file must hold.
    snd::VirtualSoundInput::Feed(samples.data(), 1000);
    auto second = NewBuffer(1000);
    // Starting the second buffer saves the first one's recording to first.wav without a Stop on
    // the first.
    second->Record();
    EXPECT_EQ(samples, tonetest::ReadWaveSamples(m_root / "first.wav"));
    EXPECT_FALSE(first->GetRecordingNeedsSaved());
    EXPECT_TRUE(second->IsRecording());
}

TEST_F(CaptureTest, ASoundBufferPlaysACopyOfARecording)
{
    const auto samples = tonetest::Counting(9600);
    auto b = Recording(samples);
    CRtePtr<CSoundDevice> out;
    auto s = OutputBuffer(out);
    s->SetSoundMode(CSoundBuffer::Buffered);
    s->Copy(b.Get());
    s->Play();
    // Up to 400 steps of the virtual clock, each followed by a poll, stopping early once the
    // buffer leaves Playing.
    for (int i = 0; i < 400 && s->GetStatus() == CSoundBuffer::Playing; ++i)
    {
        snd::VirtualSoundClock::Advance(1);
        s->SoundBufferInstancePoll();
    }
    // Closing the output device completes out.wav before it is read.
    out->Close();
    std::vector<int16_t> heard = tonetest::ReadWaveSamples(m_root / "out.wav");
    // Zero samples are dropped from what was heard, so silence written around the played sound is
    // not compared.
    heard.erase(std::remove(heard.begin(), heard.end(), 0), heard.end());
    EXPECT_EQ(samples, heard);
}

// A streaming target refuses a recording with its own error (not the one of
// two sound buffers); no recording to copy is "Can't copy buffer".
TEST_F(CaptureTest, CopyingARecordingIntoAStreamingBufferOrFromNothingIsRefused)
{
    auto b = Recording(tonetest::Counting(9600));
    CRtePtr<CSoundDevice> out;
    auto s = OutputBuffer(out);
    const struct
    {
        int32_t mode;
        CSoundCaptureBuffer* source;
        uint32_t error;
        const char* text;
    } cases[] = {{CSoundBuffer::Streaming, b.Get(), 18026, "Buffer must be set to buffered mode to copy."},
                 {CSoundBuffer::Streaming, nullptr, 18026, "Buffer must be set to buffered mode to copy."},
                 {CSoundBuffer::Buffered, nullptr, 18025, "Can't copy buffer"}};
    for (const auto& c : cases)
    {
        // The same sound buffer is reused, its mode reset for each case before Copy.
        s->SetSoundMode(c.mode);
        try
        {
            s->Copy(c.source);
            ADD_FAILURE() << "copied";
        }
        catch (const CRteException& e)
        {
            EXPECT_EQ(c.error, e.ErrNum());
            EXPECT_STREQ(c.text, e.ErrMsg());
        }
    }
    out->Close();
}

TEST(WaveFileWriter, TheLayoutHoldsTheSizesAndAPadByte)
{
    const fs::path folder = fs::temp_directory_path() / ("tonekit-wave-" + std::to_string(getpid()));
    fs::create_directories(folder);
    // PCM, 2 channels, 22,050 Hz, 88,200 bytes a second, 4-byte frames, 16 bits, no extra format
    // bytes; 176,400 bytes are therefore two seconds.
    const dsound::WAVEFORMATEX format{1, 2, 22050, 88200, 4, 16, 0};
    std::vector<uint8_t> bytes(176400);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7);
    // Each piece is an offset and a byte count into `bytes`; every Write must report all its bytes
    // written.
    const auto write = [&](const fs::path& path, std::vector<std::pair<size_t, size_t>> pieces)
    {
        CWaveFileWriter w;
        EXPECT_EQ(dsound::S_OK, w.Open(path.string(), format));
        for (auto [at, n] : pieces)
        {
            uint32_t written = 0;
            EXPECT_EQ(dsound::S_OK, w.Write(static_cast<uint32_t>(n), bytes.data() + at, &written));
            EXPECT_EQ(n, written);
        }
        EXPECT_EQ(dsound::S_OK, w.Close());
        return CaptureReadAll(path);
    };
    const std::string whole = write(folder / "whole.wav", {{0, bytes.size()}});
    ASSERT_EQ(56u + 176400u, whole.size());
    uint32_t riff, fact, data;
    // The offsets follow from a 16-byte fmt chunk: the RIFF size at 4, the fact chunk at 36 with
    // its value at 44, and the data size at 52 before the samples at 56.
    std::memcpy(&riff, whole.data() + 4, 4);
    std::memcpy(&fact, whole.data() + 44, 4);
    std::memcpy(&data, whole.data() + 52, 4);
    // RIFF size is the file size less its first 8 bytes: 176,456 − 8 = 176,448.
    EXPECT_EQ(176448u, riff);
    EXPECT_EQ(0u, fact);
    EXPECT_EQ(176400u, data);
    EXPECT_EQ("fact", whole.substr(36, 4));
    // Writing in two pieces gives a file identical byte for byte to a single write.
    EXPECT_EQ(whole, write(folder / "pieces.wav", {{0, 1000}, {1000, bytes.size() - 1000}}));
    const std::string odd = write(folder / "odd.wav", {{0, 3}});
    // Three data bytes are padded with one zero byte to an even chunk, so the file is 60 bytes
    // while the data size stays 3.
    ASSERT_EQ(56u + 4u, odd.size());
    std::memcpy(&data, odd.data() + 52, 4);
    EXPECT_EQ(3u, data);
    EXPECT_EQ('\0', odd.back());
    CWaveFileWriter missing;
    // Open fails in a folder that does not exist, and a Write on the writer it leaves reports that
    // it was never opened.
    EXPECT_EQ(dsound::E_FAIL, missing.Open((folder / "no" / "such.wav").string(), format));
    uint32_t written = 0;
    EXPECT_EQ(CWaveFileWriter::CO_E_NOTINITIALIZED, missing.Write(1, bytes.data(), &written));
    fs::remove_all(folder);
}

TEST(WaveFileWriter, AFullDiskLeavesNoFileUnderTheName)
{
    const fs::path folder = fs::temp_directory_path() / ("tonekit-full-" + std::to_string(getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "keep.wav") << "an earlier take";
    const dsound::WAVEFORMATEX format{1, 2, 22050, 88200, 4, 16, 0};
    std::vector<uint8_t> bytes(100000, 1);
    dsound::HRESULT result = dsound::S_OK;
    // Under a 4,096-byte file limit, the 100,000-byte write cannot reach disk in full, so Write or
    // Close fails.
    tonetest::WithFileSizeLimit(4096,
                                [&]
                                {
                                    CWaveFileWriter w;
                                    result = w.Open((folder / "keep.wav").string(), format);
                                    uint32_t written = 0;
                                    if (result == dsound::S_OK)
                                        result = w.Write(static_cast<uint32_t>(bytes.size()), bytes.data(),
                                                         &written);
                                    // Close is still called after an earlier failure, but its
                                    // result is dropped so the first failure is the one checked.
                                    if (result == dsound::S_OK)
                                        result = w.Close();
                                    else
                                        w.Close();
                                });
    EXPECT_NE(dsound::S_OK, result);
    EXPECT_EQ("an earlier take", CaptureReadAll(folder / "keep.wav"));
    // Exactly one entry remains in the folder, the earlier take, so the failed write left no other
    // file beside it.
    EXPECT_EQ(1, std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    fs::remove_all(folder);
}
