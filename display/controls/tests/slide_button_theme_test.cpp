// Button styles, themes and feedback: root defaults, the change rules of
// each property kind, the inheritance chains within a theme and from its
// parent, the named themes, and the effective feedback entries.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/rte_exception.h"
#include "display/controls/button_types.h"
#include "display/controls/slide_button_theme.h"

using namespace buttons;

namespace
{
// Gives each test a fresh theme and calls Shutdown on it when the holder goes out of scope; the
// destructor body runs before the CRtePtr member is destroyed, so Shutdown reaches a theme the
// pointer still holds.
struct ThemeHolder
{
    ThemeHolder() { theme.Attach(new CSlideButtonTheme()); }
    ~ThemeHolder() { theme->Shutdown(); }
    // Lets a test write t->Style(...) as if the holder were the theme itself.
    CSlideButtonTheme* operator->() const { return theme.Get(); }
    CSlideButtonTheme* Get() const { return theme.Get(); }
    CRtePtr<CSlideButtonTheme> theme;
};

// Returns the ErrNum of a CRteException thrown by the call, or 0 when the call returns normally;
// any other exception passes through to the test.
int32_t SlideButtonThemeErrorOf(const std::function<void()>& call)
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

TEST(SlideButtonStyle, ANewThemeReadsTheRootDefaults)
{
    ThemeHolder t;
    CSlideButtonStyle* normal = t->Style(CSlideButtonTheme::Normal);
    // The fresh theme has no parent and sets nothing, so every read here falls through to the root
    // defaults.
    EXPECT_EQ(normal->GetNumber(SP_BackColor), 0xFFFFFF);
    EXPECT_EQ(normal->GetText(SP_FontName), "Consolas");
    EXPECT_EQ(normal->GetText(SP_FontSize), "18");
    EXPECT_EQ(normal->GetText(SP_BackStyle), "Opaque");
    EXPECT_EQ(normal->GetText(SP_IconAlignX), "Left");
    EXPECT_EQ(normal->GetText(SP_IconStretchMode), "Fit");
    EXPECT_EQ(normal->GetNumber(SP_IconWrapContentX), 1);
    EXPECT_EQ(normal->GetNumber(SP_MaskColorKey), 0xFFFFFF);
}

TEST(SlideButtonStyle, EachKindKeepsItsChangeRule)
{
    ThemeHolder t;
    CSlideButtonStyle* s = t->Style(CSlideButtonTheme::Normal);
    s->SetNumber(SP_BackColor, 0x123456);
    // ChangeCounter is read on the style class, not on s. It is taken after the first set, so only
    // the repeat of the same number is measured.
    const uint32_t counter = CSlideButtonStyle::ChangeCounter();
    s->SetNumber(SP_BackColor, 0x123456);
    EXPECT_EQ(CSlideButtonStyle::ChangeCounter(), counter);
    s->SetNumber(SP_FontBold, 1);
    const uint32_t afterBold = CSlideButtonStyle::ChangeCounter();
    // With 1 stored, setting -1 leaves the counter as it was, so for SP_FontBold -1 does not count
    // as a change.
    s->SetNumber(SP_FontBold, -1);
    EXPECT_EQ(CSlideButtonStyle::ChangeCounter(), afterBold);

    struct TextCase
    {
        StyleProperty property;
        const char* set;
        const char* reads;
    };
    // The cases run in order on one style, and each reads what the previous ones left. "OK" after
    // "ok" still reads "ok", and the refused sizes "-3" and "12pt" read the "12.5" set just
    // before. Font sizes go to the nearest half: 12.24 reads 12 and 12.25 reads 12.5. Widths keep
    // a percentage with its decimals, drop "px", and read "abc" as "0".
    const TextCase cases[] = {
        {SP_Text, "ok", "ok"},
        {SP_Text, "OK", "ok"},
        {SP_Text, "", ""},
        {SP_TextAlignX, "middle", "Center"},
        {SP_TextAlignX, "RIGHT", "Right"},
        {SP_IconWidth, "25%", "25%"},
        {SP_IconWidth, "12.5%", "12.5%"},
        {SP_IconWidth, "33.33%", "33.33%"},
        {SP_IconWidth, "40px", "40"},
        {SP_IconWidth, "abc", "0"},
        {SP_FontSize, "12.24", "12"},
        {SP_FontSize, "12.25", "12.5"},
        {SP_FontSize, "-3", "12.5"},
        {SP_FontSize, "12pt", "12.5"},
        {SP_ImgStretchMode, "FitX", "LeftRight"},
        {SP_ImgStretchMode, "max", "Fill"},
    };
    for (const TextCase& c : cases)
    {
        s->SetText(c.property, c.set);
        // The theme is updated after each set and before the read, which is the order the next
        // test shows a value needs before it is seen.
        t->Update(false, false);
        EXPECT_EQ(s->GetText(c.property), c.reads) << StylePropertyName(c.property) << " " << c.set;
    }
    // 25% of 130 is 32.5, which resolves to 33.
    EXPECT_EQ(ResolveStyleSize(ParseStyleSize("25%"), 130), 33);
}

TEST(SlideButtonStyle, ValuesBecomeEffectiveOnlyWithTheUpdate)
{
    ThemeHolder t;
    // Auto-update is off, so only the explicit Update calls below can carry Normal's colour to
    // Hover.
    t->SetAutoUpdate(false);
    t->Style(CSlideButtonTheme::Normal)->SetNumber(SP_BackColor, 0xFF);
    // With true as its first argument, Update leaves Hover at the root default; only the call with
    // false carries the new colour across.
    t->Update(true, false);
    EXPECT_EQ(t->Style(CSlideButtonTheme::Hover)->GetNumber(SP_BackColor), 0xFFFFFF);
    t->Update(false, false);
    EXPECT_EQ(t->Style(CSlideButtonTheme::Hover)->GetNumber(SP_BackColor), 0xFF);
}

TEST(SlideButtonTheme, StylesInheritWithinTheThemeBeforeTheParent)
{
    ThemeHolder parent;
    ThemeHolder child;
    // The parent's Hover gets 0x0000FF and the child's Normal gets 0xFF0000. The child's Hover
    // then reads 0xFF0000, which shows its own Normal comes before the parent's Hover.
    parent->Style(CSlideButtonTheme::Hover)->SetNumber(SP_BackColor, 0x0000FF);
    parent->Style(CSlideButtonTheme::CheckedFixated)->SetNumber(SP_BorderWidth, 9);
    child->SetParent(parent.Get());
    child->Style(CSlideButtonTheme::Normal)->SetNumber(SP_BackColor, 0xFF0000);
    child->Update(false, false);
    EXPECT_EQ(child->Style(CSlideButtonTheme::Hover)->GetNumber(SP_BackColor), 0xFF0000);

    // CheckedFixated: Checked, Fixated, Hover, Normal, then the parent's.
    CSlideButtonStyle* cf = child->Style(CSlideButtonTheme::CheckedFixated);
    // The 9 comes from the parent's CheckedFixated, since no style in the child's chain sets the
    // border width yet.
    EXPECT_EQ(cf->GetNumber(SP_BorderWidth), 9);
    // Set from the farthest link to the nearest: each style lies nearer to CheckedFixated than the
    // one before, so the read follows each set, 1, 2, 3, then 4.
    const std::pair<int32_t, int32_t> chain[] = {{CSlideButtonTheme::Normal, 1},
                                                 {CSlideButtonTheme::Hover, 2},
                                                 {CSlideButtonTheme::Fixated, 3},
                                                 {CSlideButtonTheme::Checked, 4}};
    for (const auto& [style, width] : chain)
    {
        child->Style(style)->SetNumber(SP_BorderWidth, width);
        child->Update(false, false);
        EXPECT_EQ(cf->GetNumber(SP_BorderWidth), width) << style;
    }
    // The child drops its parent before the holders' destructors call Shutdown on either theme.
    child->SetParent(nullptr);
}

TEST(SlideButtonTheme, AParentWhoseChainHoldsTheThemeIsRefused)
{
    ThemeHolder a;
    ThemeHolder b;
    b->SetParent(a.Get());
    // b already has a as its parent, so making b the parent of a would close a loop. a as its own
    // parent is the shortest loop. Both are refused with 11129.
    EXPECT_EQ(SlideButtonThemeErrorOf([&] { a->SetParent(b.Get()); }), 11129);
    EXPECT_EQ(SlideButtonThemeErrorOf([&] { a->SetParent(a.Get()); }), 11129);
    CRtePtr<CSlideButtonTheme> parent;
    // After both refusals a still has no parent.
    parent.Attach(a->GetParent());
    EXPECT_FALSE(parent);
    CRtePtr<CSlideButtonStyle> notATheme;
    notATheme.Attach(a->GetStyle("Normal"));
    // b had a as its parent. Given a style instead of a theme, SetParent throws nothing and leaves
    // b with no parent at all.
    b->SetParent(notATheme.Get());
    parent.Attach(b->GetParent());
    EXPECT_FALSE(parent);
}

TEST(SlideButtonTheme, TheThemeNamedLastIsFound)
{
    ThemeHolder first;
    ThemeHolder second;
    first->SetName("Round");
    second->SetName("round");
    CRtePtr<CSlideButtonTheme> found;
    // Both names match "ROUND" regardless of case, and the theme named later, second, is the one
    // found.
    found.Attach(FindSlideButtonTheme("ROUND", false));
    EXPECT_EQ(found.Get(), second.Get());
    // With true as its second argument, a name no theme has raises 10039; with false, null comes
    // back.
    EXPECT_EQ(SlideButtonThemeErrorOf([] { FindSlideButtonTheme("Nobody", true); }), 10039);
    found.Attach(FindSlideButtonTheme("Nobody", false));
    EXPECT_FALSE(found);
}

TEST(SlideButtonTheme, AThemeMadeUnderAStandInsNameTakesItsPlace)
{
    // A definition named "Later" before the script made it: the button's
    // own theme takes a stand-in as parent.
    ThemeHolder local;
    CRtePtr<CSlideButtonTheme> standIn;
    // No theme is named "Later" yet, so one is made, and IsStandIn reports true for it.
    standIn.Attach(FindOrMakeSlideButtonTheme("Later"));
    ASSERT_TRUE(standIn);
    EXPECT_TRUE(standIn->IsStandIn());
    local->SetParent(standIn.Get());
    // The script's theme of that name (any case) is the parent from then
    // on, and its look reaches the button's styles.
    ThemeHolder script;
    script->Style(CSlideButtonTheme::Normal)->SetNumber(SP_BackColor, 0xFF);
    // Naming this theme "later" after its style is set moves local's parent from the made theme to
    // this one and clears the made theme's IsStandIn, with no SetParent call on local.
    script->SetName("later");
    CRtePtr<CSlideButtonTheme> parent;
    parent.Attach(local->GetParent());
    EXPECT_EQ(parent.Get(), script.Get());
    EXPECT_FALSE(standIn->IsStandIn());
    local->Update(false, false);
    EXPECT_EQ(local->Style(CSlideButtonTheme::Normal)->GetNumber(SP_BackColor), 0xFF);
    // A name that stands already is found, not made again.
    CRtePtr<CSlideButtonTheme> again;
    // The lookup ignores case, so "LATER" finds the script theme instead of making another.
    again.Attach(FindOrMakeSlideButtonTheme("LATER"));
    EXPECT_EQ(again.Get(), script.Get());
    EXPECT_FALSE(script->IsStandIn());
    // No ThemeHolder holds the made theme, so it is shut down here by hand.
    standIn->Shutdown();
}

TEST(SlideButtonFeedback, GetOrAddStoresNormalisedConditions)
{
    ThemeHolder t;
    CSlideButtonFeedbackCollection* own = t->GetFeedback();
    CRtePtr<CSlideButtonFeedback> a;
    CRtePtr<CSlideButtonFeedback> b;
    a.Attach(own->GetOrAdd(kClick, 0, 0));
    // A lone kClick makes a new entry on each call, while the kClick | kDblClick condition below
    // returns the entry made before.
    b.Attach(own->GetOrAdd(kClick, 0, 0));
    EXPECT_NE(a.Get(), b.Get());
    EXPECT_EQ(a->GetResponseBase(), 4);
    EXPECT_EQ(a->GetResponseMask(), 0xFE);
    CRtePtr<CSlideButtonFeedback> c;
    CRtePtr<CSlideButtonFeedback> d;
    c.Attach(own->GetOrAdd(kClick | kDblClick, 0, 0));
    d.Attach(own->GetOrAdd(kClick | kDblClick, 0, 0));
    EXPECT_EQ(c.Get(), d.Get());
    EXPECT_EQ(c->GetResponseMask(), 0xF2);
    // A condition of 0 is refused with 10039.
    EXPECT_EQ(SlideButtonThemeErrorOf([&] { own->GetOrAdd(0, 0, 0); }), 10039);
}

TEST(SlideButtonFeedback, AChildsOwnEntryComesBeforeWhatTheParentCovers)
{
    ThemeHolder parent;
    ThemeHolder child;
    CRtePtr<CSlideButtonFeedback> p;
    // The parent covers click and double click with b.wav; the child's own entry covers click
    // alone with a.wav.
    p.Attach(parent->GetFeedback()->GetOrAdd(kClick | kDblClick, 0, 0));
    p->SetSoundFilename("b.wav");
    CRtePtr<CSlideButtonFeedback> c;
    c.Attach(child->GetFeedback()->GetOrAdd(kClick, 0, 0));
    c->SetSoundFilename("a.wav");
    child->SetParent(parent.Get());
    child->Update(false, false);
    CSlideButtonFeedbackCollection* effective = child->GetEffectiveFeedbackCollection();
    // The effective collection holds two entries, and the lookups below show one answers for the
    // child and one for the parent.
    ASSERT_EQ(effective->GetCount(), 2u);
    CRtePtr<CSlideButtonFeedback> click;
    // All mask bits are passed. The click finds the child's a.wav ahead of the parent's entry,
    // which also covers click. Double click, which the child lacks, falls to the parent's b.wav,
    // and kDown matches neither.
    click.Attach(child->GetEffectiveFeedback(kPress | kClick, 0xFFFFFFFF));
    ASSERT_TRUE(click);
    EXPECT_EQ(click->GetSoundFilename(), "a.wav");
    CRtePtr<CSlideButtonFeedback> dbl;
    dbl.Attach(child->GetEffectiveFeedback(kPress | kDblClick, 0xFFFFFFFF));
    ASSERT_TRUE(dbl);
    EXPECT_EQ(dbl->GetSoundFilename(), "b.wav");
    CRtePtr<CSlideButtonFeedback> down;
    down.Attach(child->GetEffectiveFeedback(kPress | kDown, 0xFFFFFFFF));
    EXPECT_FALSE(down);
    // The own entry itself is never resolved.
    EXPECT_EQ(c->GetSoundFilename(), "");
    child->SetParent(nullptr);
}
} // namespace
