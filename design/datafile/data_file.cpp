// The run's text data log: naming, opening, and the line writers.
#include "design/datafile/data_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/path.h"
#include "core/runtime/context_values.h"
#include "core/runtime/output_files.h"
#include "core/runtime/simple_context.h"
#include "design/datafile/data_file_converter.h"
#include "design/datafile/datafile_strings.h"
#include "design/datafile/tab_export.h"
#include "design/datafile/text_log_output.h"
#include "platform/file/replace_file.h"
#include "platform/text/format.h"
#include "platform/text/utf.h"

using tessaly::datafile::TextLogOutput;

namespace
{

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

bool IsHighSurrogate(char16_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

void AppendUnitBytes(std::string& out, char16_t unit)
{
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
}

// The log's name without its last four characters (UTF-16 units, as the
// format counts them), whatever they are: data.log gives data. The rule
// applies to the file's own name: one of fewer than four characters, or of
// exactly four, is kept whole, so the cut never reaches into the folder (a
// log dir/ab would give di.tsdx3 outside its folder) and never leaves a
// nameless ".tsdx3" that every such run would share.
std::string ConvertedFileStem(const std::string& logName)
{
    size_t leafStart = logName.size();
    while (leafStart > 0 && !IsSeparator(logName[leafStart - 1]))
        --leafStart;
    const std::u16string leaf = tessaly::Utf8ToUtf16(std::string_view(logName).substr(leafStart));
    if (leaf.size() <= 4)
        return logName;
    size_t keep = leaf.size() - 4;
    if (IsHighSurrogate(leaf[keep - 1]))
        --keep;
    if (keep == 0)
        return logName;
    return logName.substr(0, leafStart) + tessaly::Utf16ToUtf8(leaf.substr(0, keep));
}

// The binary data file and the export a log converts into, beside it.
struct ConvertedNames
{
    std::string binary;
    std::string exportFile;
};

ConvertedNames ConvertedNamesOf(const std::string& logName)
{
    const std::string stem = ConvertedFileStem(logName);
    return {stem + ".tsdx3", stem + "-Export.txt"};
}

std::filesystem::path WithoutTrailingSeparator(std::filesystem::path folder)
{
    folder = folder.lexically_normal();
    if (!folder.has_filename() && folder.has_parent_path() && folder != folder.root_path())
        folder = folder.parent_path();
    return folder;
}

// The folder a data file must stay in: the data folder the environment
// names, else the run's own folder (the current one, where the script's own
// files are confined too).
std::filesystem::path AllowedFolder()
{
    const char* env = std::getenv("Tessaly-DataPath");
    std::string_view folder = env != nullptr ? env : "";
    if (!folder.empty() && folder.front() == '"')
        folder.remove_prefix(1);
    if (!folder.empty() && folder.back() == '"')
        folder.remove_suffix(1);
    std::error_code ec;
    if (folder.empty())
        return WithoutTrailingSeparator(std::filesystem::current_path(ec));
    return WithoutTrailingSeparator(std::filesystem::path(CResolvedPath(folder).GetPath()));
}

// The folder itself counts as inside: opening it fails on its own.
bool IsInside(const std::filesystem::path& folder, const std::filesystem::path& file)
{
    const std::filesystem::path relative = file.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

// Where opening the name puts the file: environment references expanded, a
// relative name taken against the current folder, and every link and ".."
// on the way to its folder taken as the kernel takes them, in order
// ("lnk/../x.txt" lies beside wherever lnk leads, "sub/../x.txt" in the
// folder itself). A link at its own name is not followed: the log is never
// written through one. Empty when the name names no file or its way cannot
// be followed; `why` then says which.
std::string WhereTheFileGoes(std::string_view name, std::string* why = nullptr)
{
    const auto none = [&](const std::string& reason)
    {
        if (why != nullptr)
            *why = reason;
        return std::string();
    };
    std::string text = ExpandEnvironmentNames(name);
    std::replace(text.begin(), text.end(), '\\', '/');
    if (text.empty())
        return none("the name is empty");
    std::error_code ec;
    std::filesystem::path path(text);
    if (path.is_relative())
        path = std::filesystem::current_path(ec) / path;
    if (ec)
        return none(ec.message());
    const std::filesystem::path leaf = path.filename();
    if (leaf.empty() || leaf == "." || leaf == "..")
        return none("the name ends in a folder, not a file name");
    // The part of the way that exists is resolved by the system; the rest
    // is made as plain folders along the resolved way, where ".." then
    // means what it says.
    const std::filesystem::path folder = std::filesystem::weakly_canonical(path.parent_path(), ec);
    if (ec)
        return none(ec.message());
    return (folder / leaf).string();
}

// The allowed folder as the system resolves it; empty when it cannot.
std::filesystem::path RealAllowedFolder()
{
    const std::filesystem::path folder = AllowedFolder();
    std::error_code ec;
    const std::filesystem::path realFolder =
        folder.empty() ? folder : std::filesystem::weakly_canonical(folder, ec);
    return ec ? std::filesystem::path() : realFolder;
}

// Empty when the file lies inside the allowed folder (both as the system
// resolves them); else the reason it is refused, naming the file.
std::string RefusalOfPlace(const std::string& given, const std::string& resolved)
{
    const std::filesystem::path folder = AllowedFolder();
    const std::filesystem::path realFolder = RealAllowedFolder();
    if (!realFolder.empty() && !resolved.empty() && IsInside(realFolder, resolved))
        return {};
    return tessaly::Format("Can not open data file %s: a data file is written only inside the folder %s, and "
                           "this name leads outside it.",
                           given, folder.string());
}

// The open failed: the file and the reason, and the advice on permissions
// only where they were the reason.
std::string CannotOpenText(const std::string& name, const std::string& why, bool permissions = false)
{
    return tessaly::Format("Can not open data file %s: %s.%s", name, why,
                           permissions ? " Check security permissions." : "");
}

// Empty when every file made from the log's name beside it fits the file
// system's limit for a name; else why the name is refused. The binary data
// file and the export are written under temporary names longer still, and
// the frames a run has open are kept in a file named after the log. These
// names are what the converter, the launcher and a researcher's analysis
// find the files by: they are never shortened, so a name that leaves no
// room for them is refused before the first line is logged, not found too
// long when the run has ended.
std::string NameTooLongForItsFiles(const std::string& resolved)
{
    const std::filesystem::path log(resolved);
    const ConvertedNames names = ConvertedNamesOf(log.filename().string());
    const std::string openFrames = tessaly::datafile::OpenFramesFileName(log.filename().string());
    const size_t limit = tessaly::NameLimitIn(log.parent_path());
    std::vector<std::pair<std::string, size_t>> made = {
        {"its export " + names.exportFile, names.exportFile.size() + tessaly::kTemporaryNameExtra},
        {"its binary data file " + names.binary, names.binary.size() + tessaly::kTemporaryNameExtra},
        {"the file of its open frames " + openFrames, openFrames.size()},
    };
    // A log of an earlier run already at the name is kept aside under a
    // name of its own, and the file of its open frames goes with it: were
    // that name too long, the old frames would stay beside the new log and
    // be taken for its own.
    struct stat existing
    {
    };
    if (::lstat(resolved.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) && existing.st_size > 2 &&
        ::lstat(tessaly::datafile::OpenFramesFileName(resolved).c_str(), &existing) == 0)
    {
        const std::string aside = tessaly::datafile::OpenFramesFileName(
            std::filesystem::path(tessaly::FreeAsideName(resolved)).filename().string());
        made.emplace_back("the file of the open frames of the log already there, " + aside, aside.size());
    }
    const auto longest = std::max_element(made.begin(), made.end(),
                                          [](const auto& a, const auto& b) { return a.second < b.second; });
    // A name too long itself fails to open with the system's own reason.
    if (longest->second <= limit || log.filename().string().size() > limit)
        return {};
    return tessaly::Format(
        "its name is too long for the files made from it: %s needs a name of %i bytes, and the file "
        "system allows %i",
        longest->first, static_cast<int32_t>(longest->second), static_cast<int32_t>(limit));
}

} // namespace

CDataFile::CDataFile() = default;

CDataFile::~CDataFile()
{
    delete m_pOutput;
}

void CDataFile::Shutdown()
{
    Close();
    CRteObject::Shutdown();
}

void CDataFile::SetFilename(std::string_view name)
{
    const char* env = std::getenv("Tessaly-DataPath");
    std::string_view folder = env != nullptr ? env : "";
    if (folder.empty())
    {
        m_strFilename = name;
        return;
    }
    if (folder.front() == '"')
        folder.remove_prefix(1);
    if (!folder.empty() && folder.back() == '"')
        folder.remove_suffix(1);
    size_t fileStart = name.size();
    while (fileStart > 0 && !IsSeparator(name[fileStart - 1]))
        --fileStart;
    std::string stored(folder);
    if (stored.empty() || !IsSeparator(stored.back()))
        stored += '/';
    stored += name.substr(fileStart);
    m_strFilename = std::move(stored);
}

const std::string& CDataFile::ResolvedFilename()
{
    // Resolved once per name, so Open and Convert agree even when the
    // current folder or the environment changes in between.
    if (m_strResolvedFrom != m_strFilename || m_strResolved.empty())
    {
        m_strResolved = WhereTheFileGoes(m_strFilename);
        m_strResolvedFrom = m_strFilename;
    }
    return m_strResolved;
}

bool CDataFile::IsOpen() const
{
    return m_pOutput != nullptr && m_pOutput->IsOpen();
}

void CDataFile::Open()
{
    if (IsOpen() || m_strFilename.empty())
        return;
    // The file is opened where its folder was made: the resolved name, not
    // the stored text, which a relative name or an environment reference
    // would have taken elsewhere.
    const std::string& resolved = ResolvedFilename();
    if (resolved.empty())
    {
        std::string why;
        WhereTheFileGoes(m_strFilename, &why);
        throw CRteException(tessaly::datafile::kOpenDataFileError, CannotOpenText(m_strFilename, why), true);
    }
    // Names from a script never reach outside the run's folder, neither
    // through ".." nor through an absolute name nor through a linked folder.
    if (const std::string refusal = RefusalOfPlace(m_strFilename, resolved); !refusal.empty())
        throw CRteException(tessaly::datafile::kOpenDataFileError, refusal, true);
    // The folders on the way are opened, and made where missing, one name
    // at a time below the allowed folder, never through a link: the log then
    // goes where the name was checked to lead, even when a folder on the way
    // is swapped for a link to elsewhere in between. Such a link is refused
    // like any name that leads out.
    tessaly::HeldFolder folder;
    std::string leaf;
    if (const int error = folder.OpenFor(RealAllowedFolder(), resolved, true, leaf); error == ELOOP || error == EXDEV)
        throw CRteException(tessaly::datafile::kOpenDataFileError, RefusalOfPlace(m_strFilename, {}), true);
    else if (error == EISDIR) // the name is the allowed folder itself
        throw CRteException(tessaly::datafile::kOpenDataFileError,
                            CannotOpenText(resolved, "a folder stands at its name"), true);
    else if (error != 0)
        throw CRteException(tessaly::datafile::kOpenDataFileError,
                            CannotOpenText(resolved, std::strerror(error), error == EACCES || error == EPERM), true);
    if (const std::string why = NameTooLongForItsFiles(resolved); !why.empty())
        throw CRteException(tessaly::datafile::kOpenDataFileError, CannotOpenText(resolved, why), true);
    auto output = std::make_unique<TextLogOutput>();
    static constexpr char kByteOrderMark[] = {'\xFF', '\xFE'};
    if (const int error = output->Create(folder.Reach(leaf)); error == ELOOP)
        throw CRteException(
            tessaly::datafile::kOpenDataFileError,
            tessaly::Format("Can not open data file %s: a symbolic link stands at its name, and a "
                            "data file is never written through one.",
                            resolved),
            true);
    else if (error != 0 || !output->Append(std::string_view(kByteOrderMark, 2)))
    {
        const int cause = error != 0 ? error : output->FailureErrno();
        std::error_code ignored;
        // A folder at the name reads as "File exists" from the system.
        const std::string why =
            std::filesystem::is_directory(std::filesystem::symlink_status(resolved, ignored))
                ? std::string("a folder stands at its name")
                : std::string(std::strerror(cause != 0 ? cause : EIO));
        throw CRteException(tessaly::datafile::kOpenDataFileError,
                            CannotOpenText(resolved, why, cause == EACCES || cause == EPERM), true);
    }
    // An earlier log's open frames go with it to its new name.
    m_openFramesName = OpenFramesFileName(folder.Reach(leaf));
    if (!output->KeptAside().empty())
    {
        std::error_code ignored;
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(m_openFramesName, ignored)))
            std::filesystem::rename(m_openFramesName, OpenFramesFileName(output->KeptAside()), ignored);
    }
    delete m_pOutput;
    m_pOutput = output.release();
    m_logFolder = std::move(folder);
    m_outputName = resolved;
    m_bWriteFailed = false;
    qzxAddOutputFile(resolved);
}

