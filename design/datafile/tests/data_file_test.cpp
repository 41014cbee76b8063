#include "design/datafile/data_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/runtime/output_files.h"
#include "design/datafile/text_log_output.h"
#include "platform/text/utf.h"
#include "tests/support/environment_variable.h"

namespace fs = std::filesystem;

namespace
{

// A data file in a fresh folder of its own; released at the end.
class DataFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        unsetenv("Tessaly-DataPath");
        m_dir = fs::temp_directory_path() / ("datafile_test_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        // The run's folder, which a data file never leaves.
        m_previousFolder = fs::current_path();
        fs::current_path(m_dir);
        m_file = new CDataFile();
    }
    void TearDown() override
    {
        m_file->Release();
        unsetenv("Tessaly-DataPath");
        fs::current_path(m_previousFolder);
        fs::remove_all(m_dir);
    }

    std::string OpenIn(const std::string& leaf = "run.txt")
    {
        const std::string path = (m_dir / leaf).string();
        m_file->SetFilename(path);
        m_file->Open();
        return path;
    }

    static std::string ReadBytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // The file after its byte-order mark, as UTF-8, CR LF kept.
    static std::string ReadText(const std::string& path)
    {
        const std::string bytes = ReadBytes(path);
        EXPECT_GE(bytes.size(), 2u);
        EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE"));
        EXPECT_EQ(bytes.size() % 2, 0u);
        std::u16string units;
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            units += static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) |
                                           (static_cast<uint8_t>(bytes[i + 1]) << 8));
        return tessaly::Utf16ToUtf8(units);
    }

    // The raised error of Open; 0 when it opened.
    static uint32_t OpenError(CDataFile* file, std::string& message)
    {
        try
        {
            file->Open();
            return 0;
        }
        catch (const CRteException& e)
        {
            message = e.ErrMsg();
            EXPECT_TRUE(e.IsFatal());
            return e.ErrNum();
        }
    }

    fs::path m_dir;
    fs::path m_previousFolder;
    CDataFile* m_file = nullptr;
};

TEST_F(DataFileTest, HeaderAndFrameAreUtf16WithCrLfAndIndentedByLevel)
{
    const std::string path = OpenIn();
    m_file->IncreaseIndent();
    m_file->WriteText("*** Header Start ***\n");
    m_file->WriteVersionPersist();
    m_file->WriteText("LevelName: Session\n");
    m_file->WriteAttribute("Experiment", "Stroop");
    m_file->WriteText("*** Header End ***\n");
    m_file->IncreaseIndent();
    m_file->IncreaseIndent();
    m_file->WriteText("Level: 3\n");
    m_file->WriteText("*** LogFrame Start ***\n");
    m_file->WriteVersionPersist();
    m_file->WriteAttribute("Stim.RT", "512");
    m_file->WriteText("*** LogFrame End ***\n");
    m_file->Close();
    EXPECT_EQ(ReadText(path), "*** Header Start ***\r\nVersionPersist: 1\r\nLevelName: Session\r\n"
                              "Experiment: Stroop\r\n*** Header End ***\r\n"
                              "\t\tLevel: 3\r\n\t\t*** LogFrame Start ***\r\nVersionPersist: 1\r\n"
                              "\t\tStim.RT: 512\r\n\t\t*** LogFrame End ***\r\n");
}

TEST_F(DataFileTest, IndentCountStaysWithinZeroToNine)
{
    const std::string path = OpenIn();
    struct Case
    {
        int pushes;
        int pops;
        int count;
        std::string tabs;
    };
    const Case cases[] = {
        {0, 0, 0, ""}, {1, 0, 1, ""},  {9, 0, 9, "\t\t\t\t\t\t\t\t"}, {10, 0, 9, "\t\t\t\t\t\t\t\t"},
        {2, 5, 0, ""}, {3, 1, 2, "\t"}};
    std::string expected;
    for (const Case& c : cases)
    {
        for (int i = 0; i < c.pushes; ++i)
            m_file->IncreaseIndent();
        for (int i = 0; i < c.pops; ++i)
            m_file->DecreaseIndent();
        EXPECT_EQ(m_file->GetIndentCount(), c.count) << c.pushes << " pushes, " << c.pops << " pops";
        m_file->WriteText("x\n");
        expected += c.tabs + "x\r\n";
        while (m_file->GetIndentCount() > 0)
            m_file->DecreaseIndent();
    }
    m_file->Close();
    EXPECT_EQ(ReadText(path), expected);
}

