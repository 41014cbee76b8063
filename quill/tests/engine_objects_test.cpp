// Scripts against module classes: a hierarchy split across two modules (the derived class registered
// before its base), overloads, a default member, a collection with For Each, a module record written in
// place, predeclared objects, and every object reference the scripts take given back.
#include "quill/engine.h"
#include "quill/tests/engine_script_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{

// One record serves every class the two modules define, and kind tells them apart. A shape or
// circle uses name and radius, a list keeps its shapes in items, and an enumerator keeps the list
// it walks as items[0] and its position in next.
struct EngineObjectsObj
{
    // Starts at 1 for the reference the creator receives; EngineObjectsRelease deletes the object
    // when the count reaches zero.
    int refs = 1;
    int kind = 0; // 1 shape, 2 circle, 3 list, 4 enumerator
    std::string name;
    double radius = 0;
    // Each entry is a reference this object owns, taken by AddRef when it was stored, and it is
    // released when this object is deleted.
    std::vector<EngineObjectsObj*> items;
    // Only enumerators use this: it is the index in the walked list's items of the item kEnumNext
    // hands out next.
    size_t next = 0;
};

// The layout the callback assumes for a "Rect" record: four 32-bit fields in the order RegisterGeo
// declares them (Left, Top, Right, Bottom). Grow writes through a pointer to it.
struct Record
{
    int32_t left, top, right, bottom;
};

// Shared by every object and callback. SetUp, ExpectRun and some tests reset it, so the counts and
// logs cover only the runs since the reset.
struct EngineObjectsWorld
{
    // Holds each object not yet deleted; an empty map after a run means every reference the script
    // took was given back.
    std::map<EngineObjectsObj*, bool> live;
    // Counts only objects made by the life-cycle create operation. Enumerators made by kNewEnum
    // are not counted.
    int creates = 0;
    int addRefs = 0;
    // Incremented on every release call, including ones that leave the object alive, so tests can
    // compare it with creates plus addRefs.
    int releases = 0;
    // An ordered log of overloads and module members that ran, so tests can see which binding a
    // call reached.
    std::vector<std::string> calls;
    // Its address is registered as the value of the Timer2 constant, and kTimerNow compares the
    // object it receives against that address.
    int predeclaredToken = 7;
};

// A function-local static, so the plain callback functions, which get no context pointer, and the
// fixture see the same world.
EngineObjectsWorld& EngineObjectsW()
{
    static EngineObjectsWorld world;
    return world;
}

// The object starts with the one reference the caller receives and is recorded as live until its
// count reaches zero.
EngineObjectsObj* EngineObjectsNewObj(int kind)
{
    auto* o = new EngineObjectsObj;
    o->kind = kind;
    EngineObjectsW().live[o] = true;
    return o;
}

// At zero it releases every reference held in items before deleting itself. Example: a list
// holding one circle whose only reference is the list's drops to zero, then releases the circle to
// zero, so releases rises by 2 and both leave live.
void EngineObjectsRelease(EngineObjectsObj* o)
{
    ++EngineObjectsW().releases;
    if (--o->refs == 0)
    {
        for (EngineObjectsObj* item : o->items)
            EngineObjectsRelease(item);
        EngineObjectsW().live.erase(o);
        delete o;
    }
}

void AddRef(EngineObjectsObj* o)
{
    ++EngineObjectsW().addRefs;
    ++o->refs;
}

// Callback indices both modules register; one callback serves both, GeoKit's from 1 and ShapeKit's
// from 20. An index outside this list, such as the one MakeOrphan registers, reaches the default
// case and does nothing.
enum : uint16_t
{
    // GeoKit
    kCircleLife = 1,
    kRadiusGet,
    kRadiusSet,
    kScaleLong,
    kScaleDouble,
    kCircleArea,
    kGrow,
    kTimer,
    kTimerNow,
    // ShapeKit
    kShapeLife = 20,
    kNameGet,
    kNameSet,
    kShapeArea,
    kListLife,
    kListAdd,
    kListCount,
    kItemLong,
    kItemString,
    kNewEnum,
    kEnumLife,
    kEnumNext,
    kDebugPrint,
    kCastCircle,
    kAdopt,
};

// Copies the string argument while it is locked, so the returned std::string stays valid after the
// unlock.
std::string EngineObjectsText(qzHTHREAD thread, qzARGS* args, int slot)
{
    qzHSTRING s = QzvmGetArgString(args, slot);
    std::string text = QzvmLockString(thread, s);
    QzvmUnlockString(thread, s);
    return text;
}

// For life-cycle indices the callback's count carries the operation. Create stores a new object of
// the given kind in slot 0. Add-ref and release act on the object in slot 1 and do nothing when
// that slot is null.
void LifeCycle(int kind, int32_t op, qzARGS* args)
{
    auto* o = static_cast<EngineObjectsObj*>(QzvmGetArgObject(args, 1));
    if (op == QZVM_LIFE_CREATE)
    {
        ++EngineObjectsW().creates;
        QzvmSetArgObject(args, 0, EngineObjectsNewObj(kind));
    }
    else if (op == QZVM_LIFE_ADDREF && o)
        AddRef(o);
    else if (op == QZVM_LIFE_RELEASE && o)
        EngineObjectsRelease(o);
}

