// A Quill script run through tessaly-run, with KeysKit and PointerKit
// loaded as modules beside the host: a keyboard and a mouse opened from
// their records; in an unattended run the keyboard's mask on a Wait records
// an automatic response the keyboard named, with its RT, while the mouse,
// which makes no automatic responses, leaves its mask empty. Masks without a
// time limit end by automatic responses whatever the keyboard collects.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sstream>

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
        // The minus key's press is named "{-}": a press, though it begins as a release does.
        {"kinfo.CollectionMode = qzPressesOnly", "{-}{--}", 1, "press", "{-}"},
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
            "    If Left(m.RESP, 2) = \"{-\" And Len(m.RESP) > 3 Then\r\n"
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

// A packed task runs unattended without being packed again:
// TESSALY_AUTO_RESPONSE switches automatic responses on whatever the script
// sets, and the data say so; TESSALY_AUTO_RESPONSE_SEED makes them the same
// in every run, where without it they are drawn anew.
TEST(KeysRun, TheEnvironmentSwitchesAutomaticResponsesOnAndASeedRepeatsThem)
{
    const std::string design =
        "Sub Main()\r\n"
        "    Dim c As New Context\r\n"
        "    c.PushNewFrame\r\n"
        "    Dim k As New KeyboardDevice\r\n"
        "    k.Name = \"Keyboard\"\r\n"
        "    Dim kinfo As KeyboardDeviceInfo\r\n"
        "    kinfo.CollectionMode = 1\r\n"
        "    k.Open kinfo\r\n" +
        // The display's virtual blank keeps the run's time, so that a seeded
        // run repeats its response times to the millisecond too.
        e2e::OpenDisplayLines() +
        "    Print \"Switch \" & Rte.AutoResponseEnabled\r\n"
        "    Dim w As String\r\n"
        "    On Error Resume Next\r\n"
        "    w = c.GetAttrib(\"AutoResponseWarning\")\r\n"
        "    On Error GoTo 0\r\n"
        "    Print \"Warning [\" & w & \"]\"\r\n"
        "    Dim stim As New Wait\r\n"
        "    stim.Name = \"Stim\"\r\n"
        "    stim.Duration = 100\r\n"
        "    Dim i As Long\r\n"
        "    For i = 1 To 12\r\n"
        "        stim.InputMasks.RemoveAll\r\n"
        "        stim.InputMasks.Add k.CreateInputMask(\"abcdefgh\", \"a\", 100, 1, "
        "qzEndResponseActionTerminate, True, \"\", \"\")\r\n"
        "        stim.Run\r\n"
        "        Print \"R \" & stim.InputMasks(1).RESP & \" \" & stim.InputMasks(1).RT\r\n"
        "    Next\r\n"
        "    k.Close\r\n"
        "    d.Close\r\n"
        "End Sub\r\n";
    e2e::TempFolder t;
    e2e::WriteFile(t.Path() / "keys.qzs", e2e::Sectioned(design));
    const auto run = [&](const std::string& env)
    {
        std::string output;
        const int rc = e2e::RunCommand("env -u TESSALY_AUTO_RESPONSE -u TESSALY_AUTO_RESPONSE_SEED " + env +
                                           " TESSALY_DISPLAY_BACKEND=offscreen TESSALY_DISPLAY_BLANK=virtual " +
                                           e2e::Quote(kKeysRunBin / "tessaly-run") + " " +
                                           e2e::Quote(t.Path() / "keys.qzs"),
                                       output);
        EXPECT_EQ(rc, 0) << output;
        std::string responses;
        std::istringstream in(output);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("R ", 0) == 0)
                responses += line + "\n";
        return std::make_pair(output, responses);
    };
    const auto [seeded, seededResponses] = run("TESSALY_AUTO_RESPONSE=1 TESSALY_AUTO_RESPONSE_SEED=7");
    EXPECT_NE(seeded.find("Switch True\n"), std::string::npos) << seeded;
    EXPECT_NE(seeded.find("Warning [WARNING: AutoResponse generates invalid data; do not use for research]"),
              std::string::npos)
        << seeded;
    EXPECT_EQ(Occurrences(seededResponses, "R "), 12) << seeded;
    EXPECT_EQ(Occurrences(seededResponses, "R  "), 0) << "every trial answered\n" << seeded;
    EXPECT_EQ(run("TESSALY_AUTO_RESPONSE=on TESSALY_AUTO_RESPONSE_SEED=7").second, seededResponses);
    EXPECT_NE(run("TESSALY_AUTO_RESPONSE=1 TESSALY_AUTO_RESPONSE_SEED=8").second, seededResponses);
    // Unseeded, two runs draw their own responses.
    EXPECT_NE(run("TESSALY_AUTO_RESPONSE=1").second, run("TESSALY_AUTO_RESPONSE=1").second);

    const auto [off, offResponses] = run("TESSALY_AUTO_RESPONSE=0");
    EXPECT_NE(off.find("Switch False\n"), std::string::npos) << off;
    EXPECT_NE(off.find("Warning []"), std::string::npos) << off;
    EXPECT_EQ(Occurrences(offResponses, "R  "), 12) << "no answers without the switch\n" << off;
    const auto [bad, badResponses] = run("TESSALY_AUTO_RESPONSE=1 TESSALY_AUTO_RESPONSE_SEED=x7");
    EXPECT_NE(bad.find("TESSALY_AUTO_RESPONSE_SEED=x7 is not a number"), std::string::npos) << bad;
    // A value the switch does not know is named, where it was taken for off
    // without a word and left a headless run waiting for a participant.
    const auto [slip, slipResponses] = run("TESSALY_AUTO_RESPONSE=2");
    EXPECT_NE(slip.find("Switch False\n"), std::string::npos) << slip;
    EXPECT_EQ(Occurrences(slip, "TESSALY_AUTO_RESPONSE=2 is neither 1, on, yes or true nor 0, off, no or false"), 1)
        << slip;
}
