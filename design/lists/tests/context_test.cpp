// The experiment context: frames, attribute resolution with references and
// list histories, log flags, callbacks, and the lines it logs.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/runtime/context_values.h"
#include "design/datafile/data_file.h"
#include "design/lists/factor_exception.h"
#include "design/lists/order.h"
#include "design/lists/tests/support/design_fixture.h"

using designtest::DataLog;
using designtest::DesignTest;
using designtest::ErrorOf;

namespace
{
class DesignContextTest : public DesignTest
{
protected:
    void SetUp() override
    {
        DesignTest::SetUp();
        context = MakeContext();
    }

    std::string Get(const std::string& name, int32_t raise = 1)
    {
        std::string value;
        context->GetAttrib(name, value, raise);
        return value;
    }

    CContext* context = nullptr;
};

struct Recorded
{
    std::vector<std::string> events;
    static void Callback(void* data, CSimpleContext::CallbackMessage message, const char* name,
                         const char* value)
    {
        auto* self = static_cast<Recorded*>(data);
        if (message == CSimpleContext::AttribSet)
            self->events.push_back(std::string(name) + "=" + (value ? value : "(none)"));
        else
            self->events.push_back(message == CSimpleContext::BeginChanges ? "begin" : "end");
    }
};
} // namespace

TEST_F(DesignContextTest, FramesHideAndRevealValues)
{
    EXPECT_EQ(ErrorOf([&] { context->SetAttrib("Score", "1", 0); }),
              "Factor Error:\nAttempt to use empty context.");
    context->PushNewFrame();
    context->SetAttrib("Score", "3", 0);
    context->PushNewFrame();
    context->SetAttrib("Score", "5", 0);
    EXPECT_EQ(Get("Score"), "5");

    Recorded recorded;
    context->RegisterCallback(&Recorded::Callback, &recorded);
    context->PopFrame();
    EXPECT_EQ(recorded.events, (std::vector<std::string>{"begin", "Score=3", "end"}));
    EXPECT_EQ(Get("Score"), "3");
    context->UnRegisterCallback(&Recorded::Callback);

    std::string value = "kept:";
    EXPECT_TRUE(context->GetAttrib("Score", value, 1));
    EXPECT_EQ(value, "kept:3") << "values are appended";
    EXPECT_FALSE(context->GetAttrib("NeverSeen", value, 0));
    EXPECT_EQ(ErrorOf([&] { Get("NeverSeen"); }), "Factor Error:\nNo such attribute \"NeverSeen\"");
}

TEST_F(DesignContextTest, StoreRules)
{
    context->PushNewFrame();
    EXPECT_EQ(ErrorOf([&] { context->SetAttrib("1st", "x", 0); }),
              "Illegal Attribute Name: \"1st\"\nMarker: 84");
    EXPECT_EQ(ErrorOf([&] { context->SetAttrib("Good", "a]", 0); }),
              "Illegal Attribute Value: \"a]\"\nMarker: 93");
    EXPECT_FALSE(context->AttribExists("Good", false)) << "a failed store changes nothing";

    // Mode 2 logs a name only when a frame already logs it.
    context->SetAttrib("Fresh", "1", 2);
    EXPECT_FALSE(context->GetAttribLogFlag("Fresh"));
    context->SetAttrib("Logged", "1", 0);
    context->PushNewFrame();
    context->SetAttrib("Logged", "2", 2);
    EXPECT_TRUE(context->GetAttribLogFlag("Logged"));
    context->SetAttrib("Quiet", "1", 1);
    EXPECT_FALSE(context->GetAttribLogFlag("Quiet"));

    EXPECT_TRUE(context->SetAttribWhereDefined("fresh", "9", false));
    EXPECT_EQ(Get("Fresh"), "9");
    EXPECT_TRUE(context->GetAttribLogFlag("Fresh")) << "set where defined logs";
    EXPECT_FALSE(context->SetAttribWhereDefined("Nowhere", "9", false));
    EXPECT_EQ(ErrorOf([&] { context->SetAttribWhereDefined("Nowhere", "9", true); }),
              "Factor Error:\nNo such attribute \"Nowhere\"");
    EXPECT_EQ(ErrorOf([&] { context->GetAttribLogFlag("Nowhere"); }),
              "Factor Error:\nNo such attribute \"Nowhere\"");

    context->SetAttrib("Logged", "3", 0);
    std::vector<std::string> names;
    context->GetAttribNames(names, false);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Logged"), 1) << "listed once";
    names.clear();
    context->GetAttribNames(names, true);
    EXPECT_EQ(names, (std::vector<std::string>{"Logged", "Quiet"}));
}