// Slot 1 holds the object a method runs on, slot 2 its first argument, and slot 0 the result.
// Global members such as CCircle, Adopt and Timer2's Now read their argument or object from slot 1
// instead.
void EngineObjectsCallback(qzHTHREAD thread, uint16_t index, int32_t count, qzARGS* args)
{
    auto* self = static_cast<EngineObjectsObj*>(QzvmGetArgObject(args, 1));
    switch (index)
    {
    case kCircleLife:
        return LifeCycle(2, count, args);
    case kShapeLife:
        return LifeCycle(1, count, args);
    case kListLife:
        return LifeCycle(3, count, args);
    case kEnumLife:
        return LifeCycle(4, count, args);
    case kRadiusGet:
        // A negative radius raises error 5 with its own text and sets no result. A test expects
        // this after c.Radius = -1, where total keeps its old value 6.
        if (self->radius < 0)
        {
            QzvmRaiseError(thread, 0, 5, "A negative radius");
            return;
        }
        // The stored double is truncated toward zero to a Long, so a radius of 2.9 would read as
        // 2.
        QzvmSetArgLong(args, 0, static_cast<int32_t>(self->radius));
        break;
    case kRadiusSet:
        self->radius = QzvmGetArgDouble(args, 2);
        break;
    case kScaleLong:
        // Each overload logs its name, so tests can check that c.Scale 2 reaches the Long one and
        // c.Scale 1.5 the Double one, including through a Variant.
        EngineObjectsW().calls.push_back("Scale(Long)");
        self->radius *= QzvmGetArgLong(args, 2);
        break;
    case kScaleDouble:
        EngineObjectsW().calls.push_back("Scale(Double)");
        self->radius *= QzvmGetArgDouble(args, 2);
        break;
    case kCircleArea:
    case kShapeArea: // a module's binding dispatches to the object's own class, as C++ does
        // Either Area binding looks at the object's own kind. A circle of radius 9 (3, then Scale
        // 2 and 1.5) gives 3*9*9 = 243, and any non-circle gives 0.
        QzvmSetArgDouble(args, 0, self->kind == 2 ? 3 * self->radius * self->radius : 0);
        break;
    case kNameGet:
        QzvmSetArgString(args, 0, QzvmCreateString(thread, self->name.c_str()));
        break;
    case kNameSet:
        self->name = EngineObjectsText(thread, args, 2);
        break;
    case kListAdd:
    {
        // The list keeps the argument, so it takes its own reference. That reference is released
        // when the list is deleted.
        auto* item = static_cast<EngineObjectsObj*>(QzvmGetArgObject(args, 2));
        AddRef(item);
        self->items.push_back(item);
        break;
    }
    case kListCount:
        QzvmSetArgLong(args, 0, static_cast<int32_t>(self->items.size()));
        break;
    case kItemLong:
    case kItemString:
    {
        // Long lookup is 1-based and ignores out-of-range indices. String lookup compares each
        // item's name and keeps the last match. No match raises error 9; a test shows Item(5) on a
        // one-item list giving 9.
        EngineObjectsObj* found = nullptr;
        if (index == kItemLong)
        {
            int32_t i = QzvmGetArgLong(args, 2);
            if (i >= 1 && i <= static_cast<int32_t>(self->items.size()))
                found = self->items[static_cast<size_t>(i - 1)];
        }
        else
            for (EngineObjectsObj* o : self->items)
                if (o->name == EngineObjectsText(thread, args, 2))
                    found = o;
        if (!found)
        {
            QzvmRaiseError(thread, 0, 9, "No such item");
            return;
        }
        // The result is a new reference the script later releases, so the list's own reference
        // stays intact.
        AddRef(found);
        QzvmSetArgObject(args, 0, found);
        break;
    }
    case kNewEnum:
    {
        // The enumerator holds a reference to the list in items[0], so the list outlives the loop
        // even if the script drops it. The enumerator's own single reference goes to the caller.
        EngineObjectsObj* e = EngineObjectsNewObj(4);
        AddRef(self);
        e->items.push_back(self);
        QzvmSetArgObject(args, 0, e);
        break;
    }
    case kEnumNext:
    {
        // Assumes self was made by kNewEnum, so items[0] is the list. Once next passes the list's
        // end, slot 0 is left unset.
        EngineObjectsObj* list = self->items[0];
        if (self->next < list->items.size())
        {
            // next advances past the item handed out; AddRef gives the script its own reference to
            // it.
            EngineObjectsObj* o = list->items[self->next++];
            AddRef(o);
            QzvmSetArgObject(args, 0, o);
        }
        break;
    }
    case kGrow:
    {
        // The record arrives by reference, so the script sees the change. A Rect with Right 10 and
        // Left 0 prints -1 and 11.
        auto* r = static_cast<Record*>(QzvmGetArgRecord(args, 1));
        if (r)
        {
            r->left -= 1;
            r->right += 1;
        }
        break;
    }
    case kDebugPrint:
        // The logged text is what the engine formatted for Print: Debug.Print "at"; 2 logs
        // "print:at 2 ".
        EngineObjectsW().calls.push_back("print:" + EngineObjectsText(thread, args, 2));
        break;
    case kCastCircle: // the module's cast: the object when it is a circle, else Nothing
        if (self && self->kind == 2)
        {
            // A returned object is a new reference for the script, so the circle's count is raised
            // first. For a non-circle no result is set.
            AddRef(self);
            QzvmSetArgObject(args, 0, self);
        }
        break;
    case kAdopt: // takes a shape by reference and names it
    {
        auto* shape = static_cast<EngineObjectsObj*>(QzvmGetArgObject(args, 1));
        // Slot 1 holds the by-reference argument; a Nothing argument is logged separately and
        // changes nothing.
        EngineObjectsW().calls.push_back(shape ? "adopt" : "adopt Nothing");
        if (shape)
            shape->name = "adopted";
        break;
    }
    case kTimerNow:
        // Checks that the object the engine passes for Timer2 is the address registered as that
        // constant's value; the result is always 1234.
        EngineObjectsW().calls.push_back(QzvmGetArgObject(args, 1) == &EngineObjectsW().predeclaredToken
                                             ? "Timer.Now token"
                                             : "Timer.Now ?");
        QzvmSetArgLong(args, 0, 1234);
        break;
    default:
        break;
    }
}

