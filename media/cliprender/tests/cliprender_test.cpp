// ClipRender's factory and its two renderers in real pipelines.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "media/cliprender/clip_render.h"
#include "platform/display/surface.h"
#include "tests/support/full_disk.h"

using namespace SoundPath;

// The factory entry point of the renderer library, declared with C linkage. Every renderer in
// these tests is made through it, never constructed directly.
extern "C" HRESULT DllGetClassObject(const GUID& clsid, const GUID& iid, void** object);

namespace
{
// Gets the class factory for clsid and asks it for interface iid. The caller owns the returned
// object and releases it. The result is null when the entry point gives no factory. The EXPECT
// checks record a failed call but let the test go on to its own null check.
template <class I> I* Create(const GUID& clsid, const GUID& iid)
{
    IClassFactory* factory = nullptr;
    EXPECT_EQ(DllGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)), kS_OK);
    if (!factory)
        return nullptr;
    I* object = nullptr;
    EXPECT_EQ(factory->CreateInstance(nullptr, iid, reinterpret_cast<void**>(&object)), kS_OK);
    // The factory is let go as soon as the instance exists; the test keeps only the reference that
    // CreateInstance handed out.
    factory->Release();
    return object;
}

// A settings folder of the test's own, so that no user's settings apply.
class ClipRenderTest : public ::testing::Test
{
protected:
    // Each test gets its own folder, named by process id and test name, so parallel runs and
    // successive tests never see each other's settings, dumps or logs. Both XDG variables point at
    // the folder, and the tests write the renderer's ClipRender.ini below it. gst_init comes last,
    // before any pipeline is built.
    void SetUp() override
    {
        m_folder = std::filesystem::temp_directory_path() /
                   ("cliprender_" + std::to_string(::getpid()) + "_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_folder / "My Experiments" / "3.0");
        setenv("XDG_CONFIG_HOME", m_folder.c_str(), 1);
        setenv("XDG_DOCUMENTS_DIR", m_folder.c_str(), 1);
        gst_init(nullptr, nullptr);
    }
    // Removes everything the test left in its folder, including dumps, hidden dump files and logs.
    void TearDown() override { std::filesystem::remove_all(m_folder); }
    std::filesystem::path Settings() const { return m_folder / "My Experiments" / "3.0"; }

    std::filesystem::path m_folder;
};

// Runs "<source> ! renderer" until the end of the stream; the texts of the
// warnings the graph's bus carried on the way go to warnings.
void RunInto(const char* description, GstElement* sink, std::vector<std::string>* warnings = nullptr)
{
    GError* error = nullptr;
    // TRUE links the description's unconnected source pad to a ghost pad on the bin, which is what
    // lets the bin be linked to the renderer's element below.
    GstElement* source = gst_parse_bin_from_description(description, TRUE, &error);
    ASSERT_TRUE(source) << (error ? error->message : "");
    GstElement* pipeline = gst_pipeline_new(nullptr);
    gst_bin_add_many(GST_BIN(pipeline), source, sink, nullptr);
    // ASSERT in a void helper only returns from RunInto. The calling test goes on with whatever
    // state the renderer is in.
    ASSERT_TRUE(gst_element_link(source, sink));
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = nullptr;
    // Warnings are collected and the loop waits again. An end of stream or an error ends it, and
    // so does 10 seconds of silence on the bus, which leaves message null.
    for (;;)
    {
        message = gst_bus_timed_pop_filtered(
            bus, 10 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR | GST_MESSAGE_WARNING));
        if (!message || GST_MESSAGE_TYPE(message) != GST_MESSAGE_WARNING)
            break;
        GError* warning = nullptr;
        gst_message_parse_warning(message, &warning, nullptr);
        if (warnings && warning)
            warnings->push_back(warning->message);
        g_clear_error(&warning);
        gst_message_unref(message);
    }
    // A null message here means the 10-second wait ran out before the stream ended or failed.
    EXPECT_TRUE(message);
    if (message)
    {
        EXPECT_EQ(GST_MESSAGE_TYPE(message), GST_MESSAGE_EOS);
        gst_message_unref(message);
    }
    gst_object_unref(bus);
    // The pipeline is brought to NULL before its last reference goes, so the streaming threads
    // stop first.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
}
} // namespace

