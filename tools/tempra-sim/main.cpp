// tempra-sim: a simulated Tempra response and timing device for tests and
// for trying experiments without the box.
//
//   tempra-sim [--config FILE] [--dir DIR] [--audio-out-wav FILE]
//              [--audio-in-wav FILE] [--KEY VALUE | --KEY=VALUE]...
//   tempra-sim ctl SERIAL COMMAND...
//
// KEY is any device setting (serial, drift_ppm, clock_offset_us, jitter_us,
// buttons, analog1 ...; dashes may stand for underscores). A control file
// holds the same settings as KEY=VALUE lines ('#' starts a comment). The
// setting "at" (repeatable) gives a run-time command at a time after the
// host opened the session: --at "500:status 9". The
// second form sends one run-time command (press 3, status 9, fail 0x82 4,
// remove, dump, quit ...) to the running simulator of that serial number
// and prints its answer. The audio-out file collects everything played;
// the audio-in file holds the device's side of the latest recording.
#include "platform/signal/file_size_limit.h"
#include "tools/tempra-sim/sim_server.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace tessaly::tempra::sim;

namespace
{

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int)
{
    g_stop = 1;
}

int Usage()
{
    std::fprintf(stderr, "usage: tempra-sim [--config FILE] [--dir DIR] [--audio-out-wav FILE] "
                         "[--audio-in-wav FILE] [--KEY VALUE]...\n"
                         "       tempra-sim ctl SERIAL COMMAND...\n");
    return 2;
}

bool ApplyFile(const std::string& path, ServerOptions& options, std::string& error)
{
    std::ifstream in(path);
    if (!in)
    {
        error = "cannot read " + path;
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(in, line); ++number)
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#')
            continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos)
        {
            error = path + ":" + std::to_string(number) + ": expected KEY=VALUE";
            return false;
        }
        std::string key = line.substr(start, eq - start), value = line.substr(eq + 1);
        // Blanks around the '=' and at the line's end are not part of either.
        auto trim = [](std::string& t)
        {
            size_t first = t.find_first_not_of(" \t"), last = t.find_last_not_of(" \t");
            t = first == std::string::npos ? std::string() : t.substr(first, last - first + 1);
        };
        trim(key);
        trim(value);
        if (key == "audio_out_wav")
        {
            options.audioOutWav = value;
        }
        else if (key == "audio_in_wav")
        {
            options.audioInWav = value;
        }
        else if (key == "dir")
        {
            options.dir = value;
        }
        else if (!ApplyConfigSetting(options.device, key, value, error))
        {
            error = path + ":" + std::to_string(number) + ": " + error;
            return false;
        }
    }
    return true;
}