// Both modules register this same Init and Term pair, and neither touches the shared world.
int32_t EngineObjectsInit(qzHINSTANCE)
{
    return 1;
}

int32_t EngineObjectsTerm(int32_t)
{
    return 0;
}

qzHMODULE RegisterGeo()
{
    // The members registered after each class or type declaration belong to it. Circle names
    // ShapeKit.Shape as its base although SetUp builds ShapeKit's prototypes after these.
    qzHPROTOLIST list = QzvmBeginPrototypes();
    // The base lives in the other module, which registers later.
    QzvmRegisterClass(list, "Circle", kCircleLife, "ShapeKit.Shape");
    QzvmRegisterProperty(list, 0, "Radius", kRadiusSet, kRadiusGet, QZVT_LONG, nullptr);
    // Two Scale entries that differ only in parameter type form an overload the engine chooses
    // between by argument type, at run time for a Variant.
    QzvmRegisterMethodSub(list, 0, "Scale", kScaleLong, 1, 1, QZVT_LONG);
    QzvmRegisterMethodSub(list, 0, "Scale", kScaleDouble, 1, 1, QZVT_DOUBLE);
    QzvmRegisterMethodFunction(list, 0, "Area", kCircleArea, QZVT_DOUBLE, nullptr, 0, 0);
    // Rect's four Long fields must match Record's layout, since Grow casts the record pointer to
    // Record.
    QzvmRegisterType(list, "Rect");
    for (const char* field : {"Left", "Top", "Right", "Bottom"})
        QzvmRegisterTypeField(list, field, QZVT_LONG, nullptr);
    QzvmRegisterSub(list, 0, "Grow", kGrow, 1, 1, QZVT_RECORD | QZTW_BYREF, "Rect");
    // A predeclared class with no life-cycle index; a test expects New TimerObject to fail.
    QzvmRegisterClassEx(list, QZCF_PREDECLARED, "TimerObject", QZVM_NO_INDEX, nullptr);
    QzvmRegisterMethodFunction(list, 0, "Now", kTimerNow, QZVT_LONG, nullptr, 0, 0);
    // The constant's value is the token's address, which kTimerNow uses to check what object it
    // was given.
    QzvmRegisterConstant(list, "Timer2", QZVT_OBJECT, "TimerObject",
                         reinterpret_cast<intptr_t>(&EngineObjectsW().predeclaredToken));
    // NeverDeclared is registered nowhere; UndeclaredResultClassesBecomeObjectWithAWarning expects
    // a registration warning naming it.
    QzvmRegisterFunction(list, 0, "MakeOrphan", 99, QZVT_OBJECT, "NeverDeclared", 0, 0);
    // Takes a Shape and returns a Circle. Tests expect the engine to use this cast for For Each
    // into Circle variables and for Circle parameters.
    QzvmRegisterFunction(list, 0, "CCircle", kCastCircle, QZVT_OBJECT, "Circle", 1, 1, QZVT_OBJECT, "Shape");
    qzHMODULE module = nullptr;
    QzvmEndPrototypes(list, &module, 0);
    return module;
}

qzHMODULE RegisterShapes()
{
    // ShapeKit declares the base Shape, the collection ShapeList, its enumerator ShapeEnum, a
    // predeclared DebugObject, and the global Adopt.
    qzHPROTOLIST list = QzvmBeginPrototypes();
    QzvmRegisterClass(list, "Shape", kShapeLife, nullptr);
    QzvmRegisterProperty(list, 0, "Name", kNameSet, kNameGet, QZVT_STRING, nullptr);
    QzvmRegisterMethodFunction(list, 0, "Area", kShapeArea, QZVT_DOUBLE, nullptr, 0, 0);
    QzvmRegisterClass(list, "ShapeList", kListLife, nullptr);
    QzvmRegisterMethodSub(list, 0, "Add", kListAdd, 1, 1, QZVT_OBJECT, "Shape");
    // A setter index of -1 makes Count read-only; tests expect 1036 for early-bound assignment and
    // 450 for late-bound assignment.
    QzvmRegisterProperty(list, 0, "Count", -1, kListCount, QZVT_LONG, nullptr);
    // Both Item overloads carry QZMF_DEFAULT, so list(1) calls Item without naming it, and a
    // String argument reaches the other overload.
    QzvmRegisterMethodFunction(list, QZMF_DEFAULT, "Item", kItemLong, QZVT_OBJECT, "Shape", 1, 1, QZVT_LONG);
    QzvmRegisterMethodFunction(list, QZMF_DEFAULT, "Item", kItemString, QZVT_OBJECT, "Shape", 1, 1,
                               QZVT_STRING);
    // The .NewEnum property returns ShapeEnum, declared just below, and For Each uses it;
    // ShapeEnum's .Next hands out one item per call.
    QzvmRegisterProperty(list, 0, ".NewEnum", -1, kNewEnum, QZVT_OBJECT, "ShapeEnum");
    QzvmRegisterClass(list, "ShapeEnum", kEnumLife, nullptr);
    QzvmRegisterProperty(list, 0, ".Next", -1, kEnumNext, QZVT_OBJECT, "Shape");
    QzvmRegisterClassEx(list, QZCF_PREDECLARED, "DebugObject", QZVM_NO_INDEX, nullptr);
    QzvmRegisterMethodSub(list, 0, "Print", kDebugPrint, 1, 1, QZVT_STRING);
    QzvmRegisterConstant(list, "Debug", QZVT_OBJECT, "DebugObject", 1);
    // Adopt takes its Shape by reference; a test expects an As New circle passed here to be
    // created first.
    QzvmRegisterSub(list, 0, "Adopt", kAdopt, 1, 1, QZVT_OBJECT | QZTW_BYREF, "Shape");
    qzHMODULE module = nullptr;
    QzvmEndPrototypes(list, &module, 0);
    return module;
}