TEST_F(ClipRenderTest, FactoryAnswersItsTwoClassesOnly)
{
    // Seeded with a non-null value so the test can see that a refused class clears the out
    // pointer.
    void* object = reinterpret_cast<void*>(1);
    const GUID other = {0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
    EXPECT_EQ(DllGetClassObject(other, IID_IClassFactory, &object), kCLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
    // A null out pointer is refused with E_POINTER even for a class the factory serves.
    EXPECT_EQ(DllGetClassObject(CLSID_FramePathRenderer, IID_IClassFactory, nullptr), kE_POINTER);

    auto* video = Create<IFramePathRenderer>(CLSID_FramePathRenderer, IID_IFramePathRenderer);
    auto* audio = Create<ISoundPathRenderer>(CLSID_SoundPathRenderer, IID_ISoundPathRenderer);
    ASSERT_TRUE(video && audio);
    void* wrong = nullptr;
    // Each renderer answers only its own interface, not the other's.
    EXPECT_EQ(video->QueryInterface(IID_ISoundPathRenderer, &wrong), kE_NOINTERFACE);
    EXPECT_EQ(audio->QueryInterface(IID_IFramePathRenderer, &wrong), kE_NOINTERFACE);
    IBaseFilter* filter = nullptr;
    // Both renderers are reached through IBaseFilter, whose GetElement gives the GStreamer element
    // that pipelines link to.
    ASSERT_EQ(video->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter)), kS_OK);
    EXPECT_TRUE(GST_IS_ELEMENT(filter->GetElement()));
    filter->Release();
    EXPECT_EQ(video->GetFrameCount(nullptr), kE_POINTER);
    EXPECT_EQ(audio->GetAvailable(nullptr), kE_POINTER);
    video->Release();
    audio->Release();
}

TEST_F(ClipRenderTest, SubtypesAndBounds)
{
    auto* video = Create<IFramePathRenderer>(CLSID_FramePathRenderer, IID_IFramePathRenderer);
    std::string list;
    video->GetSupportedMediaSubTypes(&list);
    EXPECT_EQ(list, "{32315659-0000-0010-8000-00AA00389B71};{32595559-0000-0010-8000-00AA00389B71}");
    // Three entries: two braced ids and one bare run of hex digits. The expected list keeps the
    // first entry, drops the second, and returns the bare text in braced, dashed form.
    video->SetSupportedMediaSubTypes(
        "{E436EB7E-524F-11CE-9F53-0020AF0BA770};{11111111-2222-3333-4444-555555555555};32315659000000108000"
        "00AA00389B71");
    video->GetSupportedMediaSubTypes(&list);
    EXPECT_EQ(list, "{E436EB7E-524F-11CE-9F53-0020AF0BA770};{32315659-0000-0010-8000-00AA00389B71}");
    video->Release();

    auto* audio = Create<ISoundPathRenderer>(CLSID_SoundPathRenderer, IID_ISoundPathRenderer);
    int32_t value = 0;
    struct Case
    {
        bool threshold;
        int32_t set, expected;
    } cases[] = {{true, 100, 1024}, {true, 10000000, 3932160}, {false, 0, 2621440}};
    for (const Case& c : cases)
    {
        // Both values are reset before every case, so each expectation depends only on that case's
        // own setting and not on what an earlier case left behind.
        audio->SetThreshold(2097152);
        audio->SetBufferSize(5242880);
        if (c.threshold)
        {
            audio->SetThreshold(c.set);
            audio->GetThreshold(&value);
        }
        else
        {
            audio->SetBufferSize(c.set);
            audio->GetBufferSize(&value);
        }
        EXPECT_EQ(value, c.expected) << c.set;
    }
    // Both outputs are seeded with non-zero values to show that a Read from a renderer that has
    // received nothing clears them and still returns S_OK.
    uint8_t* block = reinterpret_cast<uint8_t*>(1);
    int32_t size = 1;
    EXPECT_EQ(audio->Read(100, &block, &size), kS_OK);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(size, 0);
    audio->Release();
}

