// The dialogs' pictures and input without a window: where the parts lie,
// what keys and clicks answer, long texts wrapped and scrolled, links.
#include "platform/dialog_window/dialog_view.h"
#include "platform/dialog_window/tests/disclaimer_page.h"

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::dialogs;

namespace
{
// Draws the view onto a new system-memory XRGB surface exactly its own size, so that picture
// coordinates are the view's own. Create's result is checked only as a non-fatal expectation, and
// drawing follows either way.
std::shared_ptr<display::Surface> Picture(const DialogView& view)
{
    std::shared_ptr<display::Surface> s;
    EXPECT_EQ(display::Surface::Create({view.GetWidth(), view.GetHeight(), display::PixelFormat::Xrgb8888,
                                        display::MemoryKind::System},
                                       nullptr, s),
              display::kOk);
    view.Draw(*s);
    return s;
}

// Integer midpoint, rounded down: left 10 and right 15 give 12, which lies inside any rectangle at
// least one pixel wide. Clicks aimed here land on the part the rectangle belongs to.
int32_t CentreX(const Rect& r)
{
    return (r.left + r.right) / 2;
}
int32_t CentreY(const Rect& r)
{
    return (r.top + r.bottom) / 2;
}

// Each paragraph ends in CR LF and is longer than one line of the box, so n paragraphs wrap to
// more than n lines. Sixty of them are far more than a box shows at once.
std::string LongText(int paragraphs)
{
    std::string text;
    for (int i = 1; i <= paragraphs; ++i)
        text += "Paragraph " + std::to_string(i) +
                " of the disclaimer, long enough to wrap onto more than one line of the box.\r\n";
    return text;
}
} // namespace

TEST(DialogView, KeysAnswerMessageBoxesByTheirRules)
{
    // One message box per case: its style, the keys pressed in order, text typed after them, and
    // the expected answer. Here nullopt means nothing ended the dialog.
    struct Case
    {
        uint32_t style;
        std::vector<std::pair<DialogKey, bool>> keys; // key, shift
        std::string typed;
        std::optional<int32_t> answer;
    } cases[] = {
        {DialogOk, {{DialogKey::Enter, false}}, "", DialogIdOk},
        {DialogOk, {{DialogKey::Escape, false}}, "", DialogIdOk},
        {DialogYesNo, {{DialogKey::Enter, false}}, "", DialogIdYes},
        {DialogYesNo | DialogDefaultButton2, {{DialogKey::Enter, false}}, "", DialogIdNo},
        // Yes/No has no Cancel: Escape does nothing.
        {DialogYesNo, {{DialogKey::Escape, false}}, "", std::nullopt},
        {DialogYesNo, {{DialogKey::Tab, false}, {DialogKey::Enter, false}}, "", DialogIdNo},
        {DialogYesNoCancel, {{DialogKey::Tab, true}, {DialogKey::Space, false}}, "", DialogIdCancel},
        {DialogOkCancel, {{DialogKey::Escape, false}}, "", DialogIdCancel},
        {DialogOkCancel, {{DialogKey::Right, false}, {DialogKey::Enter, false}}, "", DialogIdCancel},
        // Access keys: the first letter of the system's captions.
        {DialogYesNo, {}, "n", DialogIdNo},
        {DialogAbortRetryIgnore, {}, "I", DialogIdIgnore},
        {DialogRetryCancel | DialogIconExclamation, {}, "r", DialogIdRetry},
        {DialogYesNo, {}, "x", std::nullopt},
    };
    for (const auto& c : cases)
    {
        // A fresh view per case, so focus and answer never carry over from the case before.
        DialogView view = DialogView::ForMessage({"Abort the experiment?", "Abort Experiment?", c.style});
        for (const auto& [key, shift] : c.keys)
            view.OnKey(key, shift, false);
        if (!c.typed.empty())
            view.OnText(c.typed, false);
        // The style is printed in hex, so a failing case can be found among several with the same
        // keys.
        EXPECT_EQ(view.GetAnswer(), c.answer) << std::hex << c.style << " " << c.typed;
    }
}

