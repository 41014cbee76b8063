// The serial port stand-in: one port opened exclusively as a raw byte line
// over termios, its line settings (speed, character size, parity including
// mark and space, stop bits), reads that wait a bounded time and writes with
// a time limit; and where a COM port number leads on this system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tessaly::serial
{

enum class Parity : int32_t
{
    None = 0,
    Odd = 1,
    Even = 2,
    Mark = 3,
    Space = 4
};

enum class StopBits : int32_t
{
    One = 0,
    OneAndHalf = 1,
    Two = 2
};

struct LineSettings
{
    int32_t baudRate = 9600;
    int32_t dataBits = 8;
    int32_t parity = 0;   // Parity
    int32_t stopBits = 0; // StopBits
};

// The device file of COM port `number`: the environment variable
// TESSALY_COM<number> when it is set and not empty (a USB adapter, a
// pseudo-terminal of a simulator), else /dev/ttyS<number - 1>.
std::string ComPortPath(int32_t number);

class SerialPort
{
public:
    SerialPort() = default;
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens an existing device for reading and writing, for this process
    // alone; 0 or the errno of the failure. Closes any earlier port first.
    int Open(const std::string& path);
    bool IsOpen() const { return m_fd >= 0; }
    // Reads the port's current line settings; 0 or an errno (ENOTTY for a
    // file that is no terminal).
    int ReadLine();
    // Writes the settings over what ReadLine took: a raw 8-bit path (no echo,
    // no line editing, no translation, no software flow control), receiver
    // on, modem lines ignored; hardware flow control stays as the port had
    // it. 0 or an errno: EINVAL for a speed termios does not know, data bits
    // outside 5 to 8, an unknown parity or stop-bit value, or one and a half
    // stop bits with more than 5 data bits.
    int WriteLine(const LineSettings& settings);
    // Up to `size` bytes; waits at most timeoutMs for the first (0: not at
    // all). The count read, 0 when nothing came, -1 when the port is gone
    // (hung up, unplugged) or failed: a hang-up is seen even without data
    // and without waiting.
    int Read(uint8_t* buffer, size_t size, int timeoutMs);
    // Writes the bytes within timeoutMs in all; the count the port took
    // (fewer on time-out), or -1 when it failed before taking any.
    int Write(const uint8_t* buffer, size_t size, int timeoutMs);
    void Close();
    int GetFd() const { return m_fd; }

private:
    int m_fd = -1;
    bool m_bLineRead = false;
    unsigned char m_line[64] = {}; // the termios record ReadLine took
};

} // namespace tessaly::serial
