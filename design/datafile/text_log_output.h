// The open text data log as the writers see it: whole lines appended and
// handed to the operating system at once, synced to the disk on request, and
// on a failed write cut back to the last whole line, after which nothing more
// is written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tessaly::datafile
{

class TextLogOutput
{
public:
    TextLogOutput() = default;
    TextLogOutput(const TextLogOutput&) = delete;
    TextLogOutput& operator=(const TextLogOutput&) = delete;
    ~TextLogOutput();

    // Creates the file anew. A file that already stands there with more than
    // a byte-order mark in it (an earlier run's log under the same name) is first moved to a free
    // name beside it, "<name>.previous-<n>", never deleted; that name is
    // kept in KeptAside. 0 on success, else the errno.
    int Create(const std::string& path);
    const std::string& KeptAside() const { return m_keptAside; }
    // Appends the bytes in one piece. false when the write failed now or
    // earlier; a failure leaves the file as it was before this call.
    bool Append(std::string_view bytes);
    // Hands the file's data to the disk; false on failure.
    bool Sync();
    // Syncs and closes; false when either failed.
    bool Close();

    bool IsOpen() const { return m_fd >= 0; }
    bool HasFailed() const { return m_failed; }
    // The errno of the failed write, 0 before one.
    int FailureErrno() const { return m_failureErrno; }

private:
    int m_fd = -1;
    uint64_t m_size = 0;
    bool m_failed = false;
    int m_failureErrno = 0;
    std::string m_keptAside;
};

} // namespace tessaly::datafile