TEST_F(ClipRenderTest, VideoRendererQueuesPicturesUpToItsHighWater)
{
    auto* video = Create<IFramePathRenderer>(CLSID_FramePathRenderer, IID_IFramePathRenderer);
    video->SetSupportedMediaSubTypes("{30323449-0000-0010-8000-00AA00389B71}");
    IBaseFilter* filter = nullptr;
    video->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    // 15 red pictures at 25 per second: the stream waits at 10 queued
    // until frames are taken below 5.
    std::thread run(
        [&]
        {
            RunInto("videotestsrc num-buffers=15 pattern=red ! capsfilter "
                    "caps=\"video/x-raw,format=I420,width=32,height=16,framerate=25/1\"",
                    filter->GetElement());
        });
    int32_t count = 0;
    // Polls every 10 ms for up to about 5 seconds until 10 pictures are queued.
    for (int i = 0; i < 500 && count < 10; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        video->GetFrameCount(&count);
    }
    // After a further 50 ms the count must still be 10, which shows the stream really waits at the
    // high water instead of queuing more.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    video->GetFrameCount(&count);
    EXPECT_EQ(count, 10);
    EXPECT_EQ(video->IsEndOfStream(), kS_FALSE);
    std::vector<int64_t> starts;
    // Takes all 15 pictures, retrying every 5 ms when none is ready. The cap of 2000 tries, about
    // 10 seconds, keeps a stalled stream from hanging the test.
    for (int taken = 0, tries = 0; taken < 15 && tries < 2000; ++tries)
    {
        IRenderFrame* frame = nullptr;
        video->GetNextFrame(&frame);
        if (!frame)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        ++taken;
        starts.push_back(frame->GetStartTime());
        auto surface = frame->GetSurface();
        ASSERT_TRUE(surface);
        EXPECT_EQ(surface->GetWidth(), 32);
        tessaly::display::LockedRect locked;
        ASSERT_FALSE(
            tessaly::display::Failed(surface->Lock(nullptr, tessaly::display::kLockReadOnly, locked)));
        // Reads the pixel in row 5, column 7 at 4 bytes per pixel. The red test pattern must come
        // out with a high red byte and a low green byte.
        const uint8_t* pixel = locked.bits + 5 * locked.pitch + 4 * 7; // B, G, R, X
        EXPECT_GT(pixel[2], 200);
        EXPECT_LT(pixel[1], 60);
        surface->Unlock();
        frame->Release();
    }
    // The stream can finish only after the loop has drained the queue below its low mark, so
    // joining here waits for the end of the stream.
    run.join();
    EXPECT_EQ(starts.front(), 0);
    // Times are in 100-nanosecond units: 1/25 s is 400000, so the 15th picture starts at 14 ×
    // 400000 = 5600000.
    EXPECT_EQ(starts.back(), 14 * 400000);
    EXPECT_EQ(video->IsEndOfStream(), kS_OK);
    int32_t width = 0, height = 0;
    video->GetVideoSize(&width, &height);
    // Packs both dimensions into one check: 32 × 1000 + 16 = 32016.
    EXPECT_EQ(width * 1000 + height, 32016);
    filter->Release();
    video->Release();
}

