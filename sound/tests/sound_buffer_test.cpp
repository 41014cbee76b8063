// Sound buffers on a device of SoundPath's callback-driver output writing a
// WAV file on the virtual clock: what reaches the output, sample by sample,
// for buffered and streaming sounds, offsets, pause, stop and the device's
// suspend and resume; the properties and their errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <thread>

#include "common/rte_ptr.h"
#include "media/soundpath/direct_sound_dsound.h"
#include "media/soundpath/tests/support/held_pacing.h"
#include "platform/sound/sound_output.h"
#include "platform/xml/xml_document.h"
#include "sound/graph_presenter.h"
#include "sound/sound_buffer.h"
#include "sound/sound_device.h"
#include "sound/sound_out.h"
#include "sound/tests/support/sound_test_support.h"
#include "tests/e2e/e2e_support.h"
#include "tests/fake_context/fake_context.h"

namespace fs = std::filesystem;
namespace snd = tessaly::sound;
using tonetest::ReadWaveSamples;

namespace
{

class SoundBufferTest : public tonetest::SoundTest
{
protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        m_out = m_root / "out.wav";
        UseWavDriver(m_out);
        m_device.Attach(new CSoundDevice());
        m_device->SetApi("ASIO");
        try
        {
            ASSERT_EQ(0u, m_device->Open());
        }
        catch (const CRteException& e)
        {
            FAIL() << e.ErrNum() << " " << e.ErrMsg();
        }
    }
    void TearDown() override
    {
        if (m_device)
        {
            m_device->Close();
        }
        m_device = nullptr;
        SoundTest::TearDown();
    }
    CRtePtr<CSoundBuffer> NewBuffer(int32_t maxLength = 5000, bool controls = false)
    {
        _SOUNDBUFFERINFO info{maxLength, controls ? 1 : 0, controls ? 1 : 0};
        CSoundBuffer* b = nullptr;
        m_device->CreateBuffer(&info, &b);
        CRtePtr<CSoundBuffer> held;
        held.Attach(b);
        return held;
    }
    // Runs the virtual clock period by period, polling the buffer as the
    // run loop would, until the buffer stops or `limit` periods passed.
    int Run(CSoundBuffer& b, int limit)
    {
        int periods = 0;
        while (periods < limit && b.GetStatus() != CSoundBuffer::Stopped)
        {
            snd::VirtualSoundClock::Advance(1);
            b.SoundBufferInstancePoll();
            ++periods;
        }
        return periods;
    }
    // The output's samples from the first that is not silence.
    std::vector<int16_t> Heard()
    {
        m_device->Close();
        std::vector<int16_t> all = ReadWaveSamples(m_out);
        auto first = std::find_if(all.begin(), all.end(), [](int16_t s) { return s != 0; });
        return std::vector<int16_t>(first, all.end());
    }

    fs::path m_out;
    CRtePtr<CSoundDevice> m_device;
};

std::vector<int16_t> Trimmed(std::vector<int16_t> v)
{
    while (!v.empty() && v.back() == 0)
        v.pop_back();
    return v;
}

} // namespace

TEST_F(SoundBufferTest, ANewBufferHasTheDocumentedDefaults)
{
    auto b = NewBuffer();
    EXPECT_EQ(0, b->GetStatus());
    EXPECT_EQ(1, b->GetSoundMode());
    EXPECT_EQ(5000, b->GetMaxLength());
    EXPECT_TRUE(b->GetStopAfter());
    EXPECT_EQ("NextOnsetTime", b->GetStopAfterMode());
    EXPECT_EQ(-999999, b->GetLoadTime());
    EXPECT_EQ(0, b->GetSize());
    EXPECT_EQ(-1, b->GetCurrentPosition());
    b->SetStopAfterMode("offsettime");
    EXPECT_EQ("OffsetTime", b->GetStopAfterMode());
    b->SetStopAfterMode("later");
    EXPECT_EQ("", b->GetStopAfterMode());
}