TEST(DialogView, TheMouseAnswersOnlyWhereItWasPressedAndReleased)
{
    DialogView view = DialogView::ForMessage({"Continue?", "Question", DialogYesNo});
    ASSERT_EQ(view.GetButtons().size(), 2u);
    EXPECT_EQ(view.GetButtons()[0].caption, "Yes");
    EXPECT_EQ(view.GetButtons()[1].caption, "No");
    const Rect yes = view.GetButtons()[0].rect;
    const Rect no = view.GetButtons()[1].rect;
    // Pressed on Yes, released on No: nothing.
    view.OnButtonDown(CentreX(yes), CentreY(yes));
    view.OnButtonUp(CentreX(no), CentreY(no));
    EXPECT_FALSE(view.GetAnswer());
    view.OnButtonDown(CentreX(no), CentreY(no));
    view.OnButtonUp(CentreX(no), CentreY(no));
    EXPECT_EQ(view.GetAnswer(), DialogIdNo);
    // The buttons lie inside the dialog, below its text.
    EXPECT_LE(no.right, view.GetWidth());
    EXPECT_LE(no.bottom, view.GetHeight());
}

// The pixels checked lie just inside the dialog's corner, inside the button's face, and on the
// button's left edge at mid height.
TEST(DialogView, PicturesShowTheirButtonsAndTheDefaultButtonsFrame)
{
    DialogView view =
        DialogView::ForMessage({"Files of an earlier run were moved aside.", "Tessalite", DialogOk});
    const auto picture = Picture(view);
    const Rect ok = view.GetButtons().at(0).rect;
    // The dialog's face, the button's face, its blue frame as the default.
    EXPECT_EQ(picture->GetPixel(2, 2) & 0xFFFFFF, 0xF0F0F0u);
    EXPECT_EQ(picture->GetPixel(ok.left + 4, ok.top + 3) & 0xFFFFFF, 0xE1E1E1u);
    // kDefaultEdgeColor is written as 0x00BBGGRR, so on the XRGB surface its red and blue bytes
    // swap: 0xD77800 is read back as 0x0078D7.
    EXPECT_EQ(picture->GetPixel(ok.left, CentreY(ok)) & 0xFFFFFF, 0x0078D7u);
    // Some of the caption's pixels are dark.
    int dark = 0;
    // Only the button's inside counts, two pixels in from each edge, and only the blue byte. A
    // pixel is dark below 0x60, which the light face (0xE1) never is.
    for (int32_t y = ok.top + 2; y < ok.bottom - 2; ++y)
        for (int32_t x = ok.left + 2; x < ok.right - 2; ++x)
            dark += (picture->GetPixel(x, y) & 0xFF) < 0x60;
    EXPECT_GT(dark, 5);
}

TEST(DialogView, ALongTextScrollsInItsBoxByKeysWheelAndTrack)
{
    // Sixty wrapped paragraphs must be too many for the 500-pixel height tested below, so they
    // scroll in a box.
    DialogView view = DialogView::ForMessage({LongText(60), "Tessalite", DialogOk});
    ASSERT_FALSE(view.GetTextBox().IsEmpty()) << "a long text scrolls in a box";
    const size_t visible = view.GetVisibleLines();
    ASSERT_GT(view.GetLineCount(), visible);
    EXPECT_LE(view.GetHeight(), 500);
    EXPECT_EQ(view.GetScroll(), 0u);
    view.OnKey(DialogKey::Down, false, false);
    EXPECT_EQ(view.GetScroll(), 1u);
    view.OnKey(DialogKey::PageDown, false, false);
    // Down moved one line; PageDown moves one box of lines more, so from 1 the scroll is 1 plus
    // visible.
    EXPECT_EQ(view.GetScroll(), 1u + visible);
    view.OnKey(DialogKey::End, false, false);
    // End stops where the last line sits at the bottom of the box: line count minus visible lines,
    // the largest scroll allowed.
    EXPECT_EQ(view.GetScroll(), view.GetLineCount() - visible);
    view.OnKey(DialogKey::Down, false, false);
    EXPECT_EQ(view.GetScroll(), view.GetLineCount() - visible) << "not past the end";
    view.OnWheel(0, 0, 1);
    // One wheel notch, positive, scrolls three lines back towards the start.
    EXPECT_EQ(view.GetScroll(), view.GetLineCount() - visible - 3);
    view.OnKey(DialogKey::Home, false, false);
    EXPECT_EQ(view.GetScroll(), 0u);
    const Rect box = view.GetTextBox();
    // Three pixels in from the box's right edge and five up from its bottom, the point a test
    // click on the scroll track uses.
    view.OnButtonDown(box.right - 3, box.bottom - 5);
    EXPECT_EQ(view.GetScroll(), visible) << "a click low on the track pages down";
    EXPECT_FALSE(view.GetAnswer()) << "scrolling answers nothing";
}

