// The conversion of a text data log: a first pass reads and checks the whole
// log and builds the image (formats, variables, levels, the record tree and
// where each frame stands); a second pass reads each frame's values again in
// tree order and writes them straight into the compound file and the export.
#include "design/datafile/data_file_converter.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <span>
#include <sstream>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "common/leading_integer.h"
#include "design/datafile/archive_writer.h"
#include "design/datafile/batch_pipeline.h"
#include "design/datafile/convert_progress.h"
#include "design/datafile/data_file_image.h"
#include "design/datafile/datafile_strings.h"
#include "design/datafile/tab_export.h"
#include "design/datafile/text_log_reader.h"
#include "platform/storage/storage.h"
#include "platform/text/format.h"
#include "platform/text/utf.h"

namespace tessaly::datafile
{
namespace
{

constexpr std::u16string_view kHeaderStart = u"*** Header Start ***";
constexpr std::u16string_view kHeaderEnd = u"*** Header End ***";
constexpr std::u16string_view kFrameStart = u"*** LogFrame Start ***";
constexpr std::u16string_view kFrameEnd = u"*** LogFrame End ***";
constexpr size_t kMaxNameUnits = 80;

// A failure of the conversion, carried to its top.
struct Failure
{
    int32_t number;
    std::string message;
    int32_t line = 0; // when not the line just read
    std::string failedFile{};
    int32_t systemError = 0;
};

static_assert(ConversionErrorNumber(IdsUnexpectedEnd) == ConvertUnexpectedEnd &&
              ConversionErrorNumber(IdsLogCut) == ConvertLogCut &&
              ConversionErrorNumber(IdsLogCutContinued) == ConvertLogCutContinued &&
              ConversionErrorNumber(IdsBinaryWrite) == ConvertWriteFailed &&
              ConversionErrorNumber(IdsFrameAfterSession) == ConvertFrameAfterSession &&
              ConversionErrorNumber(IdsFrameChanged) == ConvertLogChanged);

// Every failure carries the error number that goes with its text.
[[noreturn]] void Fail(DataFileStringId messageId, int32_t line = 0)
{
    throw Failure{ConversionErrorNumber(messageId), DataFileString(messageId), line};
}

// A file could not be written: which one, and the system's reason (a full
// disk, a file-size limit), travel with the error.
[[noreturn]] void FailWrite(const std::string& file, int systemError)
{
    throw Failure{ConversionErrorNumber(IdsBinaryWrite), DataFileString(IdsBinaryWrite), 0, file, systemError};
}

bool IsBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

std::u16string_view Trim(std::u16string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

std::u16string_view TrimLeft(std::u16string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    return s;
}

bool Contains(std::u16string_view line, std::u16string_view part)
{
    return line.find(part) != std::u16string_view::npos;
}

// An end or start marker counts only as a whole line (its indentation
// aside), so a value that holds the marker's text never ends a block.
bool IsMarker(std::u16string_view line, std::u16string_view marker)
{
    return Trim(line) == marker;
}

bool IsAsciiLetter(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool IsNameRuleOk(std::u16string_view name)
{
    if (name.empty() || name.size() > kMaxNameUnits || !IsAsciiLetter(name[0]))
        return false;
    for (const char16_t c : name)
        if (!IsAsciiLetter(c) && !(c >= u'0' && c <= u'9') && c != u'_' && c != u'.')
            return false;
    return !EqualsIgnoreCaseUnits(name, u"Subject") && !EqualsIgnoreCaseUnits(name, u"Session") &&
           !EqualsIgnoreCaseUnits(name, u"ExperimentName");
}

// The leading decimal number after optional blanks and a sign; 0 when there
// is none or it leaves the 32-bit range.
int32_t LeadingNumber(std::u16string_view text)
{
    size_t end = 0;
    const int64_t n = ReadLeadingInt64(Utf16ToUtf8(text.substr(0, std::min<size_t>(text.size(), 64))), end);
    return (n < INT32_MIN || n > INT32_MAX) ? 0 : static_cast<int32_t>(n);
}

// Only leading digits, no blanks or sign: the level of a level line and the
// version number after its label.
int32_t LeadingDigits(std::u16string_view text)
{
    int64_t n = 0;
    for (const char16_t c : text)
    {
        if (c < u'0' || c > u'9')
            break;
        n = std::min<int64_t>(n * 10 + (c - u'0'), INT32_MAX);
    }
    return static_cast<int32_t>(n);
}

// Splits an attribute line; false for a line without a colon (skipped).
bool SplitAttribute(std::u16string_view line, std::u16string_view& name, std::u16string_view& value)
{
    line = TrimLeft(line);
    // A plain scan: every line of the log comes through here twice.
    size_t colon = 0;
    while (colon < line.size() && line[colon] != u':')
        ++colon;
    if (colon == line.size())
        return false;
    name = line.substr(0, colon);
    value = colon + 2 <= line.size() ? line.substr(colon + 2) : std::u16string_view();
    return true;
}

// The attributes of one block: names, values and the line each stood on.
// The texts are kept between frames and overwritten, so reading a frame
// allocates nothing once frames of its size have been seen.
struct Block
{
    size_t count = 0;
    std::vector<std::u16string> names;
    std::vector<std::u16string> values;
    std::vector<int32_t> lines;
    void Clear() { count = 0; }
    // The first pass keeps names only (withValue false): a frame's shape is
    // all it checks, and its values are read when the file is written.
    void Add(std::u16string_view name, std::u16string_view value, int32_t line, bool withValue = true)
    {
        if (count == names.size())
        {
            names.emplace_back();
            values.emplace_back();
            lines.push_back(0);
        }
        names[count].assign(name);
        if (withValue)
            values[count].assign(value);
        lines[count] = line;
        ++count;
    }
    std::span<const std::u16string> Names() const { return {names.data(), count}; }
    std::vector<std::u16string> NameList() const { return {names.begin(), names.begin() + count}; }
    std::vector<std::u16string> ValueList() const { return {values.begin(), values.begin() + count}; }
};

struct SessionBlock
{
    std::u16string experiment = u"Unknown";
    int32_t subject = 999;
    int32_t session = 999;
    Block attributes;
};

// Records with their values, read on the converter's thread and written into
// the binary file and the export on threads of their own. Each batch keeps
// its texts' storage from one use to the next.
constexpr size_t kBatchRecords = 64;
constexpr size_t kBatchSlots = 8;
// Reading a frame's values again costs about as much as writing them into
// both files: two threads read, each its own batches.
constexpr size_t kReaders = 2;

struct RecordValues
{
    const RecordNode* node = nullptr;
    uint32_t id = 0;
    // Never shrinks, so that the texts keep their storage whatever the
    // shapes of the records that pass through; count are this record's.
    std::vector<std::u16string> values;
    size_t count = 0;
    std::span<const std::u16string> Values() const { return {values.data(), count}; }
};

struct ValueBatch
{
    size_t count = 0;
    std::vector<RecordValues> records{kBatchRecords};
    // A failure reading the record at index count: the records before it
    // are written, then the conversion stops with it.
    std::exception_ptr failure;
};

GUID NewGuid()
{
    std::random_device source;
    GUID g{};
    uint8_t bytes[16];
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(source());
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
    g.Data1 = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
              static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
    g.Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
    g.Data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
    std::copy(bytes + 8, bytes + 16, g.Data4);
    return g;
}

DataFileStringId OpenErrorOf(int err)
{
    switch (err)
    {
    case ENOENT:
        return IdsTextFileNotFound;
    case EINVAL:
    case EISDIR:
    case EFBIG:
    case ENAMETOOLONG:
    case ENOTDIR:
        return IdsTextFileBadPath;
    case EMFILE:
    case ENFILE:
        return IdsTextFileTooManyOpen;
    case EPERM:
    case EACCES:
    case EEXIST:
    case EROFS:
        return IdsTextFileNoAccess;
    case EBADF:
        return IdsTextFileBadHandle;
    case EIO:
    case EFAULT:
    case ENOTTY:
        return IdsTextFileHardware;
    case EAGAIN:
    case EBUSY:
        return IdsTextFileShare;
    case EDEADLK:
        return IdsTextFileLocked;
    case ENOMEM:
    case ENOSPC:
        return IdsTextFileDiskFull;
    default:
        return IdsTextFileOpenUnspecified;
    }
}

DataFileStringId CreateErrorOf(int err)
{
    switch (err)
    {
    case EMFILE:
    case ENFILE:
        return IdsBinaryTooManyOpen;
    case EACCES:
    case EPERM:
    case EROFS:
        return IdsBinaryAccessDenied;
    case ENOMEM:
        return IdsBinaryNoMemory;
    case ENAMETOOLONG:
    case ENOENT:
    case ENOTDIR:
    case EISDIR:
    case EINVAL:
        return IdsBinaryInvalidName;
    default:
        return IdsBinaryCreateUnspecified;
    }
}

bool SameFile(const std::string& a, const std::string& b)
{
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec);
}

class CDataFileConverter
{
public:
    explicit CDataFileConverter(const ConvertRequest& request) : m_request(request) {}
    ConvertResult Run();

private:
    bool Next(std::u16string_view& line);
    void NextOrEnd(std::u16string_view& line);
    void Line(std::u16string_view& line) { NextOrEnd(line); }
    void ReadHeader();
    void ReadAttributeBlock(std::u16string_view endMarker, SessionBlock& out);
    // The name rule, no level's name, and no name of the same block so far
    // (blockNames, in lower case, which the caller starts empty per block:
    // a set, so a block of many names costs no more than linear time).
    void CheckVariable(std::u16string_view name, std::unordered_set<std::u16string>& blockNames,
                       int32_t line);
    void ReadFrameAt(std::u16string_view& line, uint32_t parent, int d);
    // The names of a frame, for its shape: its values are read when the
    // file is written.
    void ReadFrameNames(Block& block);
    // Reads a frame's lines up to its end marker, giving each attribute's
    // name and value (views valid for the call only).
    template <class OnAttribute> void ForEachFrameAttribute(TextLogReader& reader, OnAttribute&& onAttribute);
    // The next line of reader; the end of the file fails. The converter's
    // own reader shows its progress.
    void LineOf(TextLogReader& reader, std::u16string_view& line);
    int32_t LevelOf(std::u16string_view line);
    uint32_t NewRecord(uint32_t parent, int d);
    void StoreFrame(uint32_t record, int d, const Block& block);
    void CheckNothingFollows();
    void FinishCut();
    void MakeSession(const SessionBlock& block);
    void WriteFiles();
    // The records' values into the data stream and, when exporter is not
    // null, the export.
    void WriteRecords(ArchiveWriter& a, TabExport* exporter);
    // Any thread, each with its own reader.
    void ReadValues(TextLogReader& reader, const RecordNode& node, RecordValues& out);
    // Reads the values of batch n of the records to keep (their indexes in
    // kept, or all when it is null); false when a record failed (the batch
    // holds the failure).
    bool FillBatch(TextLogReader& reader, uint64_t n, const std::vector<uint32_t>* kept, ValueBatch& batch);
    void WriteSession(ArchiveWriter& a);
    void WriteRootStreams(tessaly::storage::ICompoundFileWriter& file);

    const ConvertRequest& m_request;
    TextLogReader m_reader;
    IConvertProgress* m_progress = nullptr;
    std::unique_ptr<CTessalyFile> m_image = std::make_unique<CTessalyFile>();
    std::vector<std::u16string> m_levelNames; // levels 2 to 10
    SessionBlock m_header;
    Block m_block;
    std::u16string_view m_line;
    bool m_inFrames = false;
    bool m_writing = false;
    bool m_binaryWritten = false; // committed under its name
    int32_t m_endLine = 0;
    int32_t m_frameLine = 0;
    bool m_cut = false;
    int32_t m_cutLine = 0;
    // Where the last complete frame (or the header) ends in the log, and
    // where the last few ended, with their levels.
    uint64_t m_completeEnd = 0;
    struct FrameEnd
    {
        uint64_t at = 0;
        int level = 0;
    };
    std::array<FrameEnd, 8> m_recentEnds{};
    size_t m_recentCount = 0;
    void NoteCompleteFrame(int level);
    // The log was cut short and continued with the frames its run still had
    // open (from the file beside it).
    bool m_continued = false;

    // Reads the header and every frame into the image.
    void ReadLog();
    // The open frames kept beside a log cut short after its last complete
    // frame: true when the log was read again with them, whole.
    bool ReadWithOpenFrames();
};

bool CDataFileConverter::Next(std::u16string_view& line)
{
    const bool ok = m_reader.ReadLine(line);
    if (ok && m_progress != nullptr && !m_writing)
        m_progress->ShowLineCount(m_reader.LineCount());
    return ok;
}

void CDataFileConverter::NextOrEnd(std::u16string_view& line)
{
    if (!Next(line))
        Fail(IdsUnexpectedEnd);
}

void CDataFileConverter::ReadHeader()
{
    std::u16string_view line;
    Line(line);
    if (Trim(line) != kHeaderStart)
        Fail(IdsExpectedHeaderStart);
    Line(line);
    const std::u16string_view version = Trim(line);
    if (!Contains(version, u"VersionPersist:"))
        Fail(IdsExpectedVersionLabel);
    const int32_t value = version.size() > 16 ? LeadingDigits(Trim(version.substr(16))) : 0;
    if (value != 1)
        Fail(IdsInvalidVersion);
    Line(line); // the name of level 1 is not examined
    std::vector<std::string> shown;
    for (int level = 2; level <= kMaxLevels; ++level)
    {
        Line(line);
        const std::u16string_view t = Trim(line);
        if (!Contains(t, u"LevelName:"))
            Fail(IdsExpectedLevelNameLabel);
        const std::u16string_view name = t.size() > 10 ? Trim(t.substr(10)) : std::u16string_view();
        if (!IsNameRuleOk(name))
            Fail(IdsInvalidLevelName);
        for (const std::u16string& before : m_levelNames)
            if (EqualsIgnoreCaseUnits(before, name))
                Fail(IdsDuplicateLevelName);
        m_levelNames.emplace_back(name);
        shown.push_back(Utf16ToUtf8(name));
    }
    if (m_progress != nullptr)
        m_progress->ShowLevelNames(shown);
    ReadAttributeBlock(kHeaderEnd, m_header);
    if (m_progress != nullptr)
        m_progress->ShowSubjectSession(m_header.subject, m_header.session);
}

void CDataFileConverter::CheckVariable(std::u16string_view name,
                                       std::unordered_set<std::u16string>& blockNames, int32_t line)
{
    // A frame's names are checked when its end is read: the error names the
    // line of the name.
    if (!IsNameRuleOk(name))
        Fail(IdsInvalidVariableName, line);
    for (const std::u16string& level : m_levelNames)
        if (EqualsIgnoreCaseUnits(level, name))
            throw Failure{ConversionErrorNumber(IdsVariableIsLevelName),
                          tessaly::Format(DataFileString(IdsVariableIsLevelName), Utf16ToUtf8(level)), line};
    if (!blockNames.insert(LowerUnits(name)).second)
        Fail(IdsDuplicateVariable, line);
}

void CDataFileConverter::ReadAttributeBlock(std::u16string_view endMarker, SessionBlock& out)
{
    out = SessionBlock();
    bool haveExperiment = false;
    bool haveSubject = false;
    bool haveSession = false;
    std::unordered_set<std::u16string> blockNames;
    std::u16string_view line;
    Line(line);
    if (IsMarker(line, endMarker))
        Fail(IdsNoExperiment);
    for (;;)
    {
        std::u16string_view name;
        std::u16string_view value;
        if (SplitAttribute(line, name, value))
        {
            if (EqualsIgnoreCaseUnits(name, u"Experiment"))
            {
                if (haveExperiment)
                    Fail(IdsTwoExperiments);
                if (value.size() > kMaxNameUnits || Trim(value).empty())
                    Fail(IdsInvalidExperiment);
                out.experiment = value;
                haveExperiment = true;
            }
            else if (EqualsIgnoreCaseUnits(name, u"Subject"))
            {
                if (haveSubject)
                    Fail(IdsTwoSubjects);
                out.subject = LeadingNumber(value);
                if (out.subject < 1)
                    Fail(IdsInvalidSubject);
                haveSubject = true;
            }
            else if (EqualsIgnoreCaseUnits(name, u"Session"))
            {
                if (haveSession)
                    Fail(IdsTwoSessions);
                out.session = LeadingNumber(value);
                if (out.session < 1)
                    Fail(IdsInvalidSession);
                haveSession = true;
            }
            else
            {
                CheckVariable(name, blockNames, m_reader.LineCount());
                out.attributes.Add(name, value, m_reader.LineCount());
            }
        }
        Line(line);
        if (IsMarker(line, endMarker))
        {
            if (!haveExperiment)
                Fail(IdsNoExperiment);
            if (!haveSubject)
                Fail(IdsNoSubject);
            if (!haveSession)
                Fail(IdsNoSession);
            return;
        }
    }
}

int32_t CDataFileConverter::LevelOf(std::u16string_view line)
{
    if (!Contains(line, u"Level:"))
        Fail(IdsExpectedLevelLabel);
    const size_t colon = line.find(u':');
    return colon + 2 <= line.size() ? LeadingDigits(line.substr(colon + 2)) : 0;
}

uint32_t CDataFileConverter::NewRecord(uint32_t parent, int d)
{
    if (static_cast<int>(m_image->m_levelNames.size()) < d - 1)
        m_image->m_levelNames.push_back(m_levelNames[d - 2]);
    RecordNode node;
    node.parent = parent;
    node.level = static_cast<uint8_t>(d);
    uint32_t& siblings =
        parent == kNoParent ? m_image->m_session.childCount : m_image->m_records[parent].childCount;
    node.number = ++siblings;
    m_image->m_records.push_back(node);
    if (m_progress != nullptr)
        m_progress->ShowRecordCount(d, node.number);
    return static_cast<uint32_t>(m_image->m_records.size() - 1);
}

void CDataFileConverter::LineOf(TextLogReader& reader, std::u16string_view& line)
{
    if (&reader == &m_reader)
        Line(line);
    else if (!reader.ReadLine(line))
        Fail(IdsUnexpectedEnd);
}

template <class OnAttribute>
void CDataFileConverter::ForEachFrameAttribute(TextLogReader& reader, OnAttribute&& onAttribute)
{
    std::u16string_view line;
    for (;;)
    {
        LineOf(reader, line);
        if (IsMarker(line, kFrameEnd))
            return;
        std::u16string_view name;
        std::u16string_view value;
        if (SplitAttribute(line, name, value))
            onAttribute(name, value);
    }
}

void CDataFileConverter::ReadFrameNames(Block& block)
{
    block.Clear();
    ForEachFrameAttribute(m_reader, [&](std::u16string_view name, std::u16string_view value)
                          { block.Add(name, value, m_reader.LineCount(), false); });
}

void CDataFileConverter::StoreFrame(uint32_t record, int d, const Block& block)
{
    bool isNew = false;
    const uint16_t format = m_image->FindOrAddFormat(static_cast<uint32_t>(d), block.Names(), isNew);
    if (isNew)
    {
        // A shape seen before has passed these checks already.
        std::unordered_set<std::u16string> blockNames;
        for (size_t i = 0; i < block.count; ++i)
            CheckVariable(block.names[i], blockNames, block.lines[i]);
        m_image->MarkVariables(static_cast<uint32_t>(d), block.Names());
    }
    RecordNode& node = m_image->m_records[record];
    node.format = format;
    node.complete = true;
}

void CDataFileConverter::ReadFrameAt(std::u16string_view& line, uint32_t parent, int d)
{
    int32_t c = LevelOf(line);
    if (c < 2 || c > kMaxLevels)
        Fail(IdsIllegalLevels);
    const uint32_t record = NewRecord(parent, d);
    while (c > d)
    {
        ReadFrameAt(line, record, d + 1);
        Line(line);
        c = LevelOf(line);
    }
    if (c != d)
        Fail(IdsIllegalLevels);
    m_frameLine = m_reader.LineCount();
    Line(line);
    if (!IsMarker(line, kFrameStart))
        Fail(IdsExpectedFrameStart);
    RecordNode& node = m_image->m_records[record];
    node.frameOffset = m_reader.Position();
    node.frameLine = m_reader.LineCount();
    // Frames of a level mostly have the shape of the one before: their names
    // are compared where they lie, and only a frame of another shape is read
    // again with its names kept, to find or make its format.
    if (const RecordFormat* last = m_image->LastFormatOf(static_cast<uint32_t>(d)))
    {
        size_t count = 0;
        bool same = true;
        ForEachFrameAttribute(m_reader,
                              [&](std::u16string_view name, std::u16string_view)
                              {
                                  same = same && count < last->names.size() &&
                                         EqualsIgnoreCaseUnits(name, last->names[count]);
                                  ++count;
                              });
        if (same && count == last->names.size())
        {
            node.format = last->id;
            node.complete = true;
            NoteCompleteFrame(d);
            return;
        }
        m_reader.Seek(node.frameOffset, node.frameLine);
    }
    ReadFrameNames(m_block);
    StoreFrame(record, d, m_block);
    NoteCompleteFrame(d);
}

void CDataFileConverter::NoteCompleteFrame(int level)
{
    m_completeEnd = m_reader.Position();
    m_recentEnds[m_recentCount++ % m_recentEnds.size()] = {m_completeEnd, level};
}

void CDataFileConverter::CheckNothingFollows()
{
    std::u16string_view line;
    while (Next(line))
        if (!Trim(line).empty())
            Fail(IdsFrameAfterSession);
}

void CDataFileConverter::MakeSession(const SessionBlock& block)
{
    SessionInfo& s = m_image->m_session;
    s.experiment = block.experiment;
    s.subject = block.subject;
    s.session = block.session;
    s.names = block.attributes.NameList();
    s.values = block.attributes.ValueList();
    bool isNew = false;
    s.format = m_image->FindOrAddFormat(1, s.names, isNew);
    m_image->MarkVariables(1, s.names);
    s.guid = NewGuid();
}

// A log cut short: keep each record whose frame is complete or that holds
// one, give a kept record without a frame an empty format of its level, and
// let the header stand for the missing session frame.
void CDataFileConverter::FinishCut()
{
    std::vector<uint32_t> keptChildren(m_image->m_records.size(), 0);
    uint32_t sessionChildren = 0;
    for (size_t i = m_image->m_records.size(); i-- > 0;)
    {
        RecordNode& node = m_image->m_records[i];
        node.kept = node.complete || keptChildren[i] > 0;
        node.childCount = keptChildren[i];
        if (!node.kept)
            continue;
        if (!node.complete)
        {
            bool isNew = false;
            node.format = m_image->FindOrAddFormat(node.level, {}, isNew);
        }
        (node.parent == kNoParent ? sessionChildren : keptChildren[node.parent])++;
    }
    m_image->m_session.childCount = sessionChildren;
    MakeSession(m_header);
}

void CDataFileConverter::ReadValues(TextLogReader& reader, const RecordNode& node, RecordValues& out)
{
    out.node = &node;
    out.count = 0;
    if (!node.complete)
        return;
    // The frame is read again straight into the values; each name must be
    // the one its format was given in the first pass. The frame is read to
    // its end marker either way, so a log cut or changed meanwhile fails as
    // it would when read whole.
    reader.Seek(node.frameOffset, node.frameLine);
    const RecordFormat& format = m_image->Format(node.format);
    if (out.values.size() < format.names.size())
        out.values.resize(format.names.size());
    size_t& count = out.count;
    bool changed = false;
    ForEachFrameAttribute(reader,
                          [&](std::u16string_view name, std::u16string_view value)
                          {
                              if (changed || count == format.names.size() ||
                                  !EqualsIgnoreCaseUnits(name, format.names[count]))
                                  changed = true;
                              else
                                  out.values[count++].assign(value);
                          });
    if (changed || count != format.names.size())
        Fail(IdsFrameChanged);
}

void WriteValues(ArchiveWriter& a, std::span<const std::u16string> values)
{
    a.Count(static_cast<uint32_t>(values.size()));
    for (const std::u16string& v : values)
    {
        a.NewObject("CDataValue");
        a.Word(0x0004);
        a.Text(v);
    }
}

void CDataFileConverter::WriteSession(ArchiveWriter& a)
{
    const SessionInfo& s = m_image->m_session;
    a.Dword(1); // storage number
    a.Dword(static_cast<uint32_t>(s.subject));
    a.Text(s.experiment);
    a.DateTime(s.created);
    a.DateTime(0.0);
    a.DateTime(0.0);
    a.Word(0);
    a.Word(0);
    a.Dword(1); // record id of the session
    a.Dword(static_cast<uint32_t>(s.session));
    a.Word(s.format);
    a.Word(0);
    WriteValues(a, s.values);
    a.Dword(s.childCount > 0 ? 1 : 0);
    if (s.childCount > 0)
        a.Count(s.childCount);
}

void CDataFileConverter::WriteRootStreams(tessaly::storage::ICompoundFileWriter& file)
{
    // Every stream counts, the interface record's too: a file without one
    // is not what the other tools expect.
    auto stream = [&](const char* name, auto&& body)
    {
        auto out = file.CreateStream(name);
        bool ok = out != nullptr;
        if (ok)
        {
            ArchiveWriter a(*out);
            body(a);
            ok = a.Close();
        }
        if (!ok)
            FailWrite(m_request.binaryFileName, file.GetSystemError());
    };
    const SessionInfo& s = m_image->m_session;
    stream("stream_version",
           [&](ArchiveWriter& a)
           {
               a.Text(u"Zvk Data File");
               for (const uint32_t v : {1u, 0u, 2u, 1u, 0u})
                   a.Dword(v);
               a.DateTime(0.0);
               a.DateTime(0.0);
               a.DateTime(s.created);
               for (int i = 0; i < 3; ++i)
                   a.Word(3);
               for (int i = 0; i < 3; ++i)
                   a.Dword(1);
           });
    stream("stream_interface",
           [&](ArchiveWriter& a)
           {
               a.Dword(0);
               for (int i = 0; i < 4; ++i)
                   a.Count(0);
           });
    stream("stream_index",
           [&](ArchiveWriter& a)
           {
               a.Count(1);
               a.NewObject("CSession");
               a.Dword(static_cast<uint32_t>(s.subject));
               a.Dword(static_cast<uint32_t>(s.session));
               a.Text(s.experiment);
               a.Dword(1);
               a.Guid(s.guid);
           });
    stream("stream_levels",
           [&](ArchiveWriter& a)
           {
               a.Count(static_cast<uint32_t>(m_image->m_levelNames.size()));
               for (size_t i = 0; i < m_image->m_levelNames.size(); ++i)
               {
                   a.NewObject("CLevelDescriptor");
                   a.Text(m_image->m_levelNames[i]);
                   a.Dword(static_cast<uint32_t>(i + 2));
                   a.Dword(0);
               }
           });
    stream("stream_annotations", [&](ArchiveWriter& a) { a.Count(0); });
    stream("stream_variables",
           [&](ArchiveWriter& a)
           {
               a.Count(static_cast<uint32_t>(m_image->m_variables.size()));
               for (const VariableInfo& v : m_image->m_variables)
               {
                   a.Text(v.key);
                   a.NewObject("CVariableDescriptor");
                   a.Text(v.name);
                   a.Dword(2);
                   a.Dword(0);
                   a.Word(3);
                   a.Count(kMaxLevels);
                   for (const uint32_t l : v.levels)
                       a.Dword(l);
               }
           });
    stream("stream_recordformat",
           [&](ArchiveWriter& a)
           {
               a.Count(static_cast<uint32_t>(m_image->m_formats.size()));
               for (const RecordFormat& f : m_image->m_formats)
               {
                   a.Word(f.id);
                   a.NewObject("CRecordFormatDescriptor");
                   a.Word(f.id);
                   a.Word(0);
                   a.Dword(f.level);
                   a.Count(static_cast<uint32_t>(f.names.size()));
                   for (const std::u16string& n : f.names)
                       a.Text(n);
               }
           });
}

bool CDataFileConverter::FillBatch(TextLogReader& reader, uint64_t n, const std::vector<uint32_t>* kept,
                                   ValueBatch& batch)
{
    batch.count = 0;
    batch.failure = nullptr;
    const size_t count = kept == nullptr ? m_image->m_records.size() : kept->size();
    const size_t end = std::min<size_t>(count, (n + 1) * kBatchRecords);
    try
    {
        for (size_t i = n * kBatchRecords; i < end; ++i)
        {
            const size_t index = kept == nullptr ? i : (*kept)[i];
            RecordValues& record = batch.records[batch.count];
            record.id = RecordId(index);
            ReadValues(reader, m_image->m_records[index], record);
            ++batch.count;
        }
    }
    catch (Failure& f)
    {
        if (f.line == 0)
            f.line = reader.LineCount();
        batch.failure = std::current_exception();
    }
    catch (...)
    {
        batch.failure = std::current_exception();
    }
    return batch.failure == nullptr;
}

void WriteRecordBatch(ArchiveWriter& a, const ValueBatch& batch)
{
    for (size_t i = 0; i < batch.count && a.Ok(); ++i)
    {
        const RecordNode& node = *batch.records[i].node;
        a.NewObject("CDataRecord");
        a.Dword(batch.records[i].id);
        a.Dword(node.number);
        a.Word(node.format);
        a.Word(0);
        WriteValues(a, batch.records[i].Values());
        a.Dword(node.childCount > 0 ? 1 : 0);
        if (node.childCount > 0)
            a.Count(node.childCount);
    }
}

void ExportRecordBatch(TabExport& exporter, const ValueBatch& batch)
{
    for (size_t i = 0; i < batch.count; ++i)
        exporter.OnRecord(*batch.records[i].node, batch.records[i].Values());
}

void CDataFileConverter::WriteRecords(ArchiveWriter& a, TabExport* exporter)
{
    // The indexes of the records kept, when a log cut short dropped some.
    std::vector<uint32_t> kept;
    size_t keptCount = 0;
    for (size_t i = 0; i < m_image->m_records.size(); ++i)
        keptCount += m_image->m_records[i].kept ? 1 : 0;
    if (keptCount < m_image->m_records.size())
        for (size_t i = 0; i < m_image->m_records.size(); ++i)
            if (m_image->m_records[i].kept)
                kept.push_back(static_cast<uint32_t>(i));
    const std::vector<uint32_t>* keptIndexes = keptCount < m_image->m_records.size() ? &kept : nullptr;
    const uint64_t batches = (keptCount + kBatchRecords - 1) / kBatchRecords;

    // Reading the log again, writing the binary file and writing the export
    // take about the same time each, so each has threads of its own: the
    // readers fill numbered batches, consumer 0 writes each batch into the
    // binary file and consumer 1 into the export, in order. The records
    // before a failing one are written and nothing after it, as when each
    // record is written as soon as it is read; a failed write stops the
    // reading, and its failure is what the caller hears of.
    const size_t consumers = exporter != nullptr ? 2 : 1;
    BatchPipeline<ValueBatch> pipeline(consumers, kBatchSlots);
    pipeline.End(batches);
    std::exception_ptr consumerError[2];
    std::exception_ptr readError;
    auto consume = [&](size_t consumer)
    {
        uint64_t n = 0;
        try
        {
            for (ValueBatch* batch; (batch = pipeline.Next(consumer)) != nullptr;
                 pipeline.Done(consumer), ++n)
            {
                if (consumer == 1)
                {
                    ExportRecordBatch(*exporter, *batch);
                    continue;
                }
                WriteRecordBatch(a, *batch);
                if (batch->failure)
                    readError = batch->failure; // the last batch
                if (!a.Ok())
                    pipeline.End(n + 1);
            }
        }
        catch (...)
        {
            consumerError[consumer] = std::current_exception();
            pipeline.End(n);
        }
    };
    auto fill = [&](TextLogReader& reader, size_t first)
    {
        for (uint64_t n = first; n < batches; n += kReaders)
        {
            ValueBatch* batch = pipeline.Fill(n);
            if (batch == nullptr)
                return; // the conversion stopped before this batch
            const bool ok = FillBatch(reader, n, keptIndexes, *batch);
            pipeline.Publish(n);
            if (!ok)
            {
                pipeline.End(n + 1);
                return;
            }
        }
    };

    std::vector<TextLogReader> readers(kReaders - 1);
    std::vector<std::thread> threads;
    bool threaded = true;
    try
    {
        for (size_t c = 0; c < consumers; ++c)
            threads.emplace_back(consume, c);
        for (size_t r = 1; r < kReaders; ++r)
        {
            // Without a reader of its own, everything is done on this thread.
            if (readers[r - 1].OpenSame(m_reader) != 0)
                threaded = false;
            else
                threads.emplace_back(fill, std::ref(readers[r - 1]), r);
        }
    }
    catch (const std::system_error&)
    {
        threaded = false;
    }
    if (!threaded)
    {
        // No thread reads or writes anything before batch 0, which only this
        // thread fills: ending at 0 stops them with nothing written.
        pipeline.End(0);
        for (std::thread& t : threads)
            t.join();
        threads.clear();
        ValueBatch batch;
        for (uint64_t n = 0; n < batches && a.Ok(); ++n)
        {
            const bool ok = FillBatch(m_reader, n, keptIndexes, batch);
            WriteRecordBatch(a, batch);
            if (exporter != nullptr)
                ExportRecordBatch(*exporter, batch);
            if (!ok)
            {
                readError = batch.failure;
                break;
            }
        }
    }
    else
    {
        fill(m_reader, 0);
        for (std::thread& t : threads)
            t.join();
    }
    for (const std::exception_ptr& e : consumerError)
        if (e)
            std::rethrow_exception(e);
    if (readError && a.Ok())
        std::rethrow_exception(readError);
}

void CDataFileConverter::WriteFiles()
{
    if (SameFile(m_request.textLogName, m_request.binaryFileName) ||
        (m_request.writeExport &&
         SameFile(m_request.textLogName, TabExport::ExportFileName(m_request.exportFileName))))
        Fail(IdsBinaryInvalidName);
    if (m_progress != nullptr)
        m_progress->ShowWriting();
    errno = 0;
    // Files an earlier conversion under these names made (another run with
    // the same subject and session) keep a name of their own: a result is
    // never replaced without a copy.
    auto file = tessaly::storage::CreateCompoundFile(m_request.binaryFileName, true);
    if (!file)
    {
        // Which file, and why: a name too long and a folder that refuses
        // need different mending.
        const int reason = errno;
        const DataFileStringId id = CreateErrorOf(reason);
        throw Failure{ConversionErrorNumber(id), DataFileString(id), 0, m_request.binaryFileName, reason};
    }
    TabExport exporter;
    if (m_request.writeExport &&
        !exporter.Begin(m_request.exportFileName, m_request.exportColumnDefinition, *m_image))
        FailWrite(TabExport::ExportFileName(m_request.exportFileName), exporter.GetSystemError());

    auto session = file->CreateStorage("1");
    auto data = session ? session->CreateStream("stream_data") : nullptr;
    if (!data)
        FailWrite(m_request.binaryFileName, file->GetSystemError());
    {
        ArchiveWriter a(*data);
        WriteSession(a);
        WriteRecords(a, m_request.writeExport ? &exporter : nullptr);
        if (!a.Close())
            FailWrite(m_request.binaryFileName, file->GetSystemError());
    }
    // The export waits for its disk while the binary file is finished and
    // waits for its own; it is joined (by its end of scope too) before the
    // export is committed.
    std::jthread settle;
    if (m_request.writeExport)
    {
        try
        {
            settle = std::jthread([&exporter] { exporter.Settle(); });
        }
        catch (const std::system_error&)
        {
            exporter.Settle();
        }
    }
    auto notes = session->CreateStream("stream_annotations");
    bool ok = notes != nullptr;
    if (ok)
    {
        ArchiveWriter a(*notes);
        a.Count(0);
        ok = a.Close();
    }
    if (!ok || !session->Close())
        FailWrite(m_request.binaryFileName, file->GetSystemError());
    session.reset();
    WriteRootStreams(*file);
    if (!file->Commit())
        FailWrite(m_request.binaryFileName, file->GetSystemError());
    m_binaryWritten = true;
    if (settle.joinable())
        settle.join();
    if (m_request.writeExport && !exporter.Commit())
        FailWrite(TabExport::ExportFileName(m_request.exportFileName), exporter.GetSystemError());
}

void CDataFileConverter::ReadLog()
{
    ReadHeader();
    m_completeEnd = m_reader.Position();
    m_image->m_session.created = AutomationDateNow();
    m_inFrames = true;
    std::u16string_view& line = m_line;
    Line(line);
    while (line != u"Level: 1")
    {
        ReadFrameAt(line, kNoParent, 2);
        Line(line);
    }
    m_frameLine = m_reader.LineCount();
    Line(line);
    if (!IsMarker(line, kFrameStart))
        Fail(IdsExpectedFrameStart);
    SessionBlock sessionBlock;
    ReadAttributeBlock(kFrameEnd, sessionBlock);
    m_inFrames = false;
    m_endLine = m_reader.LineCount();
    CheckNothingFollows();
    MakeSession(sessionBlock);
}

// Drops from bytes (UTF-16LE frames, as the log holds them) every frame of
// level or above; false when they are not frames.
bool DropFramesFrom(std::string& bytes, int level)
{
    if (bytes.size() % 2 != 0)
        return false;
    std::u16string units(bytes.size() / 2, u'\0');
    std::memcpy(units.data(), bytes.data(), bytes.size());
    std::string kept;
    bool keep = true;
    bool any = false;
    for (size_t start = 0; start < units.size();)
    {
        size_t end = units.find(u'\n', start);
        end = end == std::u16string::npos ? units.size() : end + 1;
        const std::u16string_view line = Trim(std::u16string_view(units).substr(start, end - start));
        if (line.substr(0, 6) == u"Level:")
        {
            keep = LeadingDigits(Trim(line.substr(6))) < level;
            any = true;
        }
        else if (!any)
            return false;
        if (keep)
            kept.append(bytes, start * 2, (end - start) * 2);
        start = end;
    }
    bytes = std::move(kept);
    return !bytes.empty();
}

bool CDataFileConverter::ReadWithOpenFrames()
{
    const std::string name = OpenFramesFileName(m_request.textLogName);
    std::ifstream in(name, std::ios::binary);
    uint64_t at = 0;
    uint64_t length = 0;
    std::string first;
    if (!in || !std::getline(in, first))
        return false;
    std::istringstream numbers(first);
    if (!(numbers >> at >> length) || length == 0 || length > (1u << 26))
        return false;
    std::string bytes(static_cast<size_t>(length), '\0');
    if (!in.read(bytes.data(), static_cast<std::streamsize>(length)))
        return false;
    if (at != m_completeEnd)
    {
        // A run killed after a frame reached the log and before the file
        // beside it was written again: the frames logged since follow the
        // place the file names. What they log of the open frames (the
        // block a block frame ended) is dropped from the file's frames; the
        // rest still stand open after them.
        bool found = false;
        int logged = INT32_MAX;
        for (const FrameEnd& end : m_recentEnds)
        {
            found = found || (end.level != 0 && end.at == at);
            if (end.level != 0 && end.at > at)
                logged = std::min(logged, end.level);
        }
        if (!found || logged == INT32_MAX || !DropFramesFrom(bytes, logged))
            return false;
        at = m_completeEnd;
    }
    // Read again from the start: the image is made anew.
    const int32_t cutLine = m_reader.LineCount();
    m_reader.Close();
    m_reader.SetContinuation(at, std::move(bytes));
    std::unique_ptr<CTessalyFile> image = std::make_unique<CTessalyFile>();
    std::swap(m_image, image);
    std::vector<std::u16string> levelNames;
    std::swap(m_levelNames, levelNames);
    if (m_reader.Open(m_request.textLogName) == 0)
    {
        try
        {
            ReadLog();
            m_cutLine = cutLine;
            return true;
        }
        catch (const Failure&)
        {
        }
    }
    // What the file holds does not continue this log: the log alone.
    m_reader.Close();
    m_reader.SetContinuation(UINT64_MAX, {});
    if (const int err = m_reader.Open(m_request.textLogName); err != 0)
    {
        Fail(OpenErrorOf(err));
    }
    std::swap(m_image, image);
    std::swap(m_levelNames, levelNames);
    m_inFrames = true;
    return false;
}

ConvertResult CDataFileConverter::Run()
{
    ConvertResult result;
    m_progress = m_request.progress;
    try
    {
        if (const int err = m_reader.Open(m_request.textLogName); err != 0)
        {
            Fail(OpenErrorOf(err));
        }
        try
        {
            ReadLog();
        }
        catch (const Failure& f)
        {
            // A crash leaves the log ending at a frame boundary, inside a
            // frame, or inside a line: each is a cut, not a malformed log.
            const bool cut = f.number == ConvertUnexpectedEnd || m_reader.LastLineUnended();
            if (!cut || !m_inFrames || m_reader.ReadFailed())
                throw;
            m_cut = true;
            m_cutLine = m_reader.LineCount();
            m_continued = ReadWithOpenFrames();
            if (!m_continued)
                FinishCut();
        }
        m_writing = true;
        WriteFiles();
        result.lineNumber = m_endLine;
        if (m_cut)
        {
            const DataFileStringId id = m_continued ? IdsLogCutContinued : IdsLogCut;
            result.errorNumber = ConversionErrorNumber(id);
            result.lineNumber = m_cutLine;
            result.message = tessaly::Format(DataFileString(id), m_cutLine - 1);
        }
        else
        {
            result.errorNumber = ConvertOk;
            result.message = DataFileString(IdsConverted);
        }
    }
    catch (const Failure& f)
    {
        result.errorNumber = f.number;
        result.message = f.message;
        result.lineNumber = f.line != 0 ? f.line : m_reader.LineCount();
        result.frameLine = m_writing ? 0 : m_frameLine;
        result.failedFile = f.failedFile;
        result.systemError = f.systemError;
    }
    catch (const std::bad_alloc&)
    {
        result.errorNumber = ConversionErrorNumber(IdsBinaryNoMemory);
        result.message = DataFileString(IdsBinaryNoMemory);
        result.lineNumber = m_reader.LineCount();
    }
    m_reader.Close();
    result.binaryWritten = m_binaryWritten;
    return result;
}

} // namespace

std::string OpenFramesFileName(const std::string& logName)
{
    return logName + ".open-frames";
}

ConvertResult ConvertDataFile(const ConvertRequest& request)
{
    CDataFileConverter converter(request);
    return converter.Run();
}

std::string DescribeConvertFailure(const ConvertResult& result)
{
    std::string where = "line " + std::to_string(result.lineNumber);
    if (!result.failedFile.empty())
        where = "writing " + result.failedFile +
                (result.systemError != 0 ? std::string(": ") + std::strerror(result.systemError)
                                         : std::string()) +
                "; " + where;
    if (result.frameLine > 0 && !IsLogCut(result.errorNumber))
        where += ", in the frame whose level label is on line " + std::to_string(result.frameLine);
    return where;
}

} // namespace tessaly::datafile

int32_t ConvertTextDataFile(const std::string& textLogName, const std::string& binaryFileName,
                            int32_t& lineNumber, int32_t messageSize, std::string& message,
                            int32_t progressLevel, void* ownerWindow, const std::string& title,
                            bool writeExport, const std::string& exportFileName,
                            const std::string& exportColumnDefinition,
                            tessaly::datafile::ConvertResult* details)
{
    using namespace tessaly::datafile;
    ConvertRequest request;
    request.textLogName = textLogName;
    request.binaryFileName = binaryFileName;
    request.writeExport = writeExport;
    request.exportFileName = exportFileName;
    request.exportColumnDefinition = exportColumnDefinition;
    ConvertResult result;
    {
        // The dialog goes before the result is handed back.
        const auto progress = MakeConvertProgress(progressLevel, ownerWindow, title);
        request.progress = progress.get();
        result = ConvertDataFile(request);
    }
    if (details)
        *details = result;
    lineNumber = result.lineNumber;
    // Cut to the caller's size in UTF-16 units, never inside a pair.
    std::u16string units = tessaly::Utf8ToUtf16(result.message);
    if (messageSize >= 0 && units.size() > static_cast<size_t>(messageSize))
    {
        size_t keep = static_cast<size_t>(messageSize);
        if (keep > 0 && units[keep - 1] >= 0xD800 && units[keep - 1] <= 0xDBFF)
            --keep;
        units.resize(keep);
    }
    message = tessaly::Utf16ToUtf8(units);
    return result.errorNumber;
}