// A case of a table of scripts: a body put into a Main that sets up some objects, what it prints, and the
// error it ends with.
struct ObjectCase
{
    const char* name;
    const char* body; // from line 6, before End Sub
    const char* output;
    // Zero means the script must end without error; line is checked only when error is nonzero.
    int32_t error = 0;
    int32_t line = 0;
    const char* text = nullptr; // the error's text, when it has one of its own
};

// Adds to the shared script fixture the module callbacks and an error hook, which keeps the last
// error text in m_error.
class EngineObjects : public quill_test::EngineScripts
{
protected:
    void SetUp() override
    {
        // Reset before StartEngine, since registering the modules reads the token's address and
        // the tests compare counts from zero.
        EngineObjectsW() = EngineObjectsWorld{};
        // GeoKit is listed before ShapeKit, so Circle is registered before its base Shape exists.
        StartEngine(
            {{"GeoKit", &EngineObjectsInit, &RegisterGeo, &EngineObjectsCallback, &EngineObjectsTerm},
             {"ShapeKit", &EngineObjectsInit, &RegisterShapes, &EngineObjectsCallback, &EngineObjectsTerm}});
        // Both runtime and compile errors go to OnError with this fixture as data, so each test
        // can see either kind in m_error.
        QzvmControl(m_instance, QZCI_SET_RUNTIME_ERROR_CALLBACK, reinterpret_cast<intptr_t>(this),
                    reinterpret_cast<intptr_t>(&OnError));
        QzvmControl(m_instance, QZCI_SET_COMPILE_ERROR_CALLBACK, reinterpret_cast<intptr_t>(this),
                    reinterpret_cast<intptr_t>(&OnError));
    }

    static void OnError(void* data, const char* text, int32_t number, int32_t line, int32_t, int32_t,
                        qzHTHREAD, intptr_t)
    {
        auto* self = static_cast<EngineObjects*>(data);
        // Formats "number at line: text", for example "91 at 3: Object variable or With block
        // variable not set". A later error overwrites an earlier one.
        self->m_error = std::to_string(number) + " at " + std::to_string(line) + ": " + text;
    }

    // Runs the script in a fresh world: its output, its error's number and line (none when 0) and, when
    // given, its text, and every object reference it took given back.
    void ExpectRun(const std::string& name, const std::string& script, const std::string& output,
                   int32_t error, int32_t line, const char* text = nullptr)
    {
        // Reset so live, calls and the counters reflect only this script; m_error is cleared too,
        // because OnError only writes on an error.
        EngineObjectsW() = EngineObjectsWorld{};
        m_output.clear();
        m_error.clear();
        int32_t n = Run(script);
        EXPECT_EQ(n, error) << name << ": " << m_error;
        EXPECT_EQ(m_output, output) << name;
        if (error)
        {
            // Compares the part before the first colon, so a text that itself contains a colon,
            // such as "Type mismatch: ...", does not upset the split.
            EXPECT_EQ(m_error.substr(0, m_error.find(':')),
                      std::to_string(error) + " at " + std::to_string(line))
                << name;
        }
        if (text)
        {
            EXPECT_EQ(m_error.substr(m_error.find(':') + 2), text) << name;
        }
        // Holds for failing scripts too: an error must still release every object the script made
        // or received.
        EXPECT_TRUE(EngineObjectsW().live.empty()) << name << ": every object was given back";
    }

    // The last error OnError formatted; ExpectRun and some tests clear it before a run, while
    // other runs leave the previous text.
    std::string m_error;
};

TEST_F(EngineObjects, ScriptsCreateUseEnumerateAndReleaseWithBalancedReferences)
{
    const char* source = R"(
Sub Main()
    Dim list As ShapeList, c As Circle, s As Shape, v As Variant
    Set list = New ShapeList
    Set c = New Circle
    c.Radius = 2
    c.Name = "first"
    list.Add c
    Set c = New Circle
    c.Name = "second"
    c.Radius = 3
    c.Scale 2
    c.Scale 1.5
    list.Add c
    Print list.Count
    For Each s In list
        Print s.Name; s.Area
    Next
    Print list(1).Name
    Print list.Item("second").Name
    ' An object a module hands back carries the class its member declares.
    Set v = list.Item(2)
    Print TypeName(v), TypeOf v Is Shape, TypeOf v Is ShapeList
    Print v.Name
    Dim factor As Variant
    factor = 2
    c.Scale factor
    factor = 0.5
    c.Scale factor
    Set c = Nothing
End Sub
)";
    // The second circle goes from radius 3 to 9 by Scale 2 and 1.5, then to 18 and back to 9
    // through the Variant factor.
    ASSERT_EQ(Run(source), 0) << m_error;
    EXPECT_EQ(m_output,
              " 2 \nfirst 12 \nsecond 243 \nfirst\nsecond\nShape         True          False\nsecond\n");
    // A Variant argument chooses the overload by what it holds when the call runs.
    EXPECT_EQ(EngineObjectsW().calls,
              (std::vector<std::string>{"Scale(Long)", "Scale(Double)", "Scale(Long)", "Scale(Double)"}));
    // The list and two circles; the enumerator For Each gets from .NewEnum is made without a
    // create and is not counted.
    EXPECT_EQ(EngineObjectsW().creates, 3);
    EXPECT_TRUE(EngineObjectsW().live.empty()) << "every object the script made or received was released";
}

