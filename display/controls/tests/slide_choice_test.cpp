// The slide choice's items and records: items made with their buttons, the
// checks and unchecks that the item buttons hand over kept as records, and
// the selection, value texts, RESP, RT and ACC made from them, with single
// and multiple selection; the default value and the property checks.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/rte_exception.h"
#include "core/runtime/raw_input_data.h"
#include "display/controls/button_input_device.h"
#include "display/controls/slide_choice.h"
#include "display/controls/tests/support/button_fixture.h"
#include "display/stimuli/slide.h"
#include "display/stimuli/slide_state.h"
#include "platform/xml/xml_document.h"

namespace
{
// Runs the call and returns the ErrNum of a CRteException it throws, or 0. The template takes
// lambdas and std::function objects alike without wrapping them.
template <class F> int32_t SlideChoiceErrorOf(F&& call)
{
    try
    {
        call();
    }
    catch (const CRteException& e)
    {
        return static_cast<int32_t>(e.ErrNum());
    }
    return 0;
}

// Each test gets a slide state "Survey" that holds one choice named C1, plus a button input filter
// device that turns response texts into records for Check.
class ChoiceTest : public controlstest::SlideStateTest
{
protected:
    ChoiceTest() : SlideStateTest("Survey") {}
    void SetUp() override
    {
        SlideStateTest::SetUp();
        m_choice.Attach(new CSlideChoice());
        CRtePtr<CSlideStimCollection> objects;
        objects.Attach(m_state->GetObjects());
        // The choice enters the state's objects under "C1" and is named so. Its item buttons take
        // names built from it, "C1Item1" and onward, which Check looks up.
        objects->InternalAdd(m_choice.Get(), "C1");
        m_choice->SetName("C1");
        m_device.Attach(new CButtonInputFilterDevice());
    }
    // Undoes SetUp in reverse order: the device is released, the choice is shut down and released,
    // then the base state is torn down.
    void TearDown() override
    {
        m_device = nullptr;
        m_choice->Shutdown();
        m_choice = nullptr;
        SlideStateTest::TearDown();
    }

    // n items in a row, made by the layout, their buttons on the display.
    void Items(int n, std::vector<bool> correct = {})
    {
        // Setting the columns to n makes the layout create the n items that Item then finds, laid
        // out as one row of n cells.
        m_choice->SetColumns(n);
        for (int i = 1; i <= n; ++i)
        {
            CSlideChoiceItem* item = Item(i);
            ASSERT_NE(item, nullptr);
            // correct is 0-based while i runs from 1; items past its end keep their default
            // IncludeACC.
            if (static_cast<size_t>(i) <= correct.size())
                item->SetIncludeACC(correct[static_cast<size_t>(i - 1)]);
            CRtePtr<CSlideButton> button;
            button.Attach(item->GetButton());
            m_display->AddButton(button.Get());
        }
    }
    // The check (or uncheck) of item n as the item's button hands it over.
    void Check(int n, bool on, uint32_t time = 0)
    {
        // For n = 2 the text is "{C1Item2.Check}", or "{-C1Item2.Check}" for an uncheck. The
        // device converts it to a record, which is stamped with time.
        const std::string name = "C1Item" + std::to_string(n);
        CRawInputData* record =
            m_device->ConvertResponseToRawInputData("{" + std::string(on ? "" : "-") + name + ".Check}");
        ASSERT_NE(record, nullptr);
        record->SetTime(time);
        CRtePtr<CRteObject> button;
        button.Attach(CRteObject::GetRteObject(name));
        // The button is found by its name and the record is handed to the choice as coming from
        // that child; the record's reference is then dropped.
        m_choice->OnChildResponse(dynamic_cast<CSlideButton*>(button.Get()), record);
        CReferencedObject::DropReference(record);
    }
    CSlideChoiceItem* Item(int n)
    {
        CRtePtr<CSlideChoiceItemManager> items;
        items.Attach(m_choice->GetItems());
        CRtePtr<CRteObject> item;
        // Items are requested by their 1-based number.
        item.Attach(items->RequestItem(static_cast<uint32_t>(n)));
        return dynamic_cast<CSlideChoiceItem*>(item.Get());
    }

