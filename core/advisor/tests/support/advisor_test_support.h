// Test support for the advisor: a fixture that starts every test without an
// advisor and with a fake realtime clock, a context with attributes, events
// fired on demand, definitions made from a few fields, and listeners that
// record what they hear.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/advisor/advisor_module_manager.h"
#include "core/advisor/advisor_report.h"
#include "core/advisor/advisor_run_info.h"
#include "core/advisor/experiment_advisor.h"
#include "core/runtime/event.h"
#include "core/runtime/event_manager.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/simple_context.h"
#include "core/runtime/tests/task_fixture.h"
#include "tests/fake_clock/fake_clock.h"

namespace advisortest
{

using FakeContext = tasktest::CFakeContext;

// A fresh temporary folder, removed with the object.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Definition XML with the GUID, caption and run-time events given.
std::string DefinitionXml(const std::string& guid, const std::string& caption,
                          const std::vector<std::string>& runtimeEvents);
// A definition read from that XML, with one reference for the caller.
CAdvisorModuleDefinition* MakeDefinition(const std::string& guid, const std::string& caption,
                                         const std::vector<std::string>& runtimeEvents);

// Records "<label>:<event name>" for every event heard.
class RecordingListener : public CAdvisorModuleListener
{
public:
    RecordingListener(std::vector<std::string>* log, std::string label)
        : m_log(log), m_label(std::move(label))
    {
    }
    void OnEvent(CRteEvent* event, CEventData*) override
    {
        m_log->push_back(m_label + ":" + event->GetName());
    }

private:
    std::vector<std::string>* m_log;
    std::string m_label;
};

class AdvisorTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The run's advisor (created when needed), without a reference for the
    // test: the fixture releases it.
    CExperimentAdvisor* Advisor();
    CAdvisorModuleManager* Manager();
    // Adds a module of a new definition to the advisor's manager.
    CAdvisorModule* AddModule(const std::string& guid, const std::string& caption,
                              const std::vector<std::string>& events);
    // Creates an event of that GUID and name (prefix "Test") and keeps it
    // until the test ends.
    CRteEvent* MakeEvent(const GUID& guid, const std::string& name);
    // Makes the context current with these attributes.
    void SetContextValues(const std::map<std::string, std::string>& values);
    // The report document as the advisor's report builds it now.
    tessaly::xml::XmlDocument BuildReport();
    // The report's findings as "<category>|<message>|<count>".
    static std::vector<std::string> FindingsOf(const tessaly::xml::XmlDocument& report);

    tessaly::FakeClock m_clock;
    FakeContext* m_context = nullptr;
    std::vector<CRteEvent*> m_events;
    CAdvisorModuleManager* m_manager = nullptr;
};

} // namespace advisortest