TEST(DialogView, WordsWrapInsideTheWidthAndAWordLongerThanALineIsCut)
{
    // A 300-letter word is wider than any line, so it must be cut. With "short" before it and
    // "end" after it, the text takes at least three lines, while the dialog stays within 480
    // pixels across.
    const std::string word(300, 'w');
    DialogView view = DialogView::ForChoice({"short " + word + " end", "Title", {"OK"}, false, ""});
    EXPECT_GE(view.GetLineCount(), 3u);
    EXPECT_LE(view.GetWidth(), 480);
}

TEST(DialogView, ThePageFollowsItsTemplateAndAnswersWithTheButtonsIds)
{
    const PageRequest page =
        test_support::DisclaimerPage("Task - Stroop", "Your answers are kept anonymous.");

    DialogView view = DialogView::ForPage(page);
    // No room is given, so nothing is scaled: the 535 by 227 template turns into pixels unit for
    // unit. The button and text box edges are the template's 425 and 49 units across.
    EXPECT_EQ(view.GetWidth(), DialogUnitsToX(535));
    EXPECT_EQ(view.GetHeight(), DialogUnitsToY(227));
    EXPECT_EQ(view.GetButtons().at(0).rect.left, DialogUnitsToX(425));
    EXPECT_EQ(view.GetTextBox().left, DialogUnitsToX(49));
    const auto picture = Picture(view);
    // White face and text box, the logo's band.
    EXPECT_EQ(picture->GetPixel(view.GetWidth() - 3, 3) & 0xFFFFFF, 0xFFFFFFu);
    // This point, 52 and 189 units, lies inside the template's logo rectangle, whose left is 50
    // and top 187. The value is the colour the logo band is drawn in.
    EXPECT_EQ(picture->GetPixel(DialogUnitsToX(52), DialogUnitsToY(189)) & 0xFFFFFF, 0x1F4A7Au);

    struct Case
    {
        std::vector<DialogKey> keys;
        std::string typed;
        bool close;
        int32_t answer;
    } cases[] = {
        {{DialogKey::Enter}, "", false, 3},
        {{DialogKey::Escape}, "", false, 2},
        {{DialogKey::Tab, DialogKey::Enter}, "", false, 2},
        {{}, "c", false, 2},
        {{}, "n", false, 3},
        {{}, "", true, 2},
    };
    for (const auto& c : cases)
    {
        DialogView v = DialogView::ForPage(page);
        for (DialogKey k : c.keys)
            v.OnKey(k, false, false);
        if (!c.typed.empty())
            v.OnText(c.typed, false);
        if (c.close)
            v.OnClose();
        EXPECT_EQ(v.GetAnswer(), c.answer) << c.typed;
    }
}

TEST(DialogView, LinksAreUnderlinedInTheirColourAndAClickTakesThem)
{
    const std::string link = "file:///home/u/Desktop/Tessalite";
    LinkMessageRequest request{
        "Task Run Successful - The task has completed.\r\nThe data files generated are located at " + link,
        "Tessalite",
        {link},
        link,
        ""};
    DialogView view = DialogView::ForLinkMessage(request);
    const Rect r = view.GetLinkRect(0);
    ASSERT_FALSE(r.IsEmpty());
    const auto picture = Picture(view);
    // The link colour is counted only where it matches exactly, 0x0066CC being kLinkColor with its
    // red and blue bytes swapped. Over twenty such pixels show the link drawn in its colour and
    // not in the plain text colour.
    int blue = 0;
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x)
            blue += (picture->GetPixel(x, y) & 0xFFFFFF) == 0x0066CC;
    EXPECT_GT(blue, 20);
    // Pressed elsewhere and released on it: nothing; a click: the link.
    view.OnButtonDown(2, 2);
    view.OnButtonUp(CentreX(r), CentreY(r));
    EXPECT_FALSE(view.TakeLink());
    view.OnButtonDown(CentreX(r), CentreY(r));
    view.OnButtonUp(CentreX(r), CentreY(r));
    EXPECT_EQ(view.TakeLink(), link);
    // TakeLink empties what it returns, so each click is handed to the caller once.
    EXPECT_FALSE(view.TakeLink());
    // A link click is not an answer; the dialog stays open until OK.
    EXPECT_FALSE(view.GetAnswer());
    view.OnKey(DialogKey::Enter, false, false);
    EXPECT_EQ(view.GetAnswer(), DialogIdOk);
}

