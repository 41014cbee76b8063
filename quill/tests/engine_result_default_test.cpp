// Scripts against one in-process module through the engine interface: an argument list after a member
// that takes no arguments goes to the default member of the member's result, bound when the script is
// compiled for a result of a known class and when the call runs for an Object or Variant result.
#include "quill/engine.h"
#include "quill/tests/engine_script_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{

// Every class this module registers is backed by this one struct. The callback casts each object
// pointer it gets to it, and which fields mean anything depends on the member that made the
// object. An object starts with one reference, which belongs to whoever receives it.
struct EngineResultDefaultObj
{
    // Starts at 1 for the reference the creating member hands out; EngineResultDefaultRelease
    // deletes the object when this drops to 0.
    int refs = 1;
    std::string name;
    int32_t level = 0;
    int32_t count = 0;
    // kListItem reads this with operator[], which inserts 0 for an index never assigned. That is
    // why "s.InputMasks(3).Level" prints 0.
    std::map<int32_t, int32_t> levels; // a mask list's levels by index
    // Created lazily by Shared. The owner keeps one reference in each of these fields and gives it
    // up in EngineResultDefaultRelease.
    EngineResultDefaultObj* list = nullptr; // what a stimulus or a grid holds
    EngineResultDefaultObj* grid = nullptr;
    // Holds one reference to its object, released when Masks is set again and when the stimulus
    // itself is released.
    qzVARIANT stored{}; // a stimulus's Masks, with the class id the engine gave it
};

// State shared by the callback and the fixture: live holds every object created and not yet
// deleted, so RunTable can check that each case released all of them.
struct EngineResultDefaultWorld
{
    std::set<EngineResultDefaultObj*> live;
    std::vector<int32_t> itemCalls; // the indexes MaskList.Item was called with
};

EngineResultDefaultWorld& EngineResultDefaultW()
{
    // SetUp resets this function-local instance by assigning a fresh world, so no test sees
    // another's objects or item calls.
    static EngineResultDefaultWorld world;
    return world;
}

enum : uint16_t
{
    // kLife is the life-cycle index of every class, so create, add-reference and release for all
    // of them arrive at the same case.
    kLife = 1,
    kMaskName,
    kMaskLevel,
    kMaskChildren,
    kListItem,
    kListItemLet,
    kListCount,
    kGridRows,
    kBareTag,
    kCatalogItem,
    kStimInputMasks,
    kStimMask,
    kStimSized,
    kStimMasks,
    kStimMasksSet,
    kStimBare,
    kStimNoMasks,
    kStimGrid,
    kStimCatalog,
    kStimNumber,
    kEchoAgain,
    kStimEcho,
};

// Records the object in live; the single reference it starts with is the caller's.
EngineResultDefaultObj* EngineResultDefaultNewObj(std::string name)
{
    auto* o = new EngineResultDefaultObj;
    o->name = std::move(name);
    EngineResultDefaultW().live.insert(o);
    return o;
}

void EngineResultDefaultRelease(EngineResultDefaultObj* o)
{
    // A null pointer is ignored, so the optional fields below can be released without checks. Only
    // the last release frees the children, then unlists and deletes the object.
    if (!o || --o->refs > 0)
        return;
    EngineResultDefaultRelease(o->list);
    EngineResultDefaultRelease(o->grid);
    EngineResultDefaultRelease(static_cast<EngineResultDefaultObj*>(o->stored.objVal));
    EngineResultDefaultW().live.erase(o);
    delete o;
}

// On the first call the object is created and its starting reference stays in the field. The
// increment then adds the caller's, so after one call refs is 2.
EngineResultDefaultObj* Shared(EngineResultDefaultObj*& held, const char* name)
{
    if (!held)
        held = EngineResultDefaultNewObj(name);
    ++held->refs;
    return held;
}

// Argument 1 is the object the member was called on. The result goes to slot 0 and the member's
// own arguments start at 2.
EngineResultDefaultObj* Self(qzARGS* args)
{
    return static_cast<EngineResultDefaultObj*>(QzvmGetArgObject(args, 1));
}

void SetObject(qzARGS* args, EngineResultDefaultObj* o)
{
    // The reference carried by o passes to the engine with the result.
    QzvmSetArgObject(args, 0, o);
}

