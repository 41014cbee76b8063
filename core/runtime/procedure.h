// CProcedure: the runnable object behind each procedure of an experiment.
// Running it runs one subroutine of the script on a script thread of its
// own with the context as argument; it lists the objects placed on the
// procedure and owns the events that mark the phases of a trial.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/runtime/runnable.h"
#include "quill/qzvm.h"

class CThread;

class TESSALY_EXPORT CProcedure : public CRteRunnableObject
{
public:
    CProcedure() = default;

    // Creates the script thread from the calling engine thread; without
    // success the procedure has no thread and runs nothing.
    void Init(qzHTHREAD thread);
    // Keeps the name and hands it to the thread; a name the script lacks,
    // or one too long for a procedure name, leaves the thread not ready,
    // and the procedure then runs nothing rather than some other entry.
    void SetSubroutine(const std::string& name);
    const std::string& GetSubroutine() const { return m_strSubroutine; }

    int32_t GetFlowItemCount() const { return static_cast<int32_t>(m_flowItemNames.size()); }
    // 0-based; 10041 outside the list.
    std::string GetFlowItemName(int32_t index) const;
    std::string GetFlowItemTypeName(int32_t index) const;

    void Run(CRteObject* context) override;
    void ProcedureStart() { FireNow(m_pProcedureStart); }
    // Also arms the procedure's tasks.
    void ProcedureFinish();
    void TimelineStart() { FireNow(m_pTimelineStart); }
    void TimelineFinish() { FireNow(m_pTimelineFinish); }
    void FeedbackStart() { FireNow(m_pFeedbackStart); }
    void FeedbackFinish() { FireNow(m_pFeedbackFinish); }
    // Fires the event only: the tasks stay as they are.
    void EndOfProcedure() override { FireNow(m_pEndOfProcedure); }
    void ArmTasks();

    void OnNameSet() override;
    void LoadXml(const tessaly::xml::XmlNode* node, int32_t value) override;

protected:
    ~CProcedure() override;
    void Shutdown() override;

private:
    static void FireNow(CRteEvent* event);

    std::string m_strSubroutine;
    CThread* m_pThread = nullptr;
    int32_t m_nContextRefCount = 1;
    CRteObject* m_pContext = nullptr; // the lasting reference of the first run
    std::vector<std::string> m_flowItemNames;
    std::vector<std::string> m_flowItemTypeNames;
    CRteEvent* m_pProcedureStart = nullptr;
    CRteEvent* m_pProcedureFinish = nullptr;
    CRteEvent* m_pTimelineStart = nullptr;
    CRteEvent* m_pTimelineFinish = nullptr;
    CRteEvent* m_pFeedbackStart = nullptr;
    CRteEvent* m_pFeedbackFinish = nullptr;
    CRteEvent* m_pEndOfProcedure = nullptr;
};