TEST_F(DesignContextTest, ReferencesResolveWhenRead)
{
    context->PushNewFrame();
    context->SetAttrib("Which", "Left", 0);
    context->SetAttrib("LeftLabel", "L-key", 0);
    context->SetAttrib("Prompt", "Press [[Which]Label] now", 0);
    context->SetAttrib("Broken", "x[Missing]y", 0);
    context->SetAttrib("A", "[B]", 0);
    context->SetAttrib("B", "[A]", 0);
    EXPECT_EQ(Get("Prompt"), "Press L-key now");
    context->SetAttrib("Which", "Right", 0);
    context->SetAttrib("RightLabel", "R-key", 0);
    EXPECT_EQ(Get("Prompt"), "Press R-key now") << "resolved at reading, not at storing";

    // Unresolvable and circular references raise whatever raise-if-missing says.
    EXPECT_EQ(ErrorOf([&] { Get("Broken", 0); }), "Factor Error:\nCan't resolve x[Missing]y in this context");
    EXPECT_EQ(ErrorOf([&] { Get("A", 0); }),
              "Factor Error:\nCircular attribute reference: \"A\" references itself in this context.");
    EXPECT_EQ(Get("Which"), "Right") << "the chain is gone after the error";

    std::string text;
    EXPECT_TRUE(context->ResolveText("[Which] and [LeftLabel]", text, true));
    EXPECT_EQ(text, "Right and L-key");
    EXPECT_FALSE(context->ResolveText("[Which", text, true));
    EXPECT_EQ(text, "Right and L-key") << "untouched on failure";
}

TEST_F(DesignContextTest, ResolutionDepthIsBounded)
{
    context->PushNewFrame();
    // Nested brackets deeper than any design needs: refused, not followed.
    const std::string deep = std::string(10000, '[') + "X" + std::string(10000, ']');
    std::string out;
    EXPECT_FALSE(context->ResolveReferences(deep, out, true));

    // A long chain of distinct names, each referring to the next.
    for (int i = 0; i < 2000; ++i)
        context->SetAttrib("Chain" + std::to_string(i), "[Chain" + std::to_string(i + 1) + "]", 0);
    context->SetAttrib("Chain2000", "end", 0);
    EXPECT_THROW(Get("Chain0", 0), CContextCantResolve);
    EXPECT_EQ(Get("Chain1900"), "end");
}