TEST_F(ClipRenderTest, AudioRendererCollectsPcmAndDumpsItOnlyOnRequest)
{
    for (bool dump : {false, true})
    {
        // On the second pass the ini exists before the renderer is created. It asks for the raw
        // dump and puts the audio log in the test folder.
        if (dump)
            std::ofstream(Settings() / "ClipRender.ini")
                << "[Options]\nDumpRawData=1\nAudioLogPath=" << (m_folder / "audio.log").string() << "\n";
        auto* audio = Create<ISoundPathRenderer>(CLSID_SoundPathRenderer, IID_ISoundPathRenderer);
        IBaseFilter* filter = nullptr;
        audio->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter));
        RunInto("audiotestsrc num-buffers=10 samplesperbuffer=441 ! capsfilter "
                "caps=\"audio/x-raw,format=S16LE,rate=44100,channels=2\"",
                filter->GetElement());
        int32_t available = 0;
        audio->GetAvailable(&available);
        // 10 buffers × 441 samples × 4 bytes (2 channels of 16 bits) = 17640 bytes.
        EXPECT_EQ(available, 10 * 441 * 4);
        uint8_t* format = nullptr;
        int32_t size = 0;
        audio->GetFormat(&format, &size);
        // The format comes back as an 18-byte block with tag 1 (PCM). The caller frees it with
        // delete[].
        ASSERT_EQ(size, 18);
        const auto* wave = reinterpret_cast<const WaveFormat*>(format);
        EXPECT_EQ(wave->wFormatTag, 1);
        EXPECT_EQ(wave->nChannels, 2);
        EXPECT_EQ(wave->nSamplesPerSec, 44100u);
        delete[] format;
        uint8_t* block = nullptr;
        // A Read of 0 bytes returns the whole collected sound, as the size check against available
        // shows. The caller owns the block.
        audio->Read(0, &block, &size);
        EXPECT_EQ(size, available);
        std::vector<uint8_t> read(block, block + size);
        delete[] block;
        filter->Release();
        audio->Release();
        const auto dumped = Settings() / "ClipRenderAudioDump.bin";
        // The dump is saved as the sink element goes, and its last
        // reference may be let go on a streaming thread just after the
        // pipeline stopped: waited for (a saved dump appears whole, by its
        // rename), not looked for at once.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (dump && !std::filesystem::exists(dumped) && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The dump file exists only on the pass whose ini asked for it.
        ASSERT_EQ(std::filesystem::exists(dumped), dump);
        if (dump)
        {
            std::ifstream in(dumped, std::ios::binary);
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
            EXPECT_EQ(bytes.size(), read.size());
            EXPECT_TRUE(bytes == read); // exactly the bytes received, also every 10
            std::ifstream log(m_folder / "audio.log");
            std::string first;
            std::getline(log, first);
            // getline splits at the newline only, so the log's CRLF line ending leaves the
            // trailing \r on the title.
            EXPECT_EQ(first, "Clip Render - Sound Path Renderer Log\r");
        }
    }
}

namespace
{
// Returns the whole file's bytes, or an empty string when the file cannot be opened.
std::string ClipRenderFileText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The files of a folder whose names start with a dot.
std::vector<std::string> ClipRenderHiddenFiles(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().front() == '.')
            names.push_back(entry.path().filename().string());
    return names;
}

// The tone every full-disk case plays: 10 buffers of 441 stereo 16-bit samples, 17640 bytes in
// all.
constexpr const char* kClipRenderTone = "audiotestsrc num-buffers=10 samplesperbuffer=441 ! capsfilter "
                                        "caps=\"audio/x-raw,format=S16LE,rate=44100,channels=2\"";
} // namespace

