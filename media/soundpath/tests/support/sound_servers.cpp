// Starting and stopping the sound servers of the tests.
#include "media/soundpath/tests/support/sound_servers.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

// The parent's environment, copied into every child that Start spawns.
extern char** environ;

namespace soundtest
{

namespace
{

std::filesystem::path PrivateFolder(const char* kind)
{
    std::random_device random;
    const auto folder =
        std::filesystem::temp_directory_path() /
        (std::string(kind) + "-" + std::to_string(getpid()) + "-" + std::to_string(random() % 100000));
    std::filesystem::create_directories(folder);
    return folder;
}

std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each pointer points into a string's own buffer, so the pointers are valid only while `texts`
// stays alive and unchanged. A trailing nullptr ends the array, as posix_spawn requires of argv
// and envp.
std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> out;
    for (std::string& t : texts)
    {
        out.push_back(t.data());
    }
    out.push_back(nullptr);
    return out;
}

} // namespace

bool ServerProcess::Start(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                          const std::filesystem::path& log)
{
    // Any earlier child is stopped first, so one object tracks at most one pid.
    Stop();
    std::vector<std::string> args = argv;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
    {
        env.emplace_back(*e);
    }
    // The extra entries are appended after the inherited ones; they do not remove inherited
    // entries of the same name.
    env.insert(env.end(), environment.begin(), environment.end());
    // argv is copied because Pointers needs writable strings that stay alive until posix_spawn has
    // returned.
    std::vector<char*> argp = Pointers(args);
    std::vector<char*> envp = Pointers(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output is opened on the log in append mode, and standard error is then duplicated
    // onto it, so both streams land in one file. Standard input comes from /dev/null.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so argp[0] must be a full path, such as one from
    // FindProgram. A nonzero result is an error number; m_pid then stays -1, because Stop has run.
    const int spawned = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
    {
        return false;
    }
    m_pid = pid;
    return true;
}

bool ServerProcess::Exited()
{
    // A non-blocking reap: once the child has been collected, m_pid is reset. It also returns true
    // when no child was ever started.
    if (m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) == m_pid)
    {
        m_pid = -1;
    }
    return m_pid <= 0;
}