TEST_F(DataFileTest, ValuesAreEscapedOnOneLineAndCutWithoutSplittingCharacters)
{
    const std::string emoji = "\xF0\x9F\x98\x80"; // two UTF-16 units
    struct Case
    {
        const char* what;
        std::string value;
        std::string written;
    };
    const Case cases[] = {
        {"tab, line feed, carriage return", "a\tb\nc\rd",
         "a\\tb\\nc"
         "d"},
        {"backslash stays single", "C:\\temp\\new", "C:\\temp\\new"},
        {"empty value", "", ""},
        {"marker text inside a value", "*** LogFrame End ***", "*** LogFrame End ***"},
        {"non-ASCII", "Grüße " + emoji, "Grüße " + emoji},
        {"40,000 characters", std::string(40000, 'x'), std::string(32767, 'x')},
        {"escape that no longer fits", std::string(32766, 'x') + "\t", std::string(32766, 'x')},
        {"escape that just fits", std::string(32765, 'x') + "\t", std::string(32765, 'x') + "\\t"},
        {"surrogate pair that no longer fits", std::string(32766, 'x') + emoji, std::string(32766, 'x')},
        {"surrogate pair that just fits", std::string(32765, 'x') + emoji, std::string(32765, 'x') + emoji},
    };
    const std::string path = OpenIn();
    std::string expected;
    for (const Case& c : cases)
    {
        m_file->WriteAttribute("V", c.value);
        expected += "V: " + c.written + "\r\n";
    }
    m_file->Close();
    const std::string text = ReadText(path);
    EXPECT_EQ(text.size(), expected.size());
    EXPECT_TRUE(text == expected)
        << "first difference at byte "
        << std::mismatch(text.begin(), text.end(), expected.begin(), expected.end()).first - text.begin();
}

TEST_F(DataFileTest, TextIsCutToItsLimitWithoutSplittingASurrogatePair)
{
    const std::string emoji = "\xF0\x9F\x98\x80";
    const std::string path = OpenIn();
    m_file->WriteText(std::string(32766, 'y') + emoji + "\n");
    m_file->WriteText(std::string(32767, 'z') + "\n");
    m_file->Close();
    EXPECT_EQ(ReadText(path), std::string(32766, 'y') + std::string(32767, 'z'));
}

TEST_F(DataFileTest, WritersDoNothingWhileClosedOrWithoutArguments)
{
    m_file->WriteText("lost\n");
    m_file->WriteAttribute("A", "1");
    m_file->WriteVersionPersist();
    const std::string path = OpenIn();
    m_file->WriteText("");
    m_file->WriteAttribute("", "value");
    m_file->Close();
    m_file->WriteText("after close\n");
    EXPECT_EQ(ReadText(path), "");
}

TEST_F(DataFileTest, DataPathReplacesTheFolderOfTheName)
{
    struct Case
    {
        const char* dataPath;
        const char* name;
        const char* stored;
    };
    const Case cases[] = {
        {"\"/data/lab\"", "relative/dir/run-1-1.txt", "/data/lab/run-1-1.txt"},
        {"/data/lab/", "/abs/run.txt", "/data/lab/run.txt"},
        {"/data/lab", "C:\\Experiments\\run.txt", "/data/lab/run.txt"},
        {"\"/data/lab", "run.txt", "/data/lab/run.txt"},
        {"", "keep/as/given.txt", "keep/as/given.txt"},
    };
    for (const Case& c : cases)
    {
        setenv("Tessaly-DataPath", c.dataPath, 1);
        m_file->SetFilename(c.name);
        EXPECT_EQ(m_file->GetFilename(), c.stored) << c.dataPath << " + " << c.name;
    }
}

