// A Quill script run through tessaly-run, with KeysKit and PointerKit
// loaded as modules beside the host: a keyboard and a mouse opened from
// their records; in an unattended run the keyboard's mask on a Wait records
// an automatic response the keyboard named, with its RT, while the mouse,
// which makes no automatic responses, leaves its mask empty.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/e2e_support.h"

namespace fs = std::filesystem;

namespace
{

const fs::path kKeysRunBin = RUN_BIN_DIR;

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
