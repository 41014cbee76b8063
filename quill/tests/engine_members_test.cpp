// Scripts against one in-process module through the engine interface: a module object constant called
// with arguments reaches its default member, objects handed back carry their member's declared class,
// array elements and record fields passed to a module's ByRef slot receive what it wrote, and the
// compile request's progress callback and snippet flag.
#include "quill/engine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{

// refs starts at 1 for the reference handed out at creation; the life-cycle release frees the
// entry when refs reaches zero.
struct EngineMembersEntry
{
    int refs = 1;
    std::string name;
};

// live holds every entry created and not yet freed, and the tests expect it to be empty after each
// run. The tokens serve only as addresses, one for each object constant.
struct EngineMembersWorld
{
    std::map<EngineMembersEntry*, bool> live;
    int tableToken = 11;
    int managerToken = 12;
    int plainToken = 13;
};

// One shared world for the callback, which receives no context; SetUp resets it before each test.
EngineMembersWorld& EngineMembersW()
{
    static EngineMembersWorld world;
    return world;
}

enum : uint16_t
{
    kEntryLife = 1,
    kEntryName,
    kColorItem,
    kColorCount,
    kManagerItem,
    kManagerFirst,
    kMakeEntry,
    kTwice,
    kTwiceThenFail,
    kPlainValue,
    kLookup,
};

// Copies the text out while the string is locked, so the copy stays valid after the unlock.
std::string EngineMembersText(qzHTHREAD thread, qzARGS* args, int slot)
{
    qzHSTRING s = QzvmGetArgString(args, slot);
    std::string text = QzvmLockString(thread, s);
    QzvmUnlockString(thread, s);
    return text;
}

// Each new entry is recorded in live and removed only when the life-cycle release frees it.
EngineMembersEntry* NewEntry(std::string name)
{
    auto* e = new EngineMembersEntry;
    e->name = std::move(name);
    EngineMembersW().live[e] = true;
    return e;
}

// For kEntryLife, count carries the life-cycle request rather than an argument count; for members,
// slot 1 holds the object the call is made on.
void EngineMembersCallback(qzHTHREAD thread, uint16_t index, int32_t count, qzARGS* args)
{
    switch (index)
    {
    case kEntryLife:
    {
        auto* e = static_cast<EngineMembersEntry*>(QzvmGetArgObject(args, 1));
        // CREATE writes a new entry into slot 0, while ADDREF and RELEASE do nothing when slot 1
        // holds null.
        if (count == QZVM_LIFE_CREATE)
            QzvmSetArgObject(args, 0, NewEntry("new"));
        else if (count == QZVM_LIFE_ADDREF && e)
            ++e->refs;
        else if (count == QZVM_LIFE_RELEASE && e && --e->refs == 0)
        {
            // The entry is erased before it is deleted, so live is empty exactly when every entry
            // has been released.
            EngineMembersW().live.erase(e);
            delete e;
        }
        break;
    }
    case kEntryName:
        QzvmSetArgString(
            args, 0,
            QzvmCreateString(thread,
                             static_cast<EngineMembersEntry*>(QzvmGetArgObject(args, 1))->name.c_str()));
        break;
    case kColorItem:
    {
        // The call reaches ColorTable's default Item through the Color constant, whose registered
        // value is the table token's address.
        EXPECT_EQ(QzvmGetArgObject(args, 1), &EngineMembersW().tableToken)
            << "the constant's token sits in slot 1";
        static const std::map<std::string, int32_t> colors{{"navy", 128}, {"red", 255}};
        auto it = colors.find(EngineMembersText(thread, args, 2));
        // An unknown colour raises 5 and writes no result; the "teal" case reads this as
        // Err.Number 5.
        if (it == colors.end())
            QzvmRaiseError(thread, 0, 5, "No such color");
        else
            QzvmSetArgLong(args, 0, it->second);
        break;
    }
    case kColorCount:
        QzvmSetArgLong(args, 0, 2);
        break;
    case kManagerItem:
        // The index argument follows the object, in slot 2, so Mgr(2) names its entry "item2".
        QzvmSetArgObject(args, 0, NewEntry("item" + std::to_string(QzvmGetArgLong(args, 2))));
        break;
    case kManagerFirst:
        QzvmSetArgObject(args, 0, NewEntry("first"));
        break;
    case kMakeEntry:
        QzvmSetArgObject(args, 0, NewEntry(EngineMembersText(thread, args, 1)));
        break;
    case kTwice:
        // For a ByRef sub, slot 1 is the caller's variable itself, and what is written there goes
        // back to the script.
        QzvmSetArgLong(args, 1, 2 * QzvmGetArgLong(args, 1));
        break;
    case kTwiceThenFail:
        // The write comes before the raise; the tests expect the script's variable and element to
        // keep their old values.
        QzvmSetArgLong(args, 1, 2 * QzvmGetArgLong(args, 1));
        QzvmRaiseError(thread, 0, 5, "Failed after writing");
        break;
    case kLookup:
        // Writes a new entry into the ByRef object slot, and the script's Object variable then
        // receives it as an Entry.
        QzvmSetArgObject(args, 1, NewEntry("found"));
        break;
    case kPlainValue:
        QzvmSetArgLong(args, 0, 3);
        break;
    default:
        break;
    }
}

