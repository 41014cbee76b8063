// Text displays with a keyboard mask and with a mouse mask, run from a Quill
// script by the real engine (TrialCore.so over Quill.so, the modules beside
// it) on the headless offscreen display: a key press and a mouse click
// injected into BaseKit's keyboard and pointer sources while the displays
// run reach their masks, which end the displays and record the response
// with its RT measured from the display's onset.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "platform/input/input_sources.h"
#include "platform/module/module.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/in_process_engine.h"

namespace fs = std::filesystem;

namespace
{

const fs::path kDisplayMasksRunBin = RUN_BIN_DIR;

class DisplayMasksRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // BaseKit first, so that the engine's load of it finds this one and
        // the test reaches the same keyboard and pointer as the devices.
        ASSERT_TRUE(m_baseKit.Open(kDisplayMasksRunBin / "BaseKit.qzn")) << m_baseKit.GetError();
        auto keyboard = m_baseKit.SymbolAs<tessaly::input::KeyboardSource* (*)()>("qzxGetSystemKeyboard");
        auto pointer = m_baseKit.SymbolAs<tessaly::input::PointerSource* (*)()>("qzxGetSystemPointer");
        ASSERT_TRUE(keyboard && pointer);
        m_keyboard = keyboard();
        m_pointer = pointer();
        std::string why;
        ASSERT_TRUE(m_real.Open(kDisplayMasksRunBin / "TrialCore.so", why)) << why;
    }
    void TearDown() override
    {
        if (m_keyboard)
        {
            m_keyboard->SetReadHook({});
            m_keyboard->Reset();
        }
        if (m_pointer)
        {
            m_pointer->SetReadHook({});
            m_pointer->Reset();
        }
    }

    bool Run(const std::string& design)
    {
        int32_t line = 0;
        int32_t number = 0;
        std::string files;
        tessaly::VARIANT_BOOL succeeded = tessaly::VariantFalse;
        // The script's Print goes to the standard output, as tessaly-run shows it.
        ::testing::internal::CaptureStdout();
        m_real.Engine()->Run(e2e::Sectioned(design).c_str(), &line, &number, &m_error, &files, &succeeded);
        m_output = m_real.DebugOutput() + ::testing::internal::GetCapturedStdout();
        if (succeeded != tessaly::VariantTrue)
            m_error = "line " + std::to_string(line) + " error " + std::to_string(number) + ": " + m_error;
        return succeeded == tessaly::VariantTrue;
    }

    tessaly::Module m_baseKit;
    e2e::InProcessEngine m_real;
    tessaly::input::KeyboardSource* m_keyboard = nullptr;
    tessaly::input::PointerSource* m_pointer = nullptr;
    std::string m_output;
    std::string m_error;
};

} // namespace

