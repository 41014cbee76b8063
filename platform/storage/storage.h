// Structured storage: compound files (a tree of named storages and streams in
// one file), written through libgsf. A compound file is produced whole: it
// is written under a temporary name beside its target and only a successful
// Commit puts it under the real name.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::storage
{

// One stream being written. Writes are checked: after a failed one every
// later call fails too.
class IStreamWriter
{
public:
    virtual ~IStreamWriter() = default;
    // false when the bytes could not be written (now or before).
    virtual bool Write(const void* bytes, size_t size) = 0;
    // Ends the stream; false when it or any write failed. A second call
    // returns the first one's result.
    virtual bool Close() = 0;
};

// One storage being written. Children must be closed before their parent.
class IStorageWriter
{
public:
    virtual ~IStorageWriter() = default;
    // A new child; null when it cannot be made.
    virtual std::unique_ptr<IStorageWriter> CreateStorage(std::string_view name) = 0;
    virtual std::unique_ptr<IStreamWriter> CreateStream(std::string_view name) = 0;
    // Ends the storage; false when it could not be completed.
    virtual bool Close() = 0;
};

// The root storage of a new compound file.
class ICompoundFileWriter : public IStorageWriter
{
public:
    // Closes the root and, when everything was written, moves the file to its
    // real name (replacing an older one). false, with nothing left under the
    // temporary name and any older file untouched, otherwise. Dropping the
    // writer without Commit discards the file.
    virtual bool Commit() = 0;
    // The system's error number (errno) of the write that failed, such as
    // ENOSPC for a full disk; 0 when none failed or none is known.
    virtual int GetSystemError() const = 0;
};

// Starts a compound file for path. Null, with errno set, when the temporary
// file beside it cannot be created. With keepOld, Commit gives a file that
// stands under the name a name of its own first ("<name>.previous-<n>")
// instead of replacing it.
std::unique_ptr<ICompoundFileWriter> CreateCompoundFile(const std::filesystem::path& path,
                                                        bool keepOld = false);

// A compound file opened for reading, for checks and tools: streams are
// named by their path from the root ("1/stream_data").
class CompoundFileReader
{
public:
    // Null, with a reason in error, when the file is missing or not a
    // compound file.
    static std::unique_ptr<CompoundFileReader> Open(const std::filesystem::path& path,
                                                    std::string* error = nullptr);
    virtual ~CompoundFileReader() = default;
    // The names of a storage's children in stored order; empty path for the
    // root. Empty when the storage does not exist.
    virtual std::vector<std::string> List(std::string_view storagePath) const = 0;
    // The whole stream; false when it does not exist or cannot be read.
    virtual bool ReadStream(std::string_view streamPath, std::string& bytes) const = 0;
};

} // namespace tessaly::storage
