// The fuzz targets as plain programs, for builds without libFuzzer (g++):
// every file of the corpus folders and files given is run once, then seeded
// mutations of them (byte flips, inserted dictionary words and corpus
// pieces, deleted and repeated ranges) for the given time. A crash or an
// escaping exception ends the program abnormally and leaves the input that
// caused it in "<program>.crash" in the current folder; one input running
// longer than the limit, or one that a sanitizer reports, is left the same
// way.
//
// usage: PROGRAM [-seconds=N] [-seed=N] [-timeout=N] CORPUS...
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// In a sanitizer build every report is a fault: undefined behaviour stops
// the program as a memory error does, and both end in abort(), so that the
// signal handler below leaves the input behind. The environment's options
// still win.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options()
{
    return "abort_on_error=1";
}
extern "C" __attribute__((visibility("default"))) const char* __ubsan_default_options()
{
    return "halt_on_error=1:abort_on_error=1:print_stacktrace=1";
}

namespace
{

// The input being run, for the signal handler to leave behind.
const std::string* g_current = nullptr;
std::string g_crashPath;

void LeaveInput()
{
    if (g_current == nullptr)
        return;
    const int fd = ::open(g_crashPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const char* p = g_current->data();
    size_t left = g_current->size();
    while (left > 0)
    {
        const ssize_t n = ::write(fd, p, left);
        if (n <= 0)
            break;
        p += n;
        left -= static_cast<size_t>(n);
    }
    ::close(fd);
}

void OnFatalSignal(int signal)
{
    LeaveInput();
    const char* what =
        signal == SIGALRM ? "fuzz: an input ran past the time limit\n" : "fuzz: an input crashed\n";
    (void)!::write(2, what, std::strlen(what));
    std::signal(signal == SIGALRM ? SIGABRT : signal, SIG_DFL);
    ::raise(signal == SIGALRM ? SIGABRT : signal);
}

std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Words that the readers of this tree give meaning to: markers of the text
// log and the script file, archive tags, XML and JSON punctuation.
using namespace std::string_view_literals;
const std::string_view kDictionary[] = {"\r\n"sv,
                                        "\n"sv,
                                        ": "sv,
                                        "Level: "sv,
                                        "*** LogFrame Start ***"sv,
                                        "*** LogFrame End ***"sv,
                                        "*** Header End ***"sv,
                                        "LevelName: "sv,
                                        "Experiment: "sv,
                                        "Subject: "sv,
                                        "Session: "sv,
                                        "\xFF\xFE\xFF"sv,
                                        "\xFF\xFF"sv,
                                        "\x7F\xFF"sv,
                                        "\x80\x01"sv,
                                        "<"sv,
                                        ">"sv,
                                        "</"sv,
                                        "=\""sv,
                                        "\""sv,
                                        "{"sv,
                                        "}"sv,
                                        "["sv,
                                        "]"sv,
                                        ","sv,
                                        "\\u0000"sv,
                                        "**********"sv,
                                        "!"sv,
                                        "BEGIN!"sv,
                                        "END!"sv,
                                        "\x00\x00\x00\x00"sv,
                                        "\xFF\xFF\xFF\xFF"sv,
                                        "\x00\x80"sv,
                                        "\xEF\xBB\xBF"sv,
                                        "\xC3\xA4"sv,
                                        "\xF0\x9F\x98\x80"sv};

std::string Mutate(std::string text, const std::vector<std::string>& corpus, std::mt19937& random)
{
    auto pick = [&random](size_t n)
    { return n ? std::uniform_int_distribution<size_t>(0, n - 1)(random) : 0; };
    const int steps = 1 + static_cast<int>(pick(8));
    for (int i = 0; i < steps; ++i)
    {
        const size_t at = pick(text.size() + 1);
        switch (pick(7))
        {
        case 0:
            if (!text.empty())
                text[pick(text.size())] ^= static_cast<char>(1u << pick(8));
            break;
        case 1:
            if (!text.empty())
                text[pick(text.size())] = static_cast<char>(pick(256));
            break;
        case 2:
        {
            const std::string_view word = kDictionary[pick(std::size(kDictionary))];
            text.insert(at, word.data(), word.size());
            break;
        }
        case 3:
            text.erase(at, pick(64) + 1);
            break;
        case 4:
            if (at < text.size())
                text.insert(at, text.substr(at, pick(256) + 1));
            break;
        case 5:
            if (!corpus.empty())
            {
                const std::string& other = corpus[pick(corpus.size())];
                const size_t from = pick(other.size() + 1);
                text.insert(at, other.substr(from, pick(512) + 1));
            }
            break;
        default:
            text.resize(at);
            break;
        }
    }
    return text;
}

void Run(const std::string& input, unsigned timeoutSeconds)
{
    g_current = &input;
    ::alarm(timeoutSeconds);
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    ::alarm(0);
    g_current = nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    double seconds = 0;
    unsigned seed = 1;
    unsigned timeout = 20;
    std::vector<std::string> corpus;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg.rfind("-seconds=", 0) == 0)
            seconds = std::atof(arg.c_str() + 9);
        else if (arg.rfind("-seed=", 0) == 0)
            seed = static_cast<unsigned>(std::strtoul(arg.c_str() + 6, nullptr, 10));
        else if (arg.rfind("-timeout=", 0) == 0)
            timeout = static_cast<unsigned>(std::strtoul(arg.c_str() + 9, nullptr, 10));
        else if (std::filesystem::is_directory(arg))
        {
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::directory_iterator(arg))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
            std::sort(files.begin(), files.end());
            for (const auto& f : files)
                corpus.push_back(ReadAll(f));
        }
        else if (std::filesystem::is_regular_file(arg))
            corpus.push_back(ReadAll(arg));
        else
        {
            std::fprintf(stderr, "fuzz: %s is neither an option nor a corpus file or folder\n", arg.c_str());
            return 64;
        }
    }
    g_crashPath = std::filesystem::path(argv[0]).filename().string() + ".crash";
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer reports a fault with its stack and then aborts,
    // which leaves the input behind all the same.
    for (int s : {SIGABRT, SIGALRM})
#else
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGALRM})
#endif
        std::signal(s, OnFatalSignal);
    std::set_terminate(
        []
        {
            LeaveInput();
            std::fputs("fuzz: an exception escaped the target\n", stderr);
            std::_Exit(70);
        });

    for (const std::string& input : corpus)
        Run(input, timeout);
    Run(std::string(), timeout);
    std::mt19937 random(seed);
    size_t runs = corpus.size() + 1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (seconds > 0 && std::chrono::steady_clock::now() < end)
    {
        const std::string base = corpus.empty() ? std::string() : corpus[runs % corpus.size()];
        Run(Mutate(base, corpus, random), timeout);
        ++runs;
    }
    std::printf("fuzz: %zu inputs, no fault\n", runs);
    return 0;
}