TEST_F(SoundBufferTest, PropertyErrorsAreRaisedAndLeaveTheValue)
{
    auto b = NewBuffer();
    struct Case
    {
        std::function<void()> call;
        uint32_t number;
    } cases[] = {
        {[&] { b->SetPositionTimeFormat(-1); }, 18014},
        {[&] { b->SetPositionTimeFormat(4); }, 18014},
        {[&] { b->SetSoundMode(2); }, 18015},
        {[&] { b->SetMaxLength(99); }, 18010},
        {[&] { b->SetCurrentPosition(0); }, 18008},
        {[&] { b->Load(true); }, 101},
        {[&] { b->Play(); }, 101},
        {[&]
         {
             b->SetSoundMode(CSoundBuffer::Buffered);
             b->Play();
         },
         18030},
    };
    for (const Case& c : cases)
    {
        try
        {
            c.call();
            ADD_FAILURE() << "no error " << c.number;
        }
        catch (const CRteException& e)
        {
            EXPECT_EQ(c.number, e.ErrNum());
            EXPECT_FALSE(e.IsFatal());
        }
    }
    EXPECT_EQ(0, b->GetPositionTimeFormat());
    EXPECT_EQ(5000, b->GetMaxLength());
    // A missing file is named as the script gave it, with the path looked
    // for.
    b->SetFilename((m_root / "sub" / ".." / "missing.wav").string());
    try
    {
        b->Load(true);
        ADD_FAILURE() << "loaded a missing file";
    }
    catch (const CRteException& e)
    {
        EXPECT_EQ(18028u, e.ErrNum());
        EXPECT_EQ("Unable to find the sound file specified\n\nName: " +
                      (m_root / "sub" / ".." / "missing.wav").string() +
                      "\nPath: " + (m_root / "missing.wav").string(),
                  e.ErrMsg());
    }
}

namespace
{
// A fill thread that begins only after the time it had to begin in.
void BeginLate()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
}
} // namespace

TEST_F(SoundBufferTest, AFillThreadThatDoesNotBeginInTimeFailsTheLoadAndTheBufferGivesUpItsSound)
{
    tonetest::WriteWave(m_root / "in.wav", tonetest::Counting(4800));
    auto b = NewBuffer(1000);
    b->SetFilename((m_root / "in.wav").string());
    CRtePtr<tessaly::FakeContext> values;
    values.Attach(new tessaly::FakeContext());
    values->values["Sound.LoadAffinity"] = "2"; // a fill thread, whatever the machine
    CSoundBuffer::SetStartWait(50);
    CSoundBuffer::SetFillThreadStartHook(&BeginLate);
    uint32_t number = 0;
    std::string message;
    try
    {
        b->Load(true);
    }
    catch (const CRteException& e)
    {
        number = e.ErrNum();
        message = e.ErrMsg();
    }
    CSoundBuffer::SetFillThreadStartHook(nullptr);
    CSoundBuffer::SetStartWait(3000);
    EXPECT_EQ(18031u, number);
    EXPECT_EQ(
        0u, message.find("Unable to communicate with thread that fills the sound buffer contents\nExtra1: "))
        << message;
    // Shut down: no sound, no output buffer, no device; it must be made again.
    EXPECT_EQ(0, b->GetSize());
    EXPECT_EQ(nullptr, b->GetSoundDevice());
    // With time to begin, the same sound loads in a new buffer.
    auto again = NewBuffer(1000);
    again->SetFilename((m_root / "in.wav").string());
    EXPECT_NO_THROW(again->Load(true));
    EXPECT_EQ(4800 * 2, again->GetSize());
}

TEST_F(SoundBufferTest, TheConversionsFollowTheFormat)
{
    tonetest::WriteWave(m_root / "in.wav", tonetest::Counting(4410 * 2), 44100);
    auto b = NewBuffer();
    b->SetFilename((m_root / "in.wav").string());
    b->SetSoundMode(CSoundBuffer::Buffered);
    b->Load(false);
    // The device enforces its own format: the 44.1 kHz sound is delivered
    // at 48 kHz, and every conversion follows that format.
    EXPECT_EQ(48000, b->GetSamplesPerSecond());
    EXPECT_EQ(192000, b->ConvertMilliSecondsToBytes(1000));
    EXPECT_EQ(192000u, b->ConvertReferenceTimeToBytes(10000000));
    EXPECT_EQ(10000000, b->ConvertBytesToReferenceTime(192000));
    EXPECT_EQ(4800 * 4, b->GetSize());
}