    CRtePtr<CSlideChoice> m_choice;
    CRtePtr<CButtonInputFilterDevice> m_device;
};

TEST_F(ChoiceTest, ItemsAreNumberedAndShownByButtonsOfTheirOwn)
{
    Items(3);
    for (int n = 1; n <= 3; ++n)
    {
        CSlideChoiceItem* item = Item(n);
        ASSERT_NE(item, nullptr);
        // Each item's value is its ordinal as text and its label is "Item" plus the ordinal. Its
        // button is named after the choice and the item, checks itself, and has the choice as its
        // parent control.
        EXPECT_EQ(item->GetOrdinal(), n);
        EXPECT_EQ(item->GetValue(), std::to_string(n));
        EXPECT_EQ(item->GetLabel(), "Item" + std::to_string(n));
        CRtePtr<CSlideButton> button;
        button.Attach(item->GetButton());
        ASSERT_TRUE(button);
        EXPECT_EQ(button->GetName(), "C1Item" + std::to_string(n));
        EXPECT_TRUE(button->GetAutoCheck());
        CRtePtr<CSlideButton> owner;
        owner = button->GetParentControl();
        EXPECT_EQ(owner.Get(), m_choice.Get());
        CRtePtr<CSlideButtonTheme> theme;
        theme.Attach(button->GetTheme());
        // The theme is updated before the read, and the label shows as the Normal style's text.
        theme->Update(false, true);
        EXPECT_EQ(theme->GetStyle("Normal")->GetText(SP_Text), "Item" + std::to_string(n));
    }
    // A "|" would break the joined texts: refused, the old text kept.
    EXPECT_EQ(SlideChoiceErrorOf([&] { Item(1)->SetValue("A|B"); }), 11147);
    EXPECT_EQ(SlideChoiceErrorOf([&] { Item(1)->SetLabel("A|B"); }), 11147);
    EXPECT_EQ(SlideChoiceErrorOf([&] { Item(1)->SetDataTag("|"); }), 11147);
    EXPECT_EQ(Item(1)->GetValue(), "1");
    EXPECT_EQ(Item(1)->GetLabel(), "Item1");
    // The items' collection takes only items, the responses' only responses.
    CRtePtr<CSlideChoiceResponseCollection> responses;
    responses.Attach(m_choice->GetResponses());
    // Add on the responses refuses an item, and Add on the item manager refuses it too, with
    // 10030.
    EXPECT_NE(SlideChoiceErrorOf([&] { responses->Add(Item(1), ""); }), 0);
    CRtePtr<CSlideChoiceItemManager> items;
    items.Attach(m_choice->GetItems());
    EXPECT_EQ(SlideChoiceErrorOf([&] { items->Add(Item(1), ""); }), 10030);
}

TEST_F(ChoiceTest, ItsLayoutsLeaveNoReferenceOnAStyle)
{
    Items(3);
    CRtePtr<CSlideButtonTheme> items;
    items.Attach(m_choice->GetItemsTheme());
    // StyleCounts and CountsNow come from the fixture. Equal counts after the colour read, the
    // relayout and the image change show these calls leave nothing held on a style.
    const auto before = StyleCounts({items.Get()});
    ASSERT_FALSE(before.empty());
    m_choice->GetItemColor();
    m_choice->SetRows(3);
    m_choice->SetColumns(1);
    m_choice->UpdateChoiceLayout();
    Item(1)->SetImageFilename("none.png");
    EXPECT_EQ(CountsNow(before), before);
}

TEST_F(ChoiceTest, NothingRecordedGivesEmptyValues)
{
    Items(3);
    // With no records, every value is empty or 0.
    EXPECT_EQ(m_choice->GetRESP(), "");
    EXPECT_EQ(m_choice->GetRT(), 0);
    EXPECT_EQ(m_choice->GetRTTime(), 0);
    EXPECT_EQ(m_choice->GetACC(), 0);
    EXPECT_EQ(m_choice->GetResponseCount(), 0);
    EXPECT_EQ(m_choice->GetChangeCount(), 0);
}

TEST_F(ChoiceTest, SingleSelectionKeepsTheLastCheckedItem)
{
    EXPECT_TRUE(m_choice->GetSingleSelection());
    Items(4, {false, false, true, false});
    // RT is measured from this onset: the check of item 3 at 1800 gives 1800 - 1000 = 800, and
    // RTTime keeps the 1800 itself.
    m_slide->SetOnsetTime(1000);
    Check(2, true, 1500);
    Check(3, true, 1800);
    Check(3, false, 1900); // an uncheck means nothing to a radio choice
    // The two checks count as changes and the uncheck does not. The selection is item 3 alone, and
    // item 3 is the correct one, so ACC is 1.
    EXPECT_EQ(m_choice->GetChangeCount(), 2);
    EXPECT_EQ(m_choice->GetRESP(), "3");
    EXPECT_EQ(m_choice->GetResponseCount(), 1);
    EXPECT_EQ(m_choice->GetRT(), 800);
    EXPECT_EQ(m_choice->GetRTTime(), 1800);
    EXPECT_EQ(m_choice->GetACC(), 1);
    // Checking item 4 replaces item 3, and item 4 is not correct, so ACC falls to 0.
    Check(4, true, 2000);
    EXPECT_EQ(m_choice->GetACC(), 0);
    // The value texts of each kind.
    Item(4)->SetLabel("Often");
    Item(4)->SetDataTag("t4");
    EXPECT_EQ(m_choice->GetValueText(CSlideChoice::ValueKind::Label), "Often");
    EXPECT_EQ(m_choice->GetValueText(CSlideChoice::ValueKind::DataTag), "t4");
    EXPECT_EQ(m_choice->GetValueText(CSlideChoice::ValueKind::Ordinal), "4");
    // The source is taken in any case and stored as "Label"; after that, RESP reads the label
    // instead of the value.
    m_choice->SetRESPSource("label");
    EXPECT_EQ(m_choice->GetRESP(), "Often");
    EXPECT_EQ(m_choice->GetRESPSource(), "Label");
}

TEST_F(ChoiceTest, MultipleSelectionReplaysTheRecords)
{
    m_choice->SetSingleSelection(false);
    Items(4, {true, true, false, false});
    // Here the uncheck counts, giving three changes, and replaying check 3, check 1, uncheck 3
    // leaves item 1 alone.
    Check(3, true);
    Check(1, true);
    Check(3, false);
    EXPECT_EQ(m_choice->GetChangeCount(), 3);
    EXPECT_EQ(m_choice->GetRESP(), "1");
    EXPECT_EQ(m_choice->GetResponseCount(), 1);

    // Any: a correct item anywhere in the selection; All: exactly the
    // correct items.
    struct Case
    {
        std::vector<int> checked;
        const char* mode;
        int acc;
        const char* resp;
    } cases[] = {
        {{1}, "Any", 1, "1"},      {{3, 1}, "Any", 1, "1|3"}, {{3}, "Any", 0, "3"},
        {{1}, "All", 0, "1"},      {{2, 1}, "All", 1, "1|2"}, {{1, 2, 3}, "all", 0, "1|2|3"},
        {{4, 3}, "All", 0, "3|4"},
    };
    // Each case clears the records first. RESP joins the values in item order, not check order, so
    // checks of 3 then 1 read "1|3". Items 1 and 2 are correct. Any needs one correct item in the
    // selection, so {3} scores 0. All needs exactly both, so {1} and {1, 2, 3} score 0 while {2,
    // 1} scores 1. The mode name is taken in any case.
    for (const Case& c : cases)
    {
        CRtePtr<CSlideChoiceResponseCollection> responses;
        responses.Attach(m_choice->GetResponses());
        responses->InternalRemoveAll();
        m_choice->SetAccuracyMode(c.mode);
        for (int n : c.checked)
            Check(n, true);
        EXPECT_EQ(m_choice->GetACC(), c.acc) << c.mode << " " << c.resp;
        EXPECT_EQ(m_choice->GetRESP(), c.resp) << c.mode;
    }
    // Empty values still count as places between the separators.
    CRtePtr<CSlideChoiceResponseCollection> responses;
    responses.Attach(m_choice->GetResponses());
    responses->InternalRemoveAll();
    Item(1)->SetValue("A");
    Item(2)->SetValue("");
    Item(3)->SetValue("C");
    for (int n : {3, 2, 1})
        Check(n, true);
    EXPECT_EQ(m_choice->GetRESP(), "A||C");
    responses->InternalRemoveAll();
    // With the empty value first, RESP reads "B" and not "|B"; unlike the middle place above, no
    // separator is kept for it.
    Item(1)->SetValue("");
    Item(2)->SetValue("B");
    for (int n : {1, 2})
        Check(n, true);
    EXPECT_EQ(m_choice->GetRESP(), "B");
}

// With 4 items, pieces are read in turn and the first empty piece stops the reading, so "1||3"
// gives {1} and "|2" gives nothing. Pieces that name no item in range are skipped, as "x", 0 and 5
// show. " 2" is read despite its leading space, and "&H3" is read as 3.
TEST_F(ChoiceTest, TheDefaultValueNamesItemsUpToTheFirstEmptyPiece)
{
    struct Case
    {
        const char* value;
        std::vector<int32_t> numbers;
    } cases[] = {{"2|x|3", {2, 3}}, {"1||3", {1}}, {"|2", {}}, {"0|5|4", {4}}, {" 2|&H3", {2, 3}}, {"", {}}};
    for (const Case& c : cases)
        EXPECT_EQ(CSlideChoice::DefaultItemNumbers(c.value, 4), c.numbers) << c.value;
}

TEST_F(ChoiceTest, PropertiesRefuseWhatTheyCannotTake)
{
    struct Case
    {
        std::function<void()> set;
        int32_t error;
    } cases[] = {
        {[&] { m_choice->SetRows(0); }, 11134},
        {[&] { m_choice->SetColumns(-1); }, 11135},
        {[&] { m_choice->SetDisplayOrder(""); }, 11136},
        {[&] { m_choice->SetLayout("Middle"); }, 11137},
        {[&] { m_choice->SetAccuracyMode("Some"); }, 11138},
        {[&] { m_choice->SetRESPSource("Text"); }, 11139},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SlideChoiceErrorOf(c.set), c.error);
    // Each refused set leaves its property as it was, so rows and columns still read 1 and the
    // display order keeps its default. Accepted names are stored in their own case.
    EXPECT_EQ(m_choice->GetRows(), 1);
    EXPECT_EQ(m_choice->GetColumns(), 1);
    EXPECT_EQ(m_choice->GetDisplayOrder(), "TopBottomLeftRight");
    m_choice->SetDisplayOrder("lefTRighttopbottom");
    EXPECT_EQ(m_choice->GetDisplayOrder(), "LeftRightTopBottom");
    m_choice->SetLayout("bottom");
    EXPECT_EQ(m_choice->GetLayout(), "Bottom");
    EXPECT_EQ(m_choice->GetAccuracyMode(), "Any");
}
} // namespace