TEST_F(DataFileTest, OpenMakesTheFolderAndReplacesAnOldLogAndRegistersIt)
{
    const std::string leaf = "deep/er/run.txt";
    {
        fs::create_directories(m_dir / "deep/er");
        std::ofstream(m_dir / leaf) << "old content that is longer than the new one";
    }
    const std::string path = OpenIn(leaf);
    EXPECT_TRUE(m_file->IsOpen());
    m_file->WriteText("new\n");
    m_file->Close();
    EXPECT_EQ(ReadText(path), "new\r\n");
    // The earlier run's log is kept beside it, not deleted.
    EXPECT_EQ(ReadBytes(path + ".previous-1"), "old content that is longer than the new one");
    m_file->Open();
    m_file->Close();
    EXPECT_EQ(ReadText(path + ".previous-2"), "new\r\n");
    EXPECT_EQ(ReadText(path), "");
    m_file->Open(); // a log with nothing but its mark is not worth keeping
    m_file->Close();
    EXPECT_FALSE(fs::exists(path + ".previous-3"));
    EXPECT_NE(qzxGetOutputFiles().find(path), std::string::npos);

    CDataFile* second = new CDataFile();
    second->SetFilename((m_dir / "made/by/open/run.txt").string());
    second->Open();
    EXPECT_TRUE(fs::exists(m_dir / "made/by/open/run.txt"));
    second->Release();
}

TEST_F(DataFileTest, OpenUsesTheResolvedNameItMadeTheFolderFor)
{
    setenv("DATAFILE_TEST_DIR", m_dir.c_str(), 1);
    m_file->SetFilename("%DATAFILE_TEST_DIR%/sub/run.txt");
    m_file->Open();
    m_file->WriteText("here\n");
    m_file->Close();
    EXPECT_EQ(ReadText((m_dir / "sub/run.txt").string()), "here\r\n");
    unsetenv("DATAFILE_TEST_DIR");
}

// Each refusal names the file and the system's reason; the advice on
// permissions comes only where they are the reason.
TEST_F(DataFileTest, OpenThatCannotCreateTheFileRaisesFatal75)
{
    std::ofstream(m_dir / "plain") << "a file, not a folder";
    std::filesystem::create_directory(m_dir / "locked");
    std::filesystem::permissions(m_dir / "locked",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const std::string tooLong = (m_dir / (std::string(300, 'n') + ".txt")).string();
    const std::string deepTooLong = (m_dir / std::string(5000, 'd')).string() + "/run.txt";
    const struct
    {
        std::string name;
        std::string says;
    } cases[] = {
        {tooLong, "Can not open data file " + tooLong + ": File name too long."},
        {deepTooLong, "Can not open data file " + deepTooLong + ": "},
        {(m_dir / "plain/run.txt").string(),
         "Can not open data file " + (m_dir / "plain/run.txt").string() + ": Not a directory."},
        {m_dir.string(), "Can not open data file " + m_dir.string() + ": a folder stands at its name."},
        {(m_dir / "sub/").string(), "Can not open data file " + (m_dir / "sub/").string() +
                                        ": the name ends in a folder, not a file name."},
        {(m_dir / "locked/run.txt").string(), "Can not open data file " +
                                                  (m_dir / "locked/run.txt").string() +
                                                  ": Permission denied. Check security permissions."},
    };
    for (const auto& c : cases)
    {
        if (::geteuid() == 0 && c.name.find("locked") != std::string::npos)
            continue; // root is not held back by permissions
        m_file->SetFilename(c.name);
        try
        {
            m_file->Open();
            ADD_FAILURE() << "opened " << c.name.substr(0, 80);
        }
        catch (const CRteException& e)
        {
            EXPECT_EQ(e.ErrNum(), 75u);
            EXPECT_EQ(std::string(e.ErrMsg()).rfind(c.says, 0), 0u) << e.ErrMsg();
            EXPECT_TRUE(e.IsFatal());
        }
        EXPECT_FALSE(m_file->IsOpen());
    }
    std::filesystem::permissions(m_dir / "locked", std::filesystem::perms::owner_all);
}

TEST_F(DataFileTest, AFullDiskLeavesWholeLinesAndStopsLogging)
{
    const std::string path = OpenIn();
    struct rlimit old
    {
    };
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 100; // the byte-order mark and a few lines
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    for (int i = 0; i < 10; ++i)
        m_file->WriteAttribute("Line", std::to_string(i));
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
    std::signal(SIGXFSZ, oldHandler);
    // Room again: still nothing, so no line stands after missing ones.
    m_file->WriteAttribute("Later", "x");
    m_file->Close();

    EXPECT_TRUE(m_file->HasWriteFailed());
    EXPECT_EQ(m_file->GetLastErrorNumber(), 75);
    EXPECT_NE(m_file->GetLastErrorMessage().find("could not be written"), std::string::npos);
    const std::string text = ReadText(path);
    // Each line is 18 bytes ("Line: n" CR LF): five fit in 100 after the
    // mark; the part of the sixth that fitted was taken back.
    EXPECT_EQ(text, "Line: 0\r\nLine: 1\r\nLine: 2\r\nLine: 3\r\nLine: 4\r\n");
    // The run hears of it: a full disk is 61, with the text saying what was kept.
    try
    {
        m_file->ThrowIfWriteFailed();
        ADD_FAILURE() << "a failed log must be raised";
    }
    catch (const CRteException& e)
    {
        EXPECT_EQ(e.ErrNum(), 61u);
        EXPECT_NE(std::string(e.ErrMsg()).find("every line before it is on the disk"), std::string::npos);
        EXPECT_FALSE(e.IsFatal());
    }
}

// The syncs of the log a log output made, and on which threads (every sync,
// the folder's too), with the log's size at each; and the syncs of its folder.
struct SyncRecorder
{
    std::mutex mutex;
    std::vector<std::thread::id> threads;
    std::vector<off_t> sizes;
    std::vector<std::thread::id> allThreads;
    size_t folders = 0;
    int failWith = 0;

    tessaly::datafile::TextLogOutput::SyncFunction Function()
    {
        return [this](int fd)
        {
            struct stat st
            {
            };
            const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
            std::lock_guard<std::mutex> lock(mutex);
            allThreads.push_back(std::this_thread::get_id());
            if (folder)
                ++folders;
            else
            {
                threads.push_back(std::this_thread::get_id());
                sizes.push_back(st.st_size);
            }
            if (failWith == 0)
                return 0;
            errno = failWith;
            return -1;
        };
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return threads.size();
    }
    // The log's size at its last sync: what is surely on the disk.
    off_t LastSynced()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return sizes.empty() ? -1 : sizes.back();
    }
    size_t Folders()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return folders;
    }
    bool AnyOn(std::thread::id id)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::find(allThreads.begin(), allThreads.end(), id) != allThreads.end();
    }
};

