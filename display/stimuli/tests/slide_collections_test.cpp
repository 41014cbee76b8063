// The collections of a slide: which objects they take, lookup by name,
// reordering (front is position 1), and the parent state a sub-object
// keeps while it moves.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "display/engine/display_strings.h"
#include "display/engine/tests/support/display_fixture.h"
#include "display/stimuli/slide.h"
#include "display/stimuli/slide_visual.h"

using namespace displaytest;

namespace
{

class SlideCollectionsTest : public DisplayTest
{
protected:
    // A sub-object collection holding texts named by the letters, in order.
    CSlideStimCollection* Texts(const std::string& names)
    {
        // Each text is added under its own name and then released, so the collection holds the
        // only reference; the collection is returned with its creation reference for the caller's
        // Attach.
        auto* collection = new CSlideStimCollection();
        for (char c : names)
        {
            auto* text = new CSlideText();
            text->SetName(std::string(1, c));
            collection->InternalAdd(text, text->GetName());
            text->Release();
        }
        return collection;
    }
    // Concatenates the one-letter names from position 1 to the count, so "ABCDE" shows the order
    // at a glance.
    static std::string Order(CRteCollection* collection)
    {
        std::string order;
        for (uint32_t i = 1; i <= collection->GetCount(); ++i)
        {
            CRtePtr<CRteObject> item;
            item.Attach(collection->RequestItem(i));
            order += item->GetName();
        }
        return order;
    }
    static CRteObject* Item(CRteCollection* collection, const std::string& name)
    {
        // RequestItem hands out a reference; it is dropped at once, and the pointer stays valid
        // while the collection holds the item.
        CRteObject* item = collection->RequestItem(name);
        item->Release(); // the collection keeps it
        return item;
    }
};

TEST_F(SlideCollectionsTest, StateCollectionTakesOnlyStatesAndAtMostTen)
{
    CRtePtr<CSlideStateCollection> states;
    states.Attach(new CSlideStateCollection());
    for (int i = 0; i < 10; ++i)
    {
        CRtePtr<CSlideState> state;
        state.Attach(new CSlideState());
        // Ten states go in without error; the eleventh raises 11021 and the count stays at 10.
        states->Add(state, "S" + std::to_string(i));
    }
    CRtePtr<CSlideState> eleventh;
    eleventh.Attach(new CSlideState());
    EXPECT_EQ(ErrorOf([&] { states->Add(eleventh, "S10"); }), 11021);
    EXPECT_EQ(states->GetCount(), 10u);

    CRtePtr<CSlideText> text;
    text.Attach(new CSlideText());
    // A text in the state collection raises 11020 and a state in the object collection 11022: each
    // collection accepts only its own kind.
    EXPECT_EQ(ErrorOf([&] { states->Add(text, "T"); }), 11020);
    CRtePtr<CSlideStimCollection> objects;
    objects.Attach(new CSlideStimCollection());
    EXPECT_EQ(ErrorOf([&] { objects->Add(eleventh, "S"); }), 11022);
    objects->Add(text, "Caption");
    CRtePtr<CRteObject> found;
    // Lookup ignores case, so "CAPTION" finds the text added as "Caption", and adding under
    // "caption" raises 10033.
    found.Attach(objects->RequestItem("CAPTION"));
    EXPECT_EQ(found.Get(), static_cast<CRteObject*>(text.Get()));
    EXPECT_EQ(ErrorOf([&] { objects->Add(text, "caption"); }), 10033);
}

TEST_F(SlideCollectionsTest, Reordering)
{
    struct Case
    {
        const char* what;
        std::function<void(CRteCollection*)> move;
        const char* order;
    };
    // From ABCDE: E moved before B gives AEBCD; B moved before E is taken out and goes in before
    // E, giving ACDBE; B before C or before itself changes nothing.
    const Case cases[] = {
        {"E before B", [](CRteCollection* c) { MoveCollectionItemBefore(c, Item(c, "E"), Item(c, "B")); },
         "AEBCD"},
        {"B before E", [](CRteCollection* c) { MoveCollectionItemBefore(c, Item(c, "B"), Item(c, "E")); },
         "ACDBE"},
        {"B before C", [](CRteCollection* c) { MoveCollectionItemBefore(c, Item(c, "B"), Item(c, "C")); },
         "ABCDE"},
        {"B before B", [](CRteCollection* c) { MoveCollectionItemBefore(c, Item(c, "B"), Item(c, "B")); },
         "ABCDE"},
        {"D to front", [](CRteCollection* c) { BringToFront(c, Item(c, "D")); }, "DABCE"},
        {"A to front", [](CRteCollection* c) { BringToFront(c, Item(c, "A")); }, "ABCDE"},
        {"B to back", [](CRteCollection* c) { SendToBack(c, Item(c, "B")); }, "ACDEB"},
        {"E to back", [](CRteCollection* c) { SendToBack(c, Item(c, "E")); }, "ABCDE"},
    };
    for (const Case& c : cases)
    {
        CRtePtr<CSlideStimCollection> collection;
        collection.Attach(Texts("ABCDE"));
        c.move(collection);
        EXPECT_EQ(Order(collection), c.order) << c.what;
        // Every item is still found under its own name.
        for (char n : std::string("ABCDE"))
            EXPECT_EQ(Item(collection, std::string(1, n))->GetName(), std::string(1, n)) << c.what;
    }
}

TEST_F(SlideCollectionsTest, ReorderingErrors)
{
    CRtePtr<CSlideStimCollection> collection;
    collection.Attach(Texts("ABC"));
    CRtePtr<CSlideStimCollection> empty;
    empty.Attach(new CSlideStimCollection());
    CRtePtr<CSlideText> stranger;
    stranger.Attach(new CSlideText());
    CRteObject* a = Item(collection, "A");

    // A null object or target raises 11099; an object not in the collection, including any object
    // when the collection is empty, raises 11100.
    EXPECT_EQ(ErrorOf([&] { BringToFront(collection, nullptr); }), 11099);
    EXPECT_EQ(ErrorOf([&] { SendToBack(empty, a); }), 11100);
    EXPECT_EQ(ErrorOf([&] { BringToFront(empty, a); }), 11100);
    EXPECT_EQ(ErrorOf([&] { BringToFront(collection, stranger); }), 11100);
    EXPECT_EQ(ErrorOf([&] { MoveCollectionItemBefore(collection, a, nullptr); }), 11099);
    // In a move before, a stranger as the object moved raises 11155, and a stranger as the target
    // 11157.
    EXPECT_EQ(ErrorOf([&] { MoveCollectionItemBefore(collection, stranger, a); }), 11155);
    EXPECT_EQ(ErrorOf([&] { MoveCollectionItemBefore(collection, a, stranger); }), 11157);

    // An object that is not in the collection but shares a name with an
    // entry does not take that entry's place.
    CRtePtr<CSlideText> namesake;
    namesake.Attach(new CSlideText());
    namesake->SetName("B");
    EXPECT_EQ(ErrorOf([&] { BringToFront(collection, namesake); }), 11100);
    EXPECT_EQ(Order(collection), "ABC");
    EXPECT_NE(Item(collection, "B"), static_cast<CRteObject*>(namesake.Get()));
}

TEST_F(SlideCollectionsTest, SubObjectsFollowTheirStateThroughMoves)
{
    CRtePtr<CSlide> slide;
    slide.Attach(new CSlide());
    CRtePtr<CSlideState> state;
    state.Attach(new CSlideState());
    state->SetParentSlide(slide);
    CRtePtr<CSlideStimCollection> objects;
    objects.Attach(state->GetObjects());
    CRtePtr<CSlideText> a;
    a.Attach(new CSlideText());
    a->SetName("A");
    CRtePtr<CSlideText> b;
    b.Attach(new CSlideText());
    b->SetName("B");
    objects->Add(a, "A");
    objects->Add(b, "B");
    CRtePtr<CSlideState> parent;
    parent.Attach(b->GetParentState());
    // Adding to a state's object collection makes that state the object's parent.
    EXPECT_EQ(parent.Get(), state.Get());

    // Moving within the collection keeps the parent, and B now comes before A.
    MoveCollectionItemBefore(objects, b, a);
    parent.Attach(b->GetParentState());
    EXPECT_EQ(parent.Get(), state.Get());
    EXPECT_EQ(Order(objects), "BA");

    // Removing an object clears its parent state.
    objects->Remove("A");
    parent.Attach(a->GetParentState());
    EXPECT_FALSE(parent);

    // Shutdown of the state clears the parents of the objects it still holds, ending the
    // references between state and object.
    state->Shutdown(); // breaks the cycles: the sub-object loses its state
    parent.Attach(b->GetParentState());
    EXPECT_FALSE(parent);
    slide->Shutdown();
}

TEST(SlideMessages, EveryMessageTheSlidesRaiseIsInTheTable)
{
    // The table is searched by halving: it must ascend without repeats.
    const auto table = VisualKitStrings();
    // Each id must be strictly greater than the one before, as a halving search needs; a repeat or
    // a step down fails at that pair.
    for (size_t i = 1; i < table.size(); ++i)
        EXPECT_LT(table[i - 1].id, table[i].id) << table[i].id;
    // Each listed message number must have text in the table.
    for (int32_t id : {10048, 10061, 11018, 11020, 11021, 11022, 11044, 11045, 11073, 11095, 11096,
                       11097, 11098, 11099, 11100, 11106, 11107, 11108, 11121, 11122, 11123, 11124,
                       11125, 11126, 11127, 11145, 11155, 11157, 18006, 18007, 18043})
        EXPECT_FALSE(VisualKitText(id).empty()) << id;
}

} // namespace
