// A module's errors as a script sees them: a table of cases, each a few
// script lines that raise one error number and the text the script must
// read for it. The cases become one design script that catches each error
// and prints its number and text on one line; the check reads the lines
// back. A module's table walks every error number its code raises, so
// that none reaches a script without its text, with the engine's generic
// text or with a format field left in it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace testsupport
{

struct ScriptErrorCase
{
    int32_t number;
    // Script lines (each ending in CR LF) run under On Error Resume Next;
    // the first error they raise is the case's.
    std::string lines;
    // The text the script reads: the published text with its fields
    // filled as the case fills them.
    std::string text;
};

// The text the engine gives an error whose module gave none.
inline constexpr const char* kGenericErrorText = "Application-defined or object-defined error";

// The design script's lines for the cases, in order: each case clears the
// error, runs its lines and prints "Case <i>|<number>|<text>" with the
// text's line ends written as \r and \n.
inline std::string ScriptErrorCaseLines(std::span<const ScriptErrorCase> cases)
{
    std::string lines = "    On Error Resume Next\r\n";
    for (size_t i = 0; i < cases.size(); ++i)
    {
        lines += "    Err.Clear\r\n" + cases[i].lines;
        lines +=
            "    Print \"Case " + std::to_string(i) +
            "|\" & Err.Number & \"|\" & Replace(Replace(Err.Description, vbCr, \"\\r\"), vbLf, \"\\n\")\r\n";
    }
    return lines + "    On Error GoTo 0\r\n";
}

inline std::string EscapeLineEnds(const std::string& text)
{
    std::string out;
    for (const char c : text)
        out += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

// Whether the text still holds a printf-style field (a "%" that a format
// would have replaced).
inline bool HoldsFormatField(const std::string& text)
{
    static const std::regex field(R"(%[-+ #0]*[0-9*]*(\.[0-9*]+)?(hh|h|ll|l|I64|I32)?[sdiuxXfFgGeEcp])");
    return std::regex_search(text, field);
}

// What is wrong with the run's output for the cases, one line each; empty
// when every case printed its number and its text.
inline std::vector<std::string> ScriptErrorCaseFaults(const std::string& output,
                                                      std::span<const ScriptErrorCase> cases)
{
    std::vector<std::string> faults;
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const ScriptErrorCase& c = cases[i];
        const std::string head = "Case " + std::to_string(i) + "|";
        const size_t at = output.find(head);
        const std::string name = "case " + std::to_string(i) + " (" + std::to_string(c.number) + "): ";
        if (at == std::string::npos)
        {
            faults.push_back(name + "the script printed nothing for it");
            continue;
        }
        const size_t end = output.find('\n', at);
        const std::string line =
            output.substr(at + head.size(), end == std::string::npos ? end : end - at - head.size());
        const size_t bar = line.find('|');
        const std::string number = line.substr(0, bar);
        const std::string text = bar == std::string::npos ? std::string() : line.substr(bar + 1);
        if (number != std::to_string(c.number))
            faults.push_back(name + "the script read number " + number + " (" + text + ")");
        else if (text.empty())
            faults.push_back(name + "the script read an empty text");
        else if (text == kGenericErrorText)
            faults.push_back(name + "the script read the engine's generic text");
        else if (text != EscapeLineEnds(c.text))
            faults.push_back(name + "the script read \"" + text + "\", not \"" + EscapeLineEnds(c.text) +
                             "\"");
        else if (HoldsFormatField(c.text))
            faults.push_back(name + "the expected text still holds a format field");
    }
    return faults;
}

// The numbers of a set that no case raises: what a module's table has yet
// to walk, less those named as reached elsewhere.
inline std::set<int32_t> NumbersWithoutCase(const std::set<int32_t>& raised,
                                            std::span<const ScriptErrorCase> cases,
                                            const std::set<int32_t>& reachedElsewhere)
{
    std::set<int32_t> left = raised;
    for (const ScriptErrorCase& c : cases)
        left.erase(c.number);
    for (const int32_t n : reachedElsewhere)
        left.erase(n);
    return left;
}

// Stands, in a case's lines and text, for the folder the script runs in
// (tessaly-run's current folder), which is made only for the run: an error
// that names the current folder is read with it.
inline constexpr const char* kRunFolder = "<run folder>";

// Runs the cases in one script through tessaly-run (in a folder of its
// own, in virtual time): Sub Main's set-up lines, the cases, then Sub
// Main's last lines. `edit` may change the sectioned script before it is
// written (to add data sections). What went wrong, one line each; empty
// when the run ended well and every case read its number and text.
inline std::vector<std::string> RunScriptErrorCases(const std::filesystem::path& tessalyRun,
                                                    const std::string& setUp,
                                                    std::span<const ScriptErrorCase> given,
                                                    const std::string& last = "",
                                                    const std::function<void(std::string&)>& edit = {})
{
    e2e::TempFolder t;
    std::vector<ScriptErrorCase> cases(given.begin(), given.end());
    for (ScriptErrorCase& c : cases)
    {
        e2e::ReplaceEvery(c.lines, kRunFolder, t.Path().string());
        e2e::ReplaceEvery(c.text, kRunFolder, t.Path().string());
    }
    std::string script = e2e::Sectioned("Sub Main()\r\n" + setUp + ScriptErrorCaseLines(cases) + last +
                                        "    Print \"Done\"\r\nEnd Sub\r\n");
    if (edit)
        edit(script);
    e2e::WriteFile(t.Path() / "script.qzs", script);
    std::string output;
    const int rc = e2e::RunCommand("cd " + e2e::Quote(t.Path()) + " && TESSALY_DISPLAY_BLANK=virtual " +
                                       e2e::Quote(tessalyRun) + " script.qzs",
                                   output);
    if (rc != 0 || !e2e::Contains(output, "Done\n"))
        return {"the run did not end well (status " + std::to_string(rc) + "):\n" + output};
    return ScriptErrorCaseFaults(output, cases);
}

// The same for errors that end the run whatever the script's handlers (a
// module's fatal errors): each case runs alone, after the set-up lines,
// with `environment` (shell assignments) before tessaly-run, and the run's
// report must give the case's number and text. `edit` may change each
// sectioned script before it is written (to add procedures).
inline std::vector<std::string> RunFatalScriptErrorCases(const std::filesystem::path& tessalyRun,
                                                         const std::string& setUp,
                                                         std::span<const ScriptErrorCase> cases,
                                                         const std::string& environment = "",
                                                         const std::function<void(std::string&)>& edit = {})
{
    std::vector<std::string> faults;
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const ScriptErrorCase& c = cases[i];
        const std::string name = "case " + std::to_string(i) + " (" + std::to_string(c.number) + "): ";
        e2e::TempFolder t;
        std::string script = e2e::Sectioned("Sub Main()\r\n    On Error Resume Next\r\n" + setUp + c.lines +
                                            "    Print \"Survived\"\r\nEnd Sub\r\n");
        if (edit)
            edit(script);
        e2e::WriteFile(t.Path() / "script.qzs", script);
        std::string output;
        const int rc = e2e::RunCommand("cd " + e2e::Quote(t.Path()) + " && " + environment + " " +
                                           e2e::Quote(tessalyRun) + " script.qzs",
                                       output);
        const std::string report =
            "Error number: " + std::to_string(c.number) + "\nError text: " + c.text + "\n";
        if (rc == 0 || e2e::Contains(output, "Survived\n"))
            faults.push_back(name + "the run went on past the error:\n" + output);
        else if (e2e::Contains(output, std::string("Error text: ") + kGenericErrorText + "\n"))
            faults.push_back(name + "the run reported the engine's generic text:\n" + output);
        else if (!e2e::Contains(output, report))
            faults.push_back(name + "the run did not report \"" + EscapeLineEnds(report) + "\":\n" + output);
        else if (HoldsFormatField(c.text))
            faults.push_back(name + "the expected text still holds a format field");
    }
    return faults;
}

} // namespace testsupport