int ServerProcess::Wait()
{
    if (m_pid <= 0)
    {
        return -1;
    }
    int status = 0;
    // Blocks until the child ends. A child ended by a signal gives -1, as does calling Wait
    // without a child.
    waitpid(m_pid, &status, 0);
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ServerProcess::Stop()
{
    if (m_pid <= 0)
    {
        return;
    }
    // Asks politely first: 200 polls 10 ms apart give the child about two seconds. SIGKILL and a
    // blocking wait follow, so the child is always reaped and never left as a zombie.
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

std::string FindProgram(const char* name)
{
    // Only these folders are searched, in this order, and PATH is not consulted. The first
    // executable match wins; with none, the result is empty.
    for (const char* folder : {"/usr/bin/", "/usr/local/bin/", "/bin/"})
    {
        const std::string path = std::string(folder) + name;
        if (access(path.c_str(), X_OK) == 0)
        {
            return path;
        }
    }
    return std::string();
}

std::string RunCommand(const std::vector<std::string>& argv, bool& ok)
{
    // The command's output is written to a file in a private folder and read back after the
    // command exits. Standard error lands there as well, because Start duplicates it onto standard
    // output.
    const auto folder = PrivateFolder("soundtest-run");
    ServerProcess process;
    ok = false;
    if (!process.Start(argv, {}, folder / "out"))
    {
        std::filesystem::remove_all(folder);
        return std::string();
    }
    // ok is true only for exit code 0. When the spawn fails, the result is empty text with ok
    // false.
    ok = process.Wait() == 0;
    std::string out = ReadAll(folder / "out");
    std::filesystem::remove_all(folder);
    return out;
}

JackServer::JackServer()
{
    std::random_device random;
    // The random suffix keeps server names from colliding between test processes running at once.
    m_name = "tessaly-" + std::to_string(getpid()) + "-" + std::to_string(random() % 100000);
    m_folder = PrivateFolder("soundtest-jack");
}

bool JackServer::Start(uint32_t frames, std::string& why)
{
    const std::string jackd = FindProgram("jackd");
    const std::string jackWait = FindProgram("jack_wait");
    if (jackd.empty() || jackWait.empty())
    {
        why = "jackd is not installed (scripts/setup.sh installs jackd2)";
        return false;
    }
    // These variables are set in this process, so children spawned later inherit them through
    // environ; JACK clients in this process then find this server by name.
    setenv("JACK_DEFAULT_SERVER", m_name.c_str(), 1);
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    // The dummy driver runs the server without sound hardware, at a fixed 48000 Hz with `frames`
    // frames per period.
    if (!m_process.Start({jackd, "-n", m_name, "-d", "dummy", "-r", "48000", "-p", std::to_string(frames)},
                         {}, m_folder / "jackd.log"))
    {
        why = "jackd cannot be started";
        return false;
    }
    // The deadline only ends a start that would otherwise hang: a loaded
    // machine may take seconds to bring the server up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline)
    {
        // Checking for the child's end first stops the loop quickly when jackd fails on its own.
        if (m_process.Exited())
        {
            why = "jackd ended at once: " + Log();
            return false;
        }
        bool ok = false;
        const std::string out = RunCommand({jackWait, "-s", m_name, "-c"}, ok);
        // "not running" also contains "running", so both tests are needed to recognise a running
        // server.
        if (ok && out.find("running") != std::string::npos && out.find("not running") == std::string::npos)
        {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    why = "jackd does not answer: " + Log();
    // This also kills a server that spawned but never answered. The log was read before Stop
    // removes the folder.
    Stop();
    return false;
}

void JackServer::Stop()
{
    m_process.Stop();
    std::error_code ignored;
    // The folder is removed here, so Log returns empty text after Stop.
    std::filesystem::remove_all(m_folder, ignored);
}

std::string JackServer::Log() const
{
    return ReadAll(m_folder / "jackd.log");
}

// The folder is made at construction. Unlike JackServer, Stop keeps the folder and only the
// destructor removes it, so Log still works after Stop.
PulseServer::PulseServer() : m_folder(PrivateFolder("soundtest-pulse")) {}

PulseServer::~PulseServer()
{
    Stop();
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

bool PulseServer::Start(std::string& why)
{
    const std::string daemon = FindProgram("pulseaudio");
    if (daemon.empty() || FindProgram("parec").empty())
    {
        why = "pulseaudio is not installed (scripts/setup.sh installs pulseaudio and pulseaudio-utils)";
        return false;
    }
    const std::string socket = (m_folder / "native").string();
    // The script loads a null sink in the recorder's format, listens on a socket inside the
    // private folder that any client may use, and makes the sink the default.
    std::ofstream(m_folder / "default.pa")
        << "load-module module-null-sink sink_name=tessaly_sink rate=48000 format=s16le channels=2\n"
        << "load-module module-native-protocol-unix socket=" << socket << " auth-anonymous=1\n"
        << "set-default-sink tessaly_sink\n";
    const std::string home = m_folder.string();
    // These variables send the daemon's home, runtime, state and configuration into the private
    // folder, so nothing from the user's own daemon is read or written.
    const std::vector<std::string> env = {"HOME=" + home, "PULSE_RUNTIME_PATH=" + home + "/run",
                                          "PULSE_STATE_PATH=" + home + "/state",
                                          "XDG_CONFIG_HOME=" + home + "/cfg"};
    // -n skips the system's default script and -F loads ours instead. Keeping the daemon in the
    // foreground keeps its pid that of our child, so Stop can signal it, and an exit-idle-time of
    // -1 keeps it alive with no clients.
    if (!m_process.Start({daemon, "-n", "-F", (m_folder / "default.pa").string(), "--daemonize=no",
                          "--exit-idle-time=-1", "--use-pid-file=no", "--log-target=stderr"},
                         env, m_folder / "pulse.log"))
    {
        why = "pulseaudio cannot be started";
        return false;
    }
    // Clients in this process, and children spawned later such as pactl and parec, connect to this
    // socket.
    setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
    // Ready once a client is served and the null sink is the default (the
    // socket appears before the last line of the script has run). The
    // deadline only ends a start that would otherwise hang.
    const std::string pactl = FindProgram("pactl");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (m_process.Exited())
        {
            why = "pulseaudio ended at once: " + Log();
            return false;
        }
        bool ok = false;
        // The socket check comes first, so pactl runs only once the socket exists. Success needs
        // both the sink named as default in the output and pactl's exit code 0.
        if (std::filesystem::exists(socket) &&
            RunCommand({pactl, "info"}, ok).find("Default Sink: tessaly_sink") != std::string::npos && ok)
        {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    why = "pulseaudio does not answer: " + Log();
    Stop();
    return false;
}

void PulseServer::Stop()
{
    // The recorder is stopped before the daemon it reads from.
    StopRecording();
    m_process.Stop();
}

bool PulseServer::StartRecording(const std::filesystem::path& raw)
{
    // parec writes the monitor raw, in the sink's own format, into `raw`; its log goes to the
    // private folder.
    if (!m_recorder.Start({FindProgram("parec"), "-d", "tessaly_sink.monitor", "--rate=48000",
                           "--format=s16le", "--channels=2", "--raw", "--latency-msec=10", raw.string()},
                          {}, m_folder / "parec.log"))
    {
        return false;
    }
    // Recording once the daemon lists parec's stream on the monitor.
    const std::string pactl = FindProgram("pactl");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The loop also ends when parec has already exited.
    while (std::chrono::steady_clock::now() < deadline && !m_recorder.Exited())
    {
        bool ok = false;
        const std::string streams = RunCommand({pactl, "list", "short", "source-outputs"}, ok);
        // Any non-blank listing counts as the recording stream being there.
        if (ok && streams.find_first_not_of(" \t\r\n") != std::string::npos)
        {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // On failure the recorder is stopped, so no parec is left running.
    StopRecording();
    return false;
}

bool PulseServer::MonitorAsDefaultSource()
{
    bool ok = false;
    // Only pactl's exit status matters here; its output is ignored.
    RunCommand({FindProgram("pactl"), "set-default-source", "tessaly_sink.monitor"}, ok);
    return ok;
}

bool PulseServer::RemoveSink()
{
    bool ok = false;
    RunCommand({FindProgram("pactl"), "unload-module", "module-null-sink"}, ok);
    return ok;
}

void PulseServer::StopRecording()
{
    m_recorder.Stop();
}

std::string PulseServer::Log() const
{
    return ReadAll(m_folder / "pulse.log");
}

} // namespace soundtest