// index picks the member. For kLife, count carries the life-cycle code; for other members it is
// compared against the argument count (see kStimSized).
void EngineResultDefaultCallback(qzHTHREAD thread, uint16_t index, int32_t count, qzARGS* args)
{
    switch (index)
    {
    case kLife:
        // New on any class goes through here, so every created object is named "stimulus",
        // whatever its class.
        if (count == QZVM_LIFE_CREATE)
            SetObject(args, EngineResultDefaultNewObj("stimulus"));
        else if (count == QZVM_LIFE_ADDREF)
            ++Self(args)->refs;
        else if (count == QZVM_LIFE_RELEASE)
            EngineResultDefaultRelease(Self(args));
        break;
    case kMaskName:
        QzvmSetArgString(args, 0, QzvmCreateString(thread, Self(args)->name.c_str()));
        break;
    case kMaskLevel:
        QzvmSetArgLong(args, 0, Self(args)->level);
        break;
    case kMaskChildren:
        // A new list on each read, which the script releases when done with it.
        SetObject(args, EngineResultDefaultNewObj("children of " + Self(args)->name));
        break;
    case kListItem:
    {
        // The index is logged so a case can check which indexes reached the default Item. The new
        // mask copies the list's level at that index.
        int32_t i = QzvmGetArgLong(args, 2);
        EngineResultDefaultW().itemCalls.push_back(i);
        EngineResultDefaultObj* mask = EngineResultDefaultNewObj("mask" + std::to_string(i));
        mask->level = Self(args)->levels[i];
        SetObject(args, mask);
        break;
    }
    case kListItemLet:
        // An indexed assignment: the index, then the value.
        Self(args)->levels[QzvmGetArgLong(args, 2)] = QzvmGetArgLong(args, 3);
        break;
    case kListCount:
        QzvmSetArgLong(args, 0, Self(args)->count);
        break;
    case kGridRows:
        // Hands back the grid's one shared list. That is why "s.Grid(5) = 9" followed by
        // "s.Grid(5).Level" prints 9.
        SetObject(args, Shared(Self(args)->list, "rows"));
        break;
    case kBareTag:
        QzvmSetArgLong(args, 0, 1);
        break;
    case kCatalogItem:
        // A read-only default: for example, index 1 answers 101.
        QzvmSetArgLong(args, 0, 100 + QzvmGetArgLong(args, 2));
        break;
    case kStimInputMasks:
        // The same list on every read from one stimulus, so levels assigned through
        // s.InputMasks(2) are still there on the next read.
        SetObject(args, Shared(Self(args)->list, "masks"));
        break;
    case kStimMasks:
    {
        // Serves both Masks and Held. The copy handed out gets its own reference because the
        // stimulus keeps the stored one.
        qzVARIANT v = Self(args)->stored;
        if (v.type == QZVT_OBJECT && v.objVal)
            ++static_cast<EngineResultDefaultObj*>(v.objVal)->refs;
        QzvmSetArgVariant(args, 0, &v);
        break;
    }
    case kStimMasksSet:
    {
        EngineResultDefaultObj* self = Self(args);
        // On the first Set, stored is value-initialized, so objVal is null and this release does
        // nothing.
        EngineResultDefaultRelease(static_cast<EngineResultDefaultObj*>(self->stored.objVal));
        self->stored = QzvmGetArgVariant(args, 2);
        break;
    }
    case kStimMask:
        SetObject(args, EngineResultDefaultNewObj("mask" + std::to_string(QzvmGetArgLong(args, 2))));
        break;
    case kStimSized:
    {
        EngineResultDefaultObj* list = EngineResultDefaultNewObj("sized");
        // The test expects s.Sized(3).Count to print 3, and s.Sized().Count, called without the
        // optional Long, to print -1.
        list->count = count > 1 ? QzvmGetArgLong(args, 2) : -1;
        SetObject(args, list);
        break;
    }
    case kStimBare:
        SetObject(args, EngineResultDefaultNewObj("bare"));
        break;
    case kStimNoMasks:
        // Nothing, for the cases that expect error 91.
        SetObject(args, nullptr);
        break;
    case kStimGrid:
        SetObject(args, Shared(Self(args)->grid, "grid"));
        break;
    case kStimCatalog:
        SetObject(args, EngineResultDefaultNewObj("catalog"));
        break;
    case kEchoAgain:
        // Returns the same Echo with an added reference. Following its default only ever reaches
        // Again again and never a member that takes the argument, hence errors 1024 when compiled
        // and 450 when bound at run time.
        ++Self(args)->refs;
        SetObject(args, Self(args));
        break;
    case kStimEcho:
        SetObject(args, EngineResultDefaultNewObj("echo"));
        break;
    case kStimNumber:
        QzvmSetArgLong(args, 0, 4);
        break;
    default:
        break;
    }
}