TEST_F(SoundBufferTest, AMoviesPositionsBecomeOffsetsInThePositionFormat)
{
    tonetest::WriteWave(m_root / "in.wav", tonetest::Counting(4800 * 2), 48000);
    auto b = NewBuffer();
    b->SetFilename((m_root / "in.wav").string());
    b->Load(false);
    const struct
    {
        int32_t format;
        int32_t start; // 0.25 s
        int32_t stop;  // 0.5 s
    } cases[] = {{CSoundBuffer::Milli, 250, 500},
                 {CSoundBuffer::Micro, 250000, 500000},
                 {CSoundBuffer::Bytes, 48000, 96000},
                 {CSoundBuffer::ReferenceTime, 2500000, 5000000}};
    for (const auto& c : cases)
    {
        b->SetPositionTimeFormat(c.format);
        b->SetStartOffsetFrameTime(2500000);
        b->SetStopOffsetFrameTime(5000000);
        EXPECT_EQ(b->GetStartOffset(), c.start) << c.format;
        EXPECT_EQ(b->GetStopOffset(), c.stop) << c.format;
        EXPECT_EQ(b->GetStartOffsetFrameTime(), 2500000) << c.format;
    }
    // A sound that does not play is not moved.
    b->SetCurrentPositionFrameTime(1000000);
    EXPECT_EQ(b->GetStartOffsetFrameTime(), 2500000);
    EXPECT_EQ(b->GetStatus(), CSoundBuffer::Stopped);
}

TEST_F(SoundBufferTest, ABufferedSoundFromAStartOffsetIsExactlyTheTrimmedFile)
{
    if (!tonetest::HaveTool("sox"))
        GTEST_SKIP() << "sox is not installed (scripts/setup.sh installs it)";
    const auto samples = tonetest::Counting(48000 * 2 * 3);
    tonetest::WriteWave(m_root / "in.wav", samples);
    ASSERT_EQ(0, tonetest::Shell("sox " + (m_root / "in.wav").string() + " " + (m_root / "ref.wav").string() +
                                 " trim 1.5"));
    const auto reference = ReadWaveSamples(m_root / "ref.wav");
    ASSERT_EQ(size_t(48000 * 2 * 3 / 2), reference.size());

    auto b = NewBuffer();
    b->SetFilename((m_root / "in.wav").string());
    b->SetSoundMode(CSoundBuffer::Buffered);
    b->SetStartOffset(1500);
    b->Load(true);
    b->Play();
    EXPECT_EQ(CSoundBuffer::Playing, b->GetStatus());
    Run(*b, 1000);
    EXPECT_EQ(CSoundBuffer::Stopped, b->GetStatus());
    EXPECT_EQ(reference, Trimmed(Heard()));
}

TEST_F(SoundBufferTest, StreamingThirtySecondsThroughAFiveSecondRingHasNoGapAndNoRepeat)
{
    const auto samples = tonetest::Counting(48000 * 2 * 30);
    tonetest::WriteWave(m_root / "long.wav", samples);
    auto b = NewBuffer(5000);
    b->SetFilename((m_root / "long.wav").string());
    ASSERT_EQ(CSoundBuffer::Streaming, b->GetSoundMode());
    b->Load(true);
    b->Play();
    int32_t lastPosition = 0;
    int periods = 0;
    while (b->GetStatus() == CSoundBuffer::Playing && periods < 48000 * 40 / 256)
    {
        snd::VirtualSoundClock::Advance(8);
        b->SoundBufferInstancePoll();
        periods += 8;
        const int32_t position = b->GetCurrentPosition();
        if (position >= 0)
        {
            EXPECT_GE(position, lastPosition);
            lastPosition = position;
        }
    }
    EXPECT_EQ(CSoundBuffer::Stopped, b->GetStatus());
    EXPECT_GT(lastPosition, 29000);
    EXPECT_EQ(samples, Trimmed(Heard()));
}