TEST_F(EngineObjects, RecordsPredeclaredObjectsAndUnsetObjects)
{
    ASSERT_EQ(Run("Sub Main()\n Dim r As Rect\n r.Right = 10\n Grow r\n Print r.Left; r.Right; Timer2.Now\n"
                  " Debug.Print \"at\"; 2\nEnd Sub\n"),
              0)
        << m_error;
    EXPECT_EQ(m_output, "-1  11  1234 \n");
    EXPECT_EQ(EngineObjectsW().calls, (std::vector<std::string>{"Timer.Now token", "print:at 2 "}))
        << "a registered debug object's Print receives the formatted text";

    EXPECT_EQ(Run("Sub Main()\n Dim c As Circle\n c.Radius = 1\nEnd Sub\n"), 91);
    EXPECT_EQ(m_error, "91 at 3: Object variable or With block variable not set");
    EXPECT_NE(Run("Sub Main()\n Dim t As TimerObject\n Set t = New TimerObject\nEnd Sub\n"), 0)
        << "a predeclared class cannot be created";
    EXPECT_EQ(Run("Sub Main()\n Dim l As New ShapeList\n Print l.Count\nEnd Sub\n"), 0) << m_error;
    EXPECT_TRUE(EngineObjectsW().live.empty());
}

TEST_F(EngineObjects, AWrongObjectInTheMethodSlotIsCaughtBeforeTheModule)
{
    // A Variant holding a list is called as a circle's method through late binding: no such member.
    EXPECT_EQ(Run("Sub Main()\n Dim v\n Set v = New ShapeList\n v.Scale 2\nEnd Sub\n"), 438);
    // A Circle variable assigned a list is refused at the assignment of the wrong class... or at the call.
    int32_t n =
        Run("Sub Main()\n Dim v, c As Circle\n Set v = New ShapeList\n Set c = v\n c.Scale 2\nEnd Sub\n");
    EXPECT_NE(n, 0);
    EXPECT_TRUE(EngineObjectsW().calls.empty()) << "Scale never reached the module";
    EXPECT_TRUE(EngineObjectsW().live.empty());
}

TEST_F(EngineObjects, ObjectLoopsAndStores)
{
    // A list of two circles and a plain shape; its enumerator hands every item out as a Shape.
    const std::string setup = "Sub Main()\n"
                              " Dim list As New ShapeList, c As Circle, s As Shape, l As ShapeList\n"
                              " Set c = New Circle: c.Radius = 1: c.Name = \"one\": list.Add c\n"
                              " Set c = New Circle: c.Radius = 2: c.Name = \"two\": list.Add c\n"
                              " Set s = New Shape: s.Name = \"plain\"\n";
    const ObjectCase cases[] = {
        // For Each into a variable of a class: each item goes through a checked cast to it (VBA's rule).
        {"items known as a base are cast by the module's cast function",
         " For Each c In list: Print c.Name; c.Radius: Next", "one 1 \ntwo 2 \n"},
        {"a variable of the items' own class takes them as they are",
         " For Each s In list: Print s.Name;: Next\n Print", "onetwo\n"},
        {"an item of another class is a type mismatch at the loop",
         " list.Add s\n For Each c In list\n"
         " Print c.Name\n Next",
         "one\ntwo\n", 13, 7},
        {"a class unrelated to the items' is a type mismatch", " For Each l In list: Next", "", 13, 6},
        {"Nothing passes the cast",
         " Dim a(1) As Variant\n Set a(0) = c\n Set a(1) = Nothing\n"
         " For Each c In a: Print c Is Nothing;: Next\n Print",
         "FalseTrue\n"},
        {"a Variant loop variable takes the items as they come",
         " Dim v\n For Each v In list: Print TypeName(v); v.Name;: Next\n Print", "ShapeoneShapetwo\n"},
        // Set on an element of a Variant array, read back with its class.
        {"Set on a fixed Variant array element",
         " Dim v(3)\n Set v(2) = c\n"
         " Print TypeName(v(2)); v(2).Radius; v(2) Is c; IsObject(v(2)); IsEmpty(v(1))",
         "Circle 2 TrueTrueTrue\n"},
        {"Set on a dynamic Variant array element",
         " Dim v() As Variant\n ReDim v(1 To 2)\n Set v(1) = s\n"
         " Set v(2) = v(1)\n v(2).Name = \"renamed\"\n Print s.Name; TypeName(v(1))",
         "renamedShape\n"},
        {"Set on an element of an array held in a Variant",
         " Dim v\n v = Array(1, 2, 3)\n Set v(1) = c\n"
         " Print v(0); v(1).Name; v(2)",
         " 1 two 3 \n"},
        // A Variant parameter keeps the class of the object a module handed out, for late-bound calls.
        {"a Variant parameter receives a module's object with its class", " Show list.Item(1)\n Show list(2)",
         "Shape one\nShape two\n"},
    };
    // Appended after Main's End Sub, so the cases that call Show find it as a separate procedure.
    const char* show = "Sub Show(x As Variant)\n Print TypeName(x); \" \"; x.Name\nEnd Sub\n";
    for (const auto& c : cases)
        ExpectRun(c.name, setup + c.body + "\nEnd Sub\n" + show, c.output, c.error, c.line, c.text);
}