TEST_F(DataFileTest, TheLogIsSyncedOnAThreadOfItsOwnNeverByTheWriter)
{
    SyncRecorder syncs;
    tessaly::datafile::TextLogOutput output(syncs.Function(), std::chrono::milliseconds(100));
    const std::string path = (m_dir / "run.txt").string();
    ASSERT_EQ(output.Create(path), 0);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 2000; ++i)
        ASSERT_TRUE(output.Append("line\n"));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Every line is in the file the moment Append returns.
    EXPECT_EQ(ReadBytes(path).size(), 2000u * 5);
    // Not one sync per line or block: at most one per period, and the first.
    EXPECT_LE(syncs.Count(), 2u + static_cast<size_t>(elapsed / std::chrono::milliseconds(100)));
    // Without being asked, the thread syncs what was written (its first
    // sync may already have taken all of it, on a busy machine).
    for (int wait = 0; wait < 500 && syncs.LastSynced() != 2000 * 5; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(syncs.LastSynced(), 2000 * 5) << "no periodic sync";
    // Sync returns once everything so far is synced, and so does Close.
    // Which thread's sync covered it is not asked: the periodic one may
    // come first.
    ASSERT_TRUE(output.Append("more\n"));
    EXPECT_TRUE(output.Sync());
    EXPECT_EQ(syncs.LastSynced(), 2000 * 5 + 5);
    EXPECT_TRUE(output.Append("last\n"));
    EXPECT_TRUE(output.Close());
    EXPECT_EQ(syncs.LastSynced(), 2000 * 5 + 10) << "Close syncs what came since";
    EXPECT_FALSE(syncs.AnyOn(std::this_thread::get_id())) << "a sync ran on the writer's thread";
    // The new file's folder went to the disk once, through the same function:
    // an output under test never waits for the real disk.
    EXPECT_EQ(syncs.Folders(), 1u);
}

