/*
 * Opens a device node for exclusive, non-blocking use and moves raw bytes over it, with poll doing
 * all the waiting. ReadLine copies the port's termios record into the object. WriteLine reads that
 * record first if it has not been taken yet, edits a copy and applies it, then stores what it
 * applied, so later settings build on it. Close clears the stored flag, so a reopened port reads
 * its settings again. Setup calls return 0 or an errno; Read and Write return byte counts or -1.
 */
#include "platform/serial/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace tessaly::serial
{
namespace
{

// m_line is plain bytes, and every memcpy between it and a termios copies sizeof(termios) bytes,
// which must fit.
static_assert(sizeof(termios) <= 64, "the stored line record holds a termios");

// Only the listed rates map to a termios speed; any other, such as 14400, gives 0, which WriteLine
// turns into EINVAL.
speed_t SpeedOf(int32_t baud)
{
    switch (baud)
    {
    case 50:
        return B50;
    case 75:
        return B75;
    case 110:
        return B110;
    case 134:
        return B134;
    case 150:
        return B150;
    case 200:
        return B200;
    case 300:
        return B300;
    case 600:
        return B600;
    case 1200:
        return B1200;
    case 1800:
        return B1800;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    case 230400:
        return B230400;
    case 460800:
        return B460800;
    case 500000:
        return B500000;
    case 576000:
        return B576000;
    case 921600:
        return B921600;
    case 1000000:
        return B1000000;
    default:
        return 0;
    }
}

} // namespace

std::string ComPortPath(int32_t number)
{
    // For number 3 the variable is TESSALY_COM3; when it is unset or empty the path is /dev/ttyS2.
    const std::string name = "TESSALY_COM" + std::to_string(number);
    if (const char* path = std::getenv(name.c_str()); path && *path)
        return path;
    return "/dev/ttyS" + std::to_string(number - 1);
}

SerialPort::~SerialPort()
{
    Close();
}

int SerialPort::Open(const std::string& path)
{
    Close();
    // O_NOCTTY keeps the line from becoming the controlling terminal; O_NONBLOCK makes open, read
    // and write return at once. A file that is no terminal fails TIOCEXCL with ENOTTY and is still
    // opened, without exclusive use.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    // Not shared: a second open of the line fails while this one holds it.
    if (::ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY)
    {
        // Saved before close, which may change errno.
        const int error = errno;
        ::close(fd);
        return error;
    }
    // Set only on success; on failure the port stays closed, since Close ran first.
    m_fd = fd;
    return 0;
}

int SerialPort::ReadLine()
{
    if (m_fd < 0)
        return EBADF;
    termios line{};
    if (::tcgetattr(m_fd, &line) != 0)
        return errno;
    std::memcpy(m_line, &line, sizeof line);
    m_bLineRead = true;
    return 0;
}

int SerialPort::WriteLine(const LineSettings& settings)
{
    if (m_fd < 0)
        return EBADF;
    // The device is read once per open; later calls start from the record the last WriteLine
    // stored.
    if (!m_bLineRead)
        if (int error = ReadLine())
            return error;
    termios line{};
    std::memcpy(&line, m_line, sizeof line);

    // All fields are checked before anything is written, so a rejected setting leaves the port as
    // it was.
    const speed_t speed = SpeedOf(settings.baudRate);
    if (speed == 0)
        return EINVAL;
    tcflag_t size = 0;
    switch (settings.dataBits)
    {
    case 5:
        size = CS5;
        break;
    case 6:
        size = CS6;
        break;
    case 7:
        size = CS7;
        break;
    case 8:
        size = CS8;
        break;
    default:
        return EINVAL;
    }
    // Checked here because the parity switch below has no default case.
    if (settings.parity < 0 || settings.parity > 4)
        return EINVAL;
    // One and a half stop bits exist only with 5-bit characters, where the
    // UART sends them for the "two stop bits" setting.
    bool twoStops = false;
    // A stopBits value outside 0 to 2 reaches the default case. OneAndHalf sets CSTOPB with 5 data
    // bits; with 8 it gives EINVAL.
    switch (static_cast<StopBits>(settings.stopBits))
    {
    case StopBits::One:
        break;
    case StopBits::OneAndHalf:
        if (settings.dataBits != 5)
            return EINVAL;
        twoStops = true;
        break;
    case StopBits::Two:
        twoStops = true;
        break;
    default:
        return EINVAL;
    }

    // Raw bytes both ways: a binary protocol must arrive as sent.
    line.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                                           IXOFF | IXANY | INPCK);
    line.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    line.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // Size, parity and stop fields are cleared so only the chosen values remain; CRTSCTS is left
    // alone, keeping hardware flow control as it was.
    line.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    line.c_cflag |= size | CREAD | CLOCAL;
    if (twoStops)
        line.c_cflag |= CSTOPB;
    switch (static_cast<Parity>(settings.parity))
    {
    case Parity::None:
        break;
    case Parity::Odd:
        line.c_cflag |= PARENB | PARODD;
        break;
    case Parity::Even:
        line.c_cflag |= PARENB;
        break;
    case Parity::Mark:
        line.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
    case Parity::Space:
        line.c_cflag |= PARENB | CMSPAR;
        break;
    }
    // A read returns at once with whatever has arrived; Read waits with poll instead.
    line.c_cc[VMIN] = 0;
    line.c_cc[VTIME] = 0;
    if (::cfsetispeed(&line, speed) != 0 || ::cfsetospeed(&line, speed) != 0)
        return EINVAL;
    if (::tcsetattr(m_fd, TCSANOW, &line) != 0)
        return errno;
    // Kept so the next WriteLine builds on the applied settings.
    std::memcpy(m_line, &line, sizeof line);
    return 0;
}