TEST(DialogView, AChoiceWithATextBoxTakesTypingAndBackspace)
{
    DialogView view =
        DialogView::ForChoice({"Your name?", "Question", {"OK", "Cancel", "Clear"}, true, "an"});
    // A choice with a text box starts with the keyboard in the box (focus -1), and the box holds
    // the initial text "an".
    EXPECT_EQ(view.GetFocus(), -1) << "the text box has the keyboard";
    view.OnText("na", false);
    view.OnText("\xC3\xA9", false); // é
    EXPECT_EQ(view.GetInputText(), "anna\xC3\xA9");
    // One Backspace removes both bytes of the two-byte character, not just its last byte.
    view.OnKey(DialogKey::Backspace, false, false);
    EXPECT_EQ(view.GetInputText(), "anna");
    // Letters are text here; Alt makes them access keys.
    view.OnText("c", true);
    // Both Cancel and Clear start with c; the expected 2 is the second button, Cancel, the same
    // numbering that makes OK answer 1 in the window test.
    EXPECT_EQ(view.GetAnswer(), 2);
    DialogView closed = DialogView::ForChoice({"Note", "Question", {}, false, ""});
    closed.OnKey(DialogKey::Escape, false, false);
    // Escape closes a choice given no buttons, and the answer 0 is no button's.
    EXPECT_EQ(closed.GetAnswer(), 0) << "closed: no button";
}

TEST(DialogView, ProgressRowsPutLabelsBesideTheirValues)
{
    DialogView view = DialogView::ForProgress(
        "Converting data file...", {{"", "Converting Stagor text file."}, {"Line:", "1234"}, {"", ""}});
    // Four labels: the first and third fields have no label and each make one centred line, even
    // the empty one. The labelled field makes two labels, its label and its value.
    ASSERT_EQ(view.GetLabels().size(), 4u);
    EXPECT_EQ(view.GetLabels()[1].text, "Line:");
    // Align 2 is right-aligned, so the label ends next to its value on the same row.
    EXPECT_EQ(view.GetLabels()[1].align, 2u);
    EXPECT_EQ(view.GetLabels()[2].text, "1234");
    EXPECT_EQ(view.GetLabels()[1].rect.top, view.GetLabels()[2].rect.top);
    EXPECT_FALSE(view.OnClose()) << "a progress window cannot be closed";
}

TEST(DialogView, ADisabledPageIsGreyedAndTakesNoInput)
{
    PageRequest page = test_support::DisclaimerPage("Task - Stroop", "Press r, g or b.");
    // Rectangles are in dialog units like the template; button 1 is the default, which a disabled
    // page still must not frame in blue.
    page.buttons = {{"(TASK LOADING...)", 1, {307, 206, 168, 14}}, {"Close", 2, {478, 206, 50, 14}}};
    page.defaultId = 1;
    page.enabled = false;
    DialogView view = DialogView::ForPage(page);
    EXPECT_FALSE(view.IsEnabled());
    const auto picture = Picture(view);
    for (const auto& b : view.GetButtons())
    {
        SCOPED_TRACE(b.caption);
        // The greyed face and frame, no blue frame of the default button;
        // the caption is drawn in grey, never black.
        EXPECT_EQ(picture->GetPixel(b.rect.left + 4, b.rect.top + 3) & 0xFFFFFF, kDisabledFaceColor);
        EXPECT_EQ(picture->GetPixel(b.rect.left, CentreY(b.rect)) & 0xFFFFFF, kDisabledEdgeColor);
        int black = 0, grey = 0;
        for (int32_t y = b.rect.top + 2; y < b.rect.bottom - 2; ++y)
            for (int32_t x = b.rect.left + 2; x < b.rect.right - 2; ++x)
            {
                const uint32_t p = picture->GetPixel(x, y) & 0xFFFFFF;
                // Thresholds apply to the blue byte. kDisabledTextColor's blue byte, 0x83, lies
                // between 0x50 and 0xA8, so greyed caption pixels count as grey but never as
                // black.
                black += (p & 0xFF) < 0x50;
                grey += (p & 0xFF) < 0xA8;
            }
        EXPECT_EQ(black, 0);
        EXPECT_GT(grey, 5);
    }
    // The page text is grey too.
    const Rect box = view.GetTextBox();
    int dark = 0;
    // A 118 by 18 pixel patch near the top left of the text box, where the first line of text is
    // drawn.
    for (int32_t y = box.top + 2; y < box.top + 20; ++y)
        for (int32_t x = box.left + 2; x < box.left + 120; ++x)
            dark += (picture->GetPixel(x, y) & 0xFF) < 0x50;
    EXPECT_EQ(dark, 0);

    // Nothing answers it or changes it: keys, access keys, clicks, the
    // close box, the wheel.
    EXPECT_FALSE(view.OnKey(DialogKey::Enter, false, false));
    EXPECT_FALSE(view.OnKey(DialogKey::Escape, false, false));
    EXPECT_FALSE(view.OnKey(DialogKey::Tab, false, false));
    EXPECT_FALSE(view.OnText("c", false));
    const Rect close = view.GetButtons().at(1).rect;
    // False: a press on a disabled page changes nothing, not even the pressed look of the button.
    EXPECT_FALSE(view.OnButtonDown(CentreX(close), CentreY(close)));
    view.OnButtonUp(CentreX(close), CentreY(close));
    EXPECT_FALSE(view.OnClose());
    EXPECT_FALSE(view.OnWheel(0, 0, -1));
    EXPECT_FALSE(view.GetAnswer());
}

