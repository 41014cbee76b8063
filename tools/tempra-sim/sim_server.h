// The tempra-sim process: serves one simulated device over its SEQPACKET
// socket, publishes its discovery file, and takes run-time commands on a
// control socket.
#pragma once

#include "tempra/sim/device_model.h"
#include "tools/tempra-sim/wav_sink.h"

#include <csignal>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace tessaly::tempra::sim
{

struct ServerOptions
{
    DeviceConfig device;
    std::string dir;         // discovery folder; empty: DiscoveryDir()
    std::string audioOutWav; // empty: audio out is played into nothing
    std::string audioInWav;  // the device's side of the latest audio-in recording
};

class SimServer
{
public:
    explicit SimServer(ServerOptions options);
    ~SimServer();

    // Creates the folder, the sockets and the discovery file; false with the
    // reason in Error().
    bool Start();
    // Serves until stop is set (by a signal) or "quit" arrives; returns the
    // process exit code.
    int Run(volatile std::sig_atomic_t& stop);
    const std::string& Error() const { return m_error; }
    std::string DiscoveryPath() const;

private:
    struct Peer
    {
        int fd = -1;
        std::deque<std::vector<uint8_t>> out; // records waiting for the socket
    };

    bool BindListener(const std::string& path, int& fd, bool& owned);
    bool WriteDiscovery();
    void RemoveDiscovery();
    void AcceptDevice();
    void AcceptControl();
    bool ReadDevice();
    bool ReadControl(Peer& peer);
    void Queue(Peer& peer, const WireMessage& message);
    void QueueRaw(Peer& peer, std::vector<uint8_t> record);
    bool Flush(Peer& peer);
    void DropDevice();
    void PumpModel();
    void Cleanup();

    ServerOptions m_options;
    std::string m_dir, m_socketPath, m_controlPath;
    std::unique_ptr<DeviceModel> m_model;
    WavSink m_wav, m_inWav;
    int m_deviceListen = -1, m_controlListen = -1;
    Peer m_device;
    std::vector<Peer> m_controls;
    bool m_published = false;
    bool m_ownSocket = false, m_ownControl = false; // created by this process
    bool m_quit = false;
    std::string m_error;
};

// Host microseconds of the clock the driver's time base also uses.
uint64_t MonotonicRawUs();

} // namespace tessaly::tempra::sim