int SerialPort::Read(uint8_t* buffer, size_t size, int timeoutMs)
{
    if (m_fd < 0)
        return -1;
    if (size == 0)
        return 0;
    // At most one poll per call: read, wait once if nothing came, read again, and a second empty
    // read returns 0.
    bool waited = false;
    bool hungUp = false;
    for (;;)
    {
        const ssize_t n = ::read(m_fd, buffer, size);
        if (n > 0)
            return static_cast<int>(n);
        // What was left before the hang-up has been read: the line is gone
        // (a hung-up terminal reads as empty forever).
        if (hungUp)
            return -1;
        // A raw line answers an empty read with 0 or EAGAIN; an error (EIO
        // once the other side of a pseudo-terminal is gone) ends the line.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return -1;
        if (waited)
            return 0;
        pollfd p{m_fd, POLLIN, 0};
        // A zero or negative timeout polls without waiting, which still reports a hang-up.
        const int ready = ::poll(&p, 1, timeoutMs > 0 ? timeoutMs : 0);
        if (ready < 0)
        {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (ready == 0)
            return 0;
        // ready is above 0 here, so some event is set; without POLLIN it is a hang-up or error
        // with nothing to read.
        if ((p.revents & POLLIN) == 0)
            return -1; // hung up or failed without data
        // Readable data may remain after a hang-up; the next read returns it, and an empty one
        // returns -1.
        hungUp = (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        waited = true;
    }
}

int SerialPort::Write(const uint8_t* buffer, size_t size, int timeoutMs)
{
    if (m_fd < 0)
        return -1;
    using Clock = std::chrono::steady_clock;
    // One deadline for the whole call: with timeoutMs 100 and a wait starting 40 ms in, poll gets
    // the remaining 60.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t written = 0;
    while (written < size)
    {
        const ssize_t n = ::write(m_fd, buffer + written, size - written);
        if (n > 0)
        {
            written += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A hard error after a partial write reports the bytes already taken, not -1.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return written > 0 ? static_cast<int>(written) : -1;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // With timeoutMs 0 or less, the call returns whatever the first writes took.
        if (left <= 0)
            break;
        pollfd p{m_fd, POLLOUT, 0};
        if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR)
            break;
    }
    return static_cast<int>(written);
}

void SerialPort::Close()
{
    if (m_fd >= 0)
    {
        ::close(m_fd);
        m_fd = -1;
    }
    // Cleared so the next Open reads the new device's settings instead of reusing this record.
    m_bLineRead = false;
}

} // namespace tessaly::serial
