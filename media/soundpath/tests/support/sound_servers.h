// Sound servers that the tests start themselves as peers, each private to
// one test (its own server name or socket folder) and stopped by its
// process id: a JACK server on its dummy driver and a PulseAudio daemon with
// a null sink.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace soundtest
{

// A child process with its output in a log file.
class ServerProcess
{
public:
    ServerProcess() = default;
    ~ServerProcess() { Stop(); }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts argv[0] (a full path) with `environment` added to this
    // process's; false when it cannot be spawned.
    bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
               const std::filesystem::path& log);
    // SIGTERM, then SIGKILL after two seconds; reaps the child.
    void Stop();
    bool Exited();
    // Waits for the child's end; its exit code, or -1 when it was killed.
    int Wait();
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

// Runs a command to its end; its standard output, or nullopt-like empty
// text with `ok` false when it failed.
std::string RunCommand(const std::vector<std::string>& argv, bool& ok);

// Where a program is, or empty.
std::string FindProgram(const char* name);

class JackServer
{
public:
    // A server name of this process's own.
    JackServer();
    ~JackServer() { Stop(); }
    // jackd -d dummy at 48000 Hz with `frames` per period; true once it
    // answers. JACK_DEFAULT_SERVER is set to its name for this process.
    bool Start(uint32_t frames, std::string& why);
    void Stop();
    const std::string& Name() const { return m_name; }
    std::string Log() const;

private:
    std::string m_name;
    std::filesystem::path m_folder;
    ServerProcess m_process;
};

class PulseServer
{
public:
    PulseServer();
    ~PulseServer();
    // A daemon with the null sink "tessaly_sink" (48000 Hz, 16-bit stereo)
    // as its default, on a socket in a folder of its own; PULSE_SERVER is
    // set for this process.
    bool Start(std::string& why);
    void Stop();
    // Records the sink's monitor into `raw` (16-bit stereo at 48000 Hz)
    // until StopRecording; returns once the daemon lists the recording
    // stream, false when it never does.
    bool StartRecording(const std::filesystem::path& raw);
    void StopRecording();
    // Makes the null sink's monitor the default input, so that a recording
    // from the default input takes what the sink plays; false when pactl
    // fails.
    bool MonitorAsDefaultSource();
    // Unloads the null sink: the server has no output and no input at all;
    // false when pactl fails.
    bool RemoveSink();
    const std::filesystem::path& Folder() const { return m_folder; }
    std::string Log() const;

private:
    std::filesystem::path m_folder;
    ServerProcess m_process;
    ServerProcess m_recorder;
};

} // namespace soundtest
