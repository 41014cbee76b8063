// Slides and their states on an offscreen display: loading a definition
// (sub-object order, type names, errors), switching the active state, the
// run steps drawing the active state, and slide text placed by its extents.
#include <gtest/gtest.h>

#include <string>

#include "core/runtime/context_values.h"
#include "core/runtime/runtime_state.h"
#include "display/engine/display_device.h"
#include "display/engine/echo_client.h"
#include "display/engine/overlay_manager.h"
#include "display/engine/tests/support/display_fixture.h"
#include "display/stimuli/slide.h"
#include "display/stimuli/slide_visual.h"
#include "display/stimuli/tests/support/ink_rows.h"
#include "platform/xml/xml_document.h"

using namespace displaytest;
using tessaly::display::Rect;
using tessaly::display::Surface;

namespace
{

// The item under the key, or at the position, as a T (null otherwise).
template <class T, class K> CRtePtr<T> ItemAs(CRteCollection* collection, K key)
{
    CRtePtr<CRteObject> held;
    held.Attach(collection->RequestItem(key));
    CRtePtr<T> typed;
    typed = held.Get();
    return typed;
}

// Surface pixels keep red in the low byte. A state with BackColor "255,0,0" reads back as
// kSlideRed, and "0,0,255" reads back as kSlideBlue.
constexpr uint32_t kSlideRed = 0x0000FF;
constexpr uint32_t kSlideBlue = 0xFF0000;
constexpr uint32_t kSlideWhite = 0xFFFFFF;

// Builds one sub-object element: type and name first, then any extra child elements as given. An
// empty type yields an element that loading skips.
std::string Object(const std::string& type, const std::string& name, const std::string& extra = "")
{
    return "<SlideObject><TypeName>" + type + "</TypeName><Name>" + name + "</Name>" + extra +
           "</SlideObject>";
}

// Every state it builds has ClearAfter set to No. Extra elements such as geometry or Enabled go
// before the SlideObjects list.
std::string State(const std::string& name, const std::string& color, const std::string& objects,
                  const std::string& extra = "")
{
    return "<SlideState><Name>" + name + "</Name><BackColor>" + color +
           "</BackColor><ClearAfter>No</ClearAfter>" + extra + "<SlideObjects>" + objects +
           "</SlideObjects></SlideState>";
}

class SlideTest : public DisplayTest
{
protected:
    // Each test gets a 640 by 480 display named "Display" with its surfaces created. Slides loaded
    // afterwards report that name from GetDisplayName.
    void SetUp() override
    {
        DisplayTest::SetUp();
        m_device = OpenDevice("Display", 1, 640, 480);
        ASSERT_EQ(m_device->CreateSurfaces(), 0);
    }
    void TearDown() override
    {
        // The slide is shut down while the device still exists, before the base TearDown runs.
        if (m_slide)
            m_slide->Shutdown();
        m_slide = nullptr;
        DisplayTest::TearDown();
    }

