// Binary files and the file system from a script: Open ... For Binary with Put, Get, Seek, Loc, EOF and LOF,
// Input(), FileLen, GetAttr, FileCopy, MkDir, RmDir, ChDir, CurDir, Dir with vbDirectory, Environ and
// DoEvents. Each case runs in a folder of its own, which is all the script may reach; lines count from
// Main's header as line 1.
#include "quill/codegen.h"
#include "quill/vm.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// This host turns each piece of Print text from UTF-16 into UTF-8 and appends a newline when
// asked. It also counts how many times the thread yields to it.
class CollectingHost : public quill::VmHost
{
public:
    void DebugPrint(std::u16string_view text, bool newline) override
    {
        output += quill::Utf16ToUtf8(text);
        if (newline)
            output += "\n";
    }
    // The yield count is the only evidence the DoEvents check has.
    void Yield(quill::VmThread&) override { ++yields; }

    std::string output;
    int yields = 0;
};

// The error and line stay 0 when the run finishes. They are also filled from a compile error, in
// which case nothing runs.
struct Outcome
{
    std::string output;
    int32_t error = 0;
    int32_t line = 0;
    int yields = 0;
};

struct FileCase
{
    const char* name;
    const char* body; // statements of Main
    const char* output;
    int32_t error = 0;
    int32_t line = 0;
};