TEST_F(DataFileTest, AFailedSyncIsReported)
{
    SyncRecorder syncs;
    syncs.failWith = EIO;
    tessaly::datafile::TextLogOutput output(syncs.Function());
    ASSERT_EQ(output.Create((m_dir / "run.txt").string()), 0);
    ASSERT_TRUE(output.Append("line\n"));
    EXPECT_FALSE(output.Sync());
    EXPECT_EQ(output.SyncErrno(), EIO);
    EXPECT_FALSE(output.Close());
}

} // namespace

TEST_F(DataFileTest, ALinkAtTheLogsNameIsNeverWrittenThrough)
{
    const fs::path outside = m_dir.string() + "-outside";
    fs::create_directories(outside);
    std::ofstream(outside / "small") << "x";
    std::ofstream(outside / "large") << "someone else's data";
    struct Case
    {
        const char* target;
        const char* content; // what the target holds afterwards; null: it does not exist
    };
    const Case cases[] = {
        {"small", "x"},                   // small enough to have been written over
        {"large", "someone else's data"}, // big enough to have been kept aside
        {"missing", nullptr},             // a dangling link
    };
    for (const Case& c : cases)
    {
        const fs::path link = m_dir / "Safety-1-1.txt";
        fs::remove(link);
        fs::create_symlink(outside / c.target, link);
        m_file->SetFilename("Safety-1-1.txt");
        std::string message;
        EXPECT_EQ(OpenError(m_file, message), 75u) << c.target;
        EXPECT_NE(message.find((m_dir / "Safety-1-1.txt").string()), std::string::npos) << message;
        EXPECT_NE(message.find("symbolic link"), std::string::npos) << message;
        EXPECT_FALSE(m_file->IsOpen());
        EXPECT_TRUE(fs::is_symlink(link));
        if (c.content != nullptr)
            EXPECT_EQ(ReadBytes((outside / c.target).string()), c.content) << c.target;
        else
            EXPECT_FALSE(fs::exists(fs::symlink_status(outside / c.target)));
        EXPECT_FALSE(fs::exists(fs::symlink_status(m_dir / "Safety-1-1.txt.previous-1")));
    }
    fs::remove_all(outside);
}

TEST_F(DataFileTest, ANameOutsideTheRunsFolderIsRefusedAndNothingIsMadeThere)
{
    const fs::path outside = m_dir.string() + "-outside";
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, m_dir / "linked");
    // A link to a folder one below the outside one: its ".." is outside.
    fs::create_directories(outside / "deeper");
    fs::create_directory_symlink(outside / "deeper", m_dir / "deep");
    const std::string away = "../" + outside.filename().string();
    EnvironmentVariable variable("DATAFILE_OUTSIDE");
    variable.Set(outside.c_str());
    EnvironmentVariable run("DATAFILE_RUN");
    run.Set(m_dir.c_str());
    const std::string refused[] = {
        away + "/x.txt",
        away + "/made/x.txt",
        (outside / "x.txt").string(),
        (outside / "made/x.txt").string(),
        "sub/../" + away + "/x.txt",
        "linked/x.txt",
        "linked/made/x.txt",
        "%DATAFILE_OUTSIDE%/x.txt",
        "..\\" + outside.filename().string() + "\\x.txt",
        // Inside by their text, outside where the system takes them.
        "deep/../x.txt",
        "deep/../made/x.txt",
        (m_dir / "deep/../x.txt").string(),
        "%DATAFILE_RUN%/deep/../x.txt",
        "deep\\..\\x.txt",
    };
    for (const std::string& name : refused)
    {
        m_file->SetFilename(name);
        std::string message;
        EXPECT_EQ(OpenError(m_file, message), 75u) << name;
        EXPECT_NE(message.find(name), std::string::npos) << message;
        EXPECT_NE(message.find(m_dir.string()), std::string::npos) << message;
        EXPECT_FALSE(m_file->IsOpen()) << name;
        // Nor is an outside log converted, nor files made beside it.
        std::ofstream(outside / "x.txt") << "a log that was there";
        EXPECT_EQ(m_file->Convert(0, true), -4) << name;
        EXPECT_EQ(m_file->GetLastErrorNumber(), 75) << name;
        fs::remove(outside / "x.txt");
        EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1) << name;
        EXPECT_TRUE(fs::is_empty(outside / "deeper")) << name;
    }
    // Names that stay inside, a link to a folder inside included.
    fs::create_directories(m_dir / "real");
    fs::create_directory_symlink(m_dir / "real", m_dir / "inner");
    const std::string accepted[] = {"in.txt",        "sub/in.txt", (m_dir / "abs/in.txt").string(),
                                    "inner/in.txt",  "./dot.txt",  "none/../back.txt",
                                    "real/../up.txt"};
    for (const std::string& name : accepted)
    {
        m_file->SetFilename(name);
        std::string message;
        EXPECT_EQ(OpenError(m_file, message), 0u) << name << ": " << message;
        m_file->Close();
    }
    EXPECT_TRUE(fs::exists(m_dir / "real/in.txt"));
    EXPECT_TRUE(fs::exists(m_dir / "back.txt"));
    EXPECT_TRUE(fs::exists(m_dir / "up.txt"));
    EXPECT_FALSE(fs::exists(m_dir / "none"));
    fs::remove_all(outside);
}