    // A slide made from the states (and further ObjectData elements).
    CSlide* Load(const std::string& states, const std::string& extra = "")
    {
        // Wraps the states in the ObjectData element that the slide reads. `extra` adds siblings
        // of SlideStates, such as ActiveState.
        const std::string xml = "<ComposaItem><ObjectData><SlideStates>" + states + "</SlideStates>" + extra +
                                "</ObjectData></ComposaItem>";
        tessaly::xml::XmlDocument doc;
        EXPECT_TRUE(doc.LoadText(xml));
        // The root node is taken from the member copy of the document, so the parsed tree outlives
        // this call.
        m_doc = doc;
        auto* slide = new CSlide();
        // m_slide holds the only reference, so the returned raw pointer stays valid until the next
        // Load or TearDown.
        m_slide.Attach(slide);
        const tessaly::xml::XmlNode root = m_doc.AsNode();
        slide->LoadXml(&root, 0);
        return slide;
    }
    int32_t LoadError(const std::string& states)
    {
        // ErrorOf gives the error number thrown by the call, or 0 when nothing is thrown.
        return ErrorOf([&] { Load(states); });
    }
    static std::string Order(CSlideState* state)
    {
        CRtePtr<CSlideStimCollection> objects;
        objects.Attach(state->GetObjects());
        std::string order;
        // Collections are 1-based, so the loop runs from 1 to GetCount inclusive. Each name is
        // followed by a comma, for example "C,B,A,".
        for (uint32_t i = 1; i <= objects->GetCount(); ++i)
        {
            CRtePtr<CRteObject> item;
            item.Attach(objects->RequestItem(i));
            order += item->GetName() + ",";
        }
        return order;
    }
    CSlideState* Active()
    {
        CSlideState* state = m_slide->GetActiveSlideState();
        // The returned pointer is borrowed: it is valid only while m_slide holds the state, so
        // callers must not keep it across a Load or TearDown.
        state->Release(); // the slide keeps it
        return state;
    }
    uint32_t Working(int32_t x, int32_t y) { return m_device->GetWorkingSurface()->GetPixelColor(x, y); }
    // The bounding box of the pixels of that colour inside the area.
    static Rect Extent(const Surface& surface, const Rect& area, uint32_t color)
    {
        // The box starts inverted, with left at area.right and top at area.bottom, so any match
        // shrinks it into place. With no match it stays inverted and IsEmpty holds. One pixel at
        // (150,120) gives {150,120,151,121}.
        Rect box{area.right, area.bottom, area.left, area.top};
        for (int32_t y = area.top; y < area.bottom; ++y)
            for (int32_t x = area.left; x < area.right; ++x)
                if (surface.GetPixelColor(x, y) == color)
                {
                    box.left = std::min(box.left, x);
                    box.top = std::min(box.top, y);
                    // right and bottom are exclusive, hence x + 1 and y + 1.
                    box.right = std::max(box.right, x + 1);
                    box.bottom = std::max(box.bottom, y + 1);
                }
        return box;
    }

