// Packs the given files into a zip archive with the launcher's writer at the
// launcher's level, for timing against other zip writers (zip_bench.py).
#include "launcher/launcher_utils.h"
#include "launcher/zip_writer.h"
#include "launcher/zvk_simple_exception.h"

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: launcher_zip_bench ARCHIVE FILE...\n");
        return 2;
    }
    try
    {
        trialplayer::CZipWriter zip(argv[1], 8);
        for (int i = 2; i < argc; ++i)
            zip.AddFile(argv[i], trialplayer::GetFileStem(argv[i]) + trialplayer::GetFileExtension(argv[i]));
        zip.Close();
    }
    catch (const trialplayer::CZvkSimpleException& e)
    {
        std::fprintf(stderr, "%d %s\n", e.GetCode(), e.GetMessage().c_str());
        return 1;
    }
    // The peak resident size of this program (not of whoever started it),
    // for the memory check.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            std::printf("%s\n", line.c_str());
    return 0;
}