std::string CDataFile::OpenFramesFileName(const std::string& logName)
{
    return tessaly::datafile::OpenFramesFileName(logName);
}

void CDataFile::BeginOpenFrames()
{
    m_openFrames.clear();
    m_gathering = IsOpen();
}

void CDataFile::EndOpenFrames(bool keep)
{
    if (!m_gathering)
        return;
    m_gathering = false;
    if (!keep)
        return;
    if (m_openFrames.empty())
    {
        // Every frame is in the log: nothing is left to recover.
        if (m_openFramesFd >= 0)
        {
            ::close(m_openFramesFd);
            m_openFramesFd = -1;
            ::unlink(m_openFramesName.c_str());
        }
        return;
    }
    if (m_openFramesFd < 0)
    {
        m_openFramesFd = ::open(m_openFramesName.c_str(),
                                O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, tessaly::kNewFileMode);
        if (m_openFramesFd < 0)
            return; // the log itself is whole; only its recovery would lack these
    }
    // One write, so that a process killed at any moment leaves either the
    // old contents or the new ones: the first line names the log's size
    // the frames follow and their length, which the reader checks.
    std::string bytes = std::to_string(m_pOutput->Size()) + " " + std::to_string(m_openFrames.size()) + "\n";
    bytes += m_openFrames;
    const ssize_t written = ::pwrite(m_openFramesFd, bytes.data(), bytes.size(), 0);
    if (written == static_cast<ssize_t>(bytes.size()))
        (void)::ftruncate(m_openFramesFd, static_cast<off_t>(bytes.size()));
}

