/*
 * Tests compound files end to end: a tree is written with CreateCompoundFile, committed, then read
 * back both by CompoundFileReader and by Python's olefile package. Further cases cover a dropped
 * writer and a write cut short by a file-size limit, names and folders that cannot be created, and
 * a file that is not a compound file. Each test works in its own temporary folder, so counting
 * that folder's entries shows whether a temporary file was left behind.
 */
#include "platform/storage/storage.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace tessaly::storage;

namespace
{

// A fresh folder made by mkdtemp under the system temporary folder, removed with everything in it
// at the end of the test.
struct TempFolder
{
    fs::path path;
    TempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "storage_test_XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() { fs::remove_all(path); }
    size_t Count() const
    {
        return static_cast<size_t>(std::distance(fs::directory_iterator(path), fs::directory_iterator()));
    }
};

// A storage "1" with a large and a small stream, and two root streams, one
// of them empty.
bool WriteTree(ICompoundFileWriter& file, const std::string& big)
{
    auto session = file.CreateStorage("1");
    if (!session)
        return false;
    auto data = session->CreateStream("stream_data");
    bool ok = data && data->Write(big.data(), big.size()) && data->Close();
    auto notes = session->CreateStream("stream_annotations");
    ok = ok && notes && notes->Write("\0\0", 2) && notes->Close();
    ok = session->Close() && ok;
    auto version = file.CreateStream("stream_version");
    ok = ok && version && version->Write("v1", 2) && version->Close();
    auto empty = file.CreateStream("stream_empty");
    return ok && empty && empty->Close();
}

// Each byte depends on its index and, through i / 512, on its 512-byte block. For example, byte 1
// is 131 and byte 512 is 1, so a block written at the wrong place changes the content.
std::string Pattern(size_t size)
{
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 131 + i / 512) & 0xFF);
    return s;
}

// The script goes inside single quotes in a shell command, so it may contain no single quote; it
// uses escaped double quotes instead. Standard error is merged in, so a Python failure appears in
// the mismatch.
std::string RunPython(const std::string& script)
{
    std::string out;
    FILE* p = ::popen(("/usr/bin/python3 -c '" + script + "' 2>&1").c_str(), "r");
    if (p == nullptr)
        return "cannot run python3";
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    ::pclose(p);
    return out;
}

TEST(CompoundFile, TreeReadsBackHereAndInAnIndependentReader)
{
    TempFolder dir;
    const fs::path path = dir.path / "file.tsdx3";
    const std::string big = Pattern(200000); // past the small-block limit
    auto file = CreateCompoundFile(path);
    ASSERT_TRUE(file);
    ASSERT_TRUE(WriteTree(*file, big));
    EXPECT_FALSE(fs::exists(path)) << "visible before Commit";
    ASSERT_TRUE(file->Commit());
    // A single entry shows that no temporary file was left beside the committed one.
    EXPECT_EQ(dir.Count(), 1u);

    std::string error;
    auto reader = CompoundFileReader::Open(path, &error);
    ASSERT_TRUE(reader) << error;
    // The expected order is the order the streams were written in WriteTree.
    EXPECT_EQ(reader->List("1"), (std::vector<std::string>{"stream_data", "stream_annotations"}));
    std::string bytes;
    ASSERT_TRUE(reader->ReadStream("1/stream_data", bytes));
    EXPECT_TRUE(bytes == big);
    ASSERT_TRUE(reader->ReadStream("stream_empty", bytes));
    EXPECT_EQ(bytes, "");
    EXPECT_FALSE(reader->ReadStream("1/missing", bytes));

    if (::access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "no /usr/bin/python3";
    // Under -c, sys.argv has a single entry, so the script opens the path written into it.
    const std::string out = RunPython(
        "import olefile,hashlib,sys\n"
        "o=olefile.OleFileIO(sys.argv[1] if len(sys.argv)>1 else \"" +
        path.string() +
        "\")\n"
        "print(sorted(\"/\".join(e) for e in o.listdir(streams=True,storages=False)))\n"
        "print(len(o.openstream(\"1/stream_data\").read()), o.openstream(\"stream_version\").read())\n");
    EXPECT_EQ(out,
              "['1/stream_annotations', '1/stream_data', 'stream_empty', 'stream_version']\n200000 b'v1'\n");
}

TEST(CompoundFile, AFailedOrAbandonedWriteLeavesTheOldFileAlone)
{
    TempFolder dir;
    const fs::path path = dir.path / "file.tsdx3";
    std::ofstream(path) << "older results";
    {
        auto file = CreateCompoundFile(path);
        ASSERT_TRUE(file);
        ASSERT_TRUE(WriteTree(*file, Pattern(5000)));
        // dropped without Commit
    }
    {
        // The file-size limit is lowered to 64 KiB, so writing 300000 bytes fails. Ignoring
        // SIGXFSZ makes the write fail with an error instead of killing the test process.
        struct rlimit old
        {
        };
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old;
        small.rlim_cur = 64 * 1024;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        auto file = CreateCompoundFile(path);
        bool ok = file && WriteTree(*file, Pattern(300000));
        // Commit runs even when WriteTree failed, so the failure path of Commit is exercised too.
        ok = file && file->Commit() && ok;
        // The limit and the handler are restored before any expectation, so a failure here cannot
        // affect later tests.
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_FALSE(ok) << "a full disk went unnoticed";
    }
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // Both the dropped writer and the failed one must leave the old content in place and no extra
    // file.
    EXPECT_EQ(text, "older results");
    EXPECT_EQ(dir.Count(), 1u);
}

TEST(CompoundFile, NamesTheFormatCannotHoldAreRefused)
{
    TempFolder dir;
    auto file = CreateCompoundFile(dir.path / "x.tsdx3");
    ASSERT_TRUE(file);
    EXPECT_FALSE(file->CreateStream(std::string(32, 'n')));
    EXPECT_FALSE(file->CreateStream(""));
    EXPECT_FALSE(file->CreateStorage("a/b"));
    // A folder that does not exist makes the temporary file impossible to create, so no writer is
    // returned.
    EXPECT_FALSE(CreateCompoundFile(dir.path / "no/such/folder/x.tsdx3"));
}

TEST(CompoundFile, ADamagedFileIsRefusedWithAReason)
{
    TempFolder dir;
    std::ofstream(dir.path / "bad.tsdx3") << "not a compound file at all";
    std::string error;
    EXPECT_FALSE(CompoundFileReader::Open(dir.path / "bad.tsdx3", &error));
    EXPECT_FALSE(error.empty());
    // A missing file must also be refused; only the null result is checked here.
    EXPECT_FALSE(CompoundFileReader::Open(dir.path / "missing.tsdx3", &error));
}

} // namespace