qzHMODULE EngineResultDefaultRegister()
{
    qzHPROTOLIST list = QzvmBeginPrototypes();
    QzvmRegisterClass(list, "Mask", kLife, nullptr);
    // The fourth argument is the set index and the fifth the get index; -1 leaves that direction
    // out, as here where Name can only be read.
    QzvmRegisterProperty(list, 0, "Name", -1, kMaskName, QZVT_STRING, nullptr);
    QzvmRegisterProperty(list, 0, "Level", -1, kMaskLevel, QZVT_LONG, nullptr);
    QzvmRegisterProperty(list, 0, "Children", -1, kMaskChildren, QZVT_OBJECT, "MaskList");

    // Reading `list(i)` calls the method; assigning `list(i) = v` reaches the property's set index.
    QzvmRegisterClass(list, "MaskList", kLife, nullptr);
    QzvmRegisterMethodFunction(list, QZMF_DEFAULT, "Item", kListItem, QZVT_OBJECT, "Mask", 1, 1, QZVT_LONG);
    // The get index is -1, so reads of Item go only through the method above, and assignments only
    // through this set.
    QzvmRegisterProperty(list, QZMF_DEFAULT, "Item", kListItemLet, -1, QZVT_LONG, nullptr);
    QzvmRegisterProperty(list, 0, "Count", -1, kListCount, QZVT_LONG, nullptr);

    // A default member without arguments whose result has a default member of its own.
    QzvmRegisterClass(list, "Grid", kLife, nullptr);
    // Rows takes no arguments but returns a MaskList, so s.Grid(3) passes through two default
    // members before Item gets the 3.
    QzvmRegisterProperty(list, QZMF_DEFAULT, "Rows", -1, kGridRows, QZVT_OBJECT, "MaskList");

    // No default member: with arguments this fails with 1028 when compiled and with 438 at run
    // time.
    QzvmRegisterClass(list, "Bare", kLife, nullptr);
    QzvmRegisterProperty(list, 0, "Tag", -1, kBareTag, QZVT_LONG, nullptr);

    // A default member that can be read with an argument but not assigned.
    QzvmRegisterClass(list, "Catalog", kLife, nullptr);
    // A function with no matching property set, so "s.Catalog(1) = 3" fails with 1024.
    QzvmRegisterMethodFunction(list, QZMF_DEFAULT, "Item", kCatalogItem, QZVT_LONG, nullptr, 1, 1, QZVT_LONG);

    // A default member that answers its own class: a chain that never reaches the arguments.
    QzvmRegisterClass(list, "Echo", kLife, nullptr);
    QzvmRegisterProperty(list, QZMF_DEFAULT, "Again", -1, kEchoAgain, QZVT_OBJECT, "Echo");

    QzvmRegisterClass(list, "Stimulus", kLife, nullptr);
    QzvmRegisterProperty(list, 0, "InputMasks", -1, kStimInputMasks, QZVT_OBJECT, "MaskList");
    QzvmRegisterMethodFunction(list, 0, "Mask", kStimMask, QZVT_OBJECT, "Mask", 1, 1, QZVT_LONG);
    // Takes zero or one argument, so s.Sized(3) hands the 3 to Sized itself rather than to the
    // result's default Item.
    QzvmRegisterMethodFunction(list, 0, "Sized", kStimSized, QZVT_OBJECT, "MaskList", 0, 1, QZVT_LONG);
    // Whatever object the script stored, handed back as an Object or as a Variant.
    QzvmRegisterProperty(list, 0, "Masks", kStimMasksSet, kStimMasks, QZVT_OBJECT, nullptr);
    QzvmRegisterProperty(list, 0, "Held", -1, kStimMasks, QZVT_VARIANT, nullptr);
    QzvmRegisterProperty(list, 0, "Bare", -1, kStimBare, QZVT_OBJECT, "Bare");
    QzvmRegisterProperty(list, 0, "NoMasks", -1, kStimNoMasks, QZVT_OBJECT, "MaskList");
    QzvmRegisterProperty(list, 0, "Grid", -1, kStimGrid, QZVT_OBJECT, "Grid");
    // Takes no arguments, so in s.Catalog(1) the 1 goes to Catalog's default Item.
    QzvmRegisterMethodFunction(list, 0, "Catalog", kStimCatalog, QZVT_OBJECT, "Catalog", 0, 0);
    // A scalar with nothing to hand the arguments to: s.Number(1) fails with 1024.
    QzvmRegisterProperty(list, 0, "Number", -1, kStimNumber, QZVT_LONG, nullptr);
    QzvmRegisterProperty(list, 0, "Echo", -1, kStimEcho, QZVT_OBJECT, "Echo");
    qzHMODULE module = nullptr;
    QzvmEndPrototypes(list, &module, 0);
    return module;
}