    TestDisplay* m_device = nullptr;
    CRtePtr<CSlide> m_slide;
    tessaly::xml::XmlDocument m_doc;
};

TEST_F(SlideTest, SubObjectsLoadBackToFrontAndTheFrontOneIsHit)
{
    // The three text boxes overlap around (125,125). The object with an empty type is skipped.
    // Lowercase "slidetext" is still recognised.
    const std::string objects =
        Object("SlideText", "A", "<X>100</X><Y>100</Y><Width>200</Width><Height>100</Height>") +
        Object("", "Skipped") +
        Object("slidetext", "B", "<X>110</X><Y>110</Y><Width>200</Width><Height>100</Height>") +
        Object("SlideText", "C", "<X>120</X><Y>120</Y><Width>200</Width><Height>100</Height>");
    Load(State("Default", "255,0,0", objects));
    // The collection lists the last-defined object first, and that object is the one in front.
    EXPECT_EQ(Order(Active()), "C,B,A,");
    EXPECT_EQ(Active()->HitTest(125, 125), "C");
    EXPECT_EQ(Active()->HitTest(5, 5), "");
    CRtePtr<CSlideStimCollection> objectsOf;
    objectsOf.Attach(Active()->GetObjects());
    // The lookup by "c" finds "C", so object names match regardless of case.
    CRtePtr<CSlideVisualStim> c = ItemAs<CSlideVisualStim>(objectsOf, "c");
    c->SetVisible(false);
    // With C invisible, hit testing passes through to the next object in the order.
    EXPECT_EQ(Active()->HitTest(125, 125), "B");
}

TEST_F(SlideTest, LoadingErrors)
{
    // "Shape" is not a slide object type. The state keeps A even though the failing B comes before
    // it in the list.
    EXPECT_EQ(LoadError(State("S", "255,0,0", Object("Shape", "B") + Object("SlideText", "A"))), 11097);
    EXPECT_EQ(Order(Active()), "A,"); // what came before stays
    // Names that differ only in case count as duplicates within a state.
    EXPECT_EQ(LoadError(State("S", "255,0,0", Object("SlideText", "A") + Object("SlideText", "a"))), 10033);
    // The sound and movie modules are absent: no silent success.
    EXPECT_EQ(LoadError(State("S", "255,0,0", Object("SlideSoundOut", "Snd"))), 18043);
    EXPECT_EQ(LoadError(State("S", "255,0,0", Object("SlideSoundIn", "Rec"))), 11096);
    EXPECT_EQ(LoadError(State("S", "255,0,0", Object("SlideMovie", "Mov"))), 10061);
    EXPECT_EQ(LoadError(State("S", "255,0,0", Object("SlideButton", "Btn"))), 11098);
    EXPECT_EQ(LoadError(State("S", "255,0,0", Object("SlideImage", "Img"))), 11042);
    // Eleven empty states are refused as a whole.
    std::string eleven;
    for (int i = 0; i < 11; ++i)
        eleven += State("S" + std::to_string(i), "255,0,0", "");
    EXPECT_EQ(LoadError(eleven), 11021);
}

TEST_F(SlideTest, SwitchingStates)
{
    CRtePtr<CSlide> empty;
    empty.Attach(new CSlide());
    // A slide with no states has no active state to report and cannot take a display name.
    EXPECT_EQ(ErrorOf([&] { empty->GetActiveState(); }), 11018);
    EXPECT_EQ(ErrorOf([&] { empty->SetDisplayName("Display"); }), 11095);

    // ActiveState in the definition picks the starting state instead of the first one.
    CSlide* slide = Load(State("Default", "255,0,0", "") + State("Second", "0,0,255", ""),
                         "<ActiveState>Second</ActiveState>");
    EXPECT_EQ(slide->GetActiveState(), "Second");
    // State names match regardless of case, and GetActiveState gives back the stored spelling.
    slide->SetActiveState("default");
    EXPECT_EQ(slide->GetActiveState(), "Default");
    // An unknown or empty name fails and leaves the active state as it was, as the next check
    // shows.
    EXPECT_EQ(ErrorOf([&] { slide->SetActiveState("Third"); }), 11018);
    EXPECT_EQ(ErrorOf([&] { slide->SetActiveState(""); }), 11018);
    EXPECT_EQ(slide->GetActiveState(), "Default");
    EXPECT_EQ(slide->GetDisplayName(), "Display");

    // Each state draws itself when active.
    slide->Draw();
    EXPECT_EQ(Working(320, 240), kSlideRed);
    slide->SetActiveState("Second");
    slide->Draw();
    EXPECT_EQ(Working(320, 240), kSlideBlue);
}

TEST_F(SlideTest, RunStepsDrawTheActiveStateAtTheAction)
{
    // At 50% of a 640 by 480 display, Default covers 320 by 240, which includes (320,240) but not
    // (100,100). Off is disabled.
    CSlide* slide = Load(State("Default", "255,0,0", "", "<Width>50%</Width><Height>50%</Height>") +
                         State("Off", "0,0,255", "", "<Enabled>No</Enabled>"));
    // Clearing the working surface to 0 lets each pixel check tell a painted pixel from an
    // untouched one.
    m_device->FillWorkingRect(0, nullptr);
    // Setup renders the active state onto its own surface only. The working surface stays 0 until
    // the action steps copy that surface out.
    slide->DoSetup();
    EXPECT_TRUE(Active()->IsSurfaceRendered());
    EXPECT_EQ(Working(320, 240), 0u); // nothing shown before the onset
    slide->DoAction();
    slide->DoActionAfterActionTimeSet();
    EXPECT_EQ(Working(320, 240), kSlideRed);
    EXPECT_EQ(Working(100, 100), 0u); // outside the state's half-size area
    EXPECT_GT(m_device->GetReservedValue(5072), 0);
    // After the action, the value under key 5072 is positive and no smaller than the one under
    // 5071.
    EXPECT_GE(m_device->GetReservedValue(5072), m_device->GetReservedValue(5071));
    slide->DoPostAction();
    slide->DoFinish();
    // Finishing drops the state's rendered surface.
    EXPECT_FALSE(Active()->IsSurfaceRendered());
    EXPECT_EQ(Active()->GetSurface(), nullptr);

    // A disabled state is neither prepared nor drawn.
    slide->SetActiveState("Off");
    // The "Off" state has Enabled No, so setup skips rendering it. Draw likewise leaves the
    // earlier red picture in place.
    slide->DoSetup();
    EXPECT_FALSE(Active()->IsSurfaceRendered());
    slide->Draw();
    EXPECT_EQ(Working(320, 240), kSlideRed);
}

TEST_F(SlideTest, LoadTimeSumsTheSubObjectsThatWereMeasured)
{
    Load(State("S", "255,0,0",
               Object("SlideText", "A") + Object("SlideText", "B") + Object("SlideText", "C")));
    CRtePtr<CSlideStimCollection> objects;
    objects.Attach(Active()->GetObjects());
    // Before any sub-object has a measured time, the state reports -999999.
    EXPECT_EQ(Active()->GetLoadTimeMicro(), -999999);
    // The three objects get 0, 2500 and 1000 µs, and the state reports 0 + 2500 + 1000 = 3500.
    const int64_t times[] = {0, 2500, 1000};
    for (uint32_t i = 1; i <= 3; ++i)
    {
        CRtePtr<CSlideStim> stim = ItemAs<CSlideStim>(objects, i);
        stim->SetLoadTimeMicro(times[i - 1]);
    }
    EXPECT_EQ(Active()->GetLoadTimeMicro(), 3500);
}

TEST_F(SlideTest, TextIsPlacedByItsAlignments)
{
    // With left/top alignment, X 100 and Y 100, the text box spans x 100 to 500 and y 100 to 300.
    // The black background leaves only the white letters to find.
    const std::string box = "<X>100</X><Y>100</Y><XAlign>left</XAlign><YAlign>top</YAlign>"
                            "<Width>400</Width><Height>200</Height><BackColor>0,0,0</BackColor>"
                            "<ForeColor>255,255,255</ForeColor><Text>Hello</Text><FontSize>24</FontSize>";
    struct Case
    {
        const char* horizontal;
        const char* vertical;
    };
    // Each pair sets both alignments together, so the horizontal value alone selects which margins
    // are checked below.
    const Case cases[] = {{"center", "center"}, {"left", "top"}, {"right", "bottom"}};
    for (const Case& c : cases)
    {
        Load(State("S", "0,0,0",
                   Object("SlideText", "T",
                          box + "<AlignHorizontal>" + c.horizontal + "</AlignHorizontal><AlignVertical>" +
                              c.vertical + "</AlignVertical>")));
        m_slide->Draw();
        // The search area equals the text box, so the four margins below are the gaps between the
        // ink and each box edge.
        const Rect ink = Extent(*m_device->GetWorkingSurface(), {100, 100, 500, 300}, kSlideWhite);
        ASSERT_FALSE(ink.IsEmpty()) << c.horizontal;
        // Margins are measured inward from each edge. For example, ink ending at x 496 leaves
        // right = 500 - 496 = 4, the largest right margin allowed in the right/bottom case.
        const int32_t left = ink.left - 100, right = 500 - ink.right;
        const int32_t top = ink.top - 100, bottom = 300 - ink.bottom;
        if (std::string(c.horizontal) == "center")
        {
            EXPECT_LE(std::abs(left - right), 3) << left << " " << right;
            // Vertical centring gets a wider tolerance (8) than horizontal (3), since the ink
            // covers only the glyphs' drawn parts.
            EXPECT_LE(std::abs(top - bottom), 8) << top << " " << bottom;
        }
        else if (std::string(c.horizontal) == "left")
        {
            EXPECT_LE(left, 4);
            EXPECT_LE(top, 12);
        }
        else
        {
            EXPECT_LE(right, 4);
            EXPECT_LE(bottom, 12);
        }
        EXPECT_GT(ink.Width(), 40); // five letters at 24 points
    }
}

TEST_F(SlideTest, StruckOutTextHasALineAcrossTheGapBetweenItsLetters)
{
    for (const char* strikeout : {"No", "Yes"})
    {
        SCOPED_TRACE(strikeout);
        // The text is two "i"s with spaces between them. Italic and underline are off, so only a
        // strikeout line can cross the gap.
        Load(State("S", "0,0,0",
                   Object("SlideText", "T",
                          "<X>100</X><Y>100</Y><XAlign>left</XAlign><YAlign>top</YAlign><Width>400</Width>"
                          "<Height>200</Height><BackColor>0,0,0</BackColor><ForeColor>255,255,255</ForeColor>"
                          "<Text>i        i</Text><FontSize>24</FontSize><FontItalic>No</FontItalic>"
                          "<FontUnderline>No</FontUnderline><FontStrikeout>" +
                              std::string(strikeout) + "</FontStrikeout>")));
        m_slide->Draw();
        const Surface& working = *m_device->GetWorkingSurface();
        const Rect ink = Extent(working, {100, 100, 500, 300}, kSlideWhite);
        ASSERT_FALSE(ink.IsEmpty());
        // The column sampled is halfway across the ink, which falls in the spaces between the two
        // letters.
        const std::vector<int32_t> rows =
            stimtest::RowsWithColor(working, (ink.left + ink.right) / 2, ink.top, ink.bottom, kSlideWhite);
        if (std::string(strikeout) == "No")
        {
            // Without strikeout, that column inside the ink's rows has no white pixel.
            EXPECT_TRUE(rows.empty());
            continue;
        }
        ASSERT_FALSE(rows.empty());
        // The strike line lies strictly inside the letters' height: more than 2 rows below their
        // top and more than 3 above their bottom.
        EXPECT_GT(rows.front(), ink.top + 2);
        EXPECT_LT(rows.back(), ink.bottom - 3);
    }
}

TEST_F(SlideTest, HiddenTextIsNotDrawnIntoItsStateButDrawsAlone)
{
    // With a transparent back style, the hidden text would add no pixels other than its white
    // letters.
    Load(State("S", "0,0,0",
               Object("SlideText", "T",
                      "<Text>Hidden</Text><Visible>No</Visible><ForeColor>255,255,255</"
                      "ForeColor><BackStyle>transparent</BackStyle>")));
    m_slide->Draw();
    // The slide's Draw leaves out the object marked Visible No.
    EXPECT_TRUE(Extent(*m_device->GetWorkingSurface(), {0, 0, 640, 480}, kSlideWhite).IsEmpty());
    CRtePtr<CSlideStimCollection> objects;
    objects.Attach(Active()->GetObjects());
    CRtePtr<CSlideVisualStim> text = ItemAs<CSlideVisualStim>(objects, "T");
    // Drawing the object directly with a null canvas puts its letters on the working surface
    // despite Visible No.
    text->Draw(nullptr);
    EXPECT_FALSE(Extent(*m_device->GetWorkingSurface(), {0, 0, 640, 480}, kSlideWhite).IsEmpty());
}

TEST_F(SlideTest, FontSwitchesAbsentFromTheDefinitionStayOff)
{
    // "yes" in lowercase turns bold on. An empty FontItalic element counts as off, and the absent
    // underline and strikeout elements are off as well.
    Load(State(
        "S", "0,0,0",
        Object("SlideText", "T", "<Text>Plain</Text><FontBold>yes</FontBold><FontItalic></FontItalic>")));
    CRtePtr<CSlideStimCollection> objects;
    objects.Attach(Active()->GetObjects());
    CRtePtr<CSlideText> text = ItemAs<CSlideText>(objects, "T");
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->GetFontBold());
    EXPECT_FALSE(text->GetFontItalic()) << "an empty element";
    EXPECT_FALSE(text->GetFontUnderline()) << "no element";
    EXPECT_FALSE(text->GetFontStrikeout()) << "no element";
}

