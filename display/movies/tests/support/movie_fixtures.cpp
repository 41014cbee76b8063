// Movie fixtures made by ffmpeg.
#include "display/movies/tests/support/movie_fixtures.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <vector>

namespace movietest
{

namespace
{
// Owns one temporary directory for the process; path stays empty when mkdtemp fails, and the
// destructor then removes nothing.
struct Folder
{
    std::string path;
    Folder()
    {
        // mkdtemp rewrites the six X characters in place, so the pattern must be a writable array
        // rather than a string literal.
        char pattern[] = "/tmp/tessaly-movies-XXXXXX";
        if (const char* made = mkdtemp(pattern))
            path = made;
    }
    ~Folder()
    {
        // The error_code overload of remove_all reports failure instead of throwing, which matters
        // in a destructor that runs at program exit.
        std::error_code ec;
        if (!path.empty())
            std::filesystem::remove_all(path, ec);
    }
};
} // namespace

std::string FixtureFolder()
{
    // A function-local static is built on the first call, only once even when several threads call
    // together, and is destroyed at exit, which removes the folder.
    static Folder folder;
    return folder.path;
}

int Run(const std::string& command)
{
    return std::system(command.c_str());
}

std::string Capture(const std::string& command)
{
    std::string out;
    // Reads the output in 4096-byte chunks until fread returns 0; a failed popen gives an empty
    // result, and the command's exit status is dropped.
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

std::string MakeMovie(const MovieSpec& spec, const std::string& inputs)
{
    // One lock guards the cache and stays held while ffmpeg runs, so concurrent calls for the same
    // name wait and then share one file.
    static std::mutex lock;
    static std::map<std::string, std::string> made;
    std::lock_guard<std::mutex> hold(lock);
    // A failed run is cached as an empty text too, so each name is tried at most once per program.
    if (auto it = made.find(spec.name); it != made.end())
        return it->second;
    const std::string path = FixtureFolder() + "/" + spec.name;
    // Stripe k (8 pixels wide) is white when bit k of the picture number is set.
    const std::string pattern =
        "geq=lum='if(lt(X,64),255*mod(trunc(N/pow(2,trunc(X/8))),2),64)':cb=128:cr=128";
    // The black color source sets size and rate, and geq paints the stripes into columns 0 to 63
    // and luma 64 to their right; e.g. picture 5, binary 101, has stripes 0 and 2 white.
    const std::string command =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=black:s=" + std::to_string(spec.width) + "x" +
        std::to_string(spec.height) + ":r=" + spec.rate + " " + inputs + " -frames:v " +
        std::to_string(spec.frames) + " -vf \"" + pattern + ",format=yuv420p\" -c:v " + spec.codec + " " +
        spec.extra + " '" + path + "'";
    const std::string result = Run(command) == 0 ? path : std::string();
    made[spec.name] = result;
    return result;
}

int32_t ReadFrameNumber(const uint8_t* row, int32_t x0)
{
    int32_t number = 0;
    for (int bit = 0; bit < 8; ++bit)
    {
        // Samples column x0 + 8*bit + 4, the middle of stripe bit, at 4 bytes per pixel; e.g. bit
        // 3 reads column x0 + 28.
        const uint8_t* pixel = row + 4 * (x0 + bit * 8 + 4);
        const int luma = (pixel[0] + pixel[1] + pixel[2]) / 3;
        // Above 170 counts as white, at most 85 as black, and anything between returns -1 at once;
        // white stripes 0 and 2 with the rest black give 1 + 4 = 5.
        if (luma > 170)
            number |= 1 << bit;
        else if (luma > 85)
            return -1;
    }
    return number;
}

namespace
{
std::vector<char> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}
std::string WriteBeside(const std::string& path, const std::string& suffix, const std::vector<char>& bytes)
{
    // Puts the suffix between stem and extension in the same folder: /tmp/x/a.webm with -cut50
    // becomes /tmp/x/a-cut50.webm, replacing any file of that name.
    const std::filesystem::path p(path);
    const std::string out =
        (p.parent_path() / (p.stem().string() + suffix + p.extension().string())).string();
    std::ofstream(out, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return out;
}
} // namespace

std::string TruncatedCopy(const std::string& path, double fraction)
{
    std::vector<char> bytes = ReadAll(path);
    // Keeps the size times fraction, rounded down: 1000 bytes at 0.25 leave 250 and give the
    // suffix -cut25.
    bytes.resize(static_cast<size_t>(static_cast<double>(bytes.size()) * fraction));
    return WriteBeside(path, "-cut" + std::to_string(static_cast<int>(fraction * 100)), bytes);
}

std::string BitFlippedCopy(const std::string& path, size_t stride, uint32_t seed)
{
    std::vector<char> bytes = ReadAll(path);
    uint32_t state = seed;
    // Touches bytes stride/2, stride/2 + stride and so on; stride 100 flips one bit in bytes 50,
    // 150, 250. The linear congruential state depends only on the seed, so one seed always gives
    // the same file.
    for (size_t i = stride / 2; i < bytes.size(); i += stride)
    {
        state = state * 1664525u + 1013904223u;
        // Bits 24 to 26 of the state choose which of the byte's eight bits flips.
        bytes[i] = static_cast<char>(bytes[i] ^ static_cast<char>(1u << ((state >> 24) & 7)));
    }
    return WriteBeside(path, "-flip" + std::to_string(seed), bytes);
}

std::string HugeKeyPictureCopy(const std::string& path, int32_t fromKey, int32_t* keys)
{
    std::vector<char> bytes = ReadAll(path);
    std::string text(bytes.begin(), bytes.end());
    // A key picture's header follows its start code: width and height, 14
    // bits each, become 11000.
    const std::string startCode = "\x9d\x01\x2a";
    int32_t key = 0;
    // Every match counts as a key picture, and the next search starts one byte on; a match with
    // fewer than 7 bytes left ends the scan. Numbers start at 1, so fromKey 1 or less rewrites
    // every match and fromKey 3 leaves the first two as they were.
    for (size_t at = text.find(startCode); at != std::string::npos && at + 7 <= text.size();
         at = text.find(startCode, at + 1))
        if (++key >= fromKey)
            text.replace(at + 3, 4, std::string("\xf8\x2a\xf8\x2a", 4));
    // Receives the count of matches scanned, including those left unchanged.
    if (keys)
        *keys = key;
    return WriteBeside(path, "-hugekey" + std::to_string(fromKey),
                       std::vector<char>(text.begin(), text.end()));
}

} // namespace movietest