// A parameter of a class takes its object at the call, as a Set into it would: the module's cast gives an
// object known by a base its own class, an object of another class fails at the call with both classes
// named, Nothing passes, and a variable passed by reference gets back what the procedure left there.
TEST_F(EngineObjects, ParametersOfAClassTakeTheirObjectAtTheCall)
{
    // A list of a circle and a plain shape, each handed out as a Shape.
    const std::string setup = "Sub Main()\n"
                              " Dim list As New ShapeList, c As Circle, s As Shape, o As Object\n"
                              " Set c = New Circle: c.Radius = 2: c.Name = \"one\": list.Add c\n"
                              " Set s = New Shape: s.Name = \"plain\": list.Add s\n"
                              " Set c = Nothing: Set s = Nothing\n";
    // Each procedure checks one way of passing: by reference, by value, as a function argument,
    // reassignment, changes through the object, and untyped, Variant or Object parameters.
    const std::string procs =
        "Sub ByRefC(c As Circle)\n Print TypeName(c); c.Radius\nEnd Sub\n"
        "Sub ByValC(ByVal c As Circle)\n Print TypeName(c); c.Radius\nEnd Sub\n"
        "Function RadiusOf(c As Circle) As Long\n RadiusOf = c.Radius\nEnd Function\n"
        "Sub IsNone(c As Circle)\n Print c Is Nothing\nEnd Sub\n"
        "Sub Renew(c As Circle)\n Set c = New Circle: c.Radius = 9\nEnd Sub\n"
        "Sub Shrink(c As Circle)\n c.Radius = 1\nEnd Sub\n"
        "Sub TwoOf(a As Circle, ByVal b As Circle)\n Print a.Radius + b.Radius\nEnd Sub\n"
        "Sub Loose(x, v As Variant, o As Object)\n Print TypeName(x); TypeName(v); "
        "TypeName(o)\nEnd Sub\n";
    // The class names are module-qualified and name the object's own class, not the Shape it was
    // handed out as.
    const char* mismatch =
        "Type mismatch: an object of class ShapeKit.Shape cannot be set into a variable of "
        "class GeoKit.Circle";
    // Renew replaces a circle with a new one of radius 9 and no name, so the Renew case prints an
    // empty name, 9 and False.
    const ObjectCase cases[] = {
        {"a circle known as a Shape, by reference", " Set s = list(1): ByRefC s: Print s.Name",
         "Circle 2 \none\n"},
        {"an expression's circle, by reference", " ByRefC list(1)", "Circle 2 \n"},
        {"a circle known as a Shape, by value", " Set s = list(1): ByValC s: ByValC list.Item(1)",
         "Circle 2 \nCircle 2 \n"},
        {"a function's parameter", " Print RadiusOf(list(1)); RadiusOf((list(1)))", " 2  2 \n"},
        {"an Object variable, by reference and by value", " Set o = list(1): ByRefC o: ByValC o",
         "Circle 2 \nCircle 2 \n"},
        {"a Variant holding a circle, by value", " Dim v: Set v = list(1): ByValC v: ByRefC (v)",
         "Circle 2 \nCircle 2 \n"},
        {"named arguments", " TwoOf b:=list(1), a:=list(1)", " 4 \n"},
        {"an element of an array of a base class, by reference",
         " Dim a(1) As Shape: Set a(1) = list(1): ByRefC a(1): Renew a(1): Print a(1).Name; TypeName(a(1))",
         "Circle 2 \nCircle\n"},
        {"Nothing passes", " IsNone s: IsNone o: IsNone Nothing", "True\nTrue\nTrue\n"},
        {"the procedure's Set goes back into the variable",
         " Set s = list(1): Renew s: Print s.Name; RadiusOf(s); s Is list(1)\n"
         " Set o = list(1): Renew o: Print RadiusOf(o)",
         " 9 False\n 9 \n"},
        {"changes through the object reach the caller's",
         " Set o = list(1): Shrink o: Print RadiusOf(list(1))", " 1 \n"},
        {"a plain shape is not a circle, by reference", " Set s = list(2)\n ByRefC s\n Print \"not reached\"",
         "", 13, 7, mismatch},
        {"a plain shape is not a circle, by value", " ByValC list(2)", "", 13, 6, mismatch},
        {"an object of another class", " RadiusOf list", "", 13, 6,
         "Type mismatch: an object of class ShapeKit.ShapeList cannot be set into a variable of class "
         "GeoKit.Circle"},
        {"a wrong class under Resume Next leaves the variable and skips the call",
         " On Error Resume Next\n Set s = list(2): ByRefC s\n Print Err.Number; s.Name; TypeName(s)",
         " 13 plainShape\n"},
        {"a wrong class in an array element leaves the element",
         " Dim a(1) As Shape: Set a(0) = list(2)\n On Error Resume Next\n Renew a(0)\n"
         " Print Err.Number; a(0).Name",
         " 13 plain\n"},
        {"a number is no object", " ByValC 5", "", 13, 6},
        {"untyped, Variant and Object parameters take objects as they are", " Loose list(1), list(2), list",
         "ShapeShapeShapeList\n"},
    };
    for (const auto& c : cases)
        ExpectRun(c.name, setup + c.body + "\nEnd Sub\n" + procs, c.output, c.error, c.line, c.text);
}