TEST_F(DisplayMasksRun, InjectedKeyAndClickEndTheirTextDisplaysWithTheirRt)
{
    // The subject keeps pressing "b" and clicking the left button, at every
    // other look of the devices (the look between sees an empty buffer, so
    // a device's read loop ends): whatever comes before a mask is armed is
    // flushed at the display's onset; the first press after it is the
    // response.
    std::atomic<int> keyLooks{0};
    m_keyboard->SetReadHook(
        [this, &keyLooks]
        {
            if (keyLooks.fetch_add(1) % 2 == 0)
            {
                m_keyboard->Post(0x30, true);
                m_keyboard->Post(0x30, false);
            }
        });
    std::atomic<int> pointerLooks{0};
    m_pointer->SetReadHook(
        [this, &pointerLooks]
        {
            if (pointerLooks.fetch_add(1) % 2 == 0)
            {
                m_pointer->PostButton(0, true, 100, 120);
                m_pointer->PostButton(0, false, 100, 120);
            }
        });
    const std::string design =
        "Sub Main()\r\n"
        "    Dim info As DisplayDeviceInfo\r\n"
        "    info.XRes = 640\r\n"
        "    info.YRes = 480\r\n"
        "    info.ColorDepth = 32\r\n"
        "    info.DisplayIndex = 1\r\n"
        "    Dim d As New DisplayDevice\r\n"
        "    d.Name = \"Display\"\r\n"
        "    d.Open info\r\n"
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
        "    Dim q As New TextDisplay\r\n"
        "    Set q.DisplayDevice = d\r\n"
        "    q.Text = \"Press a key\"\r\n"
        "    q.Duration = 10000\r\n"
        "    q.OnsetSync = 1\r\n"
        "    Dim km As InputMask\r\n"
        "    Set km = k.CreateInputMask(\"abc\", \"b\", 10000, 1, qzEndResponseActionTerminate, True, "
        "\"\", \"\")\r\n"
        "    q.InputMasks.Add km\r\n"
        "    q.Run\r\n"
        "    Print \"K=\" & km.RESP & \" \" & km.ACC & \" \" & (km.RT >= 0) & \" \" & "
        "(km.RT = km.RTTime - q.OnsetTime) & \" \" & (km.RT < 10000)\r\n"
        "    Dim c As New TextDisplay\r\n"
        "    Set c.DisplayDevice = d\r\n"
        "    c.Text = \"Click\"\r\n"
        "    c.Duration = 10000\r\n"
        "    c.OnsetSync = 1\r\n"
        "    Dim mm As InputMask\r\n"
        "    Set mm = mouse.CreateInputMask(\"12\", \"1\", 10000, 1, qzEndResponseActionTerminate, True, "
        "\"\", \"\")\r\n"
        "    c.InputMasks.Add mm\r\n"
        "    c.Run\r\n"
        "    Print \"M=\" & mm.RESP & \" \" & mm.ACC & \" \" & (mm.RT >= 0) & \" \" & "
        "(mm.RT = mm.RTTime - c.OnsetTime) & \" \" & (mm.RT < 10000)\r\n"
        "    mouse.Close\r\n"
        "    k.Close\r\n"
        "    d.Close\r\n"
        "End Sub\r\n";
    ASSERT_TRUE(Run(design)) << m_error << "\n" << m_output;
    EXPECT_NE(m_output.find("K=b 1 True True True\n"), std::string::npos) << m_output;
    EXPECT_NE(m_output.find("M=1 1 True True True\n"), std::string::npos) << m_output;
    EXPECT_GT(keyLooks.load(), 0);
    EXPECT_GT(pointerLooks.load(), 0);
}

// A character the participant's keyboard layout types beyond ASCII reaches
// an input dialog's text: a typed é is taken, with the ENTER after it. The
// dialog has no default to type, so nothing it does races the keys, which
// come again and again until it ends (those before it are flushed).
TEST_F(DisplayMasksRun, AnInputDialogTakesACharacterTypedBeyondAscii)
{
    std::atomic<int> keyLooks{0};
    m_keyboard->SetReadHook(
        [this, &keyLooks]
        {
            if (keyLooks.fetch_add(1) % 20 == 0)
            {
                m_keyboard->PostCharacter(0xE9); // é
                m_keyboard->Post(0x1C, true);    // ENTER
                m_keyboard->Post(0x1C, false);
            }
        });
    const std::string design = "Sub Main()\r\n" + e2e::OpenDisplayLines(640, 480) +
                               "    Dim mouse As New MouseDevice\r\n"
                               "    mouse.Name = \"Mouse\"\r\n"
                               "    Dim minfo As MouseDeviceInfo\r\n"
                               "    mouse.Open minfo\r\n"
                               "    Dim b As New ButtonDevice\r\n"
                               "    b.Name = \"Buttons\"\r\n"
                               "    Dim binfo As ButtonDeviceInfo\r\n"
                               "    b.Open binfo\r\n"
                               "    b.AttachDevice mouse\r\n"
                               "    Dim k As New KeyboardDevice\r\n"
                               "    k.Name = \"Keyboard\"\r\n"
                               "    Dim kinfo As KeyboardDeviceInfo\r\n"
                               "    k.Open kinfo\r\n"
                               "    Print \"Typed [\" & d.InputBox(\"Your name?\", \"\") & \"]\"\r\n"
                               "    b.Close\r\n"
                               "    k.Close\r\n"
                               "    mouse.Close\r\n"
                               "    d.Close\r\n"
                               "End Sub\r\n";
    ASSERT_TRUE(Run(design)) << m_error << "\n" << m_output;
    EXPECT_NE(m_output.find("Typed [\xC3\xA9]\n"), std::string::npos) << m_output;
}