// Each test gets a folder named after the process id and the test's name. Separate test processes,
// and separate tests, therefore never share files.
class VmFilesBinary : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("quill_binary_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything an interrupted earlier run left under the same name.
        fs::remove_all(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Every call rebuilds the folder from nothing, so one case's files never reach the next. The
    // rebuilt folder holds an empty "folder" and a 15-byte text.txt. Those 15 bytes are h, the two
    // UTF-8 bytes of é, "llo", CR LF, "world" and CR LF, which gives 1 + 2 + 3 + 2 + 5 + 2.
    Outcome Run(const std::string& body, int32_t yieldInterval = 1000)
    {
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "folder");
        std::ofstream(m_dir / "text.txt", std::ios::binary) << "h\xC3\xA9llo\r\nworld\r\n";
        quill::CompileOutput out = quill::CompileSource("Sub Main()\n" + body + "\nEnd Sub\n");
        Outcome outcome;
        if (out.error)
        {
            outcome.error = out.error->number;
            outcome.line = out.error->line;
            return outcome;
        }
        CollectingHost host;
        quill::VmLimits limits;
        // The yield interval is passed through unchanged, 1000 unless the caller names another.
        limits.yieldInterval = yieldInterval;
        {
            // The script state is rooted at the test folder. The tables expect error 75 for any
            // name that resolves outside it.
            quill::ScriptState script(out.program, m_dir);
            quill::VmThread thread(script, host, limits);
            EXPECT_TRUE(thread.Start(out.program->FindProc("Main"), {}));
            // A suspended thread is resumed until it reaches any other state. Only a failure fills
            // in the error and line.
            quill::RunState state = thread.Run();
            while (state == quill::RunState::Suspended)
                state = thread.Run();
            if (state == quill::RunState::Failed)
            {
                outcome.error = thread.LastError().number;
                outcome.line = thread.LastError().line;
            }
            // The raw.bin check reads a file that the script never closed, so it depends on this
            // happening before Run returns.
            script.files.CloseAll();
        }
        outcome.output = host.output;
        outcome.yields = host.yields;
        return outcome;
    }

    void RunTable(const std::vector<FileCase>& cases)
    {
        for (const auto& c : cases)
        {
            Outcome o = Run(c.body);
            EXPECT_EQ(o.output, c.output) << c.name;
            EXPECT_EQ(o.error, c.error) << c.name;
            if (c.error)
            {
                EXPECT_EQ(o.line, c.line) << c.name;
            }
        }
    }

    // Returns the file's raw bytes, or an empty string if the file cannot be opened.
    std::string Bytes(const char* name)
    {
        std::ifstream in(m_dir / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path m_dir;
};

// In the first row, LOF is 43 bytes: Integer 2, Long 4, Double 8, five String characters at one
// byte each, 6 for the Variant, Currency 8, Date 8 and Boolean 2. Get fills the String to its
// current length, which is why s is first set to Space(5). The Variant writes its type, its length
// and then its bytes, as in 8 0 2 0 97 98 for "ab". The gap that Put at position 6 leaves reads
// back as zeros.
TEST_F(VmFilesBinary, PutAndGetEachType)
{
    RunTable({
        {"numbers, a String and a Variant, read back in order",
         "Dim n As Integer, l As Long, d As Double, s As String, v, c As Currency, t As Date, b As Boolean\n"
         "Open \"data.bin\" For Binary As #1\n"
         "n = 258: l = -2: d = 1.5: s = \"h\" & ChrW(233) & \"llo\": v = \"xy\": c = 1.25: t = #2026-12-13#: "
         "b = True\n"
         "Put #1, , n\nPut #1, , l\nPut #1, , d\nPut #1, , s\nPut #1, , v\nPut #1, , c\nPut #1, , t\nPut #1, "
         ", b\n"
         "Print LOF(1); Loc(1); Seek(1)\n"
         "n = 0: l = 0: d = 0: s = Space(5): v = Empty: c = 0: t = 0: b = False\n"
         "Get #1, 1, n\nGet #1, , l\nGet #1, , d\nGet #1, , s\nGet #1, , v\nGet #1, , c\nGet #1, , t\nGet "
         "#1, , b\n"
         "Print n; l; d; s; v; c; t; b; EOF(1)",
         " 43  43  44 \n 258 -2  1.5 h\xC3\xA9lloxy 1.25 12/13/2026TrueFalse\n"},
        {"a Variant's type, then its value",
         "Dim v, b() As Byte, i As Long, k As Long\nv = \"ab\"\nOpen \"v.bin\" For Binary As #1\nPut #1, , "
         "v\n"
         "v = CLng(7)\nPut #1, , v\nReDim b(LOF(1) - 1)\nGet #1, 1, b\n"
         "For i = 0 To UBound(b)\nPrint b(i);\nNext\nPrint\nv = Null\nPut #1, 1, v\nGet #1, 1, v\nPrint "
         "IsNull(v)",
         " 8  0  2  0  97  98  3  0  7  0  0  0 \nTrue\n"},
        {"a Byte array is its bytes, a fixed String its characters",
         "Dim b() As Byte, f As String * 3\nb = StrConv(\"abc\", vbFromUnicode)\nf = \"xyz\"\n"
         "Open \"b.bin\" For Binary As #1\nPut #1, , b\nPut #1, , f\nf = \"\"\nGet #1, 2, f\nPrint f; LOF(1)",
         "bcx 6 \n"},
        {"a typed array's elements",
         "Dim a(2) As Integer, r(2) As Integer\na(0) = 1: a(1) = -1: a(2) = 300\nOpen \"a.bin\" For Binary "
         "As #1\n"
         "Put #1, , a\nGet #1, 1, r\nPrint r(0); r(1); r(2); LOF(1)",
         " 1 -1  300  6 \n"},
        {"writing past the end and Seek",
         "Dim s As String\nOpen \"p.bin\" For Binary As #1\ns = \"end\"\nPut #1, 6, s\nSeek #1, 2\n"
         "Print LOF(1); Seek(1); Loc(1)\ns = \"??\"\nGet #1, , s\nPrint AscW(s); Seek(1)",
         " 8  2  1 \n 0  4 \n"},
        {"reading past the end sets EOF and reads zeros",
         "Dim l As Long\nOpen \"e.bin\" For Binary As #1\nPrint EOF(1); LOF(1)\nl = 5\nGet #1, , l\n"
         "Print EOF(1); l",
         "False 0 \nTrue 0 \n"},
        {"Input() reads characters of text and bytes of a Binary file",
         "Open \"text.txt\" For Input As #1\nPrint Input(3, #1); Input$(2, 1); Seek(1); Loc(1)\nClose #1\n"
         "Open \"text.txt\" For Binary Access Read As #1\nPrint AscW(Mid(Input(3, 1), 2, 1)); Loc(1)",
         "h\xC3\xA9llo 7  1 \n 195  3 \n"},
    });
    // The Long has to land least significant byte first.
    Outcome o =
        Run("Dim l As Long\nl = &H01020304\nOpen \"raw.bin\" For Binary Access Write As #1\nPut #1, , l");
    EXPECT_EQ(o.error, 0);
    EXPECT_EQ(Bytes("raw.bin"), std::string("\x04\x03\x02\x01", 4));
}

TEST_F(VmFilesBinary, BinaryErrors)
{
    // Each misuse is paired with the error number it raises and the line that raises it. The row
    // "a name outside the folder" expects 75, the same error the file system table uses for
    // escapes.
    RunTable({
        {"Put on a text file", "Dim n As Integer\nOpen \"text.txt\" For Input As #1\nPut #1, , n", "", 54, 4},
        {"Get on a write-only file",
         "Dim n As Integer\nOpen \"w.bin\" For Binary Access Write As #1\nGet #1, , n", "", 54, 4},
        {"Put on a read-only file",
         "Dim n As Integer\nOpen \"text.txt\" For Binary Access Read As #1\nPut #1, , n", "", 54, 4},
        {"a read-only file that is missing", "Open \"none.bin\" For Binary Access Read As #1", "", 53, 2},
        {"Seek before the first byte", "Open \"s.bin\" For Binary As #1\nSeek #1, 0", "", 63, 3},
        {"a negative position", "Dim n As Integer\nOpen \"s.bin\" For Binary As #1\nGet #1, -1, n", "", 63,
         4},
        {"a file number not open", "Dim n As Integer\nPut #3, , n", "", 52, 3},
        {"an object cannot be written",
         "Dim c As New Collection\nOpen \"o.bin\" For Binary As #1\nPut #1, , c", "", 13, 4},
        {"a Variant holding an array", "Dim v\nv = Array(1)\nOpen \"o.bin\" For Binary As #1\nPut #1, , v",
         "", 13, 5},
        {"Get needs a variable", "Open \"o.bin\" For Binary As #1\nGet #1, , 5", "", 1015, 3},
        {"Put without its variable", "Put #1, 1", "", 1024, 2},
        {"Input past the end", "Open \"text.txt\" For Input As #1\nPrint Input(99, #1)", "", 62, 3},
        {"Input on a file opened for output", "Open \"o.txt\" For Output As #1\nPrint Input(1, #1)", "", 54,
         3},
        {"a name outside the folder", "Open \"../x.bin\" For Binary As #1", "", 75, 2},
    });
}

TEST_F(VmFilesBinary, FileSystem)
{
    // GetAttr of the folder reports 16, which is its vbDirectory bit. Dir("f*") without
    // vbDirectory finds nothing, because the only match is the folder. Right(CurDir, 5) checks
    // that ChDir moved into "/made".
    RunTable({
        {"FileLen and GetAttr",
         "Print FileLen(\"text.txt\"); GetAttr(\"text.txt\"); GetAttr(\"folder\"); (GetAttr(\"folder\") And "
         "vbDirectory) <> 0",
         " 15  0  16 True\n"},
        {"FileCopy, MkDir, ChDir and CurDir, RmDir",
         "MkDir \"made\"\nFileCopy \"text.txt\", \"made/copy.txt\"\nChDir \"made\"\nPrint Dir(\"*.txt\"); "
         "FileLen(\"copy.txt\"); Right(CurDir, 5); Right(CurDir$(\"C\"), 5)\nKill \"copy.txt\"\nChDir "
         "\"..\"\n"
         "RmDir \"made\"\nPrint Dir(\"made\", vbDirectory) = \"\"",
         "copy.txt 15 /made/made\nTrue\n"},
        {"Dir lists folders only with vbDirectory",
         "Print Dir(\"f*\"); \"|\"; Dir(\"f*\", vbDirectory); \"|\"; Dir(\"*\", vbDirectory)",
         "|folder|folder\n"},
        {"FileCopy over a file of its own",
         "FileCopy \"text.txt\", \"folder/t.txt\"\nFileCopy \"text.txt\", "
         "\"folder/t.txt\"\nPrint FileLen(\"folder/t.txt\")",
         " 15 \n"},
        {"FileLen of a missing file", "Print FileLen(\"none\")", "", 53, 2},
        {"GetAttr of a missing file", "Print GetAttr(\"none\")", "", 53, 2},
        {"FileCopy of a missing file", "FileCopy \"none\", \"x\"", "", 53, 2},
        {"FileCopy of an open file", "Open \"text.txt\" For Input As #1\nFileCopy \"text.txt\", \"x\"", "",
         70, 3},
        {"FileCopy onto a folder", "FileCopy \"text.txt\", \"folder\"", "", 75, 2},
        {"MkDir of a name that exists", "MkDir \"folder\"", "", 75, 2},
        {"MkDir without its parent", "MkDir \"no/such\"", "", 76, 2},
        {"RmDir of a folder that is not empty", "FileCopy \"text.txt\", \"folder/t.txt\"\nRmDir \"folder\"",
         "", 75, 3},
        {"RmDir of a missing folder", "RmDir \"none\"", "", 76, 2},
        {"ChDir to a missing folder", "ChDir \"none\"", "", 76, 2},
        {"ChDir out of the folder", "ChDir \"..\"", "", 75, 2},
        {"an absolute name outside it", "Print FileLen(\"/etc/passwd\")", "", 75, 2},
        {"MkDir outside it", "MkDir \"folder/../../escape\"", "", 75, 2},
        {"Null as a name", "MkDir Null", "", 94, 2},
    });
    // The MkDir row would resolve to the fixture folder's parent. Beyond raising 75, nothing may
    // have been created there.
    EXPECT_FALSE(fs::exists(m_dir.parent_path() / "escape"));
}

// One variable is set and another is removed first, so that a lookup by name has one known answer
// and one empty answer.
TEST_F(VmFilesBinary, EnvironAndDoEvents)
{
    ::setenv("QUILL_TEST_ENVIRON", "value=1", 1);
    ::unsetenv("QUILL_TEST_UNSET");
    RunTable({
        {"by name", "Print Environ(\"QUILL_TEST_ENVIRON\"); \"|\"; Environ$(\"QUILL_TEST_UNSET\"); \"|\"",
         "value=1||\n"},
        {"by number, NAME=value, then nothing",
         "Dim i As Long, found As Boolean\ni = 1\nDo While Environ(i) <> \"\"\n"
         "If Environ(i) = \"QUILL_TEST_ENVIRON=value=1\" Then found = True\ni = i + 1\nLoop\nPrint found; i "
         "> 1",
         "TrueTrue\n"},
        {"a number below 1", "Print Environ(0)", "", 5, 2},
        {"a name with =", "Print Environ(\"A=B\")", "", 5, 2},
        {"DoEvents answers 0", "Print DoEvents; DoEvents()", " 0  0 \n"},
    });
    // Each DoEvents yields to the host at once, though the yield interval is far from spent.
    Outcome quiet = Run("Dim i As Long\nFor i = 1 To 5\nNext", 1000000);
    Outcome yielding = Run("Dim i As Long\nFor i = 1 To 5\nDoEvents\nNext", 1000000);
    EXPECT_EQ(yielding.error, 0);
    EXPECT_GE(yielding.yields - quiet.yields, 5);
}

} // namespace