// A disk that fills while the audio renderer dumps or logs: the sound goes
// on whole; the dump is given up and an earlier dump stays as it was, with
// no half-written one left; the log ends at its last whole line; each
// failure is said on the graph's bus.
TEST_F(ClipRenderTest, AFullDiskKeepsEarlierDumpsAndWholeLogLines)
{
    struct FullDiskCase
    {
        const char* name;
        bool dump;
        rlim_t limit;
        const char* warning;
    };
    // In the dump case, a limit of 8000 is below the 17640 bytes the dump would need. In the log
    // case, 50 bytes is less than the log's title line.
    for (const FullDiskCase& c : {FullDiskCase{"the dump", true, 8000, "The raw dump could not be written"},
                                  FullDiskCase{"the log", false, 50, "could not be written; its lines end"}})
    {
        SCOPED_TRACE(c.name);
        const auto dumped = Settings() / "ClipRenderAudioDump.bin";
        const auto logged = m_folder / "full.log";
        // A known earlier dump is put in place before every case, and the old log is removed, so
        // each case checks only what this run did.
        std::ofstream(dumped, std::ios::binary) << "an earlier dump";
        std::filesystem::remove(logged);
        std::ofstream(Settings() / "ClipRender.ini")
            << "[Options]\nDumpRawData=" << (c.dump ? 1 : 0)
            << "\nAudioLogFlush=1\nAudioLogPath=" << logged.string() << "\n";
        std::vector<std::string> warnings;
        int32_t available = 0;
        {
            // The renderer is created, run and released inside this scope, so FullDisk's limit
            // covers the whole life of the dump and the log and ends before the files are checked.
            FullDisk full(c.limit);
            auto* audio = Create<ISoundPathRenderer>(CLSID_SoundPathRenderer, IID_ISoundPathRenderer);
            ASSERT_TRUE(audio);
            IBaseFilter* filter = nullptr;
            audio->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter));
            RunInto(kClipRenderTone, filter->GetElement(), &warnings);
            audio->GetAvailable(&available);
            filter->Release();
            audio->Release();
        }
        // Failed file writes must not cost the sound: all 17640 bytes still reach the renderer.
        EXPECT_EQ(available, 10 * 441 * 4) << "the sound is whole";
        EXPECT_EQ(ClipRenderFileText(dumped), "an earlier dump");
        EXPECT_TRUE(ClipRenderHiddenFiles(Settings()).empty()) << "no half-written dump left";
        // Exactly one warning per case: the failure is reported once, not for every later write.
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];
        EXPECT_NE(warnings[0].find("File too large"), std::string::npos) << warnings[0];
        // The log: whole lines only, from the title on.
        const std::string log = ClipRenderFileText(logged);
        // rfind at position 0 is a starts-with test: the title line must be present and whole.
        EXPECT_EQ(log.rfind("Clip Render - Sound Path Renderer Log\r\n", 0), 0u);
        EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
        if (!c.dump)
        {
            // Only in the log case is the limit small enough to bound the log; in the dump case,
            // 8000 bytes is far more than the log needs.
            EXPECT_LE(log.size(), c.limit);
        }
    }
}

