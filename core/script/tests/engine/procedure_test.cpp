// Procedures on the shared fake engine: flow items from the definition,
// running the subroutine with the context, one lasting context reference,
// and a refused subroutine that runs nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "common/rte_exception.h"
#include "core/runtime/procedure.h"
#include "core/runtime/runtime_state.h"
#include "core/script/module_state.h"
#include "tests/fake_clock/fake_clock.h"
#include "tests/fake_engine/fake_engine.h"

using tessaly::xml::XmlDocument;
using tessaly::xml::XmlNode;

namespace
{

// Arguments passed to Mark, in call order; SetUp clears it before each test.
std::vector<int32_t> g_procedureMarks;

// The probe has one binding, so the index is ignored and argument 1 is recorded.
void ProcedureProbeCallback(qzHTHREAD, uint16_t, int32_t, qzARGS* args)
{
    g_procedureMarks.push_back(QzvmGetArgLong(args, 1));
}

qzHMODULE ProcedureProbeRegister()
{
    qzHPROTOLIST list = QzvmBeginPrototypes();
    // Mark is binding 1 and takes exactly one long.
    QzvmRegisterSub(list, 0, "Mark", 1, 1, 1, QZVT_LONG);
    qzHMODULE module = nullptr;
    return QzvmEndPrototypes(list, &module, 0) ? module : nullptr;
}

int32_t ProcedureProbeInit(qzHINSTANCE)
{
    return 1;
}

// Makes Shutdown callable from the tests.
class Procedure : public CProcedure
{
public:
    using CProcedure::Shutdown;
};

// A bare object whose class the engine does not know.
class ProcedurePlain : public CRteObject
{
};

// AddRef and then Release leaves the count unchanged. Release returns the count left, which is the
// count before the call.
uint32_t RefCount(CRteObject* object)
{
    object->AddRef();
    return object->Release();
}

// Returns the number of a CRteException thrown by f, or 0 if nothing is thrown. Any other
// exception propagates.
int32_t ProcedureErrorOf(const std::function<void()>& f)
{
    try
    {
        f();
    }
    catch (const CRteException& e)
    {
        return static_cast<int32_t>(e.ErrNum());
    }
    return 0;
}

class ProcedureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_procedureMarks.clear();
        m_instance = fake_engine::CreateInstance({
            {"BaseKit", &Init, &Register, &RuntimeCallback, &Term},
            {"Probe", &ProcedureProbeInit, &ProcedureProbeRegister, &ProcedureProbeCallback, nullptr},
        });
        ASSERT_NE(m_instance, nullptr);
        QzvmCompileRequest request{};
        request.version = 1;
        request.size = sizeof(request);
        // Main marks 0 and sub Trial, which takes a Context, marks 1. The marks then show which of
        // the two actually ran.
        request.source = "call Mark 0\nsub Trial Context\ncall Mark 1\nend sub\n";
        request.instance = m_instance;
        ASSERT_EQ(QzvmCompile(&request), 0);
        m_script = QzvmCreateScript(m_instance, request.code, nullptr, nullptr, 0);
        // The code buffer is freed once the script has been built from it.
        QzvmFreeCode(request.code);
        QzvmEntry main{};
        std::strcpy(main.name, "Main");
        // The procedures are initialised with this Main thread.
        m_caller = QzvmCreateThread(m_script, &main, QZTC_PROCEDURE, nullptr);
        ASSERT_NE(m_caller, nullptr);
        // The fixture clock is installed here and removed in TearDown before the fixture, and so
        // the clock, is destroyed.
        m_clock.Init();
        qzxSetRealtimeClock(&m_clock);
    }
    void TearDown() override
    {
        qzxSetRealtimeClock(nullptr);
        QzvmDestroyThread(m_caller);
        QzvmDestroyScript(m_script);
        QzvmDestroyInstance(m_instance);
    }

    qzHINSTANCE m_instance = nullptr;
    qzHSCRIPT m_script = nullptr;
    qzHTHREAD m_caller = nullptr;
    tessaly::FakeClock m_clock;
};

} // namespace

