// A Quill script run through tessaly-run, with KeysKit and PointerKit
// loaded as modules beside the host: a keyboard and a mouse opened from
// their records; in an unattended run the keyboard's mask on a Wait records
// an automatic response the keyboard named, with its RT, while the mouse,
// which makes no automatic responses, leaves its mask empty. Masks without a
// time limit end by automatic responses whatever the keyboard collects.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/e2e_support.h"

namespace fs = std::filesystem;

namespace
{

const fs::path kKeysRunBin = RUN_BIN_DIR;

// How often `part` stands in `text`.
int Occurrences(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

} // namespace

TEST(KeysRun, UnattendedMasksOnTheKeyboardAndTheMouseRecordResponses)
{
    const std::string design =
        "Sub Main()\r\n"
        "    Dim k As New KeyboardDevice\r\n"
        "    k.Name = \"Keyboard\"\r\n"
        "    Dim kinfo As KeyboardDeviceInfo\r\n"
        "    kinfo.CollectionMode = 1\r\n"
        "    kinfo.NumLock = qzNumLockOn\r\n"
        "    k.Open kinfo\r\n"
        "    Dim mouse As New MouseDevice\r\n"
        "    mouse.Name = \"Mouse\"\r\n"
        "    Dim minfo As MouseDeviceInfo\r\n"
        "    minfo.CollectionMode = 1\r\n"
        "    mouse.Open minfo\r\n"
        "    Rte.AutoResponseEnabled = True\r\n"
        "    Dim stim As New Wait\r\n"
        "    stim.Name = \"Stim\"\r\n"
        "    stim.Duration = 3000\r\n"
        "    stim.OnsetSync = 0\r\n"
        "    Dim km As InputMask, mm As InputMask\r\n"
        "    Set km = k.CreateInputMask(\"abc\", \"b\", 2000, 1, qzEndResponseActionNone, True, "
        "\"\", \"\")\r\n"
        "    Set mm = mouse.CreateInputMask(\"12\", \"1\", 2000, 1, qzEndResponseActionNone, "
        "True, \"\", \"\")\r\n"
        "    stim.InputMasks.Add km\r\n"
        "    stim.InputMasks.Add mm\r\n"
        "    stim.Run\r\n"
        "    Print \"K=\" & (Len(km.RESP) = 1 And InStr(\"abc\", km.RESP) > 0) & \" \" & "
        "(km.RT > 0 And km.RT = km.RTTime - stim.OnsetTime)\r\n"
        "    Print \"M=\" & (mm.RESP = \"\") & \" \" & mouse.Buttons\r\n"
        "    mouse.Close\r\n"
        "    k.Close\r\n"
        "End Sub\r\n";
    e2e::TempFolder t;
    e2e::WriteFile(t.Path() / "keys.qzs", e2e::Sectioned(design));
    std::string output;
    const int rc = e2e::RunCommand(
        e2e::Quote(kKeysRunBin / "tessaly-run") + " " + e2e::Quote(t.Path() / "keys.qzs"), output);
    EXPECT_EQ(rc, 0) << output;
    EXPECT_NE(output.find("K=True True\n"), std::string::npos) << output;
    EXPECT_NE(output.find("M=True 0\n"), std::string::npos) << output;
}

// A mask without a time limit ends only by a response, so an automatic
// response the keyboard does not collect left such a trial running for ever:
// a record whose CollectionMode was never set made a keyboard that collected
// nothing, and a keyboard drew release names it would drop (or presses, when
// it collects releases only). Each run is bounded; every trial must end by its
// automatic response, of the kind the keyboard collects.
TEST(KeysRun, MasksWithoutATimeLimitEndByAutomaticResponsesTheKeyboardCollects)
{
    struct Case
    {
        const char* mode;      // the record's CollectionMode line, or none
        const char* allowable; // of the masks
        int collected;         // the keyboard's CollectionMode after the open
        const char* kind;      // of every trial's response
        const char* response;  // every trial's response, or any
    };
    const Case cases[] = {
        {"", "{ANY}", 1, "press", nullptr},
        {"kinfo.CollectionMode = qzPressesOnly", "a{-a}{-b}{-c}{-d}{-e}{-f}{-g}", 1, "press", "a"},
        {"kinfo.CollectionMode = qzReleasesOnly", "{-a}bcdefgh", 2, "release", "{-a}"},
        {"kinfo.CollectionMode = qzPressesAndReleases", "{-a}", 3, "release", "{-a}"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.mode) + " / " + c.allowable);
        const std::string design =
            "Sub Trial(k As KeyboardDevice, n As Long)\r\n"
            "    Dim stim As New Wait\r\n"
            "    stim.Name = \"Stim\" & n\r\n"
            "    stim.Duration = -1\r\n"
            "    Dim m As InputMask\r\n"
            "    Set m = k.CreateInputMask(\"" + std::string(c.allowable) +
            "\", \"\", -1, 1, qzEndResponseActionTerminate, True, \"\", \"\")\r\n"
            "    stim.InputMasks.Add m\r\n"
            "    stim.Run\r\n"
            "    If Left(m.RESP, 2) = \"{-\" Then\r\n"
            "        Print \"Trial: \" & m.Status & \" release\"\r\n"
            "    Else\r\n"
            "        Print \"Trial: \" & m.Status & \" press\"\r\n"
            "    End If\r\n"
            "    Print \"RESP: \" & m.RESP\r\n"
            "End Sub\r\n"
            "Sub Main()\r\n"
            "    Dim k As New KeyboardDevice\r\n"
            "    k.Name = \"Keyboard\"\r\n"
            "    Dim kinfo As KeyboardDeviceInfo\r\n"
            "    " + std::string(c.mode) + "\r\n"
            "    k.Open kinfo\r\n"
            "    Print \"Mode: \" & k.CollectionMode\r\n"
            "    Rte.AutoResponseEnabled = True\r\n"
            "    k.AutoResponseTimeLimitWhenInfinite = 100\r\n"
            "    Trial k, 1\r\n"
            "    Trial k, 2\r\n"
            "    Trial k, 3\r\n"
            "    k.Close\r\n"
            "End Sub\r\n";
        e2e::TempFolder t;
        e2e::WriteFile(t.Path() / "infinite.qzs", e2e::Sectioned(design));
        std::string output;
        const int rc = e2e::RunCommand("timeout -k 5 60 " + e2e::Quote(kKeysRunBin / "tessaly-run") + " " +
                                           e2e::Quote(t.Path() / "infinite.qzs"),
                                       output);
        EXPECT_EQ(rc, 0) << output;
        EXPECT_TRUE(e2e::Contains(output, "Mode: " + std::to_string(c.collected) + "\n")) << output;
        // Every trial ended by its response, which reached the mask (status 4: the count was reached).
        EXPECT_EQ(Occurrences(output, std::string("Trial: 4 ") + c.kind + "\n"), 3) << output;
        if (c.response)
        {
            EXPECT_EQ(Occurrences(output, std::string("RESP: ") + c.response + "\n"), 3) << output;
        }
    }
}
