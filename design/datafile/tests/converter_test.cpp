/*
 * Runs the whole conversion of a text log into the binary data file, and optionally the
 * tab-separated export, through ConvertDataFile, ConvertTextDataFile and CDataFile::Convert. Logs
 * are written either by CDataFile itself (WriteRun, WriteRunLog) or as text built from Header,
 * Frame and SessionFrame, then converted and read back with ReadStoredFile or checked by an
 * independent Python reader. The cases cover exact round trips of awkward values, logs cut short
 * with or without a file of open frames beside them, malformed logs with their error numbers and
 * lines, and writes failing under a file-size limit. They also cover logs changed during
 * conversion, earlier files kept aside, permissions, leftover temporaries, output naming and
 * context values that override the script's export choices.
 */
#include "design/datafile/data_file_converter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/runtime/output_files.h"
#include "design/datafile/binary_file_reader.h"
#include "design/datafile/data_file.h"
#include "design/datafile/tests/support/log_fixture.h"
#include "tests/fake_context/fake_context.h"
#include "tests/support/environment_variable.h"

namespace fs = std::filesystem;
using namespace datafile_test;
using namespace tessaly::datafile;

namespace
{

const std::string kEmoji = "\xF0\x9F\x98\x80";

// The values a researcher might log that a careless format would mangle.
const std::vector<std::pair<std::string, std::string>> kTrickyValues = {
    {"Stim.Text", "a\tb\nc\rd"},      // escaped on one line
    {"Word", "Grüße " + kEmoji},      // beyond ASCII and the 16-bit range
    {"Note", "*** LogFrame End ***"}, // an end marker as a value
    {"Empty", ""},                    // an empty value
    {"Path", "C:\\data\\new   "},     // backslashes and trailing blanks
};

// Writes a run as the experiment context does: the header at session
// depth, then two blocks of two trials, each frame logged at its depth.
void WriteRun(CDataFile* file, bool withSessionFrame = true)
{
    // WriteRun's frames come out in the order a running experiment finishes them: each trial
    // before the block that holds it, and the session frame last.
    file->IncreaseIndent();
    file->WriteText("*** Header Start ***\n");
    file->WriteVersionPersist();
    for (const char* level : {"Session", "Block", "Trial", "SubTrial", "LogLevel5", "LogLevel6", "LogLevel7",
                              "LogLevel8", "LogLevel9", "LogLevel10"})
        file->WriteText(std::string("LevelName: ") + level + "\n");
    file->WriteAttribute("Experiment", "Stroop");
    file->WriteAttribute("Subject", "7");
    file->WriteAttribute("Session", "2");
    file->WriteAttribute("Display.RefreshRate", "60.000");
    file->WriteText("*** Header End ***\n");
    for (int block = 1; block <= 2; ++block)
    {
        file->IncreaseIndent();
        for (int trial = 1; trial <= 2; ++trial)
        {
            file->IncreaseIndent();
            file->WriteText("Level: 3\n");
            file->WriteText("*** LogFrame Start ***\n");
            file->WriteAttribute("Procedure", "TrialProc");
            file->WriteAttribute("Stim.RT", std::to_string(400 + 10 * block + trial));
            // Only the first trial carries the tricky values, so trials come in two shapes and the
            // binary file gets two trial formats.
            if (block == 1 && trial == 1)
                for (const auto& [name, value] : kTrickyValues)
                    file->WriteAttribute(name, value);
            file->WriteText("*** LogFrame End ***\n");
            file->DecreaseIndent();
        }
        file->WriteText("Level: 2\n");
        file->WriteText("*** LogFrame Start ***\n");
        file->WriteAttribute("Procedure", "BlockProc");
        file->WriteAttribute("BlockList", std::to_string(block));
        file->WriteText("*** LogFrame End ***\n");
        file->DecreaseIndent();
    }
    // Without the session frame the log ends as a run cut off before its last frame.
    if (!withSessionFrame)
        return;
    file->WriteText("Level: 1\n");
    file->WriteText("*** LogFrame Start ***\n");
    file->WriteAttribute("Experiment", "Stroop");
    file->WriteAttribute("Subject", "7");
    file->WriteAttribute("Session", "2");
    file->WriteAttribute("Display.RefreshRate", "60.000");
    file->WriteAttribute("Clock.Scale", "1");
    file->WriteText("*** LogFrame End ***\n");
}

class ConverterTest : public LogFolder
{
protected:
    std::string WriteRunLog(bool withSessionFrame = true)
    {
        CDataFile* file = new CDataFile();
        file->SetFilename(Path("run.txt"));
        file->Open();
        WriteRun(file, withSessionFrame);
        file->Close();
        file->Release();
        return Path("run.txt");
    }

    ConvertResult Convert(const std::string& log, bool writeExport = false,
                          const std::string& definition = "")
    {
        ConvertRequest request;
        request.textLogName = log;
        request.binaryFileName = Path("run.tsdx3");
        request.writeExport = writeExport;
        request.exportFileName = Path("run-Export.txt");
        request.exportColumnDefinition = definition;
        return ConvertDataFile(request);
    }

    // The conversion with the process's file-size limit at limit bytes, as
    // on a full disk: a write past it fails with EFBIG.
    ConvertResult ConvertUnderSizeLimit(const std::string& log, rlim_t limit)
    {
        // The previous limit is saved so it can be put back whatever the conversion does.
        struct rlimit old
        {
        };
        EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        // SIGXFSZ is ignored so that a write past the limit fails with EFBIG instead of ending the
        // test process.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old;
        small.rlim_cur = limit;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const ConvertResult result = Convert(log, true);
        // The limit and then the handler are restored before returning, so later conversions in
        // the same process run without a limit.
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
        std::signal(SIGXFSZ, oldHandler);
        return result;
    }

