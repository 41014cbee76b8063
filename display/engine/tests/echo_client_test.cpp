// The display's echo clients: response sequences, areas from pixel and
// percent texts, the key colour, and the echo drawn onto the display.
#include <gtest/gtest.h>

#include "display/engine/echo_client.h"
#include "display/engine/tests/support/display_fixture.h"

using namespace displaytest;
using namespace tessaly::display;

namespace
{

class EchoClientTest : public DisplayTest
{
protected:
    // Returns the display's echo client manager, making the surfaces first when the display has no
    // working surface yet; CreateSurfaces returns 0 on success.
    CDisplayEchoClientManager* Manager(TestDisplay* d)
    {
        if (!d->GetWorkingSurface())
        {
            EXPECT_EQ(d->CreateSurfaces(), 0);
        }
        return d->GetEchoClientManager();
    }
    // Creates a client from text coordinates, by default a 200 × 50 area at the origin; Attach
    // takes over the pointer CreateEchoClient returns, and a failed creation leaves the pointer
    // empty.
    CRtePtr<CDisplayEchoClient> Client(CDisplayEchoClientManager* m, const char* x = "0", const char* y = "0",
                                       const char* w = "200", const char* h = "50")
    {
        CRtePtr<CDisplayEchoClient> c;
        c.Attach(m->CreateEchoClient(x, y, w, h));
        return c;
    }
};

TEST_F(EchoClientTest, ResponseSequencesEditTheText)
{
    TestDisplay* d = OpenDevice("Display", 1, 1024, 768);
    CRtePtr<CDisplayEchoClient> c = Client(Manager(d));
    ASSERT_TRUE(c);
    struct Case
    {
        std::vector<const char*> responses;
        std::string text;
    };
    // A single character, even one of several UTF-8 bytes, is added as typed and longer responses
    // without braces are dropped; braced names map through a key table where BACKSPACE removes the
    // last character, ENTER adds a newline, SPACE, QUOTE, LEFTBRACE and BACKSLASH give their
    // characters, and a braced single character gives itself, while a lone brace adds nothing.
    const Case cases[] = {
        {{"a", "b", "{BACKSPACE}", "{ENTER}", "c"}, "a\nc"},
        {{"x", "{enter}", "{backspace}"}, "x\n"},                // the table ignores case; backspace does not
        {{"x", "{NOSUCHKEY}", "word", "{-a}", "{-ENTER}"}, "x"}, // unknown names, words, releases
        {{"{BACKSPACE}", "{BACKSPACE}"}, ""},                    // nothing to take back
        {{"{SPACE}", "{QUOTE}", "{LEFTBRACE}", "{BACKSLASH}", "{?}"}, " \"{\\?"},
        {{"{", "a"}, "a"},
        {{"\xC3\xA9", "{BACKSPACE}"}, ""}, // a whole character goes
    };
    for (const Case& k : cases)
    {
        // Disabling and enabling again starts each case from empty text.
        c->SetEnabled(false);
        c->SetEnabled(true); // enabling empties the text
        for (const char* r : k.responses)
            c->AddEchoData(r);
        EXPECT_EQ(c->GetEchoData(), k.text);
    }
}

TEST_F(EchoClientTest, AreasFromPixelsAndPercentagesAreCutToTheDisplay)
{
    TestDisplay* d = OpenDevice("Display", 1, 1024, 768);
    CDisplayEchoClientManager* m = Manager(d);
    struct Case
    {
        const char *x, *y, *w, *h;
        Rect area;
        bool made;
    };
    // Percentages are of the 1024 × 768 display and cut to whole pixels: x 10% is 102, y 90% is
    // 691, width 80% is 819 so right is 921, height 5% is 38 so bottom is 729; areas are cut to
    // the display, and a client is made only if some area remains, so -50 with 100 keeps 0 to 50.
    const Case cases[] = {
        {"10%", "90%", "80%", "5%", {102, 691, 921, 729}, true},
        {"1000", "700", "100", "100", {1000, 700, 1024, 768}, true}, // partly outside
        {"-50", "-50", "100", "100", {0, 0, 50, 50}, true},
        {"abc", "", "20", "20", {0, 0, 20, 20}, true},      // non-numeric and empty give 0
        {"2000", "0", "10", "10", {}, false},               // wholly outside
        {"0", "0", "0", "10", {}, false},                   // no width
        {"2147483647", "0", "2147483647", "10", {}, false}, // no wrap into the display
    };
    for (const Case& c : cases)
    {
        CRtePtr<CDisplayEchoClient> client = Client(m, c.x, c.y, c.w, c.h);
        EXPECT_EQ(bool(client), c.made) << c.x << " " << c.y;
        if (client)
        {
            EXPECT_EQ(client->GetArea(), c.area) << c.x << " " << c.y;
        }
    }
}

TEST_F(EchoClientTest, TransparentKeyAvoidsTheTextAndBorderColours)
{
    TestDisplay* d = OpenDevice("Display", 1, 640, 480);
    CRtePtr<CDisplayEchoClient> c = Client(Manager(d));
    // Back style texts are stored in lower case, and an unknown style becomes opaque.
    c->SetBackStyle("TRANSPARENT");
    EXPECT_EQ(c->GetBackStyle(), "transparent");
    // The key colour is the back colour unless that clashes: equal to the fore colour it moves to
    // 0x0F0000, and when the border colour then takes 0x0F0000 it moves again to 0x1F0000.
    c->SetBackColor(0x123456);
    EXPECT_EQ(c->GetKeyColor(), 0x123456u);
    c->SetForeColor(0x123456);
    EXPECT_EQ(c->GetKeyColor(), 0x0F0000u);
    c->SetBorderColor(0x0F0000);
    EXPECT_EQ(c->GetKeyColor(), 0x1F0000u);
    c->SetBackStyle("glass");
    EXPECT_EQ(c->GetBackStyle(), "opaque");
}

TEST_F(EchoClientTest, EchoIsDrawnWithItsBorderAndBackground)
{
    TestDisplay* d = OpenDevice("Display", 1, 640, 480);
    // The area runs 100 to 300 across and 100 to 160 down, with a 3-pixel border inside it.
    CRtePtr<CDisplayEchoClient> c = Client(Manager(d), "100", "100", "200", "60");
    c->SetBackColor(0x00FF00);
    c->SetBorderColor(0x0000FF);
    c->SetBorderWidth(3);
    c->SetForeColor(0x000000);
    c->SetEnabled(true);
    c->AddEchoData("W");
    d->FillWorkingRect(0xFFFFFF, nullptr);
    std::shared_ptr<Surface> target = d->GetWorkingSurface();
    c->Draw(target.get());
    // Drawing clears the modified flag.
    EXPECT_FALSE(c->IsModified());
    // (101, 101) and (298, 158) lie inside the 3-pixel border at opposite corners of the area.
    EXPECT_EQ(target->GetPixelColor(101, 101), 0x0000FFu); // border
    EXPECT_EQ(target->GetPixelColor(298, 158), 0x0000FFu);
    EXPECT_EQ(target->GetPixelColor(290, 150), 0x00FF00u); // background
    EXPECT_EQ(target->GetPixelColor(99, 99), 0xFFFFFFu);   // outside the area
    bool text = false;                                     // some pixel of the "W" in the fore colour
    // The scan starts at 103, just inside the border, and stops at the first pixel in the fore
    // colour.
    for (int y = 103; y < 157 && !text; ++y)
        for (int x = 103; x < 160 && !text; ++x)
            text = target->GetPixelColor(x, y) == 0x000000u;
    EXPECT_TRUE(text);

    // A disabled client draws nothing.
    c->SetEnabled(false);
    d->FillWorkingRect(0xFFFFFF, nullptr);
    // RedrawOnto with the client's own area repaints it, and a disabled client leaves the white
    // fill untouched.
    c->RedrawOnto(c->GetArea(), target.get());
    EXPECT_EQ(target->GetPixelColor(101, 101), 0xFFFFFFu);
}

TEST_F(EchoClientTest, TransparentEchoShowsThePictureUnderIt)
{
    TestDisplay* d = OpenDevice("Display", 1, 640, 480);
    CRtePtr<CDisplayEchoClient> c = Client(Manager(d), "0", "0", "100", "40");
    c->SetBackStyle("transparent");
    c->SetEnabled(true);
    c->AddEchoData("{.}");
    d->FillWorkingRect(0xFF0000, nullptr);
    std::shared_ptr<Surface> target;
    // The target is a separate surface in the working surface's format, not the one filled, so the
    // expected colour has to reach it from the working surface through the transparent background.
    ASSERT_EQ(
        Surface::Create({640, 480, d->GetWorkingSurface()->GetFormat(), MemoryKind::System}, nullptr, target),
        kOk);
    c->Draw(target.get());
    EXPECT_EQ(target->GetPixelColor(90, 30), 0xFF0000u); // the working surface's blue shows through
}

TEST_F(EchoClientTest, ClientsAreOverlayItemsAndGoWithTheirDisplay)
{
    TestDisplay* d = OpenDevice("Display", 1, 640, 480);
    CDisplayEchoClientManager* m = Manager(d);
    CRtePtr<CDisplayEchoClient> c = Client(m);
    EXPECT_EQ(m->GetCount(), 1u);
    CRtePtr<CDisplayOverlayManager> overlays;
    // GetOverlayManager(false) hands back a pointer that Attach takes over; the one echo client is
    // its only item.
    overlays.Attach(d->GetOverlayManager(false));
    ASSERT_TRUE(overlays);
    EXPECT_EQ(overlays->GetItemCount(), 1u);
    CRtePtr<CEchoClientCollection> clients;
    clients.Attach(d->GetEchoClients());
    // The display's echo client collection is the manager itself.
    EXPECT_EQ(clients.Get(), static_cast<CEchoClientCollection*>(m));
    d->Close();
    // After its display has gone the client draws nowhere and raises.
    CRtePtr<CDisplayEchoClient> kept = c;
    // Clearing the manager's display drops its clients, and drawing then raises error 11014 even
    // with the client enabled.
    m->SetDisplayDevice(nullptr);
    EXPECT_EQ(m->GetCount(), 0u);
    kept->SetEnabled(true);
    EXPECT_EQ(ErrorOf([&] { kept->RedrawOnto({0, 0, 10, 10}, nullptr); }), 11014);
}

TEST_F(EchoClientTest, ClearAfterTakesTheEchoOffTheScreenOnly)
{
    TestDisplay* d = OpenDevice("Display", 1, 640, 480);
    CRtePtr<CDisplayEchoClient> c = Client(Manager(d), "100", "100", "200", "60");
    c->SetBackColor(0x00FF00);
    // With clear-after on, disabling the client repaints its area on the primary surface from the
    // working surface.
    c->SetClearAfter(true);
    d->FillWorkingRect(0xFFFFFF, nullptr);
    std::shared_ptr<Surface> primary = d->GetPrimarySurface();
    ASSERT_TRUE(primary);
    c->SetEnabled(true);
    c->AddEchoData("x");
    // The echo is drawn straight onto the primary surface, so the working surface stays white
    // beneath it.
    c->Draw(primary.get());
    ASSERT_EQ(primary->GetPixelColor(150, 150), 0x00FF00u);
    c->SetEnabled(false);
    // The area is shown again from the working surface, which never held
    // the echo; the rest of the screen is left alone.
    EXPECT_EQ(primary->GetPixelColor(150, 150), 0xFFFFFFu);
    EXPECT_EQ(d->GetWorkingSurface()->GetPixelColor(150, 150), 0xFFFFFFu);

    // Without it the echo stays, on the working surface too.
    c->SetClearAfter(false);
    c->SetEnabled(true);
    c->AddEchoData("y");
    c->SetEnabled(false);
    EXPECT_EQ(d->GetWorkingSurface()->GetPixelColor(150, 150), 0x00FF00u);
}

} // namespace
