// Starting and stopping a private chrony server.
#include "chrony_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "clocks/NetTimeKit/sntp_exchange.h"
#include "clocks/NetTimeKit/sntp_transport.h"

// Passed to posix_spawn so that chronyd inherits this process's environment.
extern char** environ;

namespace
{

// A port that nothing uses on 127.0.0.1 now (the system picks it).
uint16_t FreeUdpPort()
{
    // Binding to port 0 lets the system pick a port, which getsockname then reads back. The socket
    // is closed before returning, so the port is only known to be free at that moment. Any failure
    // of socket, bind or getsockname gives 0, which StartOnce refuses.
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
    {
        return 0;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    uint16_t port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    {
        port = ntohs(address.sin_port);
    }
    close(s);
    return port;
}

} // namespace

CChronyServer::CChronyServer()
{
    std::random_device random;
    // The process id and a random number keep the folders of parallel test processes and of
    // successive servers apart.
    m_folder = std::filesystem::temp_directory_path() /
               ("netclock-chrony-" + std::to_string(getpid()) + "-" + std::to_string(random()));
    std::filesystem::create_directories(m_folder);
    // chronyd gives up root for its own user, who must reach the folder.
    using std::filesystem::perms;
    // The result is mode 0755: the owner has full access, and everyone else may list and enter the
    // folder.
    std::filesystem::permissions(m_folder, perms::owner_all | perms::group_read | perms::group_exec |
                                               perms::others_read | perms::others_exec);
    WriteConfiguration(FreeUdpPort());
}

void CChronyServer::WriteConfiguration(uint16_t port)
{
    m_port = port;
    std::ofstream config(m_folder / "chrony.conf");
    // Only loopback is bound and only loopback clients are allowed. With local stratum 10, chronyd
    // serves its own time without any upstream source. The pid file stays inside the private
    // folder.
    config << "port " << m_port << "\n"
           << "bindaddress 127.0.0.1\n"
           << "allow 127.0.0.1\n"
           << "local stratum 10\n"
           << "cmdport 0\n"
           << "pidfile " << (m_folder / "chronyd.pid").string() << "\n";
}

CChronyServer::~CChronyServer()
{
    // chronyd is stopped first so that it is no longer writing its log when the folder is removed.
    Stop();
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

std::string CChronyServer::FindChronyd()
{
    // The first executable in this fixed list wins, and an empty string means that none was found.
    for (const char* candidate : {"/usr/sbin/chronyd", "/sbin/chronyd", "/usr/local/sbin/chronyd"})
    {
        if (access(candidate, X_OK) == 0)
        {
            return candidate;
        }
    }
    return std::string();
}

bool CChronyServer::Start(uint32_t timeoutMs)
{
    // The free port is only known free when chosen: another process may
    // take it before chronyd binds it. Until a client knows the port, a
    // server that could not bind it tries again on another one.
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        if (StartOnce(timeoutMs))
        {
            return true;
        }
        // Once a client has been told a port, moving to another one would strand that client, so a
        // later failure is final.
        if (m_answered)
        {
            return false;
        }
        WriteConfiguration(FreeUdpPort());
    }
    return false;
}

bool CChronyServer::StartOnce(uint32_t timeoutMs)
{
    // Stopping any earlier chronyd first means a retry never leaves two servers running.
    Stop();
    const std::string chronyd = FindChronyd();
    if (chronyd.empty() || m_port == 0)
    {
        return false;
    }
    const std::string config = (m_folder / "chrony.conf").string();
    const std::string log = (m_folder / "chronyd.log").string();
    // The log is appended to across attempts, so the failure text is only searched for after this
    // offset.
    const size_t logBefore = GetLog().size();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // chronyd's stdout is appended to the log, and the dup2 below sends its stderr to the same
    // file.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // -x: never adjust the system clock; -d: stay in the foreground.
    const char* argv[] = {chronyd.c_str(), "-x", "-d", "-f", config.c_str(), nullptr};
    pid_t pid = -1;
    const int spawned =
        posix_spawn(&pid, chronyd.c_str(), &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
    {
        return false;
    }
    m_pid = pid;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline)
    {
        // If the child has already exited, it is reaped here and the attempt fails at once without
        // a kill.
        if (waitpid(m_pid, nullptr, WNOHANG) == m_pid)
        {
            m_pid = -1;
            return false;
        }
        if (Answers(100))
        {
            m_answered = true;
            return true;
        }
        // chronyd keeps running without the port it could not bind.
        if (GetLog().find("Could not open NTP socket", logBefore) != std::string::npos)
        {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Stop();
    return false;
}

void CChronyServer::Stop()
{
    if (m_pid <= 0)
    {
        return;
    }
    // chronyd gets 200 polls of 10 ms, about two seconds, to exit. After that SIGKILL is sent,
    // followed by a blocking reap.
    kill(m_pid, SIGTERM);
    for (int i = 0; i < 200; ++i)
    {
        if (waitpid(m_pid, nullptr, WNOHANG) == m_pid)
        {
            m_pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

std::string CChronyServer::GetLog() const
{
    // Returns an empty string when chronyd has not written a log yet.
    std::ifstream in(m_folder / "chronyd.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool CChronyServer::Answers(uint32_t timeoutMs) const
{
    CUdpSntpTransport transport;
    if (!transport.Open("127.0.0.1", m_port))
    {
        return false;
    }
    // Every byte except the first is zero.
    uint8_t packet[sntp::kPacketSize] = {0x1B};
    // An NTP server copies the request's transmit field (bytes 40 to 47) into the reply's
    // originate field (bytes 24 to 31). Finding the marker there ties the reply to this request,
    // and the byte order does not matter because the bytes are echoed unchanged.
    sntp::WriteLittleEndian64(packet, 40, 0x0123456789ABCDEFULL);
    if (transport.Send(packet, sizeof packet, timeoutMs).status != ISntpTransport::Status::Done)
    {
        return false;
    }
    const ISntpTransport::Result reply = transport.Receive(packet, sizeof packet, timeoutMs);
    return reply.status == ISntpTransport::Status::Done && reply.bytes == sntp::kPacketSize &&
           sntp::ReadLittleEndian64(packet, 24) == 0x0123456789ABCDEFULL &&
           CSntpExchange::IsUsableReply(packet);
}
