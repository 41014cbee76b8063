// What the windowed end-to-end tests share: the Stroop example edited and
// packed into a paradigm, and TrialPlayer started on it in a window of a
// private X server with its own home folder, its output in a file.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace e2e
{

// The example with every (from, to) edit applied, packed by tessaly-pack
// with the manifest into folder/Stroop; that paradigm folder, or an empty path on failure.
inline std::filesystem::path PackExample(const std::filesystem::path& bin,
                                         const std::filesystem::path& source,
                                         const std::filesystem::path& folder,
                                         const std::vector<std::pair<std::string, std::string>>& edits,
                                         const std::string& manifest = R"({"properties":[],"files":[]})")
{
    std::string script = ReadFile(source / "examples/stroop/stroop.qzs");
    for (const auto& [from, to] : edits)
    {
        if (!ReplaceEvery(script, from, to))
        {
            ADD_FAILURE() << "not in the example: " << from;
            return {};
        }
    }
    WriteFile(folder / "src/stroop.qzs", script);
    WriteFile(folder / "src/manifest.json", manifest);
    const std::filesystem::path paradigm = folder / "Stroop";
    std::string output;
    const int rc =
        RunCommand(Quote(bin / "tessaly-pack") + " --script " + Quote(folder / "src/stroop.qzs") +
                       " --manifest " + Quote(folder / "src/manifest.json") + " --out " + Quote(paradigm),
                   output);
    EXPECT_EQ(rc, 0) << output;
    return rc == 0 ? paradigm : std::filesystem::path();
}

// Starts TrialPlayer on the paradigm in a window of the session, HOME at
// home, standard output and error into out.
inline pid_t StartPlayerInWindow(const WindowSession& session, const std::filesystem::path& bin,
                                 const std::filesystem::path& paradigm, const std::filesystem::path& home,
                                 const std::filesystem::path& out)
{
    return session.Launch(bin / "TrialPlayer", {paradigm.string()}, out, {}, home);
}

// Unpacks the one archive the run left in its home's desktop folder into
// `to`; false (with the failure recorded) when there is not exactly one or
// it does not unpack.
inline bool UnpackTheArchive(const std::filesystem::path& home, const std::filesystem::path& to,
                             const std::string& output)
{
    std::vector<std::filesystem::path> archives;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(home / "Desktop/Tessalite", ec))
        archives.push_back(e.path());
    EXPECT_EQ(archives.size(), 1u) << output;
    if (archives.size() != 1)
        return false;
    std::string check;
    const int rc = RunCommand("unzip -q " + Quote(archives[0]) + " -d " + Quote(to), check);
    EXPECT_EQ(rc, 0) << check;
    return rc == 0;
}

} // namespace e2e