// The callback driver takes a whole period of every playing buffer at
// once, from where the play cursor is, and ToneKit refills its ring a
// quarter at a time behind the cursor: a period not well short of three
// quarters of the ring read parts of it not refilled yet, the ring's last
// pass. A streaming sound is heard sample for sample whatever its
// MaxLength against the driver's period.
TEST_F(SoundBufferTest, AStreamingSoundIsWholeWhateverItsMaxLengthAgainstTheDriversPeriod)
{
    struct PeriodCase
    {
        uint32_t frames;
        int32_t maxLength;
    };
    const auto samples = tonetest::Counting(48000 * 2);
    for (const PeriodCase c : {PeriodCase{256, 100}, PeriodCase{4096, 100}, PeriodCase{4096, 200},
                               PeriodCase{8192, 100}, PeriodCase{8192, 200}})
        try
        {
            SCOPED_TRACE(std::to_string(c.frames) + " frames a period, MaxLength " +
                         std::to_string(c.maxLength));
            m_device->Close();
            fs::remove(m_out);
            UseWavDriver(m_out, c.frames);
            ASSERT_EQ(0u, m_device->Open());
            tonetest::WriteWave(m_root / "in.wav", samples);
            auto b = NewBuffer(c.maxLength);
            b->SetFilename((m_root / "in.wav").string());
            b->Load(true);
            b->Play();
            Run(*b, 200);
            EXPECT_EQ(CSoundBuffer::Stopped, b->GetStatus());
            // The script still sees the MaxLength it set.
            EXPECT_EQ(c.maxLength, b->GetMaxLength());
            const std::vector<int16_t> heard = Trimmed(Heard());
            const auto differ = std::mismatch(samples.begin(), samples.end(), heard.begin(), heard.end());
            EXPECT_EQ(differ.first, samples.end()) << "from frame " << (differ.first - samples.begin()) / 2;
            EXPECT_EQ(samples.size(), heard.size());
        }
        catch (const CRteException& e)
        {
            ADD_FAILURE() << e.ErrNum() << " " << e.ErrMsg();
        }
}

// A sound loaded again in the other mode gets the buffer that mode needs:
// streaming, a ring longer than MaxLength for a driver that takes 4096
// frames at once; buffered, MaxLength. A ring kept from a buffered load
// is too short for the driver's periods.
TEST_F(SoundBufferTest, ASoundLoadedAgainInTheOtherModeGetsTheBufferThatModeNeeds)
{
    m_device->Close();
    UseWavDriver(m_out, 4096);
    ASSERT_EQ(0u, m_device->Open());
    // 250 ms to play buffered within MaxLength, 1 s to stream round it.
    struct ModeCase
    {
        int32_t mode;
        std::vector<int16_t> samples;
    };
    const ModeCase cases[] = {{CSoundBuffer::Buffered, tonetest::Counting(12000 * 2)},
                              {CSoundBuffer::Streaming, tonetest::Counting(48000 * 2)},
                              {CSoundBuffer::Buffered, tonetest::Counting(12000 * 2)}};
    auto b = NewBuffer(300);
    for (const ModeCase& c : cases)
        try
        {
            const fs::path file = m_root / (std::to_string(c.samples.size()) + ".wav");
            tonetest::WriteWave(file, c.samples);
            b->SetFilename(file.string());
            b->SetSoundMode(c.mode);
            b->Load(true);
            b->Play();
            Run(*b, 200);
            EXPECT_EQ(CSoundBuffer::Stopped, b->GetStatus()) << c.mode;
            // Silence between the sounds.
            snd::VirtualSoundClock::Advance(2);
        }
        catch (const CRteException& e)
        {
            ADD_FAILURE() << c.mode << ": " << e.ErrNum() << " " << e.ErrMsg();
        }
    // Each play, cut at the silences (the sound holds no 0).
    const std::vector<std::vector<int16_t>> runs = e2e::RunsBetweenSilences(Heard());
    ASSERT_EQ(std::size(cases), runs.size());
    for (size_t k = 0; k < runs.size(); ++k)
    {
        const std::vector<int16_t>& samples = cases[k].samples;
        const auto differ = std::mismatch(samples.begin(), samples.end(), runs[k].begin(), runs[k].end());
        EXPECT_EQ(differ.first, samples.end())
            << k << ": from frame " << (differ.first - samples.begin()) / 2;
        EXPECT_EQ(samples.size(), runs[k].size()) << k;
    }
}