struct EngineResultDefaultCase
{
    const char* name;
    const char* body;   // statements of Main after `s` holds a new Stimulus
    const char* output; // Print output
    int32_t error = 0;  // the run's (or the compile's) error number
    // Left empty, the item calls are not checked.
    std::vector<int32_t> itemCalls = {};
};

class EngineResultDefault : public quill_test::EngineScripts
{
protected:
    void SetUp() override
    {
        // Clears live and itemCalls before the engine starts, so leftovers from an earlier test
        // cannot fail this one.
        EngineResultDefaultW() = EngineResultDefaultWorld{};
        StartEngine({{"StimKit", &quill_test::NoInit, &EngineResultDefaultRegister,
                      &EngineResultDefaultCallback, &quill_test::NoTerm}});
    }

    void RunTable(const std::vector<EngineResultDefaultCase>& cases)
    {
        for (const auto& c : cases)
        {
            m_output.clear();
            EngineResultDefaultW().itemCalls.clear();
            // Every body runs inside Main after s holds a new Stimulus. Bodies that close Main and
            // add procedures of their own leave a trailing Sub for the appended End Sub.
            std::string source =
                std::string("Sub Main()\nDim s As Stimulus\nSet s = New Stimulus\n") + c.body + "\nEnd Sub\n";
            EXPECT_EQ(Run(source), c.error) << c.name;
            EXPECT_EQ(m_output, c.output) << c.name;
            if (!c.itemCalls.empty())
            {
                EXPECT_EQ(EngineResultDefaultW().itemCalls, c.itemCalls) << c.name;
            }
            // Also checked for failing cases, so objects must be released on the error path as
            // well.
            EXPECT_TRUE(EngineResultDefaultW().live.empty())
                << c.name << ": every object the script received was released";
        }
    }
};

// Cases bound when the script compiles: a class with no default member gives 1028, a scalar or
// self-returning chain gives 1024, and a Nothing result gives 91.
TEST_F(EngineResultDefault, ArgumentsAfterAMemberWithoutParametersGoToItsResultsDefaultMember)
{
    RunTable({
        {"in an expression", "Print s.InputMasks(2).Name; s.InputMasks(3).Level", "mask2 0 \n", 0, {2, 3}},
        {"Set from it", "Dim m As Mask\nSet m = s.InputMasks(4)\nPrint m.Name; \" \"; TypeName(m)",
         "mask4 Mask\n"},
        {"in a Variant, then a late-bound member", "Dim v\nSet v = s.InputMasks(5)\nPrint v.Name", "mask5\n"},
        {"inside With, and as With's object",
         "With s\nPrint .InputMasks(6).Name\nEnd With\nWith s.InputMasks(7)\nPrint .Name; TypeOf "
         "s.InputMasks(8) Is Mask\nEnd With",
         "mask6\nmask7True\n"},
        {"as a call statement", "Call s.InputMasks(7)\ns.InputMasks 8\nPrint \"ok\"", "ok\n", 0, {7, 8}},
        {"chained twice in one expression", "Print s.InputMasks(1).Children(2).Name", "mask2\n", 0, {1, 2}},
        {"through a default member that takes no arguments itself",
         "Print s.Grid(3).Name; s.Grid.Rows(4).Name",
         "mask3mask4\n",
         0,
         {3, 4}},
        {"the member takes the arguments itself: no default member call",
         "Print s.Mask(2).Name; s.Sized(3).Count; s.Sized().Count", "mask2 3 -1 \n"},
        {"a result of a class without a default member", "Print s.Bare(1)", "", 1028},
        {"a script function without parameters",
         "Print Masks(s)(2).Name; TheGrid(3).Name\nEnd Sub\nFunction TheGrid() As Grid\nDim t As New "
         "Stimulus\n"
         "Set TheGrid = t.Grid\nEnd Function\nFunction Masks(t As Stimulus) As MaskList\nSet Masks = "
         "t.InputMasks\nEnd Function\nSub Unused()",
         "mask2mask3\n",
         0,
         {2, 3}},
        {"a scalar result", "Print s.Number(1)", "", 1024},
        {"default members that answer their own class", "Print s.Echo(1)", "", 1024},
        {"a Nothing result", "Print s.NoMasks(1).Name", "", 91},
    });
}

