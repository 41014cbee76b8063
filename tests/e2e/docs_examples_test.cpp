// The researcher's guide's examples run as the guide shows them: each
// docs/examples/*.qzs runs through tessaly-run headless on the virtual
// blank, in a folder that holds the questionnaire's tone.wav and
// movie.mp4, with its sounds going to a file. An example states what it
// prints in lines "Prints: TEXT" before its first section, and how the run
// ends in "Run: succeeded" or "Run: failed"; the output must hold each.
// Every example the guide names exists, and every example is named there.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace fs = std::filesystem;
using e2e::Quote;
using e2e::RunCommand;

namespace
{

const fs::path kDocsBin = E2E_BIN_DIR;
const fs::path kDocsSource = E2E_SOURCE_DIR;

struct DocsExample
{
    std::string name;
    std::vector<std::string> prints;
    bool succeeds = true;
    std::string environment;
    std::string simulator;
};

// What an example says of itself, from its lines before the first section.
DocsExample ReadDocsExample(const fs::path& path)
{
    DocsExample example;
    example.name = path.filename().string();
    std::istringstream in(e2e::ReadFile(path));
    std::string line;
    while (std::getline(in, line))
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind("**********", 0) == 0)
            break;
        if (line.rfind("Prints: ", 0) == 0)
        {
            std::string text = line.substr(8);
            // A printed line that ends in blanks is written with a final |.
            if (!text.empty() && text.back() == '|')
                text.pop_back();
            example.prints.push_back(text);
        }
        else if (line == "Run: failed")
            example.succeeds = false;
        else if (line.rfind("Environment: ", 0) == 0)
            example.environment += " " + line.substr(13);
        else if (line.rfind("Tempra-sim: ", 0) == 0)
            example.simulator = line.substr(12);
    }
    return example;
}

std::vector<fs::path> DocsExamples()
{
    std::vector<fs::path> found;
    for (const fs::directory_entry& e : fs::directory_iterator(kDocsSource / "docs/examples"))
        if (e.path().extension() == ".qzs")
            found.push_back(e.path());
    std::sort(found.begin(), found.end());
    return found;
}