TEST_F(SoundBufferTest, PauseAndContinueLoseNothing)
{
    const auto samples = tonetest::Counting(48000 * 2 * 2);
    for (int mode : {CSoundBuffer::Buffered, CSoundBuffer::Streaming})
        try
        {
            SCOPED_TRACE(mode);
            TearDown();
            SetUp();
            tonetest::WriteWave(m_root / "in.wav", samples);
            auto b = NewBuffer(1000);
            b->SetFilename((m_root / "in.wav").string());
            b->SetSoundMode(mode);
            if (mode == CSoundBuffer::Buffered)
            {
                b->SetFilename((m_root / "short.wav").string());
                tonetest::WriteWave(m_root / "short.wav", tonetest::Counting(48000));
            }
            b->Load(true);
            b->Play();
            for (int i = 0; i < 40; ++i)
            {
                snd::VirtualSoundClock::Advance(1);
                b->SoundBufferInstancePoll();
            }
            const int32_t playing = b->GetCurrentPosition();
            ASSERT_GT(playing, 0);
            b->Pause();
            EXPECT_EQ(CSoundBuffer::Paused, b->GetStatus());
            const int32_t paused = b->GetCurrentPosition();
            EXPECT_EQ(playing, paused) << "a paused sound reads where it paused";
            snd::VirtualSoundClock::Advance(20);
            b->SoundBufferInstancePoll();
            EXPECT_EQ(paused, b->GetCurrentPosition());
            b->Continue();
            Run(*b, 2000);
            // The pause is silence in the output; the sound itself is whole.
            std::vector<int16_t> heard = Heard();
            heard.erase(std::remove(heard.begin(), heard.end(), 0), heard.end());
            const auto expected = mode == CSoundBuffer::Buffered ? tonetest::Counting(48000) : samples;
            ASSERT_EQ(expected.size(), heard.size());
            EXPECT_EQ(expected, heard);
        }
        catch (const CRteException& e)
        {
            ADD_FAILURE() << e.ErrNum() << " " << e.ErrMsg();
        }
}

TEST_F(SoundBufferTest, ASuspendedDeviceResumesItsSoundWhereItWas)
{
    const auto samples = tonetest::Counting(48000 * 2 * 8);
    tonetest::WriteWave(m_root / "in.wav", samples);
    auto b = NewBuffer(2000);
    b->SetFilename((m_root / "in.wav").string());
    b->Load(true);
    b->Play();
    for (int i = 0; i < 200; ++i)
    {
        snd::VirtualSoundClock::Advance(1);
        b->SoundBufferInstancePoll();
    }
    const int32_t before = b->GetCurrentPosition();
    m_device->Suspend();
    EXPECT_EQ(-1, b->GetCurrentPosition());
    m_device->Resume();
    EXPECT_EQ(CSoundBuffer::Playing, b->GetStatus());
    EXPECT_GE(b->GetCurrentPosition(), before);
    EXPECT_LE(b->GetCurrentPosition(), before + 10);
    Run(*b, 48000 * 12 / 256);
    EXPECT_EQ(CSoundBuffer::Stopped, b->GetStatus());
}

