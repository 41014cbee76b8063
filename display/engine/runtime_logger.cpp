// The dump line writer. Each line reaches the file as it is written, so a
// run that ends abruptly keeps every line written before; a line that does
// not fit (a full disk, a file-size limit) is taken back whole, so the file
// never ends in half a line.
#include "display/engine/runtime_logger.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "core/runtime/module_singletons.h"
#include "core/script/debug.h"
#include "platform/file/output_file.h"

std::filesystem::path DisplayDataFolder()
{
    if (const char* env = std::getenv("Tessaly-DataPath"); env && *env)
    {
        std::string folder = env;
        if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"')
            folder = folder.substr(1, folder.size() - 2);
        if (!folder.empty())
            return folder;
    }
    std::error_code ec;
    std::filesystem::path current = std::filesystem::current_path(ec);
    return ec ? std::filesystem::path() : current;
}

CRuntimeLogger::CRuntimeLogger(bool toDebug, const std::string& fileName)
{
    if (toDebug)
        m_pDebug = qzxGetDebugObjectPtr(true);
    if (!fileName.empty())
    {
        m_fd = tessaly::OpenOutputFile(fileName, tessaly::OutputOpen::Replace);
        m_bFailed = m_fd < 0;
        // A dump refused (a link at its name) or failed is said once, not
        // left for the researcher to find missing.
        if (m_bFailed)
            qzxDebugPrint("The file \"%s\" is not written: %s", fileName,
                          tessaly::OutputOpenFailureText(errno));
    }
}

CRuntimeLogger::~CRuntimeLogger()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void CRuntimeLogger::WriteLine(const std::string& text)
{
    if (m_pDebug)
        m_pDebug->Print(text);
    if (m_fd < 0)
        return;
    std::string line = text;
    line += '\n';
    size_t done = 0;
    while (done < line.size())
    {
        const ssize_t n = ::write(m_fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            if (::ftruncate(m_fd, m_nWritten) != 0)
                (void)0; // the partial line stays; nothing more can be done
            ::close(m_fd);
            m_fd = -1;
            m_bFailed = true;
            return;
        }
        done += static_cast<size_t>(n);
    }
    m_nWritten += static_cast<int64_t>(line.size());
}