// A simulated Tempra box for an example, in a folder of the test's own,
// stopped by its process id.
class DocsTempraSim
{
public:
    DocsTempraSim(const fs::path& folder, const std::string& arguments)
    {
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
        const std::string command = "exec " + Quote(kDocsBin / "tempra-sim") + " --dir " + Quote(folder) +
                                    " " + arguments + " >/dev/null";
        m_pid = fork();
        if (m_pid == 0)
        {
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // Its discovery file says it is ready.
        for (int i = 0; i < 500; ++i)
        {
            for (const fs::directory_entry& e : fs::directory_iterator(folder))
                if (e.path().extension() == ".device")
                    return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "tempra-sim " << arguments << " did not come up";
    }
    ~DocsTempraSim()
    {
        if (m_pid > 0)
        {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
    }
    DocsTempraSim(const DocsTempraSim&) = delete;
    DocsTempraSim& operator=(const DocsTempraSim&) = delete;

private:
    pid_t m_pid = -1;
};

class DocsExampleRun : public ::testing::TestWithParam<std::string>
{
};

TEST_P(DocsExampleRun, RunsAsTheGuideSays)
{
    const DocsExample example = ReadDocsExample(kDocsSource / "docs/examples" / GetParam());
    ASSERT_FALSE(example.prints.empty()) << example.name << " says nothing it prints";
    e2e::TempFolder t;
    std::string output;
    ASSERT_EQ(RunCommand(Quote(kDocsSource / "examples/questionnaire/make-media.sh") + " " + Quote(t.Path()),
                         output),
              0)
        << output;
    fs::copy_file(kDocsSource / "docs/examples" / GetParam(), t.Path() / GetParam());
    fs::create_directories(t.Path() / "home");
    std::unique_ptr<DocsTempraSim> simulator;
    std::string environment = example.environment;
    if (!example.simulator.empty())
    {
        simulator = std::make_unique<DocsTempraSim>(t.Path() / "sim", example.simulator);
        environment += " TESSALY_TEMPRA_SIM=1 TESSALY_TEMPRA_SIM_DIR=" + Quote(t.Path() / "sim");
    }
    const int rc = RunCommand(
        "cd " + Quote(t.Path()) +
            " && env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u TESSALY_DISPLAY_FRAMES HOME=" +
            Quote(t.Path() / "home") +
            " TESSALY_DISPLAY_BACKEND=offscreen TESSALY_DISPLAY_BLANK=virtual TESSALY_DIALOGS=scripted "
            "TESSALY_SOUND_OUTPUT=" +
            Quote("file:" + (t.Path() / "heard.wav").string()) + environment + " " +
            Quote(kDocsBin / "tessaly-run") + " " + Quote(t.Path() / GetParam()),
        output);
    EXPECT_EQ(rc == 0, example.succeeds) << output;
    EXPECT_TRUE(e2e::Contains(output, example.succeeds ? "Run succeeded." : "Run failed.")) << output;
    for (const std::string& text : example.prints)
        EXPECT_TRUE(e2e::Contains(output, text + "\n")) << "missing: " << text << "\n" << output;
}

std::vector<std::string> DocsExampleNames()
{
    std::vector<std::string> names;
    for (const fs::path& path : DocsExamples())
        names.push_back(path.filename().string());
    return names;
}

INSTANTIATE_TEST_SUITE_P(Guide, DocsExampleRun, ::testing::ValuesIn(DocsExampleNames()),
                         [](const ::testing::TestParamInfo<std::string>& info)
                         {
                             std::string name;
                             for (char c : info.param.substr(0, info.param.size() - 4))
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

// The guide and its examples name each other: no example the guide links is
// missing, and none stands unexplained.
TEST(DocsExamples, TheGuideNamesEveryExampleAndEveryNamedExampleExists)
{
    std::string guide;
    for (const fs::directory_entry& e : fs::directory_iterator(kDocsSource / "docs"))
        if (e.path().extension() == ".md")
            guide += e2e::ReadFile(e.path());
    std::set<std::string> named;
    for (size_t at = guide.find("examples/"); at != std::string::npos; at = guide.find("examples/", at + 1))
    {
        const size_t end = guide.find(".qzs", at);
        if (end == std::string::npos)
            break;
        const std::string name = guide.substr(at + 9, end + 4 - at - 9);
        if (name.find_first_of(" /()`[]\n") == std::string::npos)
            named.insert(name);
    }
    std::set<std::string> present;
    for (const fs::path& path : DocsExamples())
        present.insert(path.filename().string());
    for (const std::string& name : present)
        EXPECT_TRUE(named.count(name)) << "docs/examples/" << name << " is not named in docs/";
    for (const std::string& name : named)
    {
        const bool bundled = fs::exists(kDocsSource / "examples" / name.substr(0, name.find('.')) / name);
        EXPECT_TRUE(bundled || present.count(name)) << "docs name examples/" << name << ", which is missing";
    }
}

// A copy of an example works as a study: a button device it opens makes
// responses of the gestures its controls and dialogs wait for. A record left
// at 0 opens a device whose clicks answer nothing, which automatic responses
// would not show.
TEST(DocsExamples, EveryButtonDeviceIsOpenedWithItsResponseTypes)
{
    std::vector<fs::path> scripts = DocsExamples();
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(kDocsSource / "examples"))
        if (e.path().extension() == ".qzs")
            scripts.push_back(e.path());
    const std::regex record(R"(Dim\s+(\w+)\s+As\s+ButtonDeviceInfo)", std::regex::icase);
    size_t seen = 0;
    for (const fs::path& path : scripts)
    {
        const std::string text = e2e::ReadFile(path);
        for (std::sregex_iterator it(text.begin(), text.end(), record), end; it != end; ++it)
        {
            ++seen;
            const std::string name = (*it)[1].str();
            const std::regex set("\\b" + name + "\\.ResponseTypes\\s*=", std::regex::icase);
            const std::regex open("\\.Open\\s+" + name + "\\b", std::regex::icase);
            std::smatch setAt;
            std::smatch openAt;
            const std::string rest = text.substr(static_cast<size_t>(it->position(0)));
            ASSERT_TRUE(std::regex_search(rest, openAt, open)) << path << ": " << name << " is never opened";
            EXPECT_TRUE(std::regex_search(rest, setAt, set) && setAt.position(0) < openAt.position(0))
                << path.lexically_relative(kDocsSource) << ": the button device opened with " << name
                << " has no ResponseTypes: its clicks would answer nothing";
        }
    }
    EXPECT_GT(seen, 2u);
}

} // namespace