TEST(DialogView, APageLargerThanTheScreenIsLaidOutToFitIt)
{
    PageRequest page = test_support::DisclaimerPage("Task - Stroop", LongText(3));
    page.caption = "Start\nInstructions";
    const DialogView full = DialogView::ForPage(page);
    // How wide the caption's longest word is drawn: its dark pixels in a
    // box wide enough.
    PageRequest alone;
    alone.width = 200;
    alone.height = 40;
    alone.caption = "Instructions";
    alone.captionRect = {0, 0, 200, 40};
    const auto word = Picture(DialogView::ForPage(alone));
    int32_t wordLeft = word->GetWidth(), wordRight = 0;
    for (int32_t y = 0; y < word->GetHeight(); ++y)
        for (int32_t x = 0; x < word->GetWidth(); ++x)
            if ((word->GetPixel(x, y) & 0xFF) < 0xA0)
                wordLeft = std::min(wordLeft, x), wordRight = std::max(wordRight, x + 1);
    ASSERT_GT(wordRight, wordLeft);
    struct FitCase
    {
        ScreenRoom room;
        bool scaled;
    } cases[] = {
        {{}, false},        {{1920, 1080}, false}, {{full.GetWidth(), full.GetHeight()}, false},
        {{640, 480}, true}, {{800, 300}, true},    {{full.GetWidth() - 1, 2000}, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.room.width) + "x" + std::to_string(c.room.height));
        DialogView view = DialogView::ForPage(page, c.room);
        if (!c.scaled)
        {
            EXPECT_EQ(view.GetWidth(), full.GetWidth());
            EXPECT_EQ(view.GetHeight(), full.GetHeight());
            EXPECT_EQ(view.GetButtons().at(0).rect.left, full.GetButtons().at(0).rect.left);
            continue;
        }
        EXPECT_LE(view.GetWidth(), c.room.width);
        EXPECT_LE(view.GetHeight(), c.room.height);
        // Alike across and down: the template's shape stays.
        const double across = double(view.GetWidth()) / full.GetWidth();
        const double down = double(view.GetHeight()) / full.GetHeight();
        // Across and down ratios may differ by rounding to whole pixels, but by no more than two
        // hundredths.
        EXPECT_NEAR(across, down, 0.02);
        // The parts keep their order and places: the text box beside the
        // caption, Next left of Close, both inside the window.
        const auto& next = view.GetButtons().at(0).rect;
        const auto& close = view.GetButtons().at(1).rect;
        // Written as less than left plus one, this lets Next's right edge touch Close's left edge,
        // but not overlap it.
        EXPECT_LT(next.right, close.left + 1);
        EXPECT_LE(close.right, view.GetWidth());
        EXPECT_LE(view.GetTextBox().right, view.GetWidth());
        EXPECT_LT(view.GetLabels().at(0).rect.right, view.GetTextBox().left + 1);
        // The font keeps its size: the text wraps onto more lines and the
        // caption's word still fits its box.
        EXPECT_GE(view.GetLineCount(), full.GetLineCount());
        const auto picture = Picture(view);
        const Rect caption = view.GetLabels().at(0).rect;
        EXPECT_GE(caption.left, 0);
        EXPECT_GE(caption.Width(), wordRight - wordLeft) << "the caption's words fit its box";
        int dark = 0;
        for (int32_t y = caption.top; y < caption.bottom; ++y)
            for (int32_t x = caption.left; x < caption.right; ++x)
                dark += (picture->GetPixel(x, y) & 0xFF) < 0x60;
        EXPECT_GT(dark, 10) << "the caption is drawn";
    }
    // The message dialog with links fits the same way.
    const DialogView message = DialogView::ForLinkMessage({"Done.", "Tessalite", {}, "", ""}, {320, 240});
    EXPECT_LE(message.GetWidth(), 320);
    EXPECT_LE(message.GetHeight(), 240);
}