int32_t EngineMembersInit(qzHINSTANCE)
{
    return 1;
}

int32_t EngineMembersTerm(int32_t)
{
    return 0;
}

qzHMODULE EngineMembersRegister()
{
    qzHPROTOLIST list = QzvmBeginPrototypes();
    QzvmRegisterClass(list, "Entry", kEntryLife, nullptr);
    // Registered right after Entry, so Name becomes a member of Entry; Mgr(2).Name reads it.
    QzvmRegisterProperty(list, 0, "Name", -1, kEntryName, QZVT_STRING, nullptr);

    // The predeclared classes have no life-cycle index, and their objects appear to scripts only
    // through the constants registered with them.
    QzvmRegisterClassEx(list, QZCF_PREDECLARED, "ColorTable", QZVM_NO_INDEX, nullptr);
    // QZMF_DEFAULT makes Item the member reached by Color("navy") and by Color.Item("red") alike.
    QzvmRegisterMethodFunction(list, QZMF_DEFAULT, "Item", kColorItem, QZVT_LONG, nullptr, 1, 1, QZVT_STRING);
    QzvmRegisterProperty(list, 0, "Count", -1, kColorCount, QZVT_LONG, nullptr);
    QzvmRegisterConstant(list, "Color", QZVT_OBJECT, "ColorTable",
                         reinterpret_cast<intptr_t>(&EngineMembersW().tableToken));

    QzvmRegisterClassEx(list, QZCF_PREDECLARED, "EntryManager", QZVM_NO_INDEX, nullptr);
    QzvmRegisterMethodFunction(list, QZMF_DEFAULT, "Item", kManagerItem, QZVT_OBJECT, "Entry", 1, 1,
                               QZVT_LONG);
    QzvmRegisterProperty(list, 0, "First", -1, kManagerFirst, QZVT_OBJECT, "Entry");
    QzvmRegisterConstant(list, "Mgr", QZVT_OBJECT, "EntryManager",
                         reinterpret_cast<intptr_t>(&EngineMembersW().managerToken));

    // PlainObject's only method is not marked default, so Plain(1) has no member to reach and is
    // expected to give 1028.
    QzvmRegisterClassEx(list, QZCF_PREDECLARED, "PlainObject", QZVM_NO_INDEX, nullptr);
    QzvmRegisterMethodFunction(list, 0, "Value", kPlainValue, QZVT_LONG, nullptr, 0, 0);
    QzvmRegisterConstant(list, "Plain", QZVT_OBJECT, "PlainObject",
                         reinterpret_cast<intptr_t>(&EngineMembersW().plainToken));

    QzvmRegisterFunction(list, 0, "MakeEntry", kMakeEntry, QZVT_OBJECT, "Entry", 1, 1, QZVT_STRING);
    // QZTW_BYREF is combined with the parameter type, so the binding writes back into the caller's
    // argument.
    QzvmRegisterSub(list, 0, "Twice", kTwice, 1, 1, QZVT_LONG | QZTW_BYREF);
    QzvmRegisterSub(list, 0, "Lookup", kLookup, 1, 1, QZVT_OBJECT | QZTW_BYREF, "Entry");
    QzvmRegisterSub(list, 0, "TwiceThenFail", kTwiceThenFail, 1, 1, QZVT_LONG | QZTW_BYREF);
    qzHMODULE module = nullptr;
    QzvmEndPrototypes(list, &module, 0);
    return module;
}

