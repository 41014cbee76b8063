// The run's advisor across BaseKit's Term on every path (its release step
// skipped, Term twice, Term without a successful Init): no pointer outlives
// its object. Term releases every object, so no test object lives here.
#include <gtest/gtest.h>

#include "core/advisor/experiment_advisor.h"
#include "core/script/module_state.h"

namespace
{

// The advisor as a script would find it after the steps: a live one, with
// its module manager, whatever became of the one before.
void ExpectAFreshAdvisor()
{
    CExperimentAdvisor* advisor = qzxGetExperimentAdvisor();
    ASSERT_NE(advisor, nullptr);
    CRtePtr<CAdvisorModuleManager> manager;
    manager.Attach(advisor->GetAdvisorModuleManager());
    EXPECT_TRUE(manager);
    advisor->SetFilename("checked");
    EXPECT_EQ(advisor->GetFilename(), "checked");
    advisor->Release();
}

TEST(AdvisorAcrossTerm, NoPathLeavesTheRunPointingAtAFreedAdvisor)
{
    struct Case
    {
        const char* name;
        bool init;
        bool skipAdvisorStep;
        int terms;
    };
    const Case cases[] = {
        {"Init, Term", true, false, 1},
        {"Term twice", true, false, 2},
        {"Term without a successful Init", false, false, 1},
        {"Term without its advisor step", true, true, 1},
        {"no advisor step, then Term again", true, true, 2},
    };
    const TermReleaseFunction advisorStep = GetTermRelease(TermRelease::ExperimentAdvisor);
    ASSERT_NE(advisorStep, nullptr);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.init)
        {
            ASSERT_EQ(Init(nullptr), 1);
        }
        // The advisor exists, as after any event or script access; only the
        // run holds it.
        CExperimentAdvisor* advisor = qzxGetExperimentAdvisor();
        ASSERT_NE(advisor, nullptr);
        advisor->Release();
        if (c.skipAdvisorStep)
            SetTermRelease(TermRelease::ExperimentAdvisor, nullptr);
        for (int i = 0; i < c.terms; ++i)
            EXPECT_EQ(Term(0), 1);
        SetTermRelease(TermRelease::ExperimentAdvisor, advisorStep);
        ExpectAFreshAdvisor();
        EXPECT_EQ(Term(0), 1);
    }
}

} // namespace
