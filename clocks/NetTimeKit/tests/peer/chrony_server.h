// A chrony NTP server for tests and benchmarks: started on 127.0.0.1 at a
// free port with its own configuration, never touching the system clock
// (chronyd -x), and stopped by its process id.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

class CChronyServer
{
public:
    // Chooses a free port and writes the configuration into a new folder.
    CChronyServer();
    // Stops the server when it runs and removes the folder.
    ~CChronyServer();
    CChronyServer(const CChronyServer&) = delete;
    CChronyServer& operator=(const CChronyServer&) = delete;

    // Where chronyd is, or empty when it is not installed.
    static std::string FindChronyd();

    // Starts chronyd and waits up to timeoutMs until it answers an SNTP
    // request usably; false (with the server stopped) when it does not.
    // Until it has first answered, a server that fails moves to another
    // free port (another process may have taken the chosen one).
    bool Start(uint32_t timeoutMs = 30000);
    // Ends the server (SIGTERM, then SIGKILL after two seconds) and reaps it.
    void Stop();
    bool IsRunning() const { return m_pid > 0; }

    uint16_t GetPort() const { return m_port; }
    const std::filesystem::path& GetFolder() const { return m_folder; }
    // chronyd's own output, for failure messages.
    std::string GetLog() const;

private:
    void WriteConfiguration(uint16_t port);
    bool StartOnce(uint32_t timeoutMs);
    bool Answers(uint32_t timeoutMs) const;

    std::filesystem::path m_folder;
    uint16_t m_port = 0;
    pid_t m_pid = -1;
    bool m_answered = false; // once it has, clients know the port
};