struct EngineMembersCase
{
    const char* name;
    const char* body;   // statements of Main (after its own declarations when it has "Sub Main")
    const char* output; // Print output
    int32_t error = 0;  // the run's (or the compile's) error number
};

// Each test gets a fresh instance with the ListKit module, and the Print output is gathered into
// m_output.
class EngineMembers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EngineMembersW() = EngineMembersWorld{};
        m_instance = quill::CreateInstanceWithModules({{"ListKit", &EngineMembersInit, &EngineMembersRegister,
                                                        &EngineMembersCallback, &EngineMembersTerm}});
        // Print text arrives here in pieces; the newline flag adds the line end after a Print
        // without a trailing separator.
        quill::SetDebugOutput(m_instance,
                              [this](std::string_view text, bool newline)
                              {
                                  m_output += text;
                                  if (newline)
                                      m_output += "\n";
                              });
    }

    void TearDown() override { QzvmDestroyInstance(m_instance); }

    // Compiles the source with the flags and runs Main; answers the run's error number (or the compile's).
    int32_t Run(const std::string& source, uint32_t flags = 0, int32_t* state = nullptr)
    {
        // The compile is given the instance so that the module's names resolve in the script.
        QzvmCompileRequest request{};
        request.version = 1;
        request.size = sizeof request;
        request.source = source.c_str();
        request.instance = m_instance;
        request.flags = flags;
        // A failed compile answers its own number, so a table case can expect a compile error such
        // as 1028.
        if (int32_t n = QzvmCompile(&request))
            return n;
        QzvmEntry entry{};
        std::strcpy(entry.name, "Main");
        qzHSCRIPT script = QzvmCreateScript(m_instance, request.code, nullptr, nullptr, 0);
        // The code is freed as soon as the script is made from it and is not used afterwards.
        QzvmFreeCode(request.code);
        qzHTHREAD thread = QzvmCreateThread(script, &entry, 0, nullptr);
        int32_t result = QzvmRunThread(thread);
        if (state)
            *state = static_cast<int32_t>(QzvmControl(thread, QZCT_GET_STATE, 0, 0));
        QzvmDestroyScript(script);
        return result;
    }

    // A body that declares a Type brings its own "Sub Main" after the declaration, and every other
    // body is given the header. After each run, every entry the script received must have been
    // released.
    void RunTable(const std::vector<EngineMembersCase>& cases)
    {
        for (const auto& c : cases)
        {
            m_output.clear();
            std::string body = c.body;
            if (body.find("Sub Main") == std::string::npos)
                body = "Sub Main()\n" + body;
            int32_t n = Run(body + "\nEnd Sub\n");
            EXPECT_EQ(n, c.error) << c.name;
            EXPECT_EQ(m_output, c.output) << c.name;
            EXPECT_TRUE(EngineMembersW().live.empty())
                << c.name << ": every entry the script received was released";
        }
    }

    qzHINSTANCE m_instance = nullptr;
    std::string m_output;
};

TEST_F(EngineMembers, AnObjectConstantWithArgumentsCallsItsDefaultMember)
{
    // Color("red") + 1 gives 256 because the default member's Long result joins the arithmetic.
    RunTable({
        {"in an expression", "Print Color(\"navy\"); Color.Item(\"red\"); Color(\"red\") + 1",
         " 128  255  256 \n"},
        {"its result used as an object", "Print Mgr(2).Name; \" \"; TypeName(Mgr(3))", "item2 Entry\n"},
        {"as a statement", "Mgr 1\nPrint \"ok\"", "ok\n"},
        {"the module's error reaches the script",
         "On Error Resume Next\nx = Color(\"teal\")\nPrint Err.Number", " 5 \n"},
        {"a script array of the same name hides the constant",
         "Dim Color(2) As Long\nColor(1) = 9\nPrint Color(1)", " 9 \n"},
        {"a class without a default member", "Print Plain(1)", "", 1028},
    });
}