TEST_F(SlideTest, FontSizes)
{
    CRtePtr<CSlideText> text;
    text.Attach(new CSlideText());
    struct Case
    {
        const char* set;
        const char* get;
    };
    // Sizes round down to a multiple of one half: 12.7 reads back as 12, 12.55 as 12.5 and 9.99 as
    // 9. The negative -3 leaves the previous 9 unchanged. "abc" reads back as empty. 0.5 reads
    // back without its leading zero.
    const Case cases[] = {{"12.5", "12.5"}, {"12.7", "12"}, {"12.55", "12.5"}, {"9.99", "9"},
                          {"-3", "9"},      {"abc", ""},    {"0.5", ".5"},     {"18", "18"}};
    for (const Case& c : cases)
    {
        text->SetFontSize(c.set);
        EXPECT_EQ(text->GetFontSize(), c.get) << c.set;
    }
    text->SetFontName("");
    EXPECT_EQ(text->GetFontName(), "Consolas Bold"); // no font for an empty face
}

TEST_F(SlideTest, AStatePartlyLeftOfTheDisplayShowsItsVisiblePart)
{
    // The state spans x -50 to 50. Its border of 60 exceeds half of its width of 100, so no red
    // interior remains.
    Load(State("S", "255,0,0", "",
               "<X>-50</X><Y>0</Y><XAlign>left</XAlign><YAlign>top</YAlign>"
               "<Width>100</Width><Height>100</Height><BorderWidth>60</BorderWidth>"
               "<BorderColor>0,0,255</BorderColor>"));
    m_device->FillWorkingRect(0, nullptr);
    m_slide->DoSetup();
    m_slide->DoAction();
    m_slide->DoActionAfterActionTimeSet();
    // A border of 60 on a 100-wide state is all border: what shows of it at
    // the display's left edge is the state's right part.
    EXPECT_EQ(Working(0, 50), kSlideBlue);
    // x 49 is the last column inside the state, and x 50 the first outside it.
    EXPECT_EQ(Working(49, 50), kSlideBlue);
    EXPECT_EQ(Working(50, 50), 0u);
    m_slide->DoFinish();
}