TEST_F(DesignContextTest, HistoryAndLookAheadThroughTheList)
{
    CFactor* list = MakeList("TrialList", {"first", "second", "third"}, {"Stimulus"});
    for (int i = 0; i < 3; ++i)
        list->SetAttrib(i, "Stimulus", std::string("S") + char('a' + i));
    list->Reset();
    context->PushNewFrame();
    context->Add(list);
    list->GetOrder()->GetNext();
    list->GetOrder()->GetNext(); // current: second
    context->Update();
    struct Case
    {
        const char* name;
        const char* value;
    } cases[] = {
        {"Stimulus", "Sb"},      {"Stimulus:0", "Sb"},           {"Stimulus:x", "Sb"},
        {"Stimulus:-1", "Sa"},   {"Stimulus:1", "Sc"},           {"TrialList.Stimulus:-1", "Sa"},
        {"TrialList", "second"}, {"TrialList.Stimulus:1", "Sc"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Get(c.name), c.value) << c.name;
    EXPECT_EQ(ErrorOf([&] { Get("Stimulus:-5"); }), "Factor Error:\nHistory index out of bounds");
    EXPECT_EQ(context->FindFactorSpace("Other.Stimulus"), nullptr);
    CellSpec current;
    context->GetCellSpec(current);
    EXPECT_EQ(current.GetText(), "((TrialList(second)))");
}

TEST_F(DesignContextTest, LogWritesTheTopFrame)
{
    DataLog log;
    context->SetDataFile(log.File());
    // An empty context writes nothing before it raises.
    EXPECT_EQ(ErrorOf([&] { context->Log(); }), "Factor Error:\nAttempt to use empty context.");
    EXPECT_EQ(ErrorOf([&] { context->LogHeader(); }), "Factor Error:\nAttempt to use empty context.");
    EXPECT_EQ(log.Text(), "");

    context->PushNewFrame();
    context->SetAttrib("STIM", "x", 0);
    context->SetAttrib("Stim", "tab\there\r\nline", 0); // first spelling kept
    context->SetAttrib("Quiet", "q", 1);
    context->SetAttrib("Bad", "[Nowhere]", 0);
    context->SetLogLevelName(1, "Trial"); // in use: ignored
    context->SetLogLevelName(0, "Other"); // level 1 is fixed: ignored
    context->SetLogLevelName(3, "Probe");
    context->LogHeader();
    context->PushNewFrame();
    context->SetAttrib("Ref", "[Stim]!", 0);
    context->Log();
    // Quiet is not logged; Bad cannot be resolved and is left out.
    EXPECT_EQ(log.Text(),
              "*** Header Start ***\n"
              "VersionPersist: 1\n"
              "LevelName: Session\nLevelName: Block\nLevelName: Trial\nLevelName: Probe\n"
              "LevelName: LogLevel5\nLevelName: LogLevel6\nLevelName: LogLevel7\nLevelName: LogLevel8\n"
              "LevelName: LogLevel9\nLevelName: LogLevel10\n"
              "STIM: tab\\there\\nline\n"
              "*** Header End ***\n"
              "\tLevel: 2\n"
              "\t*** LogFrame Start ***\n"
              "\tRef: tab\\there\\nline!\n"
              "\t*** LogFrame End ***\n");
    std::string name;
    EXPECT_TRUE(context->GetLevelName(name));
    EXPECT_EQ(name, "Block");
}

TEST_F(DesignContextTest, AFrameThatCannotBeWrittenStopsTheRun)
{
    // A full disk must not let the run go on collecting trials that reach no
    // file: the Log that failed raises 61, and so does every later one.
    DataLog log;
    context->SetDataFile(log.File());
    context->PushNewFrame();
    context->SetAttrib("Trial", "1", 0);
    context->Log();
    const size_t kept = log.Bytes().size();
    struct rlimit old
    {
    };
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit full = old;
    full.rlim_cur = kept;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
    const std::string first = ErrorOf([&] { context->Log(); });
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_NE(first.find("could not be written"), std::string::npos) << first;
    EXPECT_EQ(ErrorOf([&] { context->Log(); }), first);
    EXPECT_EQ(log.Bytes().size(), kept);
}

// A process killed right after Log returned leaves the frame whole in the
// file: each line is handed to the system as it is written, and only the
// sync to the disk is left to a thread of the log's own.
TEST_F(DesignContextTest, AKillRightAfterLogReturnsLeavesTheFrameInTheFile)
{
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        ::close(ready[0]);
        DataLog log;
        const std::string path = log.Path() + "\n";
        context->SetDataFile(log.File());
        context->PushNewFrame();
        context->SetAttrib("Stim.RT", "512", 0);
        context->Log();
        (void)!::write(ready[1], path.data(), path.size());
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    std::string path;
    char c = 0;
    while (::read(ready[0], &c, 1) == 1 && c != '\n')
        path += c;
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(ready[0]);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(designtest::Utf16FileText(path),
              "Level: 1\n*** LogFrame Start ***\nStim.RT: 512\n*** LogFrame End ***\n");
    std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}

TEST_F(DesignContextTest, ShutdownLogsEveryOpenFrameInnermostFirst)
{
    DataLog log;
    context->SetDataFile(log.File());
    for (int i = 0; i < 3; ++i)
    {
        context->PushNewFrame();
        context->SetAttrib("Depth", std::to_string(i + 1), 0);
    }
    context->Shutdown();
    const std::string& text = log.Text();
    const size_t three = text.find("Level: 3"), two = text.find("Level: 2"), one = text.find("Level: 1");
    ASSERT_NE(one, std::string::npos);
    EXPECT_LT(three, two);
    EXPECT_LT(two, one);
    EXPECT_EQ(context->GetLevel(), 0);
}

// What a run killed after a Log never writes, the session's and a block's
// frames as its end would log them, is beside the log at every Log: the log
// so far and that file's frames are the log the end of the run writes. Once
// the session frame is logged the file goes.
TEST_F(DesignContextTest, EveryLogKeepsTheFramesTheRunsEndWouldLogBesideTheLog)
{
    DataLog log;
    context->SetDataFile(log.File());
    const std::string beside = CDataFile::OpenFramesFileName(log.Path());
    // The log as a run killed now would leave it, continued with the file.
    auto recovered = [&]
    {
        const std::string bytes = log.Bytes();
        std::ifstream in(beside, std::ios::binary);
        std::string first;
        std::getline(in, first);
        const std::string frames((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(first, std::to_string(bytes.size()) + " " + std::to_string(frames.size()));
        return bytes + frames;
    };
    context->PushNewFrame();
    context->SetAttrib("Experiment", "Kept", 0);
    context->SetAttrib("Subject", "4", 0);
    context->SetAttrib("Session", "2", 0);
    context->LogHeader();
    context->SetAttrib("SessionNote", "after the header", 0);
    context->PushNewFrame();
    context->SetAttrib("Condition", "hard", 0);
    context->SetAttrib("Procedure", "BlockProc", 0);
    // Resolved as the end of the run resolves it: in the block's frame, to
    // the block's value, not the trial's.
    context->SetAttrib("Echo", "[Procedure]", 0);
    for (int trial = 1; trial <= 2; ++trial)
    {
        context->PushNewFrame();
        context->SetAttrib("Procedure", "TrialProc", 0);
        context->SetAttrib("Stim.RT", std::to_string(400 + trial), 0);
        context->Log();
        if (trial == 1)
            context->PopFrame();
    }
    const std::string atKill = recovered();
    EXPECT_NE(atKill.find(std::string("E\0c\0h\0o\0:\0 \0B\0l\0o\0c\0k\0", 20)), std::string::npos);
    context->Shutdown();
    EXPECT_EQ(log.Bytes(), atKill) << log.Text();
    EXPECT_NE(log.Text().find("SessionNote: after the header"), std::string::npos) << log.Text();
    EXPECT_FALSE(std::filesystem::exists(beside));
}

// The frame a run stopped in before the script logged it (a trial cut
// short) is logged with "Aborted: 1", so that its row says so; a frame that
// was logged, or holds a logged one, and the session never are.
TEST_F(DesignContextTest, ShutdownMarksTheFrameTheRunStoppedInBeforeItsLog)
{
    struct AbortCase
    {
        const char* name;
        int frames;             // session, block, trial
        bool logTop;            // the top frame logged before the end
        bool changeAfterLog;    // and changed after its Log
        bool trialLoggedBefore; // a trial logged and popped in the block
        const char* marked;     // the level label of the marked frame, or none
    };
    const AbortCase cases[] = {
        {"inside a trial", 3, false, false, false, "Level: 3"},
        {"inside the second trial", 3, false, false, true, "Level: 3"},
        {"inside a list's next trial, in the frame the trial before was logged in", 3, true, false, false,
         "Level: 3"},
        {"after a trial's Log", 3, true, false, false, nullptr},
        {"a trial changed after its Log", 3, true, true, false, nullptr},
        {"between trials", 2, false, false, true, nullptr},
        {"in a block before its first trial", 2, false, false, false, "Level: 2"},
        {"in the session", 1, false, false, false, nullptr},
    };
    for (const AbortCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        DataLog log;
        CContext* fresh = MakeContext();
        fresh->SetDataFile(log.File());
        for (int level = 1; level <= c.frames; ++level)
        {
            fresh->PushNewFrame();
            fresh->SetAttrib("Depth", std::to_string(level), 0);
            if (level == 2 && c.trialLoggedBefore)
            {
                fresh->PushNewFrame();
                fresh->SetAttrib("Depth", "3", 0);
                fresh->Log();
                fresh->PopFrame();
            }
        }
        if (c.logTop)
            fresh->Log();
        if (c.logTop && c.marked != nullptr)
        {
            // A list runs its next level in the same frame, cleared.
            fresh->ClearTopFrame();
            fresh->SetAttrib("Depth", "3", 0);
        }
        if (c.changeAfterLog)
            fresh->SetAttrib("Depth", "changed", 0);
        fresh->Shutdown();
        const std::string& text = log.Text();
        const size_t mark = text.find("Aborted: 1");
        EXPECT_EQ(text.find("Aborted", mark == std::string::npos ? 0 : mark + 1), std::string::npos) << text;
        if (c.marked == nullptr)
        {
            EXPECT_EQ(mark, std::string::npos) << text;
            continue;
        }
        ASSERT_NE(mark, std::string::npos) << text;
        // The mark is in the frame of that level: the last label before it.
        EXPECT_EQ(text.rfind("Level: ", mark), text.rfind(c.marked, mark)) << text;
    }
}

// A run ended between a trial's Log and its PopFrame must not hold that
// trial twice; a frame changed after its Log, or never logged, is written.
TEST_F(DesignContextTest, ShutdownLogsAnOpenFrameOnlyIfItChangedSinceItsLog)
{
    struct ShutdownCase
    {
        const char* name;
        std::function<void(CContext&)> afterLog;
        int framesAtTheEnd;
    };
    const std::vector<ShutdownCase> cases = {
        {"logged and unchanged", [](CContext&) {}, 1},
        {"an unlogged value set", [](CContext& c) { c.SetAttrib("Wait.RT", "250", 1); }, 1},
        {"the same value set again", [](CContext& c) { c.SetAttrib("Trial", "1", 0); }, 1},
        {"a value set again", [](CContext& c) { c.SetAttrib("Trial", "2", 0); }, 2},
        {"a value set where defined", [](CContext& c) { c.SetAttribWhereDefined("Trial", "3", true); }, 2},
        {"a log flag changed", [](CContext& c) { c.SetAttribLogFlag("Trial", false); }, 2},
        {"the frame cleared and set",
         [](CContext& c)
         {
             c.ClearTopFrame();
             c.SetAttrib("Trial", "4", 0);
         },
         2},
    };
    for (const ShutdownCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        DataLog log;
        CContext* fresh = MakeContext();
        fresh->SetDataFile(log.File());
        fresh->PushNewFrame();
        fresh->SetAttrib("Trial", "1", 0);
        fresh->Log();
        c.afterLog(*fresh);
        fresh->Shutdown();
        const std::string& text = log.Text();
        int frames = 0;
        for (size_t at = text.find("*** LogFrame Start ***"); at != std::string::npos;
             at = text.find("*** LogFrame Start ***", at + 1))
            ++frames;
        EXPECT_EQ(frames, c.framesAtTheEnd) << text;
    }
}

TEST_F(DesignContextTest, SessionValuesReachEveryModuleThroughTheContext)
{
    context->PushNewFrame();
    context->SetSessionValues("Stroop", 2026, 3, 4, 7, 8, 9);
    // What the advisor report and other modules read by name.
    EXPECT_EQ(qzxGetContextValue("Experiment"), "Stroop");
    EXPECT_EQ(qzxGetContextValue("SessionDate"), "03-04-2026");
    EXPECT_EQ(qzxGetContextValue("SessionTime"), "07:08:09");
    EXPECT_TRUE(context->GetAttribLogFlag("SessionDate"));
    context->SetSessionValues("Now");
    EXPECT_EQ(qzxGetContextValue("SessionDate").size(), 10u);
}
