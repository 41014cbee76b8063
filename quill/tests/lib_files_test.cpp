// File numbers: open modes, reading and writing as the file statements do, Dir$ and Kill.
#include "quill/lib/files.h"
#include "quill/lib/print_line.h"
#include "quill/tests/lib_test_support.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quill;
using namespace quill::test;
namespace fs = std::filesystem;

namespace
{

// Fixture for the file tests: each test gets its own empty folder under the system temp directory,
// with a "sub" folder in it, and a FileTable rooted there so every relative name a test opens
// lands inside that folder.
class LibFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The folder name joins the run's random seed and the test name, so two tests, or two runs
        // with different seeds, never share files.
        m_dir = fs::temp_directory_path() /
                ("quill_files_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clearing first removes anything an earlier aborted run with the same seed and test name
        // left behind.
        fs::remove_all(m_dir);
        // Several tests rely on "sub": opening a folder by name, Dir$ with the folder attribute,
        // and counting the entries in the root.
        fs::create_directories(m_dir / "sub");
        // The table is built only after the folder exists; relative names such as "sub\\b.txt"
        // resolve against this root.
        m_files = std::make_unique<FileTable>(m_dir);
    }
    void TearDown() override
    {
        // The table is destroyed before its folder is removed, so it never outlives the files it
        // may still hold open.
        m_files.reset();
        fs::remove_all(m_dir);
    }
    void WriteRaw(const char* name, const std::string& bytes)
    {
        // Writes straight to disk, bypassing FileTable, to set up input; binary mode keeps "\r\n"
        // byte for byte.
        std::ofstream(m_dir / name, std::ios::binary) << bytes;
    }
    std::string ReadRaw(const char* name)
    {
        std::ifstream in(m_dir / name, std::ios::binary);
        // Returns the whole file as raw bytes, so comparisons see the exact line ends and any
        // partial line.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path m_dir;
    std::unique_ptr<FileTable> m_files;
};

} // namespace

TEST_F(LibFiles, OutputGrowsUnderItsOwnName)
{
    WriteRaw("out.txt", "old results\r\n");
    // Output mode starts the file empty: the "old results" line written above must not survive.
    m_files->Open(u"out.txt", FileMode::Output, 1);
    m_files->WriteText(1, FileTable::PrintItemText(Value::Integer(5)));
    m_files->WriteText(1, u"trial");
    m_files->WriteLineEnd(1);
    // Each line is in the file before Close, under the name the script gave.
    EXPECT_EQ(ReadRaw("out.txt"), " 5 trial\r\n");
    // Length counts the bytes written so far: " 5 " (3) + "trial" (5) + "\r\n" (2) = 10.
    EXPECT_EQ(m_files->Length(1), 10);
    m_files->Close(1);
    EXPECT_EQ(ReadRaw("out.txt"), " 5 trial\r\n");
    // Counting entries other than out.txt and the fixture's "sub" shows that writing leaves no
    // side file in the folder.
    int others = 0;
    for (const auto& e : fs::directory_iterator(m_dir))
        others += e.path().filename() != "out.txt" && e.path().filename() != "sub";
    EXPECT_EQ(others, 0);

    // Append keeps the first line and writes after it; WriteItemText quotes strings, marks
    // Boolean, Null and Date with '#', and leaves numbers bare.
    m_files->Open(u"out.txt", FileMode::Append, 2);
    m_files->WriteText(2, FileTable::WriteItemText(Value::Utf8("a \xC3\xA9")) + u"," +
                              FileTable::WriteItemText(Value::Double(1.5)) + u"," +
                              FileTable::WriteItemText(Value::Boolean(true)) + u"," +
                              FileTable::WriteItemText(Value::Null()) + u"," +
                              FileTable::WriteItemText(Value::Date(46369.5)));
    m_files->WriteLineEnd(2);
    m_files->CloseAll();
    EXPECT_EQ(ReadRaw("out.txt"), " 5 trial\r\n\"a \xC3\xA9\",1.5,#TRUE#,#NULL#,#2026-12-13 12:00:00#\r\n");
}