TEST_F(SlideTest, EchoClientsStayOverTheStateThatIsShownUnderThem)
{
    CRtePtr<CDisplayEchoClient> echo;
    // The echo client covers (20,20). It is painted onto the working surface before the slide is
    // loaded.
    echo.Attach(m_device->GetEchoClientManager()->CreateEchoClient("10", "10", "40", "20"));
    ASSERT_TRUE(echo);
    echo->SetBackColor(0x00FF00);
    echo->SetEnabled(true);
    echo->Draw(m_device->GetWorkingSurface().get());
    Load(State(
        "S", "255,0,0", "",
        "<X>0</X><Y>0</Y><XAlign>left</XAlign><YAlign>top</YAlign><Width>640</Width><Height>480</Height>"));
    m_slide->DoSetup();
    m_slide->DoAction();
    m_slide->DoActionAfterActionTimeSet();
    // The full-display state paints red around the echo, while the echo's green pixel survives the
    // slide's action steps.
    EXPECT_EQ(Working(100, 100), kSlideRed) << "the state";
    EXPECT_EQ(Working(20, 20), 0x00FF00u) << "the typed echo over it";
    m_slide->DoFinish();
}

// A slider as the controls would make it: a drawn sub-object with its own
// response values.
class FakeSlider : public CSlideVisualStim, public ISlideInputSource
{
public:
    // Fixed response values, so each input-source getter on the slide can be traced back to this
    // object.
    std::string GetRESP() const override { return "7"; }
    int32_t GetRT() const override { return 321; }
    int32_t GetRTTime() const override { return 4321; }
    int32_t GetACC() const override { return 1; }
    // Reads only the object's name from its element.
    void LoadXml(const tessaly::xml::XmlNode* node, int32_t) override { LoadName(*node); }
};