TEST_F(ProcedureTest, FlowItemsFromTheDefinition)
{
    auto* procedure = new Procedure();
    XmlDocument doc;
    // The second item has no Name and the third has an empty TypeName; both read back as
    // "Unknown".
    ASSERT_TRUE(doc.LoadText("<D><ComposaItem><ObjectData><FlowItems>"
                             "<FlowItem><Name>Fix</Name><TypeName>TextDisplay</TypeName></FlowItem>"
                             "<FlowItem><TypeName>Wait</TypeName></FlowItem>"
                             "<FlowItem><Name>Stim</Name><TypeName></TypeName></FlowItem>"
                             "</FlowItems></ObjectData></ComposaItem></D>"));
    const XmlNode root = doc.GetDocumentElement();
    procedure->LoadXml(&root, 0);
    ASSERT_EQ(procedure->GetFlowItemCount(), 3);
    EXPECT_EQ(procedure->GetFlowItemName(0), "Fix");
    EXPECT_EQ(procedure->GetFlowItemName(1), "Unknown");
    EXPECT_EQ(procedure->GetFlowItemName(2), "Stim");
    EXPECT_EQ(procedure->GetFlowItemTypeName(2), "Unknown");
    // An index below 0 or at the count raises 10041.
    EXPECT_EQ(ProcedureErrorOf([&] { procedure->GetFlowItemName(-1); }), 10041);
    EXPECT_EQ(ProcedureErrorOf([&] { procedure->GetFlowItemTypeName(3); }), 10041);
    procedure->Shutdown();
    procedure->Release();
}

TEST_F(ProcedureTest, RunsTheSubroutineAndKeepsOneContextReference)
{
    auto* procedure = new Procedure();
    procedure->Init(m_caller);
    procedure->SetName("TrialProc");
    procedure->SetSubroutine("Trial");
    auto* context = new ProcedurePlain();
    // The test engine keeps the argument's reference of a class it does not
    // know, so each run adds one; only the first adds the lasting one.
    const uint32_t before = RefCount(context);
    procedure->Run(context);
    const uint32_t afterFirst = RefCount(context);
    procedure->Run(context);
    // Trial runs once per call, and Main's Mark 0 never runs.
    EXPECT_EQ(g_procedureMarks, (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(procedure->GetRunCount(), 2);
    // The first run adds the lasting reference plus the engine's; the second adds only the
    // engine's.
    EXPECT_EQ(afterFirst - before, 2u);
    EXPECT_EQ(RefCount(context) - afterFirst, 1u);
    const uint32_t beforeRelease = RefCount(context);
    procedure->Shutdown();
    procedure->Release();
    // Shutdown and Release together drop exactly the procedure's lasting reference.
    EXPECT_EQ(beforeRelease - RefCount(context), 1u);
    // Drops the reference the test got from new.
    context->Release();
}

TEST_F(ProcedureTest, RefusedSubroutineRunsNothing)
{
    auto* procedure = new Procedure();
    procedure->Init(m_caller);
    procedure->SetSubroutine("NoSuchSub");
    EXPECT_EQ(procedure->GetSubroutine(), "NoSuchSub");
    procedure->Run(nullptr); // must not fall back to Main
    // A 300-character name is refused as well, yet the run count still counts both runs.
    procedure->SetSubroutine(std::string(300, 'x'));
    procedure->Run(nullptr);
    EXPECT_TRUE(g_procedureMarks.empty());
    EXPECT_EQ(procedure->GetRunCount(), 2);

    auto* without = new Procedure(); // no thread: only the StartTime event
    without->SetSubroutine("Trial");
    without->Run(nullptr);
    EXPECT_TRUE(g_procedureMarks.empty());
    without->Shutdown();
    without->Release();
    procedure->Shutdown();
    procedure->Release();
}