void CDataFile::Close()
{
    if (m_openFramesFd >= 0)
    {
        ::close(m_openFramesFd);
        m_openFramesFd = -1;
    }
    m_gathering = false;
    if (m_pOutput == nullptr)
        return;
    // The final sync: a disk that refuses it is reported like a failed write.
    if (!m_pOutput->Close() && m_pOutput->SyncErrno() != 0)
        RecordWriteFailure(m_pOutput->SyncErrno(), true);
    delete m_pOutput;
    m_pOutput = nullptr;
    m_logFolder.Close();
}

void CDataFile::Flush()
{
    if (IsOpen())
        m_pOutput->Sync();
}

void CDataFile::IncreaseIndent()
{
    if (m_nIndent < kMaxIndent)
        ++m_nIndent;
}

void CDataFile::DecreaseIndent()
{
    if (m_nIndent > 0)
        --m_nIndent;
}

void CDataFile::AppendIndent()
{
    for (int32_t i = 1; i < m_nIndent; ++i)
        AppendUnitBytes(m_line, u'\t');
}

// The file is written in text mode: each line feed goes out as CR LF.
void CDataFile::AppendUnits(std::u16string_view units)
{
    for (const char16_t unit : units)
    {
        if (unit == u'\n')
            AppendUnitBytes(m_line, u'\r');
        AppendUnitBytes(m_line, unit);
    }
}

