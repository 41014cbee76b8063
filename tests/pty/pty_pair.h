// A pseudo-terminal pair for tests of serial devices: the device side is
// opened by path like a serial port, the test is the peer on the other side
// (what the peer writes arrives at the device, and the other way round).
// Also the line settings of the pair as `stty -a` reports them, read
// through the peer's side so that the device's exclusive open stays intact.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessaly::test
{

class PtyPair
{
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool IsOpen() const { return m_peer >= 0; }
    const std::string& DevicePath() const { return m_path; }
    int PeerFd() const { return m_peer; }

    void Send(const std::vector<uint8_t>& bytes);
    // What arrived from the device within timeoutMs (stops early once
    // `want` bytes came).
    std::vector<uint8_t> Receive(size_t want, int timeoutMs);
    // Ends the peer side: the device sees its line hang up.
    void ClosePeer();
    // `stty -a` of the line; empty when stty could not be run.
    std::string SttyAll() const;

private:
    int m_peer = -1;
    int m_device = -1; // held open so the line exists before the device opens it
    std::string m_path;
};

} // namespace tessaly::test
