// The file system statements and functions of a script's file table: FileLen, GetAttr, FileCopy, MkDir,
// RmDir, ChDir, CurDir. Every name goes through Resolve, so none of them reaches outside the run's folder.
#include "quill/lib/files.h"

#include <string>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace quill
{

namespace
{

// A failure of the file system as the script's error: a missing part of the path is 76, a refusal 70,
// anything else 75.
[[noreturn]] void RaiseFor(const std::error_code& ec)
{
    if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory)
        Raise(RunError::PathNotFound);
    if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted)
        Raise(RunError::PermissionDenied);
    if (ec == std::errc::no_space_on_device)
        Raise(RunError::DiskFull);
    Raise(RunError::PathFileAccessError);
}

} // namespace

int64_t FileTable::FileLength(std::u16string_view name) const
{
    fs::path path = Resolve(name);
    std::error_code ec;
    auto status = fs::status(path, ec);
    if (ec || !fs::exists(status))
        Raise(RunError::FileNotFound);
    if (fs::is_directory(status))
        return 0;
    auto size = fs::file_size(path, ec);
    if (ec)
        Raise(RunError::PathFileAccessError);
    return static_cast<int64_t>(size);
}

int32_t FileTable::Attributes(std::u16string_view name) const
{
    fs::path path = Resolve(name);
    std::error_code ec;
    auto status = fs::status(path, ec);
    if (ec || !fs::exists(status))
        Raise(RunError::FileNotFound);
    int32_t attributes = 0;
    if (fs::is_directory(status))
        attributes |= 16; // vbDirectory
    if (::access(path.c_str(), W_OK) != 0)
        attributes |= 1; // vbReadOnly
    std::string leaf = path.filename().string();
    if (!leaf.empty() && leaf[0] == '.' && leaf != "." && leaf != "..")
        attributes |= 2; // vbHidden
    return attributes;
}

void FileTable::CopyFile(std::u16string_view from, std::u16string_view to)
{
    fs::path source = Resolve(from);
    fs::path target = Resolve(to);
    std::error_code ec;
    if (!fs::exists(source, ec))
        Raise(RunError::FileNotFound);
    if (fs::is_directory(source, ec) || fs::is_directory(target, ec))
        Raise(RunError::PathFileAccessError);
    if (!fs::is_directory(target.parent_path(), ec))
        Raise(RunError::PathNotFound);
    if (IsOpenPath(source) || IsOpenPath(target))
        Raise(RunError::PermissionDenied);
    if (fs::equivalent(source, target, ec))
        Raise(RunError::PermissionDenied);
    // The copy is whole before it takes the target's name: a full disk leaves the target as it was.
    // Both names are reached through the target's folder held below the run's folder, so no link put on
    // the way after the checks above takes the copy outside.
    tessaly::HeldFolder folder;
    const fs::path reached = WhereToWrite(target, folder);
    fs::path temporary = reached;
    temporary += ".copy-" + std::to_string(::getpid());
    try
    {
        CopyContents(source, temporary, target);
    }
    catch (...)
    {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw;
    }
    fs::rename(temporary, reached, ec);
    if (ec)
    {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        RaiseFor(ec);
    }
}

void FileTable::MakeFolder(std::u16string_view name)
{
    fs::path path = Resolve(name);
    std::error_code ec;
    if (fs::exists(path, ec))
        Raise(RunError::PathFileAccessError);
    if (!fs::is_directory(path.parent_path(), ec))
        Raise(RunError::PathNotFound);
    if (!fs::create_directory(path, ec) || ec)
        RaiseFor(ec);
}

void FileTable::RemoveFolder(std::u16string_view name)
{
    fs::path path = Resolve(name);
    std::error_code ec;
    if (!fs::is_directory(path, ec))
        Raise(RunError::PathNotFound);
    if (path == m_folder || path == m_current)
        Raise(RunError::PathFileAccessError);
    if (!fs::is_empty(path, ec) || ec)
        Raise(RunError::PathFileAccessError);
    if (!fs::remove(path, ec) || ec)
        RaiseFor(ec);
}

void FileTable::ChangeFolder(std::u16string_view name)
{
    fs::path path = Resolve(name);
    std::error_code ec;
    if (!fs::is_directory(path, ec))
        Raise(RunError::PathNotFound);
    m_current = path;
}

std::u16string FileTable::CurrentFolder() const
{
    return Utf8ToUtf16(m_current.string());
}

} // namespace quill