    StoredFile ReadBack()
    {
        StoredFile file;
        std::string error;
        EXPECT_TRUE(ReadStoredFile(Path("run.tsdx3"), file, error)) << error;
        return file;
    }
};

std::vector<std::string> Texts(const std::vector<std::u16string>& units)
{
    std::vector<std::string> out;
    for (const auto& u : units)
        out.push_back(U8(u));
    return out;
}

TEST_F(ConverterTest, ALoggedRunReadsBackExactlyAsLogged)
{
    const ConvertResult result = Convert(WriteRunLog());
    ASSERT_EQ(result.errorNumber, 0) << result.message;
    EXPECT_EQ(result.message, "Text file converted to TSDX file successfully.");
    EXPECT_EQ(result.lineNumber, 17 + 25 + 10 + 8); // the session frame's end marker

    const StoredFile file = ReadBack();
    EXPECT_EQ(U8(file.formatName), "Zvk Data File");
    EXPECT_EQ(file.versions, (std::vector<uint32_t>{1, 0, 2, 1, 0}));
    EXPECT_EQ(file.interfaceBytes, std::string(12, '\0'));
    ASSERT_EQ(file.contents.size(), 1u);
    EXPECT_EQ(file.contents[0].subject, 7u);
    EXPECT_EQ(file.contents[0].session, 2u);
    EXPECT_EQ(file.contents[0].index, 1u);
    ASSERT_EQ(file.levels.size(), 2u);
    EXPECT_EQ(U8(file.levels[1].name), "Trial");
    EXPECT_EQ(file.levels[1].level, 3u);

    ASSERT_EQ(file.sessions.size(), 1u);
    const StoredSession& session = file.sessions[0];
    EXPECT_EQ(session.storage, 1u);
    EXPECT_EQ(session.subject, 7u);
    EXPECT_EQ(U8(session.experiment), "Stroop");
    EXPECT_EQ(session.created, file.sessionDate);
    EXPECT_EQ(session.record.id, 1u);
    EXPECT_EQ(session.record.number, 2u);
    // Experiment, Subject and Session become the session's identity, not values, so only the two
    // remaining attributes are kept, in logged order.
    EXPECT_EQ(Texts(session.record.values), (std::vector<std::string>{"60.000", "1"}));

    ASSERT_EQ(session.record.children.size(), 2u);
    const StoredRecord& block1 = session.record.children[0];
    EXPECT_EQ(block1.id, 2u);
    EXPECT_EQ(block1.number, 1u);
    EXPECT_EQ(Texts(block1.values), (std::vector<std::string>{"BlockProc", "1"}));
    ASSERT_EQ(block1.children.size(), 2u);
    const StoredRecord& first = block1.children[0];
    EXPECT_EQ(first.id, 3u);
    std::vector<std::string> expected = {
        "TrialProc", "411", "a\\tb\\ncd", "Grüße " + kEmoji, "*** LogFrame End ***", "", "C:\\data\\new   "};
    EXPECT_EQ(Texts(first.values), expected);
    for (const uint16_t flags : first.valueFlags)
        EXPECT_EQ(flags, 4);
    const StoredRecord& last = session.record.children[1].children[1];
    EXPECT_EQ(last.id, 7u);
    EXPECT_EQ(last.number, 2u);
    EXPECT_EQ(Texts(last.values), (std::vector<std::string>{"TrialProc", "422"}));

    // One format per shape: two trial shapes, one block shape, the session.
    ASSERT_EQ(file.formats.size(), 4u);
    EXPECT_EQ(first.format, 1u);
    EXPECT_EQ(block1.children[1].format, 2u);
    EXPECT_EQ(last.format, 2u);
    EXPECT_EQ(file.formats[3].level, 1u);
    EXPECT_EQ(Texts(file.formats[3].names), (std::vector<std::string>{"Display.RefreshRate", "Clock.Scale"}));
    for (const StoredVariable& v : file.variables)
        if (U8(v.name) == "Procedure")
        {
            EXPECT_EQ(U8(v.key), "procedure");
            // Procedure is logged in block and trial frames but not in the session frame, so only
            // the second and third of the ten level entries are set.
            EXPECT_EQ(v.levels, (std::vector<uint32_t>{0, 1, 1, 0, 0, 0, 0, 0, 0, 0}));
            EXPECT_EQ(v.type, 2u);
            EXPECT_EQ(v.flags, 3u);
        }
}

TEST_F(ConverterTest, TheBinaryFileOpensInAnIndependentReader)
{
    ASSERT_EQ(Convert(WriteRunLog()).errorNumber, 0);
    if (::access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "no /usr/bin/python3";
    // The Python snippet lists every stream, prints the first bytes of stream_version with the
    // format name read as UTF-16LE, and dumps the session storage's annotations stream.
    const std::string out = RunPython("import olefile\n"
                                      "o = olefile.OleFileIO('" +
                                      Path("run.tsdx3") +
                                      "')\n"
                                      "print(sorted('/'.join(e) for e in o.listdir()))\n"
                                      "v = o.openstream('stream_version').read()\n"
                                      "print(v[:5].hex(), v[4:30].decode('utf-16-le'))\n"
                                      "print(o.openstream('1/stream_annotations').read().hex())\n");
    EXPECT_EQ(out, "['1/stream_annotations', '1/stream_data', 'stream_annotations', 'stream_index', "
                   "'stream_interface', 'stream_levels', 'stream_recordformat', 'stream_variables', "
                   "'stream_version']\n"
                   "fffeff0d5a Zvk Data File\n"
                   "0000\n");
}

TEST_F(ConverterTest, ALogCutByACrashConvertsEveryCompleteFrameAndReportsTheCut)
{
    const std::string whole = ReadBytes(WriteRunLog(false));
    // Where the first trial frame of block 2 ends (its end marker line).
    const std::string marker = std::string("*\0*\0*\0 \0L\0o\0g\0F\0r\0a\0m\0e\0 \0E\0n\0d\0", 32);
    std::vector<size_t> ends;
    for (size_t at = whole.find(marker); at != std::string::npos; at = whole.find(marker, at + 1))
        if (whole[at - 2] != ' ')                    // not the value that holds the marker's text
            ends.push_back(at + marker.size() + 12); // " ***" and CR LF
    // ends[2] and ends[5] are the block frames; ends[3] ends the first trial of block 2, the last
    // complete frame in most cuts below.
    ASSERT_EQ(ends.size(), 6u);                      // t, t, b, t, t, b
    struct Case
    {
        const char* where;
        size_t size;
        size_t blocks;
        size_t trialsInLast;
    };
    // ends[3] + 41 leaves an odd byte count, half a unit; a cut inside block 2's first trial
    // leaves that block without a complete frame, so only block 1 remains.
    const Case cases[] = {
        {"no session frame", whole.size(), 2, 2},
        {"between frames", ends[3], 2, 1},
        {"inside a value", ends[3] + 40, 2, 1},
        {"inside a UTF-16 unit", ends[3] + 41, 2, 1},
        {"inside the first trial of a block", ends[2] + 30, 1, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.where);
        std::ofstream(Path("cut.txt"), std::ios::binary) << whole.substr(0, c.size);
        const ConvertResult result = Convert(Path("cut.txt"), true);
        EXPECT_EQ(result.errorNumber, ConvertLogCut) << result.message;
        EXPECT_NE(result.message.find("Every complete frame"), std::string::npos) << result.message;
        const StoredFile file = ReadBack();
        ASSERT_EQ(file.sessions.size(), 1u);
        const StoredRecord& session = file.sessions[0].record;
        EXPECT_EQ(file.sessions[0].subject, 7u);
        EXPECT_EQ(session.number, 2u);
        // Clock.Scale was logged only in the session frame, so with that frame lost only the
        // header's refresh rate survives.
        EXPECT_EQ(Texts(session.values), std::vector<std::string>{"60.000"}); // from the header
        ASSERT_EQ(session.children.size(), c.blocks);
        EXPECT_EQ(session.children.back().children.size(), c.trialsInLast);
        // The export is written even though the conversion reports the cut.
        EXPECT_TRUE(fs::exists(Path("run-Export.txt")));
    }
}

// A log cut short continues with the frames its run still had open, kept
// beside it, when they follow its last complete frame; a file that does not
// fit the log (another place, torn, not frames) leaves the log alone.
TEST_F(ConverterTest, ACutLogContinuesWithTheOpenFramesKeptBesideItWhenTheyFit)
{
    const std::string whole = ReadBytes(WriteRunLog(false));
    const std::string marker = std::string("*\0*\0*\0 \0L\0o\0g\0F\0r\0a\0m\0e\0 \0E\0n\0d\0", 32);
    std::vector<size_t> ends;
    for (size_t at = whole.find(marker); at != std::string::npos; at = whole.find(marker, at + 1))
        if (whole[at - 2] != ' ')
            ends.push_back(at + marker.size() + 12);
    ASSERT_EQ(ends.size(), 6u); // t, t, b, t, t, b
    // Turns ASCII text into two-byte little-endian units, the layout of the log on disk.
    auto units = [](const std::string& text)
    {
        std::string bytes;
        for (const char c : text)
        {
            bytes += c;
            bytes += '\0';
        }
        return bytes;
    };
    // Block 2 and the session as the end of the run would log them.
    const std::string frames =
        units("\tLevel: 2\r\n\t*** LogFrame Start ***\r\n\tProcedure: BlockProc\r\n"
              "\tBlockList: 2\r\n\t*** LogFrame End ***\r\nLevel: 1\r\n"
              "*** LogFrame Start ***\r\nExperiment: Stroop\r\nSubject: 7\r\n"
              "Session: 2\r\nAutoResponseWarning: generated\r\n*** LogFrame End ***\r\n");
    // The open-frames file is the log offset the frames belong at and their length in bytes, on
    // one line, then the frames themselves.
    auto file = [&](size_t at, size_t length, const std::string& bytes)
    { return std::to_string(at) + " " + std::to_string(length) + "\n" + bytes; };
    struct Case
    {
        const char* what;
        size_t cut;       // the log's length
        std::string file; // beside it
        bool continued;
        size_t blockValues; // of the last block
        size_t trialsInLastBlock;
    };
    // In the continued cases the session's only value is AutoResponseWarning's, since Experiment,
    // Subject and Session are identity; block 2 gets its two values from the file's block frame.
    // In the others block 2 has no frame of its own, so no values, and the session keeps the
    // header's value.
    const Case cases[] = {
        {"after the last complete frame", ends[3] + 40, file(ends[3], frames.size(), frames), true, 2, 1},
        // Killed after a trial's frame reached the log, before the file was
        // written again: the open frames still follow it.
        {"before a trial logged since", ends[3] + 40, file(ends[2], frames.size(), frames), true, 2, 1},
        // Killed after the block's own frame reached the log: its frame in
        // the file is dropped, the session's follows the block's.
        {"before the block's frame logged since", ends[5], file(ends[4], frames.size(), frames), true, 2, 2},
        {"at no frame's end", ends[3] + 40, file(ends[3] - 2, frames.size(), frames), false, 0, 1},
        {"torn", ends[3] + 40, file(ends[3], frames.size() + 2, frames), false, 0, 1},
        {"not frames", ends[3] + 40, file(ends[3], 8, units("Level: ")), false, 0, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::ofstream(Path("cut.txt"), std::ios::binary) << whole.substr(0, c.cut);
        // The file beside the log is named after it with ".open-frames" appended.
        std::ofstream(Path("cut.txt.open-frames"), std::ios::binary) << c.file;
        const ConvertResult result = Convert(Path("cut.txt"), true);
        EXPECT_EQ(result.errorNumber, c.continued ? ConvertLogCutContinued : ConvertLogCut) << result.message;
        EXPECT_EQ(result.message.find("from the file beside the log") != std::string::npos, c.continued)
            << result.message;
        const StoredFile file = ReadBack();
        ASSERT_EQ(file.sessions.size(), 1u);
        const StoredRecord& session = file.sessions[0].record;
        EXPECT_EQ(Texts(session.values),
                  c.continued ? std::vector<std::string>{"generated"} : std::vector<std::string>{"60.000"});
        ASSERT_EQ(session.children.size(), 2u);
        EXPECT_EQ(session.children.back().values.size(), c.blockValues);
        EXPECT_EQ(session.children.back().children.size(), c.trialsInLastBlock);
    }
}

TEST_F(ConverterTest, MalformedLogsFailWithTheirErrorAndLine)
{
    const std::string h = Header();
    const std::string trial = Frame(3, {"Stim.RT: 500"}, "\t\t");
    const std::string block = Frame(2, {"BlockList: 1"}, "\t");
    struct Case
    {
        const char* what;
        std::string text;
        int32_t error;
        int32_t line; // 0: not checked
    };
    std::string noSubject = h;
    // 11 is the length of "Subject: 7\n", so the whole line goes.
    noSubject.replace(noSubject.find("Subject: 7\n"), 11, "");
    std::string twiceBlock = h;
    // 19 is the length of "LevelName: SubTrial", so the whole line is replaced; the expected line
    // is 6.
    twiceBlock.replace(twiceBlock.find("LevelName: SubTrial"), 19, "LevelName: block");
    // The header up to its first attribute, so the end line follows the level names directly.
    std::string lateEnd = h.substr(0, h.find("Experiment"));
    const Case cases[] = {
        {"start line in lower case", "*** header start ***\n" + h.substr(h.find('\n') + 1), 60, 1},
        {"version 2", "*** Header Start ***\nVersionPersist: 2\n" + h.substr(h.find("LevelName")), 77, 2},
        {"version without its blank",
         "*** Header Start ***\nVersionPersist:1\n" + h.substr(h.find("LevelName")), 77, 2},
        {"a level named twice", twiceBlock, 65, 6},
        {"header without a subject", noSubject + trial + block + SessionFrame(), 70, 15},
        {"header without attributes", lateEnd + "*** Header End ***\n", 69, 13},
        {"subject 0", h.substr(0, h.find("Subject")) + "Subject: 0\n" + h.substr(h.find("Session: 2")), 81,
         14},
        {"a level name as a variable", h + Frame(3, {"Trial: 1"}) + block + SessionFrame(), 79, 0},
        {"ends inside the header", h.substr(0, h.find("Subject")), 10, 14},
        {"an indented level 1", h + "\tLevel: 1\n", 86, 17},
        {"a trial straight before level 1", h + trial + SessionFrame(), 86, 0},
        {"a blank line between blocks", h + trial + block + "\n" + SessionFrame(), 87, 25},
        {"a frame after the session frame", h + trial + block + SessionFrame() + trial, 88, 0},
        {"a session frame without a session", h + trial + block + Frame(1, {"Experiment: X", "Subject: 1"}),
         71, 0},
        {"a subject named twice in the session frame", h + trial + block + SessionFrame({"subject: 3"}), 84,
         0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        WriteLogFile(Path("bad.txt"), c.text);
        const ConvertResult result = Convert(Path("bad.txt"));
        EXPECT_EQ(result.errorNumber, c.error) << result.message;
        // A line of 0 in a case means the reported line is not compared.
        if (c.line != 0)
        {
            EXPECT_EQ(result.lineNumber, c.line);
        }
        // A failed conversion leaves no binary file behind.
        EXPECT_FALSE(fs::exists(Path("run.tsdx3")));
    }
    // The level name used as a variable sits in the second trial frame here, so the reported line
    // (24) and the line of that frame's start (21) are both checked.
    WriteLogFile(Path("bad.txt"), h + trial + Frame(3, {"Stim.RT: 1", "Trial: 1"}) + block + SessionFrame());
    const ConvertResult named = Convert(Path("bad.txt"));
    EXPECT_EQ(named.message,
              "Error occurred reading text file - variable name is same as a level name (Trial).");
    EXPECT_EQ(named.lineNumber, 24);
    EXPECT_EQ(named.frameLine, 21);
    EXPECT_EQ(Convert(Path("missing.txt")).errorNumber, 21);
}

TEST_F(ConverterTest, LenientInputThatTheFormatAccepts)
{
    const std::string h = Header();
    struct Case
    {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"blanks before the start line", "   " + Header()},
        {"a subject of 3x",
         h.substr(0, h.find("Subject")) + "Subject: 3x\n" + h.substr(h.find("Session: 2")) + SessionFrame()},
        {"only the session frame", h + SessionFrame()},
        {"blank lines after the session frame", h + SessionFrame() + "\n  \n"},
        {"an empty trial frame", h + Frame(3, {}) + Frame(2, {}) + SessionFrame()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string text = c.text;
        // A session frame is added only when the case has none, so each case is a complete log.
        if (text.find("Level: 1") == std::string::npos)
            text += SessionFrame();
        WriteLogFile(Path("ok.txt"), text);
        const ConvertResult result = Convert(Path("ok.txt"));
        EXPECT_EQ(result.errorNumber, 0) << result.message;
    }
}

TEST_F(ConverterTest, AFailedWriteLeavesNoFileUnderTheRealNameAndTheOldOneIntact)
{
    const std::string log = WriteRunLog();
    std::ofstream(Path("run.tsdx3")) << "yesterday's results";
    std::ofstream(Path("run-Export.txt")) << "yesterday's export";
    // The file-size limit stops the binary file part-way through; the error number and message are
    // those of a failed write to it.
    const ConvertResult result = ConvertUnderSizeLimit(log, 2048);
    EXPECT_EQ(result.errorNumber, 48);
    EXPECT_EQ(result.message, "Error occurred trying to write to the TSDX file.");
    EXPECT_EQ(ReadBytes(Path("run.tsdx3")), "yesterday's results");
    EXPECT_EQ(ReadBytes(Path("run-Export.txt")), "yesterday's export");
    size_t entries = 0;
    for (const auto& e : fs::directory_iterator(m_dir))
        entries += e.is_regular_file() ? 1 : 0;
    // The log plus the two files from before: no temporary file of the failed conversion remains.
    EXPECT_EQ(entries, 3u) << "a temporary file was left behind";
}

TEST_F(ConverterTest, TargetsThatCannotBeMadeOrThatAreTheLogItself)
{
    const std::string log = WriteRunLog();
    const std::string before = ReadBytes(log);
    ConvertRequest request;
    request.textLogName = log;
    request.binaryFileName = Path("no/such/folder/run.tsdx3");
    // A folder that does not exist, a binary file named as the log, and an export named as the log
    // all give 44.
    EXPECT_EQ(ConvertDataFile(request).errorNumber, 44);
    request.binaryFileName = log;
    EXPECT_EQ(ConvertDataFile(request).errorNumber, 44);
    request.binaryFileName = Path("run.tsdx3");
    request.writeExport = true;
    request.exportFileName = log;
    EXPECT_EQ(ConvertDataFile(request).errorNumber, 44);
    // The log itself is not touched by any of these attempts.
    EXPECT_EQ(ReadBytes(log), before);
}

TEST_F(ConverterTest, TheEntryCutsItsMessageWithoutSplittingACharacter)
{
    int32_t line = -1;
    std::string message;
    // The fourth argument caps the message: 20 bytes here, so the missing-file message is cut to
    // its first 20 characters, and line stays 0 for a file that cannot be read.
    const int32_t error = ConvertTextDataFile(Path("missing.txt"), Path("run.tsdx3"), line, 20, message, 0,
                                              nullptr, "Converting data file...", false, "", "");
    EXPECT_EQ(error, 21);
    EXPECT_EQ(message, "Error occurred tryin");
    EXPECT_EQ(line, 0);
    WriteLogFile(Path("ok.txt"), Header() + SessionFrame());
    EXPECT_EQ(ConvertTextDataFile(Path("ok.txt"), Path("run.tsdx3"), line, 255, message, 2, nullptr, "t",
                                  false, "", ""),
              0);
    EXPECT_EQ(line, 16 + 6);
}

// The independent reader of the binary data file (Python with olefile, from
// the byte conventions of the format alone) decodes every stream of the file
// to its last byte and compares the records with the text log.
std::string IndependentCheck(const std::string& binary, const std::string& log)
{
    // Both paths go inside single quotes on the shell command, and 2>&1 brings the script's errors
    // into the text compared.
    const std::string command =
        "/usr/bin/python3 " + std::string(TESSALY_TEST_DIR) + "/tsdx3_check.py '" + binary + "' '" + log + "' 2>&1";
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r"))
    {
        char buf[512];
        size_t n;
        // Output is collected until the pipe ends; if popen fails the result stays empty and the
        // comparison fails.
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

TEST_F(ConverterTest, AnIndependentReaderFindsEveryRecordOfTheLogInTheBinaryFile)
{
    if (::access("/usr/bin/python3", X_OK) != 0 ||
        std::system("/usr/bin/python3 -c 'import olefile' 2>/dev/null"))
        GTEST_SKIP() << "python3-olefile is not installed";
    std::string wide;
    // 70,000 lines V1 to V70000, each value i modulo 7, used as the session frame's variables
    // below.
    for (int i = 1; i <= 70000; ++i)
        wide += "V" + std::to_string(i) + ": " + std::to_string(i % 7) + "\n";
    struct Case
    {
        const char* what;
        std::string log; // a path, or the log's text
        const char* expected;
    };
    // A text case contains a line break and is written to case.txt; the fixture case is a path. In
    // the shared-format case "x" and "X" count as one variable and "proc" and "Proc" as another,
    // hence 2 variables. The lengths 255 and 70,000 pass the thresholds where the first archive
    // test's counts and texts take their long forms.
    const Case cases[] = {
        {"a run with values a careless format would mangle", WriteRunLog(),
         "ok: 7 records, 4 formats, 10 variables"},
        {"the design run's log", std::string(TESSALY_TEST_DIR) + "/../../lists/tests/fixture/session_log.txt",
         "ok: 19 records, 4 formats, 22 variables"},
        {"the header and the session frame alone", Header() + SessionFrame(),
         "ok: 1 records, 1 formats, 0 variables"},
        {"a variable at three levels, formats shared",
         Header() + Frame(4, {"Proc: Sub", "X: 1"}) + Frame(4, {"Proc: Sub", "X: 2"}) +
             Frame(3, {"Proc: Trial", "x: 3"}) + Frame(2, {"proc: Block"}) +
             Frame(3, {"Proc: Trial", "X: 4"}) + Frame(2, {"Proc: Block"}) + SessionFrame({"Proc: Session"}),
         "ok: 7 records, 4 formats, 2 variables"},
        {"long counts, long texts and a class numbered past 32,767",
         Header() + Frame(2, {"Long: " + std::string(255, 'l'), "Longer: " + std::string(70000, 'L')}) +
             SessionFrame(),
         "ok: 2 records, 2 formats, 2 variables"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string log = c.log;
        if (log.find('\n') != std::string::npos)
        {
            WriteLogFile(Path("case.txt"), log);
            log = Path("case.txt");
        }
        const ConvertResult result = Convert(log);
        ASSERT_EQ(result.errorNumber, 0) << result.message;
        EXPECT_EQ(IndependentCheck(Path("run.tsdx3"), log), std::string(c.expected) + "\n");
    }
    // A session frame of 70,000 values: their count and the format's names
    // are written in the long form, and the record class, first met after
    // them, gets a number past 32,767, so the second child refers to it in
    // the long form.
    WriteLogFile(Path("wide.txt"),
                 Header() + Frame(2, {"A: 1"}) + Frame(2, {"A: 2"}) +
                     "Level: 1\n*** LogFrame Start ***\nExperiment: Stroop\nSubject: 7\nSession: 2\n" + wide +
                     "*** LogFrame End ***\n");
    ASSERT_EQ(Convert(Path("wide.txt")).errorNumber, 0);
    // 70,001 variables: the 70,000 V names plus A.
    EXPECT_EQ(IndependentCheck(Path("run.tsdx3"), Path("wide.txt")),
              "ok: 3 records, 2 formats, 70001 variables\n");

    // And it is not fooled by a log that says otherwise.
    WriteLogFile(Path("case.txt"), Header() + Frame(2, {"A: 1"}) + SessionFrame());
    ASSERT_EQ(Convert(Path("case.txt")).errorNumber, 0);
    WriteLogFile(Path("changed.txt"), Header() + Frame(2, {"A: 2"}) + SessionFrame());
    // The binary file holds the first log's A = 1, and the checker compares it with a log that
    // says 2.
    EXPECT_EQ(IndependentCheck(Path("run.tsdx3"), Path("changed.txt")),
              "differs: record 2 (level 2): A = '1', log '2'\n");
}

// A log long enough that its records pass through the converter's batches
// many times over: blocks of trials, every seventh trial with one more
// variable, so formats change from batch to batch.
std::string ManyBatchLog(int blocks, int trialsPerBlock)
{
    std::string log = Header();
    int trial = 0;
    for (int b = 1; b <= blocks; ++b)
    {
        for (int t = 1; t <= trialsPerBlock; ++t)
        {
            ++trial;
            std::vector<std::string> lines = {"Stim.RT: " + std::to_string(trial),
                                              "Word: w" + std::to_string(trial)};
            // Every seventh trial gets Note, so the shape of trial records, and so their format,
            // changes along the log.
            if (trial % 7 == 0)
                lines.push_back("Note: seventh " + std::to_string(trial));
            log += Frame(3, lines, "\t\t");
        }
        log += Frame(2, {"BlockList: " + std::to_string(b)}, "\t");
    }
    return log + SessionFrame();
}

TEST_F(ConverterTest, AManyBatchLogKeepsEveryRecordInOrderInBothFiles)
{
    const int blocks = 30;
    const int trials = 100;
    WriteLogFile(Path("many.txt"), ManyBatchLog(blocks, trials));
    const ConvertResult result = Convert(Path("many.txt"), true);
    ASSERT_EQ(result.errorNumber, 0) << result.message;

    const StoredFile file = ReadBack();
    ASSERT_EQ(file.sessions.size(), 1u);
    const StoredRecord& session = file.sessions[0].record;
    ASSERT_EQ(session.children.size(), static_cast<size_t>(blocks));
    std::vector<std::string> rts;
    for (const StoredRecord& block : session.children)
        for (const StoredRecord& trial : block.children)
            rts.push_back(U8(trial.values.at(0)));
    ASSERT_EQ(rts.size(), static_cast<size_t>(blocks * trials));
    for (int i = 0; i < blocks * trials; ++i)
        ASSERT_EQ(rts[i], std::to_string(i + 1)) << "trial " << i + 1;

    // One export row per trial, in the log's order, each with its own note.
    std::istringstream exported(ReadUtf16File(Path("run-Export.txt")));
    std::string line;
    // The first line is the heading.
    std::getline(exported, line);
    int row = 0;
    while (std::getline(exported, line))
    {
        ++row;
        const std::string note = row % 7 == 0 ? "seventh " + std::to_string(row) : "NULL";
        // Stim.RT and Word follow each other, so the row number then its word appears as adjacent
        // columns.
        ASSERT_NE(line.find("\t" + std::to_string(row) + "\tw" + std::to_string(row)), std::string::npos)
            << "row " << row << ": " << line;
        // A row whose record has no Note shows NULL in that column, so the search finds either the
        // note or NULL between tabs.
        ASSERT_NE(line.find("\t" + note + "\t"), std::string::npos) << "row " << row << ": " << line;
    }
    EXPECT_EQ(row, blocks * trials);
}

// Rewrites the log between the two readings, as another program might.
class LogChangingProgress : public IConvertProgress
{
public:
    LogChangingProgress(std::string path, std::string text) : m_path(std::move(path)), m_text(std::move(text))
    {
    }
    void ShowLineCount(int32_t) override {}
    void ShowLevelNames(const std::vector<std::string>&) override {}
    void ShowSubjectSession(int32_t, int32_t) override {}
    void ShowRecordCount(int32_t, uint32_t) override {}
    // The converter calls ShowWriting between its readings of the log, so the second reading finds
    // the rewritten text.
    void ShowWriting() override { WriteLogFile(m_path, m_text); }

private:
    std::string m_path;
    std::string m_text;
};

TEST_F(ConverterTest, ALogChangedBetweenItsReadingsFailsAtTheFirstChangedFrame)
{
    const std::string log = ManyBatchLog(30, 100);
    // The line of the end marker of a trial's frame, where the change is
    // found; the same length keeps every frame where it was.
    auto endLineOf = [&](int trial)
    {
        // The end line is the count of line breaks before the marker plus one, a line number
        // counted from 1.
        const size_t at = log.find("Stim.RT: " + std::to_string(trial) + "\n");
        const size_t end = log.find("*** LogFrame End ***", at);
        return static_cast<int32_t>(std::count(log.begin(), log.begin() + static_cast<ptrdiff_t>(end), '\n') +
                                    1);
    };
    auto renamed = [](std::string text, int trial)
    {
        const std::string word = "Word: w" + std::to_string(trial) + "\n";
        // "Word" becomes "Wort", four characters for four, so every later frame keeps its offset
        // and only the renamed trial differs.
        text.replace(text.find(word), 4, "Wort");
        return text;
    };
    // Changes read by different threads, the later one in the log read
    // first or last: the first in the log is the one reported.
    for (const auto& [first, second] : {std::pair{1500, 2600}, std::pair{2600, 2900}, std::pair{40, 1500}})
    {
        SCOPED_TRACE(testing::Message() << first << " and " << second);
        WriteLogFile(Path("many.txt"), log);
        LogChangingProgress progress(Path("many.txt"), renamed(renamed(log, first), second));
        ConvertRequest request;
        request.textLogName = Path("many.txt");
        request.binaryFileName = Path("run.tsdx3");
        request.writeExport = true;
        request.exportFileName = Path("run-Export.txt");
        request.progress = &progress;
        const ConvertResult result = ConvertDataFile(request);
        EXPECT_EQ(result.errorNumber, 89);
        EXPECT_EQ(result.lineNumber, endLineOf(first));
        EXPECT_FALSE(fs::exists(Path("run.tsdx3")));
        // The changed log leaves neither output file under its real name.
        EXPECT_FALSE(fs::exists(Path("run-Export.txt")));
    }
}

TEST_F(ConverterTest, AWriteFailingPartWayThroughAManyBatchLogLeavesNothingNew)
{
    WriteLogFile(Path("many.txt"), ManyBatchLog(30, 100));
    ASSERT_EQ(Convert(Path("many.txt"), true).errorNumber, 0);
    // The size of a complete binary file sets limits relative to it, so the failures fall early,
    // in the middle and near the end.
    const auto whole = static_cast<rlim_t>(fs::file_size(Path("run.tsdx3")));
    // Limits that stop the binary file early, in the middle and near its end.
    for (const rlim_t limit : {whole / 8, whole / 2, whole - 600})
    {
        SCOPED_TRACE(limit);
        std::ofstream(Path("run.tsdx3")) << "yesterday's results";
        std::ofstream(Path("run-Export.txt")) << "yesterday's export";
        const ConvertResult result = ConvertUnderSizeLimit(Path("many.txt"), limit);
        EXPECT_EQ(result.errorNumber, 48);
        // The operating system's error number is passed on as systemError.
        EXPECT_EQ(result.systemError, EFBIG);
        EXPECT_TRUE(ReadBytes(Path("run.tsdx3")) == "yesterday's results");
        EXPECT_TRUE(ReadBytes(Path("run-Export.txt")) == "yesterday's export");
        size_t entries = 0;
        for (const auto& e : fs::directory_iterator(m_dir))
            entries += e.is_regular_file() ? 1 : 0;
        EXPECT_EQ(entries, 3u) << "a temporary file was left behind";
    }
}

TEST_F(ConverterTest, AnEarlierBinaryFileAndExportAreKeptBesideTheNewOnes)
{
    const std::string log = WriteRunLog();
    std::ofstream(Path("run.tsdx3")) << "yesterday's results";
    std::ofstream(Path("run-Export.txt")) << "yesterday's export";
    std::ofstream(Path("run.tsdx3.previous-1")) << "the day before's";
    ASSERT_EQ(Convert(log, true).errorNumber, 0);
    const std::string first = ReadBytes(Path("run.tsdx3"));
    const std::string firstExport = ReadBytes(Path("run-Export.txt"));
    // The existing previous-1 is left alone, so yesterday's binary file takes the next free
    // number, 2, while the export, with no earlier copy, takes 1.
    EXPECT_EQ(ReadBytes(Path("run.tsdx3.previous-1")), "the day before's");
    EXPECT_EQ(ReadBytes(Path("run.tsdx3.previous-2")), "yesterday's results");
    EXPECT_EQ(ReadBytes(Path("run-Export.txt.previous-1")), "yesterday's export");
    // A second conversion of the same log (a second run with the same
    // subject number) keeps the first's files too.
    ASSERT_EQ(Convert(log, true).errorNumber, 0);
    // The second conversion moves the first one's files aside as previous-3 and previous-2.
    EXPECT_TRUE(ReadBytes(Path("run.tsdx3.previous-3")) == first);
    EXPECT_TRUE(ReadBytes(Path("run-Export.txt.previous-2")) == firstExport);
    EXPECT_TRUE(fs::exists(Path("run.tsdx3")));
    // A link at a name is kept as the link, never followed.
    fs::create_directories(Path("elsewhere"));
    std::ofstream(Path("elsewhere/target")) << "not to be touched";
    fs::remove(Path("run.tsdx3"));
    fs::create_symlink(Path("elsewhere/target"), Path("run.tsdx3"));
    ASSERT_EQ(Convert(log, false).errorNumber, 0);
    // The link itself is moved aside, and the new file takes its name as an ordinary file.
    EXPECT_TRUE(fs::is_symlink(Path("run.tsdx3.previous-4")));
    EXPECT_FALSE(fs::is_symlink(Path("run.tsdx3")));
    EXPECT_EQ(ReadBytes(Path("elsewhere/target")), "not to be touched");
}

TEST_F(ConverterTest, ConvertedFilesTakeTheUmasksPermissions)
{
    const std::string log = WriteRunLog();
    // The second and third conversions find the files of the one before:
    // kept aside, they lend the new ones nothing.
    for (const mode_t mask : {mode_t{077}, mode_t{022}, mode_t{002}})
    {
        const mode_t old = ::umask(mask);
        const ConvertResult result = Convert(log, true);
        ::umask(old);
        ASSERT_EQ(result.errorNumber, 0);
        for (const char* name : {"run.tsdx3", "run-Export.txt"})
        {
            struct stat st
            {
            };
            ASSERT_EQ(::stat(Path(name).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask) << name << " " << std::oct << mask;
        }
    }
}

TEST_F(ConverterTest, AKilledConversionsTemporaryFilesGoWithTheNextConversion)
{
    const std::string log = Path("many.txt");
    WriteLogFile(log, ManyBatchLog(30, 100));
    // A conversion killed while it writes: its process ends mid-file.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // Only the child gets the 4,096-byte limit, and it keeps the default SIGXFSZ action.
    if (pid == 0)
    {
        struct rlimit small
        {
            4096, 4096
        };
        ::setrlimit(RLIMIT_FSIZE, &small); // the default action of SIGXFSZ kills it mid-write
        ConvertRequest request;
        request.textLogName = log;
        request.binaryFileName = Path("run.tsdx3");
        request.writeExport = true;
        request.exportFileName = Path("run-Export.txt");
        ConvertDataFile(request);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    auto temporaries = [&]
    {
        size_t n = 0;
        for (const auto& e : fs::directory_iterator(m_dir))
            n += e.path().filename().string().starts_with(".run") ? 1 : 0;
        return n;
    };
    ASSERT_GE(temporaries(), 1u);
    ASSERT_EQ(Convert(log, true).errorNumber, 0);
    EXPECT_EQ(temporaries(), 0u);
}

class DataFileConvertTest : public ConverterTest
{
};

TEST_F(DataFileConvertTest, ConvertChecksItsStateAndRegistersTheFiles)
{
    CDataFile* file = new CDataFile();
    // -2 before a file name is set, -1 while the log is still open, -3 for the conversion choices
    // 3 and -1.
    EXPECT_EQ(file->Convert(0), -2);
    file->SetFilename(Path("run.txt"));
    file->Open();
    WriteRun(file);
    EXPECT_EQ(file->Convert(0), -1);
    file->Close();
    EXPECT_EQ(file->Convert(3), -3);
    EXPECT_EQ(file->Convert(-1), -3);
    EXPECT_FALSE(fs::exists(Path("run.tsdx3")));
    EXPECT_EQ(file->Convert(0, true), 0);
    EXPECT_TRUE(fs::exists(Path("run.tsdx3")));
    EXPECT_TRUE(fs::exists(Path("run-Export.txt")));
    const std::string outputs = qzxGetOutputFiles();
    EXPECT_NE(outputs.find(Path("run.tsdx3")), std::string::npos);
    EXPECT_NE(outputs.find(Path("run-Export.txt")), std::string::npos);
    // Only the converted files are added to the output list, not the log.
    EXPECT_EQ(outputs.find(Path("run.txt")), std::string::npos);

    // A failure: the result, and the message with line and number.
    WriteLogFile(Path("bad.log"), "*** header start ***\n");
    file->SetFilename(Path("bad.log"));
    EXPECT_EQ(file->Convert(1), -4);
    EXPECT_EQ(file->GetLastErrorNumber(), 60);
    // The message wraps the converter's own message with its line and error number.
    EXPECT_EQ(file->GetLastErrorMessage(),
              "The following error occurred while converting the data file:\n\n"
              "Error Message: Error occurred reading text file - expected header "
              "start tag.\nLine Number: 1\nError Number: 60");
    file->Release();
}

TEST_F(DataFileConvertTest, ALogNamedWithAnEnvironmentReferenceConvertsWhereItWasWritten)
{
    EnvironmentVariable audit("DATAFILE_AUDITDIR");
    audit.Set(m_dir.c_str());
    CDataFile* file = new CDataFile();
    // The name refers to DATAFILE_AUDITDIR, set to the test folder, so the log lands in its sub
    // folder.
    file->SetFilename("%DATAFILE_AUDITDIR%/sub/envrun.txt");
    file->Open();
    WriteRun(file);
    file->Close();
    const std::string log = Path("sub/envrun.txt");
    ASSERT_TRUE(fs::exists(log));
    EXPECT_NE(qzxGetOutputFiles().find(log), std::string::npos) << "the log is listed where it is";

    EXPECT_EQ(file->Convert(0, true), 0) << file->GetLastErrorMessage();
    EXPECT_TRUE(fs::exists(Path("sub/envrun.tsdx3")));
    EXPECT_TRUE(fs::exists(Path("sub/envrun-Export.txt")));
    const std::string outputs = qzxGetOutputFiles();
    EXPECT_NE(outputs.find(Path("sub/envrun.tsdx3")), std::string::npos) << outputs;
    EXPECT_NE(outputs.find(Path("sub/envrun-Export.txt")), std::string::npos) << outputs;
    EXPECT_EQ(outputs.find("envrun.txt"), std::string::npos) << outputs;
    // Listed paths are the expanded ones, with no reference left.
    EXPECT_EQ(outputs.find('%'), std::string::npos) << outputs;
    // The script still reads the name it gave.
    EXPECT_EQ(file->GetFilename(), "%DATAFILE_AUDITDIR%/sub/envrun.txt");
    file->Release();
}

// The context value DataFile.AutoGenerateExport overrides the script's
// choice either way; the script's own choice is recorded in the context.
TEST_F(DataFileConvertTest, TheContextValueForcesTheExportOnOrOffAndTheChoiceIsRecorded)
{
    struct Case
    {
        const char* what;
        const char* forced; // null: the context value is absent
        bool asked;
        bool exported;
        const char* recorded; // the context's value afterwards, null when absent
    };
    // Per these cases, "no" and "Disabled" turn the export off even when asked, other text turns
    // it on when not asked, and when there is no value the script's request is recorded as "1".
    const Case cases[] = {
        {"forced off", "no", true, false, "no"},
        {"forced off, any case", "Disabled", true, false, "Disabled"},
        {"forced on", "yes", false, true, "yes"},
        {"forced on by any other text", "sometimes", false, true, "sometimes"},
        {"asked, not forced", nullptr, true, true, "1"},
        {"neither", nullptr, false, false, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        fs::remove(Path("run-Export.txt"));
        auto* context = new tessaly::FakeContext();
        if (c.forced != nullptr)
            context->values["DataFile.AutoGenerateExport"] = c.forced;
        CDataFile* file = new CDataFile();
        file->SetFilename(WriteRunLog());
        EXPECT_EQ(file->Convert(0, c.asked), 0) << file->GetLastErrorMessage();
        EXPECT_EQ(fs::exists(Path("run-Export.txt")), c.exported);
        EXPECT_EQ(qzxGetOutputFiles().find(Path("run-Export.txt")) != std::string::npos, c.exported);
        const auto recorded = context->values.find("DataFile.AutoGenerateExport");
        if (c.recorded == nullptr)
            EXPECT_EQ(recorded, context->values.end());
        else if (recorded == context->values.end())
            ADD_FAILURE() << "not recorded";
        else
            EXPECT_EQ(recorded->second, c.recorded);
        // The export is taken off the output list so the next case's check starts without it.
        qzxRemoveOutputFile(Path("run-Export.txt"));
        file->Release();
        context->Release();
    }
}

// The context value DataFile.AutoGenerateExportDefinition names the column
// definition in place of the script's; the script's own is recorded.
TEST_F(DataFileConvertTest, TheContextValueChoosesTheColumnDefinitionAndTheChoiceIsRecorded)
{
    // Each definition hides one column, which shows which one was read.
    std::ofstream(Path("no-subject.csv")) << "Subject,x,1\n";
    std::ofstream(Path("no-session.csv")) << "Session,x,1\n";
    struct Case
    {
        const char* what;
        std::string value;    // empty: the context value is absent
        std::string argument; // the script's definition
        const char* hidden;   // the column the export lacks, null for none
        std::string recorded; // the context's value afterwards, empty when absent
    };
    const Case cases[] = {
        {"the context's wins", Path("no-subject.csv"), Path("no-session.csv"), "Subject",
         Path("no-subject.csv")},
        {"the context's alone", Path("no-subject.csv"), "", "Subject", Path("no-subject.csv")},
        {"the script's, recorded", "", Path("no-session.csv"), "Session", Path("no-session.csv")},
        {"none", "", "", nullptr, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto* context = new tessaly::FakeContext();
        if (!c.value.empty())
            context->values["DataFile.AutoGenerateExportDefinition"] = c.value;
        CDataFile* file = new CDataFile();
        file->SetFilename(WriteRunLog());
        EXPECT_EQ(file->Convert(0, true, c.argument), 0) << file->GetLastErrorMessage();
        const std::string exported = ReadUtf16File(Path("run-Export.txt"));
        // The heading is the export's first line, up to its carriage return.
        const std::string heading = exported.substr(0, exported.find('\r'));
        for (const char* column : {"Subject", "Session"})
            EXPECT_EQ(heading.find(std::string("\t") + column + "\t") == std::string::npos,
                      c.hidden != nullptr && std::string(column) == c.hidden)
                << column << " in " << heading;
        const auto recorded = context->values.find("DataFile.AutoGenerateExportDefinition");
        // The definition the export used is left in the context, the script's one when the context
        // had none.
        EXPECT_EQ(recorded == context->values.end() ? "" : recorded->second, c.recorded);
        // Asked by the script and not forced: that is recorded too.
        EXPECT_EQ(context->values["DataFile.AutoGenerateExport"], "1");
        file->Release();
        context->Release();
    }
}

// The binary file and the export are named after the log without its last
// four characters; the cut stays inside the log's own file name.
TEST_F(DataFileConvertTest, TheConvertedFilesAreNamedAfterTheLogInItsFolder)
{
    const std::string emoji = "\xF0\x9F\x98\x80";
    const struct
    {
        std::string log;
        std::string stem;
    } cases[] = {
        {"run.txt", "run"},
        {"data.log", "data"},
        {"run", "run"},                      // fewer than four: whole
        {"data", "data"},                    // four: whole, not a nameless ".tsdx3"
        {"sub/ab", "sub/ab"},                // the cut never reaches the folder
        {"Grüße.txt", "Grüße"},              // characters, not bytes
        {"x" + emoji + ".txt", "x" + emoji}, // a character beyond 16 bits stays whole
        {emoji + "abc", emoji + "abc"},      // a cut inside it keeps the name whole
    };
    fs::create_directories(Path("sub"));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.log);
        CDataFile* file = new CDataFile();
        file->SetFilename(Path(c.log));
        file->Open();
        WriteRun(file);
        file->Close();
        EXPECT_EQ(file->Convert(0, true), 0) << file->GetLastErrorMessage();
        EXPECT_TRUE(fs::exists(Path(c.stem + ".tsdx3")));
        EXPECT_TRUE(fs::exists(Path(c.stem + "-Export.txt")));
        fs::remove(Path(c.stem + ".tsdx3"));
        fs::remove(Path(c.stem + "-Export.txt"));
        file->Release();
    }
    // Neither a nameless file nor one cut into the folder name was created.
    EXPECT_FALSE(fs::exists(Path(".tsdx3")));
    EXPECT_FALSE(fs::exists(Path("su.tsdx3")));
}

} // namespace