TEST_F(SoundBufferTest, ASoundOutDefinitionMakesItsBufferOnTheFirstSoundDevice)
{
    tonetest::WriteWave(m_root / "in.wav", tonetest::Counting(4800));
    tessaly::xml::XmlDocument doc;
    ASSERT_TRUE(doc.LoadText("<Object><Name>Tone</Name><ComposaItem><ObjectData><BufferSize>1200</BufferSize>"
                             "<VolumeControl></VolumeControl><Filename>" +
                             (m_root / "in.wav").string() +
                             "</Filename><StopAfterMode>OffsetTime</StopAfterMode></ObjectData></ComposaItem>"
                             "</Object>"));
    const tessaly::xml::XmlNode node = doc.GetDocumentElement();
    CRtePtr<CSoundOut> out;
    out.Attach(new CSoundOut());
    try
    {
        out->LoadXml(&node, 0);
    }
    catch (const CRteException& e)
    {
        FAIL() << e.ErrNum() << " " << e.ErrMsg();
    }
    CRtePtr<CSoundBufferCollection> buffers;
    buffers.Attach(out->GetBuffers());
    ASSERT_EQ(1u, buffers->GetCount());
    CRtePtr<CSoundBuffer> b;
    CRteObject* item = buffers->GetItem(1u);
    b = item;
    item->Release();
    ASSERT_TRUE(b);
    EXPECT_EQ(1200, b->GetMaxLength());
    EXPECT_TRUE(b->GetVolumeControl()); // an empty text is true
    EXPECT_FALSE(b->GetPanControl());   // a missing one is not
    EXPECT_EQ(0, b->GetSoundMode());    // no SoundMode element: buffered
    EXPECT_EQ("OffsetTime", b->GetStopAfterMode());
    EXPECT_TRUE(b->GetLoop()); // no Loop element reads as true
    EXPECT_EQ(-999999, out->GetLoadTimeMicro());
    try
    {
        out->SetActiveBuffer(2);
        ADD_FAILURE();
    }
    catch (const CRteException& e)
    {
        EXPECT_EQ(18007u, e.ErrNum());
    }
    m_device->Close();
    m_device = nullptr;
    CRtePtr<CSoundOut> orphan;
    orphan.Attach(new CSoundOut());
    // The closed device is still the run's sound device; a definition
    // without object data makes no buffer, and playing it has no buffer.
    tessaly::xml::XmlDocument bare;
    ASSERT_TRUE(bare.LoadText("<Object><Name>Bare</Name></Object>"));
    const tessaly::xml::XmlNode bareNode = bare.GetDocumentElement();
    orphan->LoadXml(&bareNode, 0);
    try
    {
        orphan->Play();
        ADD_FAILURE();
    }
    catch (const CRteException& e)
    {
        EXPECT_EQ(10041u, e.ErrNum());
    }
}

TEST_F(SoundBufferTest, TheCodecConfigurationSendsAFileToTheMediaGraphWhichCannotLoadIt)
{
    const fs::path mapFolder = m_root / "data-home" / "Zvk" / "Tessaly" / "3.0" / "Mapwright";
    fs::create_directories(mapFolder);
    setenv("XDG_DATA_HOME", (m_root / "data-home").c_str(), 1);
    EXPECT_TRUE(CSoundPresenterDirectShow::UsesFFmpeg("tone.wav")); // no codec map yet
    std::ofstream(mapFolder / "CodecMap.xml")
        << "<CodecMap><Extensions>"
           "<Extension><When>.wav</When><Use>{E436EBB5-524F-11CE-9F53-0020AF0BA770}</Use></Extension>"
           "<Extension><When>.flac</When><Use>{777B09FE-3980-4F01-BD77-F7F9A08A9594}</Use></Extension>"
           "<Extension><When>.ogg</When><Use>not a class</Use></Extension>"
           "</Extensions></CodecMap>";
    const struct
    {
        const char* name;
        bool ffmpeg;
    } cases[] = {{"tone.wav", false}, {"TONE.WAV", false}, {"tone.flac", true},    {"tone.ogg", true},
                 {"tone.mp3", true},  {"tone", true},      {"x.wav']|//*['", true}};
    for (const auto& c : cases)
        EXPECT_EQ(c.ffmpeg, CSoundPresenterDirectShow::UsesFFmpeg(c.name)) << c.name;

    tonetest::WriteWave(m_root / "in.wav", tonetest::Counting(4800));
    auto b = NewBuffer();
    b->SetFilename((m_root / "in.wav").string());
    try
    {
        b->Load(true);
        ADD_FAILURE() << "loaded";
    }
    catch (const CRteException& e)
    {
        // The mapped source is no element of the graph's: no sound renderer.
        EXPECT_EQ(18051u, e.ErrNum());
        const std::string path = (m_root / "in.wav").string();
        EXPECT_EQ("Unable to load sound 205\nSound: '" + path + "'\nReport: '" + path +
                      "-AudioLoadReport.xml'",
                  std::string(e.ErrMsg()));
        EXPECT_FALSE(e.IsFatal());
    }
    EXPECT_THROW(b->Play(), CRteException);
    unsetenv("XDG_DATA_HOME");
}

// A PCM WAVE file of the samples' bytes.
std::string PcmWave(const std::string& data, uint32_t rate, uint16_t channels, uint16_t bits)
{
    std::string s = "RIFF";
    auto put = [&s](uint32_t v, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            s += static_cast<char>(v >> (8 * i));
    };
    put(36 + static_cast<uint32_t>(data.size()), 4);
    s += "WAVEfmt ";
    put(16, 4);
    put(1, 2);
    put(channels, 2);
    put(rate, 4);
    put(rate * channels * bits / 8, 4);
    put(channels * bits / 8, 2);
    put(bits, 2);
    s += "data";
    put(static_cast<uint32_t>(data.size()), 4);
    return s + data;
}