TEST_F(EngineMembers, ObjectsFromModuleMembersCarryTheirDeclaredClass)
{
    RunTable({
        {"a method's result in an Object variable",
         "Dim t As Object\nSet t = Mgr.Item(1)\nPrint t.Name; \" \"; TypeName(t)", "item1 Entry\n"},
        {"a property's result", "Dim t As Object\nSet t = Mgr.First\nPrint t.Name; \" \"; TypeName(t)",
         "first Entry\n"},
        {"a global function's result in a Variant",
         "Dim v\nSet v = MakeEntry(\"z\")\nPrint v.Name; \" \"; TypeName(v); \" \"; TypeOf v Is Entry",
         "z Entry True\n"},
        {"a default member's result", "Dim t As Object\nSet t = Mgr(4)\nPrint t.Name", "item4\n"},
        {"an object written into a ByRef slot", "Dim t As Object\nLookup t\nPrint t.Name; \" \"; TypeName(t)",
         "found Entry\n"},
    });
}

TEST_F(EngineMembers, ElementsAndFieldsPassedToAModulesByRefSlotReceiveItsWrite)
{
    // a(2) goes from 4 to 8 to 16 across the two calls, while a(1) stays 0.
    RunTable({
        {"an array element", "Dim a(3) As Long\na(2) = 4\nTwice a(2)\nTwice a(2)\nPrint a(2); a(1)",
         " 16  0 \n"},
        {"a Variant holding an object passes its default member's value, a copy",
         "Dim v\nSet v = Color\nTwice v(\"navy\")\nPrint v(\"navy\")", " 128 \n"},
        {"a record field",
         "Type P\n    x As Long\nEnd Type\nSub Main()\nDim r As P\nr.x = 5\nTwice r.x\nPrint r.x", " 10 \n"},
        {"a binding that raises writes back nothing, to a variable or to an element",
         "Dim a(1) As Long, n As Long\na(1) = 3: n = 3\nOn Error Resume Next\nTwiceThenFail a(1)\n"
         "TwiceThenFail n\nPrint a(1); n",
         " 3  3 \n"},
    });
}

// entry.args[0] gives the parameter the Entry class name; the object placed in its slot later
// carries no class.
TEST_F(EngineMembers, AnEntryObjectArgumentWithoutAClassTakesItsParametersClass)
{
    // The host hands one reference in with no class id: the script sees an Entry and the engine gives
    // the reference back through the Entry life cycle when the run ends. A Variant parameter takes the
    // class the entry names, so late-bound calls on it reach the class's members.
    const char* sources[] = {
        "Sub Main(c As Entry)\n Dim o As Object\n Set o = c\n Print o.Name; \" \"; TypeName(o)\nEnd Sub\n",
        "Sub Main(c)\n Print c.Name; \" \"; TypeName(c)\nEnd Sub\n",
        "Sub Main(c As Variant)\n Dim o As Object\n Set o = c\n Print o.Name; \" \"; TypeName(c)\nEnd Sub\n",
    };
    for (const char* source : sources)
    {
        m_output.clear();
        QzvmCompileRequest request{};
        request.version = 1;
        request.size = sizeof request;
        request.source = source;
        request.instance = m_instance;
        ASSERT_EQ(QzvmCompile(&request), 0) << source;
        qzHSCRIPT script = QzvmCreateScript(m_instance, request.code, nullptr, nullptr, 0);
        QzvmFreeCode(request.code);
        QzvmEntry entry{};
        std::strcpy(entry.name, "Main");
        entry.argCount = 1;
        entry.args[0].type = QZVT_OBJECT;
        std::strcpy(entry.args[0].className, "Entry");
        qzHTHREAD thread = QzvmCreateThread(script, &entry, 0, nullptr);
        ASSERT_NE(thread, nullptr) << source;
        // Thread argument slots are numbered from 1; the slot is filled after the thread exists
        // and before it runs.
        qzVARIANT* slot = QzvmGetThreadArgSlot(thread, 1);
        ASSERT_NE(slot, nullptr);
        slot->type = QZVT_OBJECT;
        // The entry comes straight from NewEntry with refs at 1, so the run must release it
        // through kEntryLife for live to end empty.
        slot->objVal = NewEntry("context");
        EXPECT_EQ(QzvmRunThread(thread), 0) << source;
        EXPECT_EQ(m_output, "context Entry\n") << source;
        EXPECT_TRUE(EngineMembersW().live.empty()) << "the reference handed in was given back";
        QzvmDestroyScript(script);
    }
}