// An object of the wrong class is named by the class it is of, which the module's casts tell, not by the
// base it was handed out as.
TEST_F(EngineObjects, AWrongClassIsNamedByTheObjectsOwnClass)
{
    const std::string setup = "Sub Main()\n"
                              " Dim list As New ShapeList, c As Circle, s As Shape, l As ShapeList\n"
                              " Set c = New Circle: list.Add c: Set c = Nothing\n"
                              " Set s = New Shape: list.Add s: Set s = Nothing\n";
    const struct
    {
        const char* body; // line 5
        const char* text;
    } cases[] = {
        {" Set l = list(1)", "an object of class GeoKit.Circle cannot be set into a variable of class "
                             "ShapeKit.ShapeList"},
        {" Set l = list(2)", "an object of class ShapeKit.Shape cannot be set into a variable of class "
                             "ShapeKit.ShapeList"},
        {" Set s = list(1): Set l = s", "an object of class GeoKit.Circle cannot be set into a variable of "
                                        "class ShapeKit.ShapeList"},
        {" Set c = list(1): Set l = c", "an object of class GeoKit.Circle cannot be set into a variable of "
                                        "class ShapeKit.ShapeList"},
    };
    for (const auto& c : cases)
    {
        // This loop calls Run directly, so it resets the world and the error text itself, as
        // ExpectRun does.
        EngineObjectsW() = EngineObjectsWorld{};
        m_error.clear();
        EXPECT_EQ(Run(setup + c.body + "\nEnd Sub\n"), 13) << c.body;
        EXPECT_EQ(m_error, std::string("13 at 5: Type mismatch: ") + c.text) << c.body;
        EXPECT_TRUE(EngineObjectsW().live.empty()) << c.body << ": every object was given back";
    }
}

TEST_F(EngineObjects, UndeclaredResultClassesBecomeObjectWithAWarning)
{
    // The warnings come from registering the modules in SetUp; only the first is checked, and it
    // must name MakeOrphan's undeclared result class.
    auto warnings = quill::RegistrationWarnings(m_instance);
    ASSERT_FALSE(warnings.empty());
    EXPECT_NE(warnings.front().find("NeverDeclared"), std::string::npos);
}

TEST_F(EngineObjects, MethodCallsBorrowALocalObjectAndLeaveItsCountAsItWas)
{
    // The same object work with and without member calls on local variables: the calls take no reference.
    const char* setup = "    Dim c As Circle, list As New ShapeList, i As Long\n"
                        "    Set c = New Circle\n"
                        "    c.Radius = 3\n";
    // A baseline: the add-refs the setup makes on its own, without any member calls.
    ASSERT_EQ(Run(std::string("Sub Main()\n") + setup + "End Sub\n"), 0) << m_error;
    int addRefsWithoutCalls = EngineObjectsW().addRefs;
    // Reset between the runs, so the counts below cover only the second run.
    EngineObjectsW() = EngineObjectsWorld{};
    const char* calls = R"(
    For i = 1 To 3
        Print c.Radius;
    Next
    c.Scale 2
    list.Add c
    On Error Resume Next
    c.Radius = 1 \ 0
    Print Err.Number;
    Err.Clear
    Print list.Item(5).Name
    Print Err.Number;
    Err.Clear
    Print c.Radius; list.Count
)";
    ASSERT_EQ(Run(std::string("Sub Main()\n") + setup + calls + "End Sub\n"), 0) << m_error;
    // 3 3 3, then division by zero in the assigned value and a binding's error 9, both with the object lent.
    EXPECT_EQ(m_output, " 3  3  3  11  9  6  1 \n");
    // Exactly two more: one as Add's argument and one the list keeps; reading Radius, Scale and
    // the failed calls take none.
    EXPECT_EQ(EngineObjectsW().addRefs, addRefsWithoutCalls + 2)
        << "only the circle passed to Add: as an argument and kept by the list";
    // Balance: every created object and every extra reference has a matching release.
    EXPECT_EQ(EngineObjectsW().addRefs + EngineObjectsW().creates, EngineObjectsW().releases);
    EXPECT_TRUE(EngineObjectsW().live.empty());
}

TEST_F(EngineObjects, PropertyReadsOnALocalsObjectTakeTheShortWayWithTheSameResults)
{
    // Reads without arguments on a local's object, an `As New` one created by its first read; an object not
    // set, and a binding's error, each at its line and handled as any call's error is.
    const char* source = R"(
Sub Main()
    Dim c As Circle, l As New ShapeList, i As Long, total As Long
    Set c = New Circle
    c.Radius = 2
    For i = 1 To 3
        total = total + c.Radius + l.Count
    Next
    l.Add c
    Print total; l.Count; c.Area
    c.Radius = -1
    On Error Resume Next
    total = c.Radius
    Print Err.Number; total
    On Error GoTo 0
    Set c = Nothing
    total = c.Radius
End Sub
)";
    EXPECT_EQ(Run(source), 91);
    EXPECT_EQ(m_output, " 6  1  12 \n 5  6 \n");
    EXPECT_EQ(m_error, "91 at 17: Object variable or With block variable not set");
    // The world is not reset between these runs, so creates counts the first run's list and circle
    // plus this circle: 3.
    EXPECT_EQ(Run("Sub Main()\n Dim c As New Circle\n c.Radius = -2\n Print c.Radius\nEnd Sub\n"), 5);
    EXPECT_EQ(m_error, "5 at 4: A negative radius");
    EXPECT_EQ(EngineObjectsW().creates, 3);
    EXPECT_EQ(EngineObjectsW().addRefs + EngineObjectsW().creates, EngineObjectsW().releases);
    EXPECT_TRUE(EngineObjectsW().live.empty());
}