CSlideStim* MakeControl(std::string_view)
{
    // Every control type name, SlideSlider included, yields a FakeSlider while this factory is
    // installed.
    return new FakeSlider();
}

TEST_F(SlideTest, InputSourcesAndTheirErrors)
{
    // The factory is installed only for the load, so that SlideSlider can be built. "Slider1" is a
    // text in First and a slider in Second.
    SetSlideControlFactory(&MakeControl);
    CSlide* slide = Load(State("First", "0,0,0", Object("SlideText", "Slider1")) +
                         State("Second", "0,0,0", Object("SlideSlider", "Slider1")));
    SetSlideControlFactory(nullptr);
    // The input source defaults to "(input masks)".
    EXPECT_EQ(slide->GetInputSourceACC(), "(input masks)");
    EXPECT_EQ(ErrorOf([&] { slide->SetInputSourceRESP("Nothing"); }), 11123);
    // The first state that holds the name decides: a text there.
    EXPECT_EQ(ErrorOf([&] { slide->SetInputSourceACC("slider1"); }), 11123);
    EXPECT_EQ(slide->GetInputSourceACC(), "(input masks)");

    CRtePtr<CSlideStateCollection> states;
    states.Attach(slide->GetStates());
    CRtePtr<CSlideState> first = ItemAs<CSlideState>(states, "First");
    CRtePtr<CSlideStimCollection> objects;
    objects.Attach(first->GetObjects());
    // With First's text removed, the lookup reaches Second's slider.
    objects->Remove("Slider1");
    slide->SetInputSourceACC("slider1");
    EXPECT_EQ(slide->GetInputSourceACC(), "Slider1"); // the object's own spelling
    // The active state, First, no longer holds the source, so reading ACC fails.
    EXPECT_EQ(ErrorOf([&] { slide->GetACC(); }), 11125);
    slide->SetActiveState("Second");
    EXPECT_EQ(slide->GetACC(), 1);
    slide->SetInputSourceRT("Slider1");
    // RT and RTTime come from the slider's 321 and 4321 once it is the RT source.
    EXPECT_EQ(slide->GetRT(), 321);
    EXPECT_EQ(slide->GetRTTime(), 4321);
    EXPECT_EQ(slide->GetRESP(), ""); // still the masks

    // "(input masks)" is matched regardless of case and read back in lowercase.
    slide->SetInputSourceRESP("(INPUT MASKS)");
    EXPECT_EQ(slide->GetInputSourceRESP(), "(input masks)");
    slide->SetRTAdjustment(12);
    slide->SetRTAdjustmentModality("sounddevice");
    // The modality name is matched regardless of case and stored as "SoundDevice".
    EXPECT_EQ(slide->GetRTAdjustmentModality(), "SoundDevice");
    EXPECT_EQ(slide->GetRTAdjustmentTotal(), 12); // no sound sub-object
    // "Keyboard" is refused as an RT adjustment modality.
    EXPECT_EQ(ErrorOf([&] { slide->SetRTAdjustmentModality("Keyboard"); }), 10048);
}

