// Runs the front end's fuzzing entry over a fixed, seeded set of mutations of valid sources, so that every
// test run exercises it for a bounded amount of work.
#include "quill/fuzz_entry.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace
{

// The seeds are built once on first use. SeedsCompile expects each one to pass the front end, so
// every mutation starts from valid source, and the case 4 splice can draw from any of them.
const std::vector<std::string>& Seeds()
{
    static const std::vector<std::string> seeds = {
        "#Const A = 1\r\n#If A Then\r\nOption Explicit\r\n#Else\r\nbad\r\n#End If\r\n"
        "Public g As Long, s$\r\nPrivate Type R\r\n  L As Long\r\nEnd Type\r\n",
        "Sub Main(c As Context)\n  Dim a(1 To 10) As Integer, i%\n  For i = 1 To 10 Step 2\n    a(i) = i * 2 ^ -1\n"
        "  Next i\n  If i > 3 Then Debug.Print \"x\"; i Else Print i\nEnd Sub\n",
        "Function F$(ByVal a As Integer, Optional b = 2)\n  Select Case a\n  Case 1, 2 To 5, Is > 9: F$ = \"a\"\n"
        "  Case Else\n    F$ = Mid$(\"abc\", 2) & Chr$(34)\n  End Select\nEnd Function\n",
        "Sub S()\n  On Error GoTo H\n  With obj\n    .Go 1, , x:=#2026-12-13 10:30#\n  End With\n  Do While x < 3: x = x + 1: Loop\n"
        "  Exit Sub\nH:\n  Resume Next\n10 End\nEnd Sub\n",
        "Sub F()\n  Open \"f\" For Output As #1\n  Print #1, a; b\n  Close #1\n  x = &H8000& + &O17 + 1.5E3 _\n    + .5\n"
        "  Set o = New BaseKit.RteObject: If TypeOf o Is RteObject Then Stop\nEnd Sub\n",
    };
    return seeds;
}

// The last entry, "\0", is an empty C string. Mutate detects it by its zero first byte and inserts
// a real NUL byte instead.
const char* const kDictionary[] = {"If ", " Then", "End If", "\n", "\r\n", " _\n", ":", "(", ")", "\"", "#", "#If ",
                                   "#End If", "&H", "Sub ", "End Sub", "For ", "Next", "Do", "Loop", "Select Case ",
                                   "Case ", "With ", ".", ",", "=", "Not ", "-", "^", "'", "Rem ", "\xC3\xA4", "\0"};

// Mutate applies 1 to 4 random edits. Each edit works at a position from 0 to the text's length
// inclusive. pick(n) is uniform over 0..n-1 and answers 0 when n is 0, which avoids building a
// distribution over 0..-1 on empty text.
std::string Mutate(std::string text, std::mt19937& random)
{
    auto pick = [&random](size_t n) { return n ? std::uniform_int_distribution<size_t>(0, n - 1)(random) : 0; };
    int steps = 1 + static_cast<int>(pick(4));
    for (int i = 0; i < steps; ++i)
    {
        size_t at = pick(text.size() + 1);
        switch (pick(6))
        {
        case 0: // flip a byte
            if (!text.empty())
                text[pick(text.size())] ^= static_cast<char>(1 + pick(255));
            break;
        case 1: // insert a dictionary word
        {
            const char* word = kDictionary[pick(std::size(kDictionary))];
            // std::string(word) would be empty for the "\0" entry. std::string(1, '\0') puts a
            // real NUL byte into the source instead.
            text.insert(at, word[0] ? std::string(word) : std::string(1, '\0'));
            break;
        }
        case 2: // delete a range
            // erase clamps its count at the string's end, and erasing at at == size removes
            // nothing.
            text.erase(at, pick(16) + 1);
            break;
        case 3: // duplicate a range
            // Duplication needs at < size so the copied range has at least one byte. substr clamps
            // the length, so pick(64) + 1 may run past the end.
            if (at < text.size())
                text.insert(at, text.substr(at, pick(64) + 1));
            break;
        case 4: // splice in another seed
        {
            const std::string& other = Seeds()[pick(Seeds().size())];
            size_t from = pick(other.size());
            // from is below other.size() because pick(size) never reaches size. substr then clamps
            // the up-to-200-byte length.
            text.insert(at, other.substr(from, pick(200) + 1));
            break;
        }
        default: // truncate
            text.resize(at);
            break;
        }
    }
    return text;
}

TEST(FuzzDriverTest, SeedsCompile)
{
    for (const auto& seed : Seeds())
        EXPECT_EQ(quill::FuzzFrontEnd(reinterpret_cast<const uint8_t*>(seed.data()), seed.size()), 0) << seed;
}

TEST(FuzzDriverTest, MutatedSourcesNeverCrashOrThrow)
{
    // The fixed seed makes all 20000 inputs the same on every run, so a failure reproduces
    // exactly. The seeds are used in turn by i modulo their count.
    std::mt19937 random(20261213);
    int compiled = 0;
    int rejected = 0;
    for (int i = 0; i < 20000; ++i)
    {
        std::string input = Mutate(Seeds()[i % Seeds().size()], random);
        int result = quill::FuzzFrontEnd(reinterpret_cast<const uint8_t*>(input.data()), input.size());
        (result == 0 ? compiled : rejected)++;
    }
    // Both outcomes occur, so the mutations reach past the lexer and into the parser.
    EXPECT_GT(compiled, 50);
    EXPECT_GT(rejected, 50);
}

// Each input is built to strain one part of the front end: 200000 open parentheses, long runs of
// dots, '#', quotes or underscores, and a long identifier followed by an unclosed call. Every one
// must end with result 1 rather than a crash.
TEST(FuzzDriverTest, PathologicalInputsEndWithADiagnostic)
{
    const std::string inputs[] = {
        std::string(200000, '('),
        "Sub T()\n" + std::string(100000, '.') + "\nEnd Sub",
        std::string(50000, '#') + "If",
        "Sub T()\nx = " + std::string(60000, '"'),
        std::string(100000, '_'),
        "Sub T()\n" + std::string(3000, ' ') + std::string(40000, 'x') + "(" + "\nEnd Sub",
    };
    for (const auto& input : inputs)
        EXPECT_EQ(quill::FuzzFrontEnd(reinterpret_cast<const uint8_t*>(input.data()), input.size()), 1);
}

} // namespace