// Records each line the compile reports and answers the set value; the tests show that a nonzero
// answer does not stop the compile.
struct Progress
{
    std::vector<int32_t> lines;
    int32_t answer = 0;

    static int32_t Record(void* context, int32_t line)
    {
        auto* self = static_cast<Progress*>(context);
        self->lines.push_back(line);
        return self->answer;
    }
};

TEST_F(EngineMembers, ProgressReportsEachLineUnlessQuiet)
{
    struct ProgressCase
    {
        const char* name;
        const char* source;
        uint32_t flags;
        int32_t answer;
        int32_t result;             // QzvmCompile's answer
        std::vector<int32_t> lines; // reported lines
    };
    // Five lines with an empty third line and no line end after "End Sub"; all five are expected
    // to be reported.
    const char* fiveLines = "Sub Main()\r\n  x = 1\r\n\r\n  Print x\r\nEnd Sub";
    const std::vector<ProgressCase> cases{
        {"every line once, in order (a last line without its line end counts)",
         fiveLines,
         0,
         0,
         0,
         {1, 2, 3, 4, 5}},
        {"a nonzero answer is no request to stop", fiveLines, 0, 1, 0, {1, 2, 3, 4, 5}},
        {"quiet", fiveLines, QZCR_QUIET, 0, 0, {}},
        {"lines of an inactive block count",
         "#If 0 Then\nthis is not Quill\n#End If\nSub Main()\nEnd Sub\n",
         0,
         0,
         0,
         {1, 2, 3, 4, 5}},
        {"an error stops the reports at its line",
         "Sub Main()\n  x = (1\n  y = 2\nEnd Sub\n",
         0,
         0,
         1002,
         {1, 2}},
    };
    for (const auto& c : cases)
    {
        Progress progress;
        progress.answer = c.answer;
        QzvmCompileRequest request{};
        request.version = 1;
        request.size = sizeof request;
        request.source = c.source;
        request.instance = m_instance;
        request.flags = c.flags;
        request.progress = &Progress::Record;
        request.progressContext = &progress;
        EXPECT_EQ(QzvmCompile(&request), c.result) << c.name;
        EXPECT_EQ(progress.lines, c.lines) << c.name;
        // The compile hands back code only when it succeeds.
        EXPECT_EQ(request.code != nullptr, c.result == 0) << c.name;
        QzvmFreeCode(request.code);
    }
}

TEST_F(EngineMembers, ASnippetRunsPastStop)
{
    // With QZCR_SNIPPET, Stop does not halt: the thread ends idle and the Print runs. Without the
    // flag, the thread suspends at Stop and prints nothing.
    const char* source = "Sub Main()\nx = 1\nStop\nPrint x\nEnd Sub\n";
    int32_t state = -1;
    EXPECT_EQ(Run(source, QZCR_SNIPPET | QZCR_QUIET, &state), 0);
    EXPECT_EQ(state, QZTS_IDLE);
    EXPECT_EQ(m_output, " 1 \n");

    m_output.clear();
    EXPECT_EQ(Run(source, 0, &state), 0);
    EXPECT_EQ(state, QZTS_SUSPENDED) << "outside a snippet Stop suspends for the debugger";
    EXPECT_EQ(m_output, "");
}

} // namespace
