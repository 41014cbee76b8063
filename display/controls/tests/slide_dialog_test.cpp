// The slide dialogs' arithmetic: the layout from the display's size and the
// measured texts, the places of the answer buttons, and the key names that
// carry a default text through the keyboard and back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/controls/slide_dialog.h"

namespace
{
using visualkit::LayoutSlideDialog;
using visualkit::SlideDialogTexts;

SlideDialogTexts Texts(int32_t tw, int32_t th, std::vector<std::pair<int32_t, int32_t>> lines)
{
    SlideDialogTexts t;
    t.titleWidth = tw;
    t.titleHeight = th;
    t.lines = std::move(lines);
    return t;
}

TEST(SlideDialogLayout, SizesFollowTheDisplayAndTheTexts)
{
    // 640 x 480: g 14, l 24, Z 64, o 6, t at most 72, u 9, prompt at least
    // 160 wide, text box 120 high, an input dialog at least 320 wide.
    struct Case
    {
        const char* what;
        SlideDialogTexts texts;
        size_t captions;
        bool input;
        int32_t t, promptTop, promptHeight, width, height, textTop, textWidth;
    } cases[] = {
        // One line: C 17; width 160 + 25; height 3u + 2t + C + l + g.
        {"one line", Texts(40, 17, {{50, 17}}), 1, false, 22, 31, 17, 185, 27 + 44 + 17 + 38, 0, 0},
        // A long title decides the width.
        {"wide title", Texts(300, 17, {{50, 17}}), 2, false, 22, 31, 17, 300, 126, 0, 0},
        // Three buttons: 3 x 66 + 2 x 6 = 210 > 185.
        {"button row", Texts(0, 17, {{10, 17}}), 3, false, 22, 31, 17, 210, 126, 0, 0},
        // A line wider than the display takes two rows and is counted at
        // the display's width at most.
        {"wrapped line", Texts(0, 17, {{700, 17}}), 1, false, 22, 31, 34, 640, 143, 0, 0},
        // An input dialog: at least half the display; the text box below the
        // prompt, 95 % of the width.
        {"input", Texts(0, 17, {{50, 17}}), 3, true, 22, 31, 17, 320, 246, 17 + 18 + 22, 304},
        // A tall title is capped at 15 % of the height; the whole dialog at
        // the display's height.
        {"capped", Texts(0, 100, {{10, 200}, {10, 200}}), 1, false, 72, 81, 400, 185, 480, 0, 0},
    };
    for (const Case& c : cases)
    {
        const auto l = LayoutSlideDialog(640, 480, c.texts, c.captions, c.input);
        EXPECT_EQ(l.titleHeight, c.t) << c.what;
        EXPECT_EQ(l.promptTop, c.promptTop) << c.what;
        EXPECT_EQ(l.promptHeight, c.promptHeight) << c.what;
        EXPECT_EQ(l.width, c.width) << c.what;
        EXPECT_EQ(l.height, c.height) << c.what;
        EXPECT_EQ(l.textBoxTop, c.textTop) << c.what;
        EXPECT_EQ(l.textBoxWidth, c.textWidth) << c.what;
        EXPECT_EQ(l.textBoxHeight, c.input ? 120 : 0) << c.what;
        EXPECT_EQ(l.rowBottom, 14) << c.what;
        EXPECT_LE(l.width, 640) << c.what;
        EXPECT_LE(l.height, 480) << c.what;
    }
}

TEST(SlideDialogLayout, AnEmptyLineIsAsHighAsALineOfText)
{
    // The prompt's text draws every line, the empty one too: a height
    // without it would clip the last line.
    const auto two = LayoutSlideDialog(800, 600, Texts(0, 17, {{80, 17}, {90, 17}}), 1, false);
    const auto three = LayoutSlideDialog(800, 600, Texts(0, 17, {{80, 17}, {0, 17}, {90, 17}}), 1, false);
    EXPECT_EQ(two.promptHeight, 34);
    EXPECT_EQ(three.promptHeight, 51);
    EXPECT_EQ(three.height, two.height + 17);
}

TEST(SlideDialogLayout, AnswerButtonsAreCentredAroundTheMiddle)
{
    // A dialog 300 wide with a border of 3: c = 147; Z 64, o 6.
    struct Case
    {
        size_t n;
        std::vector<visualkit::SlideDialogButtonPlace> places;
    } cases[] = {
        {0, {}},
        {1, {{"center", "center"}}},
        {2, {{"144", "right"}, {"150", "left"}}},
        {3, {{"112", "right"}, {"147", "center"}, {"182", "left"}}},
    };
    for (const Case& c : cases)
    {
        const auto places = visualkit::PlaceSlideDialogButtons(c.n, 300, 3, 64, 6);
        ASSERT_EQ(places.size(), c.places.size()) << c.n;
        for (size_t i = 0; i < places.size(); ++i)
        {
            EXPECT_EQ(places[i].x, c.places[i].x) << c.n << " " << i;
            EXPECT_EQ(places[i].align, c.places[i].align) << c.n << " " << i;
        }
    }
}

TEST(SlideDialogKeys, CharactersBecomeKeyNamesAndComeBack)
{
    const std::pair<char, const char*> names[] = {
        {' ', "{SPACE}"},
        {'"', "{QUOTE}"},
        {'[', "{LEFTBRACKET}"},
        {'\\', "{BACKSLASH}"},
        {']', "{RIGHTBRACKET}"},
        {'{', "{LEFTBRACE}"},
        {'}', "{RIGHTBRACE}"},
        {'a', "a"},
        {'Z', "Z"},
        {'7', "7"},
        {'!', "{!}"},
        {'~', "{~}"},
    };
    for (const auto& [c, name] : names)
        EXPECT_EQ(visualkit::CharToKeyName(c), name) << c;

    // Every character a default text may hold survives the trip.
    for (const std::string text : {"two words", "a{b}c", "[x]\\y\"z", "50% & more!", "", "{}{}"})
    {
        std::string keys;
        for (char c : text)
            keys += visualkit::CharToKeyName(c);
        EXPECT_EQ(visualkit::KeyNamesToText(keys), text) << keys;
    }
}
} // namespace