// The system's output mixes sounds of any format: a sound keeps the format
// its presenter gives (a 0.2 s 44.1 kHz sound reads its own size and rate,
// in the decoder's 16-bit stereo), and plays whole, converted into the
// output's 48 kHz as it is mixed.
TEST_F(SoundBufferTest, ASoundOnTheSystemOutputKeepsItsOwnFormatAndPlaysWhole)
{
    const auto previous = SoundPath::GetPassThroughBackend();
    SoundPath::SetPassThroughBackend(snd::Backend::Virtual);
    CRtePtr<CSoundDevice> system;
    system.Attach(new CSoundDevice());
    system->SetApi("directsound");
    ASSERT_EQ(0u, system->Open());
    EXPECT_FALSE(system->GetEnforceFormat());
    struct Case
    {
        uint16_t channels;
        uint16_t bits;
    };
    for (const Case c : {Case{2, 16}, Case{1, 16}})
    {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.bits) + " bits");
        // 0.2 s of one level, 8000 of 32768, in every channel.
        const uint32_t frames = 8820;
        const uint32_t width = c.bits / 8;
        std::string data;
        for (uint32_t i = 0; i < frames * c.channels; ++i)
        {
            const int32_t sample = 8000 << (c.bits - 16);
            for (uint32_t b = 0; b < width; ++b)
                data += static_cast<char>((sample >> (8 * b)) & 0xFF);
        }
        e2e::WriteFile(m_root / "in.wav", PcmWave(data, 44100, c.channels, c.bits));
        _SOUNDBUFFERINFO info{2000, 0, 0};
        CSoundBuffer* raw = nullptr;
        system->CreateBuffer(&info, &raw);
        CRtePtr<CSoundBuffer> b;
        b.Attach(raw);
        b->SetFilename((m_root / "in.wav").string());
        b->SetSoundMode(CSoundBuffer::Buffered);
        b->Load(true);
        EXPECT_EQ(44100, b->GetSamplesPerSecond());
        EXPECT_EQ(2, b->GetChannels());
        EXPECT_EQ(16, b->GetBitsPerSample());
        EXPECT_EQ(static_cast<int32_t>(frames * 4), b->GetSize());
        const size_t before = snd::VirtualOutputCapture().size();
        b->Play();
        EXPECT_EQ(CSoundBuffer::Playing, b->GetStatus());
        for (int i = 0; i < 60 && b->GetStatus() == CSoundBuffer::Playing; ++i)
        {
            snd::VirtualSoundClock::Advance(1);
            b->SoundBufferInstancePoll();
        }
        EXPECT_EQ(CSoundBuffer::Stopped, b->GetStatus());
        // 0.2 s at 48 kHz in both channels, at the sound's level.
        const std::vector<uint8_t> bytes = snd::VirtualOutputCapture();
        std::vector<int16_t> heard((bytes.size() - before) / 2);
        std::memcpy(heard.data(), bytes.data() + before, heard.size() * 2);
        // The decoder's mono to stereo lowers the level by 3 dB.
        const int16_t level = c.channels == 2 ? 8000 : 5657;
        EXPECT_NEAR(std::count(heard.begin(), heard.end(), level), 9600 * 2, 4);
        EXPECT_LE(static_cast<long>(heard.size()) - std::count(heard.begin(), heard.end(), level) -
                      std::count(heard.begin(), heard.end(), 0),
                  4)
            << "nothing but the sound's level and silence, bar its edges";
        b->Stop();
    }
    system->Close();
    SoundPath::SetPassThroughBackend(previous);
}

