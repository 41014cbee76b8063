// tessaly-graph-ids run as a researcher runs it: the ids it prints are the
// ones the graph builder gives the same elements in its load reports.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

#include "common/guid.h"
#include "media/graph/media_graph.h"

namespace
{
// The tool's standard output and exit status.
std::pair<std::string, int> RunTool(const std::string& arguments)
{
    std::string text;
    FILE* pipe = popen((std::string(TESSALY_GRAPH_IDS_PATH) + " " + arguments + " 2>&1").c_str(), "r");
    if (!pipe)
        return {text, -1};
    char buffer[4096];
    size_t read = 0;
    while ((read = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, read);
    const int status = pclose(pipe);
    return {text, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}
} // namespace

TEST(GraphIdsTool, PrintsTheBuildersClassIdOfEachElementAsked)
{
    ASSERT_TRUE(mediagraph::EnsureGstreamer());
    const auto [text, status] = RunTool("WAVPARSE filesrc");
    EXPECT_EQ(status, 0) << text;
    for (const char* factory : {"wavparse", "filesrc"})
    {
        const std::string id = CanonicalGuidText(mediagraph::FactoryClassId(factory));
        const size_t at = text.find(id);
        ASSERT_NE(at, std::string::npos) << factory << "\n" << text;
        const std::string line = text.substr(at, text.find('\n', at) - at);
        EXPECT_NE(line.find(std::string(" ") + factory + " "), std::string::npos) << line;
    }
    EXPECT_EQ(text.find("qtdemux"), std::string::npos) << text;
}

TEST(GraphIdsTool, AWordNoElementHoldsExitsWithTwo)
{
    const auto [text, status] = RunTool("no-such-element-anywhere");
    EXPECT_EQ(status, 2) << text;
    EXPECT_EQ(RunTool("--help").second, 0);
}