TEST_F(DataFileTest, TheLogIsCreatedWithTheUmasksPermissions)
{
    for (const mode_t mask : {mode_t{077}, mode_t{022}, mode_t{002}, mode_t{0}})
    {
        const mode_t old = ::umask(mask);
        fs::remove(m_dir / "run.txt");
        const std::string path = OpenIn();
        m_file->Close();
        ::umask(old);
        struct stat st
        {
        };
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask) << std::oct << mask;
    }
}

// A folder on the log's way swapped for a link to elsewhere after the name
// was checked: what the run writes afterwards still goes into the folder the
// log is in, or is refused, never through the link.
TEST_F(DataFileTest, AFolderSwappedForALinkAfterTheCheckIsNeverWrittenThrough)
{
    const fs::path outside = m_dir.string() + "-outside";
    fs::create_directories(outside);
    const auto swap = [&]
    {
        fs::rename(m_dir / "sub", m_dir / "moved");
        fs::create_directory_symlink(outside, m_dir / "sub");
    };
    struct Case
    {
        const char* what;
        std::function<void()> act;
        const char* stays; // a file that lands in the moved folder; null: nothing
    };
    const Case cases[] = {
        // The frames the run has open, written after the swap, go beside
        // the log they belong to.
        {"open frames",
         [&]
         {
             m_file->SetFilename("sub/Swap-1-1.txt");
             m_file->Open();
             swap();
             m_file->BeginOpenFrames();
             m_file->WriteAttribute("Open", "frame");
             m_file->EndOpenFrames(true);
             m_file->Close();
         },
         "Swap-1-1.txt.open-frames"},
        // The binary data file, the export and their temporary files of a
        // conversion after the swap are refused with the run's refusal.
        {"conversion",
         [&]
         {
             m_file->SetFilename("sub/Swap-1-1.txt");
             m_file->Open();
             m_file->Close();
             swap();
             // A log out there that the link would have the run convert.
             fs::copy_file(m_dir / "moved/Swap-1-1.txt", outside / "Swap-1-1.txt");
             EXPECT_EQ(m_file->Convert(0, true), -4);
             EXPECT_EQ(m_file->GetLastErrorNumber(), 75);
             EXPECT_NE(m_file->GetLastErrorMessage().find("a data file is written only inside the folder"),
                       std::string::npos)
                 << m_file->GetLastErrorMessage();
         },
         nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        fs::remove_all(m_dir / "moved");
        fs::remove(m_dir / "sub");
        c.act();
        EXPECT_TRUE(fs::exists(m_dir / "moved/Swap-1-1.txt"));
        if (c.stays != nullptr)
        {
            EXPECT_TRUE(fs::exists(m_dir / "moved" / c.stays));
        }
        for (const auto& entry : fs::directory_iterator(outside))
        {
            EXPECT_EQ(entry.path().filename(), "Swap-1-1.txt") << "made outside";
        }
        fs::remove(outside / "Swap-1-1.txt");
    }
    fs::remove_all(outside);
}