// The same calls bound at run time through Masks, Held or an Object variable report 438 and 450
// instead of the compile errors, and On Error can catch them.
TEST_F(EngineResultDefault, AnObjectOrVariantResultCallsItsDefaultMemberWhenTheCallRuns)
{
    RunTable({
        {"in an expression",
         "Set s.Masks = s.InputMasks\nPrint s.Masks(2).Name; \" \"; TypeName(s.Masks(3))",
         "mask2 Mask\n",
         0,
         {2, 3}},
        {"a Variant result", "Set s.Masks = s.InputMasks\nPrint s.Held(4).Name", "mask4\n", 0, {4}},
        {"Set from it", "Set s.Masks = s.InputMasks\nDim m As Mask\nSet m = s.Masks(5)\nPrint m.Name",
         "mask5\n"},
        {"chained twice",
         "Set s.Masks = s.InputMasks\nPrint s.Masks(1).Children(2).Name",
         "mask2\n",
         0,
         {1, 2}},
        {"a result without a default member", "Set s.Masks = s.Bare\nPrint s.Masks(1)", "", 438},
        {"a Nothing result", "Set s.Masks = Nothing\nx = s.Masks(1)", "", 91},
        {"a member of an Object variable",
         "Dim o As Object\nSet o = s\nPrint o.InputMasks(2).Name; o.Grid(3).Name",
         "mask2mask3\n",
         0,
         {2, 3}},
        {"the member takes the arguments itself", "Dim o As Object\nSet o = s\nPrint o.Sized(3).Count",
         " 3 \n"},
        {"default members that answer their own class", "Dim o As Object\nSet o = s\nPrint o.Echo(1)", "",
         450},
        {"the error is catchable",
         "Set s.Masks = s.Bare\nOn Error Resume Next\nx = s.Masks(1)\nPrint Err.Number", " 438 \n"},
    });
}

// Assignments reach kListItemLet. Because InputMasks and Grid hand out shared lists, later reads
// of the same index show the stored level; "an Object result" prints 8 twice because Masks holds
// that same list.
TEST_F(EngineResultDefault, AssigningToItCallsTheDefaultMembersLet)
{
    RunTable({
        {"a known class", "s.InputMasks(2) = 7\nPrint s.InputMasks(2).Level; s.InputMasks(3).Level",
         " 7  0 \n"},
        {"an Object result",
         "Set s.Masks = s.InputMasks\ns.Masks(2) = 8\nPrint s.Masks(2).Level; s.InputMasks(2).Level",
         " 8  8 \n"},
        {"through a default member without arguments", "s.Grid(5) = 9\nPrint s.Grid(5).Level", " 9 \n"},
        {"a member of an Object variable",
         "Dim o As Object\nSet o = s\no.InputMasks(2) = 6\nPrint s.InputMasks(2).Level", " 6 \n"},
        {"an object variable of a known class",
         "Dim l As MaskList\nSet l = s.InputMasks\nl(3) = 4\nPrint s.InputMasks(3).Level", " 4 \n"},
        {"an Object variable", "Dim o As Object\nSet o = s.InputMasks\no(3) = 5\nPrint s.InputMasks(3).Level",
         " 5 \n"},
        {"an As New variable is created first", "Dim l As New MaskList\nl(1) = 2\nPrint l(1).Level", " 2 \n"},
        {"an Object variable that is Nothing", "Dim o As Object\no(1) = 2", "", 91},
        {"a default member that cannot be assigned", "s.Catalog(1) = 3", "", 1024},
        {"a class without a default member", "s.Bare(1) = 3", "", 1028},
        {"a Nothing result", "s.NoMasks(1) = 3", "", 91},
        {"an Object result without a default member", "Set s.Masks = s.Bare\ns.Masks(1) = 3", "", 438},
        {"an Object result that is Nothing", "s.Masks(1) = 3", "", 91},
    });
}

} // namespace