int Control(int argc, char** argv)
{
    if (argc < 4 || !IsValidSerial(argv[2]))
        return Usage();
    std::string why;
    const std::string folder = TrustedDiscoveryDir(&why);
    if (folder.empty())
    {
        std::fprintf(stderr, "tempra-sim: %s\n", why.c_str());
        return 1;
    }
    std::string file = folder + "/" + argv[2] + std::string(kDiscoverySuffix);
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    auto entry = ParseDiscovery(text.str());
    if (!in || !entry)
    {
        std::fprintf(stderr, "tempra-sim: no simulated device %s (%s)\n", argv[2], file.c_str());
        return 1;
    }
    std::string command;
    for (int i = 3; i < argc; ++i)
        command += (i > 3 ? " " : "") + std::string(argv[i]);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    if (entry->controlPath.size() >= sizeof a.sun_path)
    {
        std::fprintf(stderr, "tempra-sim: cannot reach %s: %s\n", entry->controlPath.c_str(),
                     std::strerror(ENAMETOOLONG));
        return 1;
    }
    std::memcpy(a.sun_path, entry->controlPath.c_str(), entry->controlPath.size());
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
    {
        std::fprintf(stderr, "tempra-sim: cannot reach %s: %s\n", entry->controlPath.c_str(),
                     std::strerror(errno));
        return 1;
    }
    if (!PeerIsTrusted(fd))
    {
        std::fprintf(stderr, "tempra-sim: %s is served by another user; not used\n",
                     entry->controlPath.c_str());
        ::close(fd);
        return 1;
    }
    // A simulator that refuses a peer closes the connection as soon as it
    // takes it, often before the command is sent: the send then fails with
    // a broken pipe (or a reset), and what to say is the refusal. Whatever
    // the simulator said before it closed is still read.
    const auto closedByPeer = [](int error) { return error == EPIPE || error == ECONNRESET; };
    ssize_t sent;
    do
        sent = ::send(fd, command.data(), command.size(), MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    if (sent < 0 && !closedByPeer(errno))
    {
        std::fprintf(stderr, "tempra-sim: cannot reach %s: %s\n", entry->controlPath.c_str(),
                     std::strerror(errno));
        ::close(fd);
        return 1;
    }
    std::vector<char> reply(1 << 20);
    ssize_t n;
    do
        n = ::recv(fd, reply.data(), reply.size(), 0);
    while (n < 0 && errno == EINTR);
    const int error = errno;
    ::close(fd);
    // A simulator that closes without an answer refused the command: it
    // answers only its own user's processes (or it ended meanwhile).
    if (n <= 0)
    {
        std::fprintf(stderr,
                     "tempra-sim: the simulator at %s refused \"%s\" without an answer (%s); it answers only "
                     "processes of the user who started it\n",
                     entry->controlPath.c_str(), command.c_str(),
                     n < 0 && !closedByPeer(error) ? std::strerror(error) : "the connection was closed");
        return 1;
    }
    std::fwrite(reply.data(), 1, size_t(n), stdout);
    std::fputc('\n', stdout);
    return std::string(reply.data(), size_t(n)).rfind("error", 0) == 0 ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    tessaly::IgnoreFileSizeSignal();
    if (argc >= 2 && std::strcmp(argv[1], "ctl") == 0)
        return Control(argc, argv);
    ServerOptions options;
    std::string error;
    for (int i = 1; i < argc; ++i)
    {
        std::string arg = argv[i];
        if (arg.rfind("--", 0) != 0 || arg.size() < 3)
            return Usage();
        std::string key = arg.substr(2), value;
        size_t eq = key.find('=');
        if (eq != std::string::npos)
        {
            value = key.substr(eq + 1);
            key.resize(eq);
        }
        else if (i + 1 < argc)
        {
            value = argv[++i];
        }
        else
        {
            return Usage();
        }
        for (char& c : key)
            if (c == '-')
                c = '_';
        bool ok = true;
        if (key == "config")
            ok = ApplyFile(value, options, error);
        else if (key == "dir")
            options.dir = value;
        else if (key == "audio_out_wav")
            options.audioOutWav = value;
        else if (key == "audio_in_wav")
            options.audioInWav = value;
        else
            ok = ApplyConfigSetting(options.device, key, value, error);
        if (!ok)
        {
            std::fprintf(stderr, "tempra-sim: %s\n", error.c_str());
            return 2;
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction sa
    {
    };
    sa.sa_handler = OnSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    // Signals stay blocked outside the wait, so none is lost between the
    // check of the flag and the wait.
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGHUP);
    sigprocmask(SIG_BLOCK, &block, nullptr);

    SimServer server(options);
    if (!server.Start())
    {
        std::fprintf(stderr, "tempra-sim: %s\n", server.Error().c_str());
        return 1;
    }
    std::printf("tempra-sim: serial %s, pid %d, discovery %s\n", options.device.serial.c_str(), int(getpid()),
                server.DiscoveryPath().c_str());
    std::fflush(stdout);
    int code = server.Run(g_stop);
    if (code)
        std::fprintf(stderr, "tempra-sim: %s\n", server.Error().c_str());
    return code;
}
