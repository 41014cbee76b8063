/*
 * Runs one subroutine on a script thread the procedure owns and fires its phase events at the
 * realtime clock's time. OnNameSet creates the seven events once. Run fires the start event, runs
 * the thread with the context, then fires the finish event. LoadXml fills two flow item lists that
 * are read by index. SetSubroutine hands the name only to a thread that already exists, so Init
 * must come first.
 */
#include "core/runtime/procedure.h"

#include "common/guid.h"
#include "common/persist_xml.h"
#include "common/resource_strings.h"
#include "core/object/basekit_strings.h"
#include "core/runtime/clock.h"
#include "core/runtime/event.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/task_manager.h"
#include "core/script/script_thread.h"

using tessaly::xml::XmlNode;

namespace
{

// An event is created only for an empty slot, so a later rename keeps the event made under the
// first name.
void MakeProcedureEvent(CRteEvent*& slot, const char* guid, const std::string& prefix, const char* name,
                        CRteObject* parent)
{
    if (slot)
    {
        return;
    }
    GUID value{};
    ParseCanonicalGuid(guid, value);
    slot = new CRteEvent(value, prefix, name, parent);
}

// Empty text becomes "Unknown", so every flow item adds an entry to both lists and the two stay
// index-aligned.
std::string ChildText(const XmlNode& item, const char* name)
{
    std::string text = PersistXML_GetText(item, name, "");
    return text.empty() ? "Unknown" : text;
}

} // namespace

// Besides the thread and the events, this releases the context kept by the first run that had one;
// Shutdown drops the same events with the other flag.
CProcedure::~CProcedure()
{
    delete m_pThread;
    for (CRteEvent** event : {&m_pProcedureStart, &m_pProcedureFinish, &m_pTimelineStart, &m_pTimelineFinish,
                              &m_pFeedbackStart, &m_pFeedbackFinish, &m_pEndOfProcedure})
    {
        DropEvent(*event, false);
    }
    if (m_pContext)
    {
        m_pContext->Release();
    }
}

void CProcedure::Init(qzHTHREAD thread)
{
    auto* created = new CThread();
    // A zero result counts as failure: the new thread is discarded and any thread from an earlier
    // Init stays in place.
    if (created->Init(thread) == 0)
    {
        delete created;
        return;
    }
    delete m_pThread;
    m_pThread = created;
}

void CProcedure::SetSubroutine(const std::string& name)
{
    m_strSubroutine = name;
    if (m_pThread)
    {
        m_pThread->SetThreadFunction(name);
    }
}

std::string CProcedure::GetFlowItemName(int32_t index) const
{
    if (index < 0 || index >= GetFlowItemCount())
    {
        ThrowRteException(10041);
    }
    return m_flowItemNames[static_cast<size_t>(index)];
}

std::string CProcedure::GetFlowItemTypeName(int32_t index) const
{
    if (index < 0 || index >= static_cast<int32_t>(m_flowItemTypeNames.size()))
    {
        ThrowRteException(10041);
    }
    return m_flowItemTypeNames[static_cast<size_t>(index)];
}

void CProcedure::FireNow(CRteEvent* event)
{
    // Nothing fires without a realtime clock; the clock time is narrowed to 32 bits for the event.
    CClock* clock = qzxGetRealtimeClock();
    if (clock && event)
    {
        event->Fire(static_cast<int32_t>(clock->GetTime()));
    }
}

void CProcedure::ProcedureFinish()
{
    FireNow(m_pProcedureFinish);
    ArmTasks();
}

void CProcedure::ArmTasks()
{
    // The manager comes with a reference, which is released right after arming.
    if (CTaskManager* tasks = GetTaskManager())
    {
        tasks->Arm();
        tasks->Release();
    }
}

void CProcedure::Run(CRteObject* context)
{
    CRteRunnableObject::Run(context);
    // Without a realtime clock, no phase event fires and the thread does not run.
    if (!qzxGetRealtimeClock())
    {
        return;
    }
    // The start event fires even when the procedure has no thread; the finish event then does not.
    FireNow(GetStartTimeEvent());
    if (!m_pThread)
    {
        return;
    }
    // The count starts at 1, so only the first run with a non-null context keeps a reference to it
    // until the destructor; with runs given A and then B, only A is kept.
    if (m_nContextRefCount > 0 && context)
    {
        context->AddRef();
        if (m_pContext)
        {
            m_pContext->Release();
        }
        m_pContext = context;
        --m_nContextRefCount;
    }
    m_pThread->Run(context);
    FireNow(GetFinishTimeEvent());
}

void CProcedure::OnNameSet()
{
    CRteRunnableObject::OnNameSet();
    const std::string name = GetName();
    MakeProcedureEvent(m_pProcedureStart, "{72F25406-A555-4BDD-AF32-6E784BA0292F}", name, "ProcedureStart",
                       this);
    MakeProcedureEvent(m_pProcedureFinish, "{121C49E3-DBE6-4869-BE2A-AD4B4AF57569}", name, "ProcedureFinish",
                       this);
    MakeProcedureEvent(m_pTimelineStart, "{57178114-4BF0-4630-957B-4FE988D74382}", name, "TimelineStart",
                       this);
    MakeProcedureEvent(m_pTimelineFinish, "{662A5E99-0718-4809-88D0-15031C356E3A}", name, "TimelineFinish",
                       this);
    MakeProcedureEvent(m_pFeedbackStart, "{9B0B95A3-AE50-4D54-BB5F-1712A7B8E192}", name, "FeedbackStart",
                       this);
    MakeProcedureEvent(m_pFeedbackFinish, "{EB6760C4-6BA1-4525-B184-F62C4CE0B7C8}", name, "FeedbackFinish",
                       this);
    MakeProcedureEvent(m_pEndOfProcedure, "{0059BA35-E429-4EAF-8722-C59ABFA7EF13}", name, "EndOfProcedure",
                       this);
}

void CProcedure::LoadXml(const XmlNode* node, int32_t value)
{
    CRteRunnableObject::LoadXml(node, value);
    m_flowItemNames.clear();
    m_flowItemTypeNames.clear();
    if (!node || !*node)
    {
        return;
    }
    for (const XmlNode& item : node->SelectNodes("ComposaItem/ObjectData/FlowItems/FlowItem"))
    {
        m_flowItemNames.push_back(ChildText(item, "Name"));
        m_flowItemTypeNames.push_back(ChildText(item, "TypeName"));
    }
}

void CProcedure::Shutdown()
{
    for (CRteEvent** event : {&m_pProcedureStart, &m_pProcedureFinish, &m_pTimelineStart, &m_pTimelineFinish,
                              &m_pFeedbackStart, &m_pFeedbackFinish, &m_pEndOfProcedure})
    {
        DropEvent(*event, true);
    }
    CRteRunnableObject::Shutdown();
}