// A button as the controls would make it: drawn over the display by its
// overlays, never into its state.
class FakeButton : public CSlideVisualStim, public ISlideButton, public IDisplayOverlayItem
{
public:
    // Counts only forced resets, so `resets` tells how many setups forced one.
    void ResetRunState(bool forced) override { resets += forced ? 1 : 0; }
    void SetThemeAutoUpdate(bool) override {}
    void PrepareStyleMedia() override {}
    void LoadXml(const tessaly::xml::XmlNode* node, int32_t) override { LoadName(*node); }
    bool IsOverlayChanged() override { return false; }
    // The button covers x 20 to 60 and y 20 to 40, which contains (30,30) but not (100,100).
    Rect GetOverlayRect() override { return {20, 20, 60, 40}; }
    bool IsOverlayShown() override { return true; }
    bool IsOverlayTransparent() override { return false; }
    void DrawOverlay(Surface* surface, const Rect* clip) override
    {
        // The fill is clipped to the button, the caller's clip if given, and the surface, so an
        // empty intersection skips the Blt.
        Rect r = Intersect(clip ? Intersect(GetOverlayRect(), *clip) : GetOverlayRect(), surface->GetRect());
        tessaly::display::BltFx fx;
        fx.fillColor = CDisplayDevice::ColorToSurfacePixel(surface, kSlideWhite);
        if (!r.IsEmpty())
            surface->Blt(&r, nullptr, nullptr, tessaly::display::kBltColorFill | tessaly::display::kBltWait,
                         &fx);
    }
    int resets = 0;
};

CSlideStim* MakeButton(std::string_view)
{
    return new FakeButton();
}

TEST_F(SlideTest, ASetUpStateRegistersItsButtonsOnceWithItsDisplay)
{
    SetSlideControlFactory(&MakeButton);
    // The state covers the whole display in red, with the button over x 20 to 60 and y 20 to 40.
    Load(State("S", "255,0,0", Object("SlideButton", "Go"),
               "<X>0</X><Y>0</Y><XAlign>left</XAlign><YAlign>top</YAlign>"
               "<Width>640</Width><Height>480</Height>"));
    SetSlideControlFactory(nullptr);
    CRtePtr<CSlideStimCollection> objects;
    objects.Attach(Active()->GetObjects());
    CRtePtr<FakeButton> button = ItemAs<FakeButton>(objects, "Go");
    ASSERT_TRUE(button);
    CRtePtr<CRteCollection> buttons;
    buttons.Attach(m_device->GetButtons());

    m_slide->DoSetup();
    m_slide->DoFinish();
    // A second setup after a finish forces a second reset but does not add the button to the
    // display again.
    m_slide->DoSetup(); // the next trial sets the slide up again
    EXPECT_EQ(button->resets, 2);
    EXPECT_EQ(buttons->GetCount(), 1u);
    CRtePtr<CRteObject> first;
    first.Attach(buttons->RequestItem(1u));
    // The display's button list holds the very object loaded into the state.
    EXPECT_EQ(first.Get(), static_cast<CRteObject*>(button.Get()));
    CRtePtr<CDisplayOverlayManager> overlays;
    overlays.Attach(m_device->GetOverlayManager(false));
    ASSERT_TRUE(overlays);
    EXPECT_EQ(overlays->GetItemCount(), 1u);

    // Presented, the state shows under the button, which is on the screen
    // only: the working surface keeps the state's picture.
    m_slide->DoAction();
    m_slide->DoActionAfterActionTimeSet();
    // The button's white shows on the primary surface only. The working surface at (100,100) keeps
    // the state's red, and the button never paints into it.
    EXPECT_EQ(m_device->GetPrimarySurface()->GetPixelColor(30, 30), kSlideWhite);
    EXPECT_EQ(m_device->GetPrimarySurface()->GetPixelColor(100, 100), kSlideRed);
    EXPECT_EQ(Working(100, 100), kSlideRed);
    m_slide->DoFinish();

    // Removing the button empties both the button list and the overlay items.
    EXPECT_TRUE(m_device->RemoveButton(button));
    EXPECT_EQ(buttons->GetCount(), 0u);
    EXPECT_EQ(overlays->GetItemCount(), 0u);
}

