// The error numbers a module's code raises, read from its sources: the first
// argument of every call of a raising function (Throw…, Raise…, …Error,
// …Exception, …Fatal) when it is a number. A module's test walks them and
// checks that the module's table has a text for each, so that no error of
// the module reaches a script as the engine's "Application-defined or
// object-defined error".
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport
{

// Below this a first argument is a marker or a count, not a message number.
inline constexpr int32_t kLowestMessageNumber = 900;

// Calls `visit` with each C++ source and header under folder, its tests
// folders left out.
inline void ForEachSourceFile(const std::filesystem::path& folder,
                              const std::function<void(const std::filesystem::path&)>& visit)
{
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec))
    {
        const std::filesystem::path& path = it->path();
        if (it->is_directory() && path.filename() == "tests")
        {
            it.disable_recursion_pending();
            continue;
        }
        if (path.extension() == ".cpp" || path.extension() == ".h")
            visit(path);
    }
}

inline std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The numbers passed to the calls that `call` finds in the sources under
// folder (tests folders left out), its first group being the argument: a
// number from the lowest message number on, or one of the named constants.
inline std::set<int32_t> NumbersPassedTo(const std::filesystem::path& folder, const std::regex& call,
                                         const std::map<std::string, int32_t>& constants)
{
    std::set<int32_t> numbers;
    ForEachSourceFile(folder,
                      [&](const std::filesystem::path& path)
                      {
                          const std::string source = ReadText(path);
                          for (std::sregex_iterator m(source.begin(), source.end(), call), none; m != none;
                               ++m)
                          {
                              const std::string argument = (*m)[1].str();
                              if (const auto named = constants.find(argument); named != constants.end())
                                  numbers.insert(named->second);
                              else if (argument.size() >= 3 && argument.size() <= 5 &&
                                       argument.find_first_not_of("0123456789") == std::string::npos &&
                                       std::stoi(argument) >= kLowestMessageNumber)
                                  numbers.insert(std::stoi(argument));
                          }
                      });
    return numbers;
}

// The numbers raised in the sources under folder (tests folders left out);
// a first argument that is one of the named constants counts as its number.
inline std::set<int32_t> RaisedNumbers(const std::filesystem::path& folder,
                                       const std::map<std::string, int32_t>& constants = {})
{
    static const std::regex call(R"(\b\w*(?:Throw|Raise|Error|Exception|Fatal)\w*\s*\(\s*(\w+)\b)");
    return NumbersPassedTo(folder, call, constants);
}

// The message constants a module's strings header declares ("kName = 12345"),
// by name; those below the lowest message number (a list's names, a count)
// are left out.
inline std::map<std::string, int32_t> MessageConstants(const std::filesystem::path& header)
{
    static const std::regex declaration(R"(\b(k\w+)\s*=\s*([0-9]+)\b)");
    const std::string source = ReadText(header);
    std::map<std::string, int32_t> constants;
    for (std::sregex_iterator m(source.begin(), source.end(), declaration), none; m != none; ++m)
        if (const int32_t number = std::stoi((*m)[2].str()); number >= kLowestMessageNumber)
            constants[(*m)[1].str()] = number;
    return constants;
}

// The numbers of the constants that the sources under folder (tests folders
// left out) use anywhere but in their declaration. A module that raises
// through named constants hands them on (to a helper that throws, to a
// recorded open error, to a failing return) more often than it passes them
// first to a raising call, so every use counts as raised.
inline std::set<int32_t> UsedMessageConstants(const std::filesystem::path& folder,
                                              const std::map<std::string, int32_t>& constants)
{
    static const std::regex name(R"(\b(k\w+)\b(\s*=\s*[0-9])?)");
    std::set<int32_t> numbers;
    ForEachSourceFile(folder,
                      [&](const std::filesystem::path& path)
                      {
                          const std::string source = ReadText(path);
                          for (std::sregex_iterator m(source.begin(), source.end(), name), none; m != none;
                               ++m)
                              if (const auto named = constants.find((*m)[1].str());
                                  named != constants.end() && !(*m)[2].matched)
                                  numbers.insert(named->second);
                      });
    return numbers;
}

// The numbers a module raises through the engine itself, as the third
// argument of QzvmRaiseError (the thread and the fatal flag come first, so
// RaisedNumbers does not see them): a number, or one of the named constants.
inline std::set<int32_t> EngineRaisedNumbers(const std::filesystem::path& folder,
                                             const std::map<std::string, int32_t>& constants = {})
{
    static const std::regex call(R"(\bQzvmRaiseError\s*\(\s*[^,()]+,\s*[^,()]+,\s*(\w+)\b)");
    return NumbersPassedTo(folder, call, constants);
}

// The calls in the sources under folder (tests folders left out) that read
// the table a module installs as its own (the throw and format helpers of
// the common resource texts), as "file:line". A module that installs no
// table must have none: its texts are read from its own table by its own
// helpers, and a call of the common ones reaches a script with no text.
inline std::vector<std::string> InstalledTableReaders(const std::filesystem::path& folder)
{
    static const std::regex call(
        R"(\b(?:ThrowRteException|MakeRteException|FormatResourceString|LoadResourceString|GetResourceStringField)\s*\()");
    std::vector<std::string> calls;
    ForEachSourceFile(folder,
                      [&](const std::filesystem::path& path)
                      {
                          std::ifstream in(path);
                          std::string line;
                          for (int number = 1; std::getline(in, line); ++number)
                              if (std::regex_search(line, call))
                                  calls.push_back(path.lexically_normal().string() + ":" +
                                                  std::to_string(number));
                      });
    return calls;
}

} // namespace testsupport