// A file open for output or to append to is locked while it is open, so a
// launcher starting beside the run takes it for no earlier run's leftover.
TEST_F(LibFiles, AnOpenOutputFileIsLockedUntilClosed)
{
    // Opens a separate descriptor and tries a non-blocking shared flock; because flock locks
    // belong to the open file description, this fails with EWOULDBLOCK while the table holds an
    // exclusive lock, even inside the same process.
    auto heldByAnother = [&](const char* name)
    {
        const int fd = ::open((m_dir / name).c_str(), O_RDONLY | O_CLOEXEC);
        const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(fd);
        return held;
    };
    m_files->Open(u"out.txt", FileMode::Output, 1);
    m_files->Open(u"log.txt", FileMode::Append, 2);
    EXPECT_TRUE(heldByAnother("out.txt"));
    EXPECT_TRUE(heldByAnother("log.txt"));
    // After Close the same probe succeeds, so the lock lasts exactly as long as the file number is
    // open.
    m_files->Close(1);
    m_files->Close(2);
    EXPECT_FALSE(heldByAnother("out.txt"));
    EXPECT_FALSE(heldByAnother("log.txt"));
}

// The child writes two full lines and an unterminated "half", then dies by SIGKILL, so no
// destructor or flush runs; the parent still finds every byte, including "half", on disk.
TEST_F(LibFiles, KilledRunLeavesEveryLineWritten)
{
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // Only the child runs this branch, and raise(SIGKILL) ends it, so it never falls through into
    // the parent's checks.
    if (pid == 0)
    {
        FileTable files(m_dir);
        files.Open(u"trials.txt", FileMode::Output, 1);
        files.WriteText(1, u"trial 1");
        files.WriteLineEnd(1);
        files.WriteText(1, u"trial 2");
        files.WriteLineEnd(1);
        files.WriteText(1, u"half");
        ::raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Confirms the child ended by the signal and did not exit normally.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(ReadRaw("trials.txt"), "trial 1\r\ntrial 2\r\nhalf");
}

TEST_F(LibFiles, FullDiskRaisesAndKeepsWhatWasWritten)
{
    // A file-size limit stands in for a full disk: writes past it fail with
    // EFBIG once SIGXFSZ is ignored.
    struct Case
    {
        FileMode mode;
        int32_t error;
    } cases[] = {{FileMode::Output, 61}, {FileMode::Append, 61}};
    for (const auto& c : cases)
    {
        // Each case resets the file to empty; otherwise Append would start from the 60 bytes the
        // previous case left.
        WriteRaw("full.txt", "");
        // With SIGXFSZ ignored, a write past the limit returns EFBIG instead of killing the test
        // process.
        auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        // Only the soft limit drops, to 64 bytes; the hard limit stays unchanged so the saved
        // limits can be restored below.
        rlimit limit{64, saved.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        m_files->Open(u"full.txt", c.mode, 1);
        int32_t error = 0;
        int lines = 0;
        // Each pass writes one 12-byte line, "trial data\r\n". Five passes make 60 bytes, and the
        // sixth would reach 72 > 64, so the loop stops with the error on the sixth pass.
        for (; lines < 100 && error == 0; ++lines)
            error = ErrorOf(
                [&]
                {
                    m_files->WriteText(1, u"trial data");
                    m_files->WriteLineEnd(1);
                });
        ::setrlimit(RLIMIT_FSIZE, &saved);
        // The limit and the handler are restored before any check, so an ASSERT returning early
        // cannot leave the process limited.
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_EQ(error, c.error);
        // Closing a number whose last write failed must still succeed and must not raise.
        EXPECT_EQ(ErrorOf([&] { m_files->Close(1); }), 0);
        // Never deleted: the whole lines before the failure stay (five of
        // 12 bytes under the 64-byte limit), and the line that did not fit
        // is not left cut.
        ASSERT_TRUE(fs::exists(m_dir / "full.txt"));
        std::string text = ReadRaw("full.txt");
        // 60 bytes is exactly five lines; the 4 bytes of the sixth line that would have fit under
        // 64 are not in the file.
        EXPECT_EQ(text.size(), 60u);
        EXPECT_EQ(text.substr(0, 24), "trial data\r\ntrial data\r\n");
    }
}

TEST_F(LibFiles, FullDiskInBinaryWritesAndCopiesKeepsWhatStood)
{
    WriteRaw("source.bin", std::string(5000, 'x'));
    WriteRaw("target.bin", "the copy made before");
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // 2048-byte limit. Three 600-byte writes make 1800 bytes, and the fourth would need 2400.
    rlimit limit{2048, saved.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    m_files->Open(u"put.bin", FileMode::Binary, 1);
    int32_t putError = 0;
    // Stops at the first failing write, which is the fourth; the 2048 expected below shows that
    // binary writes keep the 248 bytes that fit.
    for (int i = 0; i < 10 && putError == 0; ++i)
        putError = ErrorOf([&] { m_files->WriteBytes(1, 0, std::string(600, 'a')); });
    // The 5000-byte source cannot fit under 2048, so the copy fails while a "target.bin" already
    // exists.
    int32_t copyError = ErrorOf([&] { m_files->CopyFile(u"source.bin", u"target.bin"); });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(putError, 61);
    EXPECT_EQ(ErrorOf([&] { m_files->Close(1); }), 0);
    EXPECT_EQ(ReadRaw("put.bin"), std::string(2048, 'a'));
    // The copy never stood half made: the target is the file it was, and no temporary is left.
    EXPECT_EQ(copyError, 61);
    EXPECT_EQ(ReadRaw("target.bin"), "the copy made before");
    // Four entries means the failed copy left nothing extra in the folder.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(m_dir))
        ++entries;
    EXPECT_EQ(entries, 4u); // sub, source.bin, target.bin, put.bin
    // Once the limit is lifted, the same copy succeeds and replaces the target whole.
    EXPECT_EQ(ErrorOf([&] { m_files->CopyFile(u"source.bin", u"target.bin"); }), 0);
    EXPECT_EQ(ReadRaw("target.bin"), std::string(5000, 'x'));
}

TEST_F(LibFiles, ReadsLinesAndFieldsWithEitherLineEnd)
{
    // Line ends are mixed: CRLF, then a bare LF, then a last line with no end at all.
    WriteRaw("in.txt", "first line\r\nsecond\nthird");
    m_files->Open(u"in.txt", FileMode::Input, 1);
    EXPECT_EQ(Utf16ToUtf8(m_files->ReadLine(1)), "first line");
    EXPECT_EQ(Utf16ToUtf8(m_files->ReadLine(1)), "second");
    // Not at end while unread text remains, even though that text has no line end.
    EXPECT_FALSE(m_files->AtEnd(1));
    EXPECT_EQ(Utf16ToUtf8(m_files->ReadLine(1)), "third");
    EXPECT_TRUE(m_files->AtEnd(1));
    // Reading past the end raises 62.
    EXPECT_EQ(ErrorOf([&] { m_files->ReadLine(1); }), 62);
    m_files->Close(1);

    // Field rules: a quoted field keeps its comma; spaces around an unquoted number are dropped
    // and it reads as Double; '#' marks give Boolean, Date and Null; an empty field before a comma
    // gives Empty; an unquoted field keeps its inner space; the last field needs no line end.
    WriteRaw("data.csv", "\"Smith, J\", 42 ,#TRUE#,#2026-12-13#\r\n,x y,#NULL#\n3.5");
    m_files->Open(u"data.csv", FileMode::Input, 2);
    struct
    {
        VType type;
        const char* text;
    } expected[] = {{VType::String, "Smith, J"}, {VType::Double, "42"}, {VType::Boolean, "True"},
                    {VType::Date, "12/13/2026"}, {VType::Empty, ""},    {VType::String, "x y"},
                    {VType::Null, ""},           {VType::Double, "3.5"}};
    for (const auto& e : expected)
    {
        Value v = m_files->ReadField(2);
        EXPECT_EQ(v.Type(), e.type) << e.text;
        // Null has no text to compare, so only its type is checked.
        if (!v.IsNull())
        {
            EXPECT_EQ(Text(v), e.text);
        }
    }
    EXPECT_TRUE(m_files->AtEnd(2));
    EXPECT_EQ(ErrorOf([&] { m_files->ReadField(2); }), 62);
}

TEST_F(LibFiles, ErrorsOfNumbersModesAndNames)
{
    WriteRaw("a.txt", "x");
    struct
    {
        const char* what;
        std::function<void()> fn;
        int error;
    } cases[] = {
        {"number 0", [&] { m_files->Open(u"a.txt", FileMode::Input, 0); }, 52},
        {"number 512", [&] { m_files->Open(u"a.txt", FileMode::Input, 512); }, 52},
        {"missing file", [&] { m_files->Open(u"none.txt", FileMode::Input, 1); }, 53},
        {"missing folder", [&] { m_files->Open(u"nowhere/x.txt", FileMode::Output, 1); }, 76},
        {"leaves the folder", [&] { m_files->Open(u"../escape.txt", FileMode::Output, 1); }, 75},
        {"absolute outside", [&] { m_files->Open(u"/etc/passwd", FileMode::Input, 1); }, 75},
        {"a folder", [&] { m_files->Open(u"sub", FileMode::Input, 1); }, 75},
        {"close unopened", [&] { m_files->Close(9); }, 52},
        {"read unopened", [&] { m_files->ReadLine(9); }, 52},
        {"kill nothing", [&] { m_files->Kill(u"*.none"); }, 53},
        {"dir without pattern", [&] { m_files->DirNext(); }, 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorOf(c.fn), c.error) << c.what;

    m_files->Open(u"a.txt", FileMode::Input, 1);
    // A number already in use gives 55, even though the new file is a different one.
    EXPECT_EQ(ErrorOf([&] { m_files->Open(u"b.txt", FileMode::Output, 1); }), 55); // number in use
    // Writing to a number opened for Input gives 54.
    EXPECT_EQ(ErrorOf([&] { m_files->WriteText(1, u"x"); }), 54);
    m_files->Open(u"a.txt", FileMode::Input, 2); // reading twice is allowed
    // Two Input opens of the same file are allowed, but opening it to append while it is open
    // gives 55.
    EXPECT_EQ(ErrorOf([&] { m_files->Open(u"a.txt", FileMode::Append, 3); }), 55);
    m_files->Open(u"sub\\b.txt", FileMode::Output, 3); // backslashes separate folders too
    // Reading from a number opened for Output gives 54.
    EXPECT_EQ(ErrorOf([&] { m_files->ReadLine(3); }), 54);
    // Kill of a file that is open gives 55.
    EXPECT_EQ(ErrorOf([&] { m_files->Kill(u"a.txt"); }), 55);
    m_files->CloseAll();
    EXPECT_TRUE(fs::exists(m_dir / "sub" / "b.txt"));

    // A root given with a trailing slash must still confine names: "../a.txt" gives 75, not 53, so
    // the escape is caught before the file is looked up.
    FileTable slashed(m_dir.string() + "/");
    slashed.Open(u"a.txt", FileMode::Input, 1);
    EXPECT_EQ(ErrorOf([&] { slashed.Open(u"../a.txt", FileMode::Input, 2); }), 75);

    // With confinement off, an absolute path reaches the file system, so a missing folder gives 76
    // rather than 75.
    m_files->SetConfined(false);
    EXPECT_EQ(ErrorOf([&] { m_files->Open(u"/nonexistent-folder-x/y.txt", FileMode::Output, 1); }), 76);
}

TEST_F(LibFiles, FreeFileDirAndKillThroughTheLibrary)
{
    CallContext cx;
    // The library functions reach files only through the context's table.
    cx.files = m_files.get();
    // FreeFile gives the lowest unused number: 1, then 2 once 1 is open. With argument 1 it
    // answers 256 instead.
    EXPECT_EQ(Text(Call(cx, "FreeFile")), "1");
    m_files->Open(u"one.dat", FileMode::Output, 1);
    EXPECT_EQ(Text(Call(cx, "FreeFile")), "2");
    EXPECT_EQ(Text(Call(cx, "FreeFile", {Value::Integer(1)})), "256");
    // EOF on a number open for Output is True.
    EXPECT_EQ(Text(Call(cx, "EOF", {Value::Integer(1)})), "True");
    m_files->CloseAll();
    WriteRaw("two.DAT", "12345");
    WriteRaw("note.txt", "");
    // Dir$ with a pattern starts a listing, and each call without arguments returns the next
    // match. Matching ignores case, so "two.DAT" matches "*.dat", and "" marks the end.
    EXPECT_EQ(Text(Call(cx, "Dir$", {S("*.dat")})), "one.dat");
    EXPECT_EQ(Text(Call(cx, "Dir$")), "two.DAT");
    EXPECT_EQ(Text(Call(cx, "Dir$")), "");
    // A pattern with no match gives "" rather than an error.
    EXPECT_EQ(Text(Call(cx, "Dir$", {S("missing.txt")})), "");
    // Attribute 16 adds folders, so "sub" is listed; without it, the same pattern finds nothing.
    EXPECT_EQ(Text(Call(cx, "Dir$", {S("s*"), Value::Integer(16)})), "sub");
    EXPECT_EQ(Text(Call(cx, "Dir$", {S("s*")})), "");
    m_files->Open(u"two.DAT", FileMode::Input, 4);
    EXPECT_EQ(Text(Call(cx, "LOF", {Value::Integer(4)})), "5");
    m_files->CloseAll();
    // Kill with a wildcard also ignores case: it deletes both .dat files and leaves note.txt.
    Call(cx, "Kill", {S("*.dat")});
    EXPECT_FALSE(fs::exists(m_dir / "one.dat"));
    EXPECT_FALSE(fs::exists(m_dir / "two.DAT"));
    EXPECT_TRUE(fs::exists(m_dir / "note.txt"));
    CallContext noFiles;
    // A context with no file table makes FreeFile raise 52.
    EXPECT_EQ(ErrorOf([&] { Call(noFiles, "FreeFile"); }), 52);
}

TEST(LibPrint, ItemTexts)
{
    // Print text for numbers ends with a space and keeps a leading place for the sign: -3 gives
    // "-3 ", and 0.5 gives " 0.5 ".
    EXPECT_EQ(Utf16ToUtf8(FileTable::PrintItemText(Value::Integer(-3))), "-3 ");
    EXPECT_EQ(Utf16ToUtf8(FileTable::PrintItemText(Value::Double(0.5))), " 0.5 ");
    EXPECT_EQ(Utf16ToUtf8(FileTable::PrintItemText(Value::Utf8("ab"))), "ab");
    EXPECT_EQ(Utf16ToUtf8(FileTable::PrintItemText(Value::Null())), "Null");
    EXPECT_EQ(Utf16ToUtf8(FileTable::PrintItemText(Value::Boolean(true))), "True");
    // Write text for Empty is nothing at all. An Error value and a Date with no day part are
    // wrapped in '#'; 0.25 of a day is 6 hours.
    EXPECT_EQ(Utf16ToUtf8(FileTable::WriteItemText(Value())), "");
    EXPECT_EQ(Utf16ToUtf8(FileTable::WriteItemText(Value::Error(5))), "#ERROR 5#");
    EXPECT_EQ(Utf16ToUtf8(FileTable::WriteItemText(Value::Date(0.25))), "#06:00:00#");
}

TEST(LibPrint, ZonesSpcAndTab)
{
    PrintLine line;
    line.Item(Value::Utf8("a"));
    line.NextZone();
    line.Item(Value::Integer(5));
    line.NextZone();
    line.Item(Value::Utf8("b"));
    // Zones start at columns 15 and 29; a number keeps a place for its sign.
    EXPECT_EQ(Utf16ToUtf8(line.Text()), "a" + std::string(13, ' ') + " 5 " + std::string(11, ' ') + "b");
    // Clear empties the line, so the Spc and Tab checks start again at column 1.
    line.Clear();
    line.Item(Value::Utf8("abc"));
    // Spc(2) adds two spaces after "abc". Then Tab(10) pads "abc  d" (6 columns) with 3 spaces, so
    // "e" sits at column 10.
    line.Spc(2);
    line.Item(Value::Utf8("d"));
    line.Tab(10);
    line.Item(Value::Utf8("e"));
    line.Tab(3); // already past column 3: on to column 3 of a new line
    line.Item(Value::Utf8("f"));
    // Text takes the line-end string to use: the wrap caused by Tab(3) becomes "\n", followed by
    // two spaces so "f" lands at column 3.
    EXPECT_EQ(Utf16ToUtf8(line.Text(u"\n")), "abc  d   e\n  f");
}