namespace
{
using tessaly::display::Rect;

TEST_F(ChoiceTest, CellsFollowTheDisplayOrderAndTheLastRowAndColumnTakeTheRest)
{
    m_choice->SetRows(2);
    m_choice->SetColumns(3);
    // The frame is 301 by 101 with 2 rows and 3 columns, so cells are 301 / 3 = 100 wide and 101 /
    // 2 = 50 high. The last column reaches 301 and the last row 101. TopBottomLeftRight fills a
    // column first, so item 2 lies below item 1. LeftRightTopBottom fills a row first, so item 4
    // starts the second row. In the right-to-left cases the rightmost cell ends at 300, and in
    // BottomTopRightLeft the bottom row ends at 100.
    const Rect frame{0, 0, 301, 101};
    struct Case
    {
        const char* order;
        int32_t n;
        Rect cell;
    } cases[] = {
        {"TopBottomLeftRight", 2, {0, 50, 100, 101}},   {"TopBottomLeftRight", 3, {100, 0, 200, 50}},
        {"TopBottomLeftRight", 6, {200, 50, 301, 101}}, {"LeftRightTopBottom", 2, {100, 0, 200, 50}},
        {"LeftRightTopBottom", 3, {200, 0, 301, 50}},   {"LeftRightTopBottom", 4, {0, 50, 100, 101}},
        {"RightLeftTopBottom", 1, {200, 0, 300, 50}},   {"RightLeftTopBottom", 4, {200, 50, 300, 101}},
        {"BottomTopRightLeft", 1, {200, 50, 300, 100}}, {"BottomTopLeftRight", 1, {0, 50, 100, 101}},
    };
    for (const Case& c : cases)
    {
        m_choice->SetDisplayOrder(c.order);
        const Rect r = m_choice->GetItemRect(c.n, frame);
        EXPECT_EQ(r.left, c.cell.left) << c.order << " " << c.n;
        EXPECT_EQ(r.top, c.cell.top) << c.order << " " << c.n;
        EXPECT_EQ(r.right, c.cell.right) << c.order << " " << c.n;
        EXPECT_EQ(r.bottom, c.cell.bottom) << c.order << " " << c.n;
    }
    // Too narrow for a column: no cell.
    const Rect none = m_choice->GetItemRect(1, {0, 0, 2, 100});
    EXPECT_EQ(none.right - none.left, 0);
}

TEST_F(ChoiceTest, TheLayoutPlacesShowsGroupsAndOrdersTheItemButtons)
{
    // The choice sits at (40, 20), 300 by 100, as 2 by 2 cells, so each button is 150 wide and 50
    // high. Item n starts at 40 + ((n - 1) % 2) * 150 across and 20 + ((n - 1) / 2) * 50 down,
    // which puts item 4 at (190, 70). The four items come from SetRows and SetColumns without
    // Items.
    m_choice->SetXAlign("left");
    m_choice->SetYAlign("top");
    m_choice->SetX("40");
    m_choice->SetY("20");
    m_choice->SetWidth("300");
    m_choice->SetHeight("100");
    m_choice->SetDisplayOrder("LeftRightTopBottom");
    m_choice->SetRows(2);
    m_choice->SetColumns(2);
    Item(2)->SetValue(""); // an empty value hides its item
    // The "!invisible!" label hides item 3 as well.
    Item(3)->SetLabel("!invisible!");
    m_choice->UpdateChoiceLayout();
    const bool visible[] = {true, false, false, true};
    for (int n = 1; n <= 4; ++n)
    {
        CRtePtr<CSlideButton> button;
        button.Attach(Item(n)->GetButton());
        EXPECT_EQ(button->GetVisible(), visible[n - 1]) << n;
        const Rect r = button->GetRect();
        EXPECT_EQ(r.left, 40 + ((n - 1) % 2) * 150) << n;
        EXPECT_EQ(r.top, 20 + ((n - 1) / 2) * 50) << n;
        EXPECT_EQ(r.right - r.left, 150) << n;
        // In single selection every item button shares one check group, named from "Survey",
        // "Default" and the choice's name, with a limit of -1.
        ASSERT_NE(button->GetCheckGroupObject(), nullptr) << n;
        EXPECT_EQ(button->GetCheckGroupObject()->GetName(), "Survey.Default.C1Items");
        EXPECT_EQ(button->GetCheckGroupObject()->GetLimit(), -1);
    }
    // The item buttons stand in order just before the choice.
    CRtePtr<CSlideStimCollection> objects;
    objects.Attach(m_state->GetObjects());
    const auto at = [&](uint32_t i)
    {
        CRtePtr<CRteObject> o;
        o.Attach(objects->RequestItem(i));
        return o ? o->GetName() : std::string();
    };
    ASSERT_EQ(objects->GetCount(), 5u);
    // The layout puts the four item buttons ahead of C1 in the objects, in item order.
    EXPECT_EQ(at(1) + at(2) + at(3) + at(4) + at(5), "C1Item1C1Item2C1Item3C1Item4C1");
    EXPECT_FALSE(m_choice->GetTabStop());
    // Multiple selection: no group; fewer cells hide the items beyond.
    m_choice->SetSingleSelection(false);
    m_choice->SetRows(1);
    CRtePtr<CSlideButton> fourth;
    fourth.Attach(Item(4)->GetButton());
    EXPECT_EQ(fourth->GetCheckGroupObject(), nullptr);
    EXPECT_FALSE(fourth->GetVisible());
}

TEST_F(ChoiceTest, GlyphsAreDrawnOnceInTheItemColourAndNamedAfterIt)
{
    m_choice->SetColumns(2);
    CRtePtr<CSlideButtonTheme> theme;
    theme.Attach(m_choice->GetItemsTheme());
    ASSERT_TRUE(theme);
    // The items' theme is named from the slide, the state and the choice.
    EXPECT_EQ(theme->GetName(), "SurveyDefaultC1");
    theme->GetStyle("Normal")->SetNumber(SP_TextColor, 0xFF); // red
    theme->Update(false, true);
    // The glyph names carry the text colour 0xFF as decimal 255. Building makes both the unchecked
    // and the checked picture, cached under "Display", and the next theme update puts the
    // unchecked name into the Normal style's icon.
    m_choice->BuildGlyphImages();
    EXPECT_EQ(m_choice->GlyphName(false), "Radio-Unchecked-255-Choice.memory");
    EXPECT_TRUE(CImageSurfaceHandle::IsCached("Radio-Checked-255-Choice.memory", "Display"));
    theme->Update(false, true);
    EXPECT_EQ(theme->GetStyle("Normal")->GetText(SP_IconFilename), "Radio-Unchecked-255-Choice.memory");
    // The pictures, probed: magenta key around, the outline and the dot red.
    CImageSurfaceHandle unchecked, checked;
    unchecked.Adopt("Radio-Unchecked-255-Choice.memory", "Display", nullptr);
    checked.Adopt("Radio-Checked-255-Choice.memory", "Display", nullptr);
    // The pictures are 24 pixels wide, read row by row with the top byte masked off; the colour
    // 0xFF set above appears in the pixels as 0xFF0000.
    const auto pixel = [](const CImageSurfaceHandle& h, int x, int y)
    { return (*h.GetPixels())[static_cast<size_t>(y * 24 + x)] & 0xFFFFFF; };
    EXPECT_EQ(pixel(unchecked, 0, 0), 0xFF00FFu);
    EXPECT_EQ(pixel(unchecked, 12, 2), 0xFF0000u);  // the circle's top
    EXPECT_EQ(pixel(unchecked, 12, 12), 0xFF00FFu); // empty inside
    EXPECT_EQ(pixel(checked, 12, 12), 0xFF0000u);   // the dot
    // Check boxes for multiple selection.
    m_choice->SetSingleSelection(false);
    EXPECT_TRUE(CImageSurfaceHandle::IsCached("Checkbox-Unchecked-255-Choice.memory", "Display"));
    CImageSurfaceHandle box;
    box.Adopt("Checkbox-Unchecked-255-Choice.memory", "Display", nullptr);
    EXPECT_EQ(pixel(box, 2, 12), 0xFF0000u);  // the left edge
    EXPECT_EQ(pixel(box, 12, 12), 0xFF00FFu); // empty inside
}

TEST_F(ChoiceTest, ADefinitionSetsTheChoiceAndItsItemsAndAButtonOfItsOwnReplacesAGeneratedOne)
{
    // A button of the definition named as the second item's stands in its
    // place.
    CRtePtr<CSlideButton> own;
    // A button named C2Item2 and tagged "ownerdraw" is in the objects before the choice C2 loads
    // its definition.
    own.Attach(new CSlideButton());
    own->SetName("C2Item2");
    own->SetTag("ownerdraw");
    CRtePtr<CSlideStimCollection> objects;
    objects.Attach(m_state->GetObjects());
    objects->InternalAdd(own.Get(), "C2Item2");
    CRtePtr<CSlideChoice> choice;
    choice.Attach(new CSlideChoice());
    objects->InternalAdd(choice.Get(), "C2");
    choice->SetName("C2");
    tessaly::xml::XmlDocument doc;
    ASSERT_TRUE(
        doc.LoadText("<SlideObject><Name>C2</Name><Rows>2</Rows><Columns>2</Columns>"
                     "<DisplayOrder>LeftRightTopBottom</DisplayOrder><Layout>Top</Layout>"
                     "<RESPSource>Label</RESPSource><AccuracyMode>All</AccuracyMode>"
                     "<Items><Item><Value>a</Value><Label>!SPACE!</Label><IncludeACC>no</IncludeACC></Item>"
                     "<Item><Value>b</Value><Label>Bee</Label><DataTag>t</DataTag></Item>"
                     "<Item><Value>[Third]</Value><Label>C</Label></Item></Items>"
                     "<DefaultValue>2</DefaultValue></SlideObject>"));
    const tessaly::xml::XmlNode root = doc.GetDocumentElement();
    // The definition asks for 2 by 2 cells but lists three items, so the layout makes the fourth
    // with value "4" and label "Item4". The label "!SPACE!" reads as one space. IncludeACC "no"
    // reads as false and an absent one as true, and an absent SingleSelection stays true.
    choice->LoadXml(&root, 0);
    EXPECT_EQ(choice->GetRows(), 2);
    EXPECT_EQ(choice->GetLayout(), "Top");
    EXPECT_EQ(choice->GetRESPSource(), "Label");
    EXPECT_TRUE(choice->GetSingleSelection()); // absent: single
    CRtePtr<CSlideChoiceItemManager> items;
    items.Attach(choice->GetItems());
    ASSERT_EQ(items->GetCount(), 4u); // the fourth made by the layout
    const auto item = [&](uint32_t n)
    {
        CRtePtr<CRteObject> o;
        o.Attach(items->RequestItem(n));
        return dynamic_cast<CSlideChoiceItem*>(o.Get());
    };
    EXPECT_EQ(item(1)->GetLabel(), " ");
    EXPECT_FALSE(item(1)->GetIncludeACC());
    EXPECT_TRUE(item(2)->GetIncludeACC()); // absent: correct
    EXPECT_EQ(item(2)->GetDataTag(), "t");
    EXPECT_EQ(item(3)->GetValue(), "3"); // a reference is left to the context
    EXPECT_EQ(item(4)->GetValue(), "4");
    EXPECT_EQ(item(4)->GetLabel(), "Item4");
    EXPECT_EQ(choice->GetDefaultValue(), "2");
    CRtePtr<CSlideButton> second;
    second.Attach(item(2)->GetButton());
    // The second item takes the existing button instead of a generated one.
    EXPECT_EQ(second.Get(), own.Get());
    EXPECT_EQ(own->GetXText(), "center"); // owner-drawn: left where it was
    // A definition without Rows fails as the property does.
    tessaly::xml::XmlDocument bad;
    ASSERT_TRUE(bad.LoadText("<SlideObject><Name>C2</Name><Columns>2</Columns></SlideObject>"));
    const tessaly::xml::XmlNode badRoot = bad.GetDocumentElement();
    // Without Rows, loading raises the same 11134 as SetRows(0), and the message adds the slide,
    // the object and the element after a blank line.
    EXPECT_EQ(SlideChoiceErrorOf([&] { choice->LoadXml(&badRoot, 0); }), 11134);
    // Its text names where the definition is: the slide, the object and the
    // element.
    try
    {
        choice->LoadXml(&badRoot, 0);
        ADD_FAILURE() << "no error";
    }
    catch (const CRteException& e)
    {
        EXPECT_STREQ(
            e.ErrMsg(),
            "The number of rows must be greater or equal to 1\n\nSlide: Survey\nObject: C2\nElement: Rows");
    }
    // The fixture does not hold this second choice, so it is shut down here.
    choice->Shutdown();
}
} // namespace

namespace
{
TEST(ChoiceAttributes, ReferenceTextsAndTheirErrors)
{
    // "[Size]:3" gives "[Size]", plain "3" and the empty text give empty, and "a [b] c" comes back
    // whole.
    const std::pair<const char*, const char*> references[] = {
        {"[Rows]", "[Rows]"}, {"[Size]:3", "[Size]"}, {"3", ""}, {"", ""}, {"a [b] c", "a [b] c"}};
    for (const auto& [text, reference] : references)
        EXPECT_EQ(GetAttributeReferenceText(text), reference) << text;
    // Resolving "[Rows]" with no context object raises -999.
    EXPECT_EQ(SlideChoiceErrorOf([] { ResolveAttribute("[Rows]", nullptr); }), -999);
}
} // namespace