void CDataFile::WriteLine()
{
    if (m_gathering)
    {
        m_openFrames += m_line;
        return;
    }
    if (m_pOutput->Append(m_line))
    {
        // The disk refused what the syncing thread handed it (a full disk
        // can show only then): the run hears of it like a failed write.
        if (m_pOutput->SyncErrno() != 0)
            RecordWriteFailure(m_pOutput->SyncErrno(), true);
        return;
    }
    RecordWriteFailure(m_pOutput->FailureErrno(), false);
}

void CDataFile::RecordWriteFailure(int error, bool whileSyncing)
{
    if (m_bWriteFailed)
        return;
    m_bWriteFailed = true;
    m_writeErrno = error;
    SetLastErrorNumber(tessaly::datafile::kOpenDataFileError);
    // Named, as every full-disk message names its file: the researcher
    // must know which file lacks its end.
    if (whileSyncing)
        SetLastErrorMessage(
            tessaly::Format("The data file %s could not be saved to the disk (%s): every line "
                            "logged is in the file, but the disk may not hold them all.",
                            m_outputName, std::strerror(error)));
    else
        SetLastErrorMessage(
            tessaly::Format("The data file %s could not be written (%s): logging stopped there, "
                            "and every line before it is on the disk.",
                            m_outputName, std::strerror(error)));
}