// A script's sounds on the system's output, written to a file in real time
// while the thread writing the file is held back as on a starved machine:
// a sound played and stopped meanwhile is in the file for as long as it
// played, and one played meanwhile is not early, each where it was played.
TEST_F(SoundBufferTest, OnTheSystemOutputToAFileASoundIsWrittenWhereItWasPlayedWhileTheWriterIsHeldBack)
{
    const fs::path heard = m_root / "heard.wav";
    setenv("TESSALY_SOUND_OUTPUT", ("file:" + heard.string()).c_str(), 1);
    const auto previous = SoundPath::GetPassThroughBackend();
    SoundPath::SetPassThroughBackend(snd::Backend::PortAudioDefault);
    soundtest::HeldPacing pacing;
    pacing.Hold(true);
    CRtePtr<CSoundDevice> system;
    system.Attach(new CSoundDevice());
    system->SetApi("directsound");
    const soundtest::Moment opened = soundtest::At([&] { ASSERT_EQ(0u, system->Open()); });
    struct Case
    {
        int16_t level;
        uint32_t length;
        uint32_t play;
        uint32_t stop;
    };
    // Both within the held stretch.
    const Case cases[] = {{8000, 300, 100, 160}, {5000, 50, 250, 0}};
    const uint32_t release = 400;
    std::vector<CRtePtr<CSoundBuffer>> buffers;
    for (const Case& c : cases)
    {
        const fs::path file = m_root / ("tone" + std::to_string(c.level) + ".wav");
        // At the decoder's own rate, so that only the mix converts it, and a
        // steady level stays exactly that level.
        tonetest::WriteWave(file, std::vector<int16_t>(size_t(441) * c.length / 10 * 2, c.level), 44100);
        _SOUNDBUFFERINFO info{2000, 0, 0};
        CSoundBuffer* raw = nullptr;
        system->CreateBuffer(&info, &raw);
        ASSERT_NE(nullptr, raw);
        buffers.emplace_back().Attach(raw);
        buffers.back()->SetFilename(file.string());
        buffers.back()->SetSoundMode(CSoundBuffer::Buffered);
        buffers.back()->Load(true);
    }
    // Each request comes its time after the one before has returned (a
    // request that takes long on a busy machine shifts those after it), the
    // first once the sounds are loaded.
    auto last = std::chrono::steady_clock::now();
    uint32_t lastAt = 0;
    const auto at = [&](uint32_t ms, const std::function<void()>& request)
    {
        std::this_thread::sleep_until(last + std::chrono::milliseconds(ms - lastAt));
        const soundtest::Moment m = soundtest::At(request);
        last = m.after;
        lastAt = ms;
        return m;
    };
    const soundtest::Moment played0 = at(cases[0].play, [&] { buffers[0]->Play(); });
    const soundtest::Moment stopped0 = at(cases[0].stop, [&] { buffers[0]->Stop(); });
    const soundtest::Moment played1 = at(cases[1].play, [&] { buffers[1]->Play(); });
    at(release, [] {});
    pacing.Hold(false);
    while (buffers[1]->GetStatus() == CSoundBuffer::Playing)
    {
        buffers[1]->SoundBufferInstancePoll();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (auto& b : buffers)
        b->Stop();
    system->Close();
    buffers.clear();
    SoundPath::SetPassThroughBackend(previous);
    unsetenv("TESSALY_SOUND_OUTPUT");

    const std::vector<int16_t> samples = ReadWaveSamples(heard);
    ASSERT_FALSE(samples.empty());
    const soundtest::Extent first = soundtest::FindLevel(samples, cases[0].level, 2);
    const soundtest::Extent second = soundtest::FindLevel(samples, cases[1].level, 2);
    ASSERT_GE(first.first, 0) << "the sound played and stopped while held is not in the file";
    ASSERT_GE(second.first, 0);
    const auto [from0, to0] = soundtest::LandingFrames(opened, played0, 48000, 256);
    const auto [end0, endTo0] = soundtest::LandingFrames(opened, stopped0, 48000, 256);
    const auto [from1, to1] = soundtest::LandingFrames(opened, played1, 48000, 256);
    EXPECT_GE(first.first, from0);
    EXPECT_LE(first.first, to0);
    EXPECT_GE(first.last + 1, end0);
    EXPECT_LE(first.last + 1, endTo0);
    EXPECT_NEAR(first.last - first.first + 1, first.count, 1) << "the sound is broken up";
    EXPECT_GE(second.first, from1) << "the sound played while held is early";
    EXPECT_LE(second.first, to1);
    EXPECT_NEAR(48 * 50, second.count, 2) << "the sound played while held is not whole";
}