// A slide run through the run sequence on a 50 Hz display in virtual time,
// switching its state between runs.
class SlideRunTest : public SlideTest
{
protected:
    void SetUp() override
    {
        // Calls DisplayTest::SetUp directly, skipping SlideTest's device, so the 50 Hz topology is
        // in place before this device opens.
        DisplayTest::SetUp();
        UseTopology(tessaly::display::DisplayTopology::Single(640, 480, {50, 1}));
        m_device = OpenDevice("Display", 1, 640, 480);
        m_device->Init();
        // A blank the timing can count from.
        m_device->WaitForVerticalBlank(m_clock->GetTime(), 0, false);
    }
    // Runs the slide with its onset on the fifth blank from now.
    uint32_t RunOnABlank()
    {
        // At 50 Hz a refresh lasts 20 ms, so this rounds the clock down to a refresh and adds
        // five. A time of 1013 gives (50 + 5) × 20 = 1100.
        const uint32_t target = (m_clock->GetTime() / 20 + 5) * 20;
        RteTimingModeInfo info{0, target};
        qzxSetTimingModeInfo(&info);
        m_slide->Run(nullptr);
        return target;
    }
};

TEST_F(SlideRunTest, EachRunShowsTheActiveStateOnItsBlank)
{
    CSlide* slide =
        Load(State("First", "255,0,0",
                   Object("SlideText", "T", "<Text>one</Text><Width>100</Width><Height>40</Height>")) +
             State("Second", "0,0,255", ""));
    slide->SetName("Stimulus");
    // 100 ms is five 20 ms refreshes. Onset and offset are both synchronised to the blank.
    slide->SetDuration(100);
    slide->SetOnsetSync(1);
    slide->SetOffsetSync(1);
    uint32_t target = RunOnABlank();
    // With onset sync, the onset lands exactly on the target blank, with no delay and no duration
    // error.
    EXPECT_EQ(slide->GetOnsetTime(), target);
    EXPECT_EQ(slide->GetOnsetDelay(), 0);
    EXPECT_EQ(slide->GetDurationError(), 0);
    EXPECT_EQ(m_device->GetPrimarySurface()->GetPixelColor(5, 5), kSlideRed);
    EXPECT_EQ(Working(5, 5), kSlideRed);
    // After Run, the slide is no longer prepared and the state's surface has been dropped.
    EXPECT_FALSE(slide->IsPrepared());
    EXPECT_EQ(Active()->GetSurface(), nullptr); // dropped at the finish

    slide->SetActiveState("Second");
    target = RunOnABlank();
    EXPECT_EQ(slide->GetOnsetTime(), target);
    EXPECT_EQ(slide->GetOnsetDelay(), 0);
    // The second run draws the newly active blue state on its own target blank.
    EXPECT_EQ(m_device->GetPrimarySurface()->GetPixelColor(5, 5), kSlideBlue);
    EXPECT_EQ(slide->GetLoadTime(), -999999); // nothing on the state was measured
}

} // namespace