void CDataFile::ThrowIfWriteFailed() const
{
    if (!m_bWriteFailed)
        return;
    const bool full = m_writeErrno == ENOSPC || m_writeErrno == EFBIG || m_writeErrno == EDQUOT;
    throw CRteException(full ? 61 : 57, GetLastErrorMessage(), false);
}

void CDataFile::WriteText(std::string_view text)
{
    if (!IsOpen() || text.empty())
        return;
    m_units = tessaly::Utf8ToUtf16(text);
    if (m_units.size() > kMaxLineUnits)
    {
        // Never keep half of a surrogate pair.
        size_t keep = kMaxLineUnits;
        if (IsHighSurrogate(m_units[keep - 1]))
            --keep;
        m_units.resize(keep);
    }
    m_line.clear();
    AppendIndent();
    AppendUnits(m_units);
    WriteLine();
}

void CDataFile::WriteAttribute(std::string_view name, std::string_view value)
{
    if (!IsOpen() || name.empty() || value.data() == nullptr)
        return;
    const std::u16string raw = tessaly::Utf8ToUtf16(value);
    m_units.clear();
    for (size_t i = 0; i < raw.size(); ++i)
    {
        const char16_t c = raw[i];
        if (c == u'\r')
            continue;
        // An escape, or a surrogate pair, goes in whole or not at all.
        const bool pair = IsHighSurrogate(c) && i + 1 < raw.size();
        const size_t width = (c == u'\t' || c == u'\n' || pair) ? 2 : 1;
        if (m_units.size() + width > kMaxLineUnits)
            break;
        if (c == u'\t')
            m_units += u"\\t";
        else if (c == u'\n')
            m_units += u"\\n";
        else if (pair)
        {
            m_units += c;
            m_units += raw[++i];
        }
        else
            m_units += c;
    }
    m_line.clear();
    AppendIndent();
    AppendUnits(tessaly::Utf8ToUtf16(name));
    AppendUnits(u": ");
    AppendUnits(m_units);
    AppendUnits(u"\n");
    WriteLine();
}

void CDataFile::WriteVersionPersist()
{
    if (!IsOpen())
        return;
    m_line.clear();
    AppendUnits(u"VersionPersist: 1\n");
    WriteLine();
}