// A process killed while its renderer dumps leaves the earlier dump as it
// was; what it had written stays only in a hidden file beside it.
TEST_F(ClipRenderTest, AKillMidDumpKeepsTheEarlierDump)
{
    const auto dumped = Settings() / "ClipRenderAudioDump.bin";
    std::ofstream(dumped, std::ios::binary) << "an earlier dump";
    std::ofstream(Settings() / "ClipRender.ini") << "[Options]\nDumpRawData=1\n";
    const std::string program(CLIPRENDER_DUMP_CHILD_PATH);
    // The dump runs in a separate program so that it can be killed outright, something the test
    // process could not survive itself.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // The settings folder of this test reaches it through the
        // environment.
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Killed once its dump has grown past a megabyte.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    uintmax_t grown = 0;
    // Polls every 10 ms for up to 30 seconds until a hidden file has reached 1u << 20 = 1048576
    // bytes, so the kill lands mid-dump.
    while (grown < (1u << 20) && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (const std::string& name : ClipRenderHiddenFiles(Settings()))
        {
            std::error_code error;
            grown = std::max(grown, std::filesystem::file_size(Settings() / name, error));
        }
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_GE(grown, 1u << 20) << "the child dumped";
    EXPECT_EQ(ClipRenderFileText(dumped), "an earlier dump");
    const std::vector<std::string> hidden = ClipRenderHiddenFiles(Settings());
    // The partial dump survives as exactly one hidden file whose name begins with the dump's own
    // name and a dot.
    ASSERT_EQ(hidden.size(), 1u);
    EXPECT_EQ(hidden[0].rfind(".ClipRenderAudioDump.bin.", 0), 0u) << hidden[0];
}

// The video renderer's log, when the settings ask for one, has a line for
// every picture after its "ProcessSample": the counter, the renderer's
// state, the picture's times, the last start, the size, the connection's
// media type and the streaming state, each in its place.
TEST_F(ClipRenderTest, TheVideoLogDescribesEveryPicture)
{
    const auto logged = m_folder / "video.log";
    std::ofstream(Settings() / "ClipRender.ini")
        << "[Options]\nVideoLogFlush=1\nVideoLogPath=" << logged.string() << "\n";
    auto* video = Create<IFramePathRenderer>(CLSID_FramePathRenderer, IID_IFramePathRenderer);
    ASSERT_TRUE(video);
    video->SetSupportedMediaSubTypes("{30323449-0000-0010-8000-00AA00389B71}");
    IBaseFilter* filter = nullptr;
    video->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    RunInto("videotestsrc num-buffers=3 ! capsfilter caps=\"video/x-raw,format=I420,width=32,height=16,"
            "framerate=25/1\"",
            filter->GetElement());
    filter->Release();
    video->Release();
    const std::string log = ClipRenderFileText(logged);
    std::vector<std::vector<std::string>> lines;
    // Each ProcessSample line is followed by one line describing the picture; the loop picks out
    // each such following line.
    for (size_t at = log.find("ProcessSample\r\n"); at != std::string::npos;
         at = log.find("ProcessSample\r\n", at + 1))
    {
        // 15 is the length of "ProcessSample\r\n", so from is where the next line starts.
        const size_t from = at + 15;
        const std::string line = log.substr(from, log.find("\r\n", from) - from);
        std::vector<std::string> fields;
        // Splits at each tab. The last field runs to the line's end, because substr with npos
        // takes the rest.
        for (size_t begin = 0;;)
        {
            const size_t tab = line.find('\t', begin);
            fields.push_back(line.substr(begin, tab - begin));
            if (tab == std::string::npos)
                break;
            begin = tab + 1;
        }
        lines.push_back(fields);
    }
    ASSERT_EQ(lines.size(), 3u) << log;
    for (size_t n = 0; n < lines.size(); ++n)
    {
        const std::vector<std::string>& f = lines[n];
        // Every line has 36 tab-separated fields. The checks below pick out the ones whose values
        // the pictures fix.
        ASSERT_EQ(f.size(), 36u) << log;
        EXPECT_EQ(f[0], std::to_string(n + 1));
        // Paused while the first pictures preroll, running after: the name
        // goes with the number.
        ASSERT_TRUE(f[1] == "1" || f[1] == "2") << f[1];
        EXPECT_EQ(f[8], f[1] == "1" ? "State_Paused" : "State_Running");
        // For picture n: start n × 400000, end (n + 1) × 400000, length 400000. The last start is
        // the previous picture's start, or -1 for the first picture.
        EXPECT_EQ(f[2], std::to_string(n * 400000));
        EXPECT_EQ(f[3], std::to_string((n + 1) * 400000));
        EXPECT_EQ(f[6], "400000");
        EXPECT_EQ(f[7], n == 0 ? "-1" : std::to_string((n - 1) * 400000));
        EXPECT_EQ(f[9] + "x" + f[10], "32x16");
        // An I420 picture is 1.5 bytes per pixel: 32 × 16 × 3 / 2 = 768.
        EXPECT_EQ(f[12], std::to_string(32 * 16 * 3 / 2));
        EXPECT_EQ(f[21], "{73646976-0000-0010-8000-00AA00389B71}");
        EXPECT_EQ(f[22], "{30323449-0000-0010-8000-00AA00389B71}");
        EXPECT_EQ(f[23], "{05589F80-C356-11CE-BF01-00AA0055595A}");
    }
}
