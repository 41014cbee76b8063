// tessaly-convert: converts a run's text data log into the binary data file
// (and the tab-separated export when asked) with the same code a run uses,
// showing progress on long logs and a clear message for every error.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "design/datafile/data_file_converter.h"
#include "design/datafile/tab_export.h"
#include "platform/signal/file_size_limit.h"

namespace
{

// Written to standard output for --help and to standard error beside a usage fault.
void Usage(FILE* out)
{
    std::fputs("usage: tessaly-convert [options] LOG\n"
               "Converts a text data log into its binary data file (LOG without its last four characters,\n"
               "then .tsdx3).\n"
               "  -e, --export           also write the tab-separated export (...-Export.txt)\n"
               "  -c, --columns FILE     column definition file for the export\n"
               "  -o, --output FILE      name of the binary data file\n"
               "  -x, --export-file FILE name of the export\n"
               "  -d, --output-folder DIR\n"
               "                         write the binary data file and the export into DIR (a folder\n"
               "                         that exists, for instance on a disk with room when the log's\n"
               "                         own disk is full); -o and -x names are taken as given\n"
               "  -q, --quiet            no progress line\n"
               "  -v, --verbose          progress with subject, session and record counts\n"
               "Exit status: 0 converted; 2 the log was cut short (every complete frame converted);\n"
               "1 any other error (nothing written, or the binary data file alone when only the export\n"
               "failed, as the message says); 64 wrong usage.\n",
               out);
}

// The program prints the converter's message itself, and whole: a log cut
// short is explained in more than the 255 units a data file's message holds.
constexpr int32_t kWholeMessage = -1;

// Drops the last four characters whatever they are, so "run 1.txt" gives "run 1"; a name shorter
// than four is kept whole and the suffixes are appended to it.
std::string Stem(const std::string& name)
{
    return name.size() < 4 ? name : name.substr(0, name.size() - 4);
}

} // namespace

int main(int argc, char** argv)
{
    tessaly::IgnoreFileSizeSignal();
    std::string log;
    std::string binary;
    std::string exportName;
    std::string columns;
    std::string outputFolder;
    bool writeExport = false;
    // 1 is the plain progress line, 0 none (-q), 2 the verbose one; of -q and -v, the last given
    // wins.
    int progress = 1;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // Takes the next argument as the value even when it starts with '-'; a missing value ends
        // the program at once with status 64.
        auto value = [&](std::string& into)
        {
            if (i + 1 >= argc)
            {
                std::fprintf(stderr, "tessaly-convert: %s needs a value\n", arg.c_str());
                std::exit(64);
            }
            into = argv[++i];
        };
        if (arg == "-h" || arg == "--help")
        {
            Usage(stdout);
            return 0;
        }
        // -c and -x below turn the export on as well, since they only shape an export.
        if (arg == "-e" || arg == "--export")
            writeExport = true;
        else if (arg == "-c" || arg == "--columns")
        {
            value(columns);
            writeExport = true;
        }
        else if (arg == "-o" || arg == "--output")
            value(binary);
        else if (arg == "-d" || arg == "--output-folder")
            value(outputFolder);
        else if (arg == "-x" || arg == "--export-file")
        {
            value(exportName);
            writeExport = true;
        }
        else if (arg == "-q" || arg == "--quiet")
            progress = 0;
        else if (arg == "-v" || arg == "--verbose")
            progress = 2;
        else if (arg == "--")
        {
            // After "--" the next argument is taken as the log even if it starts with '-'; the
            // arguments after it are parsed as options again.
            if (i + 1 < argc)
                log = argv[++i];
        }
        else if (!arg.empty() && arg[0] == '-')
        {
            std::fprintf(stderr, "tessaly-convert: unknown option %s\n", arg.c_str());
            Usage(stderr);
            return 64;
        }
        else if (log.empty())
            log = arg;
        else
        {
            // A second plain argument is refused rather than taken as another log.
            std::fprintf(stderr, "tessaly-convert: one log at a time (%s)\n", arg.c_str());
            return 64;
        }
    }
    if (log.empty())
    {
        Usage(stderr);
        return 64;
    }
    // The files are named after the log; in another folder when one is
    // given, so that a log on a full disk converts onto one with room.
    std::string stem = Stem(log);
    if (!outputFolder.empty())
    {
        std::error_code ec;
        // ec tells a folder that could not be examined, whose system message is shown, from one
        // that is missing or is a file; exists then picks between those two.
        if (!std::filesystem::is_directory(outputFolder, ec))
        {
            std::fprintf(stderr, "tessaly-convert: %s: %s\n", outputFolder.c_str(),
                         ec && ec != std::errc::no_such_file_or_directory ? ec.message().c_str()
                         : std::filesystem::exists(outputFolder, ec)      ? "is not a folder"
                                                                          : "no such folder");
            return 64;
        }
        // Only the stem's file name moves: log /data/run.txt with -d /mnt/room gives
        // /mnt/room/run, hence /mnt/room/run.tsdx3 and /mnt/room/run-Export.txt; -o and -x names
        // are kept as given.
        stem = (std::filesystem::path(outputFolder) / std::filesystem::path(stem).filename()).string();
    }
    if (binary.empty())
        binary = stem + ".tsdx3";
    if (exportName.empty())
        exportName = stem + "-Export.txt";

    using namespace tessaly::datafile;
    int32_t line = 0;
    std::string message;
    ConvertResult details;
    // The converter fills line and message; details says where it failed and whether the binary
    // file was written, which picks the exit status below.
    const int32_t error =
        ConvertTextDataFile(log, binary, line, kWholeMessage, message, progress, nullptr,
                            "Converting data file...", writeExport, exportName, columns, &details);
    // The export is named through TabExport::ExportFileName, and this is the name the success and
    // cut-log messages report.
    const std::string written =
        binary + (writeExport ? " and " + TabExport::ExportFileName(exportName) : std::string());
    if (error == ConvertOk)
    {
        std::printf("%s: converted into %s\n", log.c_str(), written.c_str());
        return 0;
    }
    const std::string where = DescribeConvertFailure(details);
    std::fprintf(stderr, "tessaly-convert: %s: %s (%s; error %d)\n", log.c_str(), message.c_str(),
                 where.c_str(), error);
    // A cut log must get status 2 even when its binary file was written, so it is kept out of this
    // branch.
    if (!IsLogCut(error) && details.binaryWritten)
    {
        // Only the export failed: the binary file is whole and stays.
        std::fprintf(stderr, "tessaly-convert: %s: written: %s (not its export)\n", log.c_str(),
                     binary.c_str());
        return 1;
    }
    // A cut log still converts every complete frame, so the files are listed and status 2 sets it
    // apart from other failures.
    if (IsLogCut(error))
    {
        std::fprintf(stderr, "tessaly-convert: %s: written: %s\n", log.c_str(), written.c_str());
        return 2;
    }
    // Any other failure claims nothing written and gives status 1.
    return 1;
}