// Passing an `As New` variable by reference is a use of it: the object is created before the call, so the
// procedure or the module gets it, and gives it back, instead of Nothing.
TEST_F(EngineObjects, AnAsNewVariablePassedByReferenceIsCreatedByThePassing)
{
    // Each procedure changes or inspects its parameter; AddTo uses the engine's own Collection,
    // not a module class.
    const std::string procs = "Sub Fill(x As Circle)\n x.Radius = 3\nEnd Sub\n"
                              "Sub FillAny(x)\n x.Radius = 4\nEnd Sub\n"
                              "Sub FillObject(x As Object)\n x.Radius = 5\nEnd Sub\n"
                              "Sub Rename(x As Shape)\n x.Name = \"renamed\"\nEnd Sub\n"
                              "Sub IsNone(x As Circle)\n Print x Is Nothing\nEnd Sub\n"
                              "Sub AddTo(k As Collection)\n k.Add 1: k.Add 2\nEnd Sub\n";
    const ObjectCase cases[] = {
        {"to a parameter of its class", " Fill c: Print c.Radius", " 3 \n"},
        {"with Call and parentheses", " Call Fill(c): Print c.Radius", " 3 \n"},
        {"to an untyped parameter", " FillAny c: Print c.Radius", " 4 \n"},
        {"to an Object parameter", " FillObject c: Print c.Radius", " 5 \n"},
        {"to a parameter of its base class", " Rename c: Print c.Name", "renamed\n"},
        {"the procedure sees an object", " IsNone c", "False\n"},
        {"the engine's Collection", " Dim d As New Collection\n AddTo d: Print d.Count", " 2 \n"},
        {"to a module's parameter by reference", " Adopt c: Print c.Name", "adopted\n"},
        {"the object made by the passing is the one used after it", " Fill c: c.Radius = c.Radius + 1: Fill c: "
         "Print c.Radius", " 3 \n"},
    };
    for (const auto& c : cases)
        ExpectRun(c.name, std::string("Sub Main()\n Dim c As New Circle\n") + c.body + "\nEnd Sub\n" + procs,
                  c.output, c.error, c.line, c.text);
    // A module-level As New variable must be created by the passing too.
    ExpectRun("a module-level variable",
              "Dim g As New Circle\nSub Main()\n Fill g: Print g.Radius\nEnd Sub\n" + procs, " 3 \n", 0, 0);
}

// Assigning a property that only reads says so: at compile time where the class is known, at run time
// (error 450, its property named) where the call is bound late.
// A module gives its members' argument types only: a named argument is refused rather than passed by its
// place, where written out of order it would reach another parameter.
TEST_F(EngineObjects, NamedArgumentsOfAModulesMembersAreRefused)
{
    const ObjectCase cases[] = {
        {"a method", " l.Add Shape:=Nothing", "", 1031, 3, "Named argument not found: Shape"},
        {"a function", " Print l.Item(Index:=1) Is Nothing", "", 1031, 3, "Named argument not found: Index"},
        {"a global sub", " Dim s As Shape\n Adopt Target:=s", "", 1031, 4, "Named argument not found: Target"},
        {"by place still", " Dim c As New Circle\n l.Add c: Print l.Count", " 1 \n"},
    };
    for (const auto& c : cases)
        ExpectRun(c.name, std::string("Sub Main()\n Dim l As New ShapeList\n") + c.body + "\nEnd Sub\n",
                  c.output, c.error, c.line, c.text);
}

TEST_F(EngineObjects, AssigningAReadOnlyPropertySaysItIsReadOnly)
{
    // The early-bound cases fail when the script is compiled; the late-bound ones fail at run
    // time. Under Resume Next, Count stays 0 after the refused assignment.
    const ObjectCase cases[] = {
        {"a known class", " l.Count = 3", "", 1036, 3, "Can't assign to read-only property: Count"},
        {"in a With block", " With l\n .Count = 3\n End With", "", 1036, 4,
         "Can't assign to read-only property: Count"},
        {"a writable property still takes its value", " Dim c As New Circle\n c.Radius = 2: Print c.Radius",
         " 2 \n"},
        {"bound late", " Dim o As Object: Set o = l\n o.Count = 3", "", 450, 4,
         "Wrong number of arguments or invalid property assignment: Count is read-only"},
        {"bound late, handled", " Dim o As Object: Set o = l\n On Error Resume Next\n o.Count = 3\n"
         " Print Err.Number; o.Count", " 450  0 \n"},
    };
    for (const auto& c : cases)
        ExpectRun(c.name, std::string("Sub Main()\n Dim l As New ShapeList\n") + c.body + "\nEnd Sub\n",
                  c.output, c.error, c.line, c.text);
}

} // namespace