int32_t CDataFile::Convert(int32_t progress, bool generateExport, std::string_view columnDefinition)
{
    if (IsOpen())
        return -1;
    if (m_strFilename.empty())
        return -2;
    if (progress < 0 || progress > 2)
        return -3;
    // The log is read, and the other files are named, where Open wrote it:
    // the stored text may hold environment references or a relative name.
    const std::string logName = ResolvedFilename();
    if (logName.empty())
        return -2;
    if (const std::string refusal = RefusalOfPlace(m_strFilename, logName); !refusal.empty())
    {
        SetLastErrorNumber(tessaly::datafile::kOpenDataFileError);
        SetLastErrorMessage(refusal);
        return -4;
    }
    const ConvertedNames names = ConvertedNamesOf(logName);
    const std::string& binaryName = names.binary;
    const std::string& exportName = names.exportFile;
    // The binary data file, the export and their temporary files are
    // written through the log's folder held open below the allowed folder,
    // so that no link put on the way since the log was opened takes them
    // elsewhere. A folder that is missing leaves no log to read: the
    // converter says so by the log's own name.
    tessaly::HeldFolder folder;
    std::string leaf;
    if (const int error = folder.OpenFor(RealAllowedFolder(), logName, false, leaf); error == ELOOP || error == EXDEV)
    {
        SetLastErrorNumber(tessaly::datafile::kOpenDataFileError);
        SetLastErrorMessage(RefusalOfPlace(m_strFilename, {}));
        return -4;
    }
    const ConvertedNames reached = folder.IsOpen() ? ConvertedNamesOf(folder.Reach(leaf)) : names;
    // What the converter says names the files by their own names.
    const std::string realFolder = std::filesystem::path(logName).parent_path().string();
    const auto shown = [&](std::string text) { return folder.Unreach(std::move(text), realFolder); };

    bool writeExport = generateExport;
    const bool forced = qzxContextValueExists("DataFile.AutoGenerateExport");
    if (forced)
        writeExport = qzxGetLogical(qzxGetContextValue("DataFile.AutoGenerateExport"));
    const std::string definitionValue = qzxGetContextValue("DataFile.AutoGenerateExportDefinition");
    const std::string definition = !definitionValue.empty() ? definitionValue : std::string(columnDefinition);
    if (CRteObject* object = qzxGetContext())
    {
        if (auto* context = dynamic_cast<CSimpleContext*>(object))
        {
            try
            {
                if (!forced && generateExport)
                    context->SetAttrib("DataFile.AutoGenerateExport", "1", 0);
                if (definitionValue.empty() && !columnDefinition.empty())
                    context->SetAttrib("DataFile.AutoGenerateExportDefinition", std::string(columnDefinition),
                                       0);
            }
            catch (const CRteException&)
            {
                // Recording the choice is a courtesy; the conversion goes on.
            }
        }
        object->Release();
    }

    int32_t line = 0;
    std::string message;
    tessaly::datafile::ConvertResult details;
    const int32_t error = ConvertTextDataFile(
        folder.IsOpen() ? folder.Reach(leaf) : logName, reached.binary, line,
        tessaly::datafile::kConvertMessageSize, message, progress, nullptr, "Converting data file...", writeExport,
        reached.exportFile, definition, &details);
    message = shown(message);
    details.failedFile = shown(details.failedFile);
    if (error != 0)
    {
        // A failed write names its file and the system's reason, as the
        // converter program does.
        std::string shown = message;
        if (!details.failedFile.empty())
            shown +=
                " (writing " + details.failedFile +
                (details.systemError != 0 ? std::string(": ") + std::strerror(details.systemError) : "") +
                ")";
        SetLastErrorNumber(error);
        SetLastErrorMessage(tessaly::Format("The following error occurred while converting the data file:\n\n"
                                            "Error Message: %s\nLine Number: %i\nError Number: %i",
                                            shown, line, error));
        // The run may still succeed: the program that ran it says so too.
        // On a full disk the same conversion would fail the same way, so the
        // advice is to convert into a folder on another disk.
        // The user's home folder is named when it is on another disk with
        // room for the files (twice the log, and some); else FOLDER stands
        // for one the researcher picks.
        const int why = details.systemError;
        std::string advice = "tessaly-convert -e converts it.";
        if (why == ENOSPC || why == EFBIG || why == EDQUOT)
        {
            std::error_code ec;
            const auto logSize = std::filesystem::file_size(logName, ec);
            const std::string room = FolderWithRoom(logName, (ec ? 0 : logSize) * 2 + (1u << 20));
            advice =
                tessaly::Format("its disk is full, so tessaly-convert -e -d %s %s converts it into %s, a "
                                "folder on a disk with room.",
                                room.empty() ? "FOLDER" : ShellWord(room), ShellWord(logName),
                                room.empty() ? "FOLDER" : room);
        }
        const std::string exportFile = tessaly::datafile::TabExport::ExportFileName(exportName);
        if (details.binaryWritten && details.failedFile == exportFile)
        {
            // The binary file is whole: it is output like any other, and
            // only the export, which the log gives again, is missing.
            qzxAddOutputFile(binaryName);
            qzxAddRunNotice(tessaly::Format("The data file %s is complete; only its export %s was not "
                                            "written: %s (%s; error %i). Its text "
                                            "data log %s is kept; %s",
                                            binaryName, exportFile, message,
                                            tessaly::datafile::DescribeConvertFailure(details), error,
                                            logName, advice));
        }
        else
            qzxAddRunNotice(
                tessaly::Format("The data file %s was not converted: %s (%s; error %i). Its text data "
                                "log %s is kept; %s",
                                binaryName, message, tessaly::datafile::DescribeConvertFailure(details),
                                error, logName, advice));
        return -4;
    }
    qzxAddOutputFile(binaryName);
    qzxRemoveOutputFile(logName);
    if (writeExport)
        qzxAddOutputFile(tessaly::datafile::TabExport::ExportFileName(exportName));
    return 0;
}
