// Framing between the Tempra driver's simulator transport and the device
// simulator: one local SOCK_SEQPACKET connection per opened device, one
// message per transfer event, plus the discovery files that name the
// simulated devices. Shared by the simulator process and by the in-process
// transport, so both speak exactly the same bytes.
//
// Messages
// --------
// Every message is one SEQPACKET record: a 16-byte header (all fields
// little-endian), followed by a payload whose size is the record size minus
// 16. A record shorter than 16 bytes, with an unknown kind or with a payload
// above kMaxPayload is a protocol error: the receiver drops the connection.
//
//   offset size field
//   0      1    kind      (WireKind)
//   1      1    endpoint  USB endpoint address (bit 7 = IN); 0 for control
//   2      2    reserved  0
//   4      4    id        transfer id chosen by the host, echoed in replies
//   8      4    status    WireStatus (signed); 0 in host requests
//   12     4    value     per kind, below
//
// The device only sends IN data when the host has asked for it, as on the
// bus: the host posts a read with the number of bytes it can take, and the
// device completes it with at most that many bytes (fewer = a short
// completion). So the device sees the host's transfer sizes and a host that
// stops reading stalls the stream instead of filling the socket.
//
//   kind           dir  endpoint  value                payload
//   Hello          d→h  0         kWireVersion         hardware id (text)
//   Submit (IN)    h→d  IN ep     bytes requested      none
//   Submit (OUT)   h→d  OUT ep    bytes in payload     the data
//   Complete       d→h  ep        bytes transferred    IN: the data; OUT: none
//   Control        h→d  0         wLength              8-byte setup packet,
//                                                      then OUT data if any
//   ControlReply   d→h  0         bytes transferred    IN data of the request
//   Abort          h→d  ep        0                    none
//   Notice         d→h  0         0                    none; status says what
//
// An OUT transfer longer than kMaxPayload (a whole WAV buffer on 0x04) goes
// as several Submits of at most kMaxPayload bytes, in order; the host adds
// up their completions. The device takes OUT data at its own pace (audio
// out is played in real time), so a Complete may come long after its Submit.
//
// Every Submit and Control gets exactly one Complete or ControlReply with
// the same id, unless the connection ends first. Completions on one
// endpoint come in the order of their submits. Abort completes every
// outstanding submit of that endpoint with status Cancelled (the host waits
// for those replies before it reuses the buffers). Several transfers may be
// outstanding per endpoint (the readers keep 2 or 16 posted).
//
// Connection: right after accept the device sends Hello. Status Ok: the
// connection owns the device until it closes. Status Busy: another
// connection holds the device; the device closes this one at once. Status
// NoDevice: the device is unplugged (removal fault); closed at once too.
// Closing the socket is the same as closing the device handle; every
// outstanding transfer is dropped. A Notice with status NoDevice precedes
// the end of the connection when the device is unplugged (removal fault);
// afterwards the socket reads end-of-file. A malformed record (also an IN
// Submit asking for 0 or more than kMaxPayload bytes, or carrying data)
// ends the connection. Submits on an endpoint the device does not have
// complete with Stall; an answer longer than the posted read completes it
// with Overflow and the bytes that fit.
//
// Control requests use the standard 8-byte setup packet (bmRequestType,
// bRequest, wValue, wIndex, wLength; the last three little-endian).
// The device answers GET_DESCRIPTOR (0x80, 6): device descriptor (type 1,
// 18 bytes, with the vendor and product ids), string descriptors (type 3):
// index 0 the language list (0x0409), 1 manufacturer, 2 product, 3 serial
// number, 4 friendly name; UTF-16LE after the 2-byte header, cut to
// wLength. Anything else: ControlReply with status Stall.
//
// Discovery
// ---------
// Folder: $TESSALY_TEMPRA_SIM_DIR when set and not empty; else
// $XDG_RUNTIME_DIR/tessaly-tempra-sim when XDG_RUNTIME_DIR is set; else
// tessaly-tempra-sim-<uid> in the temporary folder ($TMPDIR, else /tmp).
// A default folder is the user's own with mode 0700: the simulator makes it
// so, or refuses one that is not a folder or belongs to someone else, and a
// host finds no device in it then. Both ends of a connection check the
// peer's credentials (SO_PEERCRED): only this user or root is served or
// believed. One file per simulated device,
// "<serial>.device" (serial: 1-16 characters of A-Z a-z 0-9 - _), written
// to a temporary name and renamed, removed when the device is unplugged or
// the simulator ends. Its lines are "key=value" (LF line ends, unknown keys
// ignored):
//   hardware_id=USB\VID_2266&PID_0007&REV_0100
//   serial=<serial>
//   product=<product string>
//   socket=<absolute path of the device's SEQPACKET socket>
//   control=<absolute path of the simulator's control socket>
//   pid=<process id of the simulator>
// A file whose socket refuses the connection is stale (the simulator died)
// and counts as no device.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tessaly::tempra::sim
{

inline constexpr uint32_t kWireVersion = 1;
inline constexpr size_t kWireHeaderSize = 16;
// The largest IN transfer the driver posts is 65,536 bytes (audio in).
inline constexpr size_t kMaxPayload = 65536 + 8;

enum class WireKind : uint8_t
{
    Hello = 1,
    Submit = 2,
    Complete = 3,
    Control = 4,
    ControlReply = 5,
    Abort = 6,
    Notice = 7,
};

// Transfer outcomes, shaped like the host library's transfer statuses.
enum class WireStatus : int32_t
{
    Ok = 0,
    Error = 1,     // general failure of the transfer (the bus error)
    Timeout = 2,   // the device gave up on the transfer
    Stall = 3,     // endpoint halted / request not supported
    NoDevice = 4,  // the device is gone
    Overflow = 5,  // the device sent more than the host asked for
    Cancelled = 6, // aborted by the host
    Busy = 7,      // Hello only: another connection holds the device
    Protocol = 8,  // malformed request (unknown endpoint, bad length)
};

struct WireHeader
{
    WireKind kind = WireKind::Hello;
    uint8_t endpoint = 0;
    uint32_t id = 0;
    WireStatus status = WireStatus::Ok;
    uint32_t value = 0;
};

struct WireMessage
{
    WireHeader header;
    std::vector<uint8_t> payload;
};

// USB setup packet of a Control message.
struct WireSetup
{
    uint8_t requestType = 0;
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
    uint16_t length = 0;
};

inline constexpr uint16_t kVendorId = 0x2266;
inline constexpr uint16_t kProductId = 0x0007;
inline constexpr uint8_t kStringSerial = 3;
inline constexpr uint8_t kStringFriendlyName = 4;

namespace wire_detail
{
inline void Put16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
inline uint16_t Get16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}
inline uint32_t Get32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
} // namespace wire_detail

// The record bytes of a message.
inline std::vector<uint8_t> EncodeMessage(const WireMessage& m)
{
    std::vector<uint8_t> out(kWireHeaderSize + m.payload.size());
    out[0] = uint8_t(m.header.kind);
    out[1] = m.header.endpoint;
    wire_detail::Put32(&out[4], m.header.id);
    wire_detail::Put32(&out[8], uint32_t(m.header.status));
    wire_detail::Put32(&out[12], m.header.value);
    if (!m.payload.empty())
        std::memcpy(&out[kWireHeaderSize], m.payload.data(), m.payload.size());
    return out;
}

// The message of one received record; nothing when the record is malformed.
inline std::optional<WireMessage> DecodeMessage(const uint8_t* data, size_t size)
{
    if (size < kWireHeaderSize || size - kWireHeaderSize > kMaxPayload)
        return std::nullopt;
    if (data[0] < uint8_t(WireKind::Hello) || data[0] > uint8_t(WireKind::Notice))
        return std::nullopt;
    WireMessage m;
    m.header.kind = WireKind(data[0]);
    m.header.endpoint = data[1];
    m.header.id = wire_detail::Get32(data + 4);
    m.header.status = WireStatus(int32_t(wire_detail::Get32(data + 8)));
    m.header.value = wire_detail::Get32(data + 12);
    m.payload.assign(data + kWireHeaderSize, data + size);
    return m;
}

inline std::vector<uint8_t> EncodeSetup(const WireSetup& s)
{
    std::vector<uint8_t> out(8);
    out[0] = s.requestType;
    out[1] = s.request;
    wire_detail::Put16(&out[2], s.value);
    wire_detail::Put16(&out[4], s.index);
    wire_detail::Put16(&out[6], s.length);
    return out;
}

inline std::optional<WireSetup> DecodeSetup(const std::vector<uint8_t>& payload)
{
    if (payload.size() < 8)
        return std::nullopt;
    const uint8_t* p = payload.data();
    return WireSetup{p[0], p[1], wire_detail::Get16(p + 2), wire_detail::Get16(p + 4),
                     wire_detail::Get16(p + 6)};
}

// A serial number that may name a discovery file.
inline bool IsValidSerial(std::string_view serial)
{
    if (serial.empty() || serial.size() > 16)
        return false;
    for (char c : serial)
    {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '_';
        if (!ok)
            return false;
    }
    return true;
}

// Whether the folder is one the user named (TESSALY_TEMPRA_SIM_DIR): it
// keeps its own permissions.
inline bool DiscoveryDirIsNamed()
{
    const char* d = std::getenv("TESSALY_TEMPRA_SIM_DIR");
    return d && *d;
}

// The discovery folder (see the top of this file).
inline std::string DiscoveryDir()
{
    if (DiscoveryDirIsNamed())
        return std::getenv("TESSALY_TEMPRA_SIM_DIR");
    if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x)
        return std::string(x) + "/tessaly-tempra-sim";
    std::error_code ec;
    std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    if (ec)
        temp = "/tmp";
    return (temp / ("tessaly-tempra-sim-" + std::to_string(::getuid()))).string();
}

// Why a default discovery folder cannot be trusted (not a folder, a link,
// another user's, open to others), or empty when it is the user's own with
// mode 0700. With `make`, a missing folder is created so and one of the
// user's own that others may enter is closed to them.
inline std::string DefaultDiscoveryDirFault(const std::string& dir, bool make)
{
    if (make && ::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return "cannot create " + dir + ": " + std::strerror(errno);
    struct stat st
    {
    };
    if (::lstat(dir.c_str(), &st) != 0)
        return dir + ": " + std::strerror(errno);
    if (!S_ISDIR(st.st_mode))
        return dir + " is not a folder";
    if (st.st_uid != ::getuid())
        return dir + " belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    if ((st.st_mode & 077) != 0 && !(make && ::chmod(dir.c_str(), 0700) == 0))
        return dir + " is open to other users; it must have mode 0700";
    return {};
}

// The discovery folder a host reads, or empty (and why in `why`) when it is
// a default folder that cannot be trusted.
inline std::string TrustedDiscoveryDir(std::string* why = nullptr)
{
    std::string dir = DiscoveryDir();
    if (DiscoveryDirIsNamed())
        return dir;
    std::string fault = DefaultDiscoveryDirFault(dir, false);
    if (fault.empty())
        return dir;
    if (why)
        *why = fault;
    return {};
}

// Whether the process at the other end of a connected local socket runs as
// this user or as root.
inline bool PeerIsTrusted(int fd)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer)
        return false;
    return peer.uid == ::getuid() || peer.uid == 0;
}

inline constexpr std::string_view kDiscoverySuffix = ".device";

// One discovery file's contents.
struct DiscoveryEntry
{
    std::string hardwareId;
    std::string serial;
    std::string product;
    std::string socketPath;
    std::string controlPath;
    int32_t pid = 0;
};

inline std::string FormatDiscovery(const DiscoveryEntry& e)
{
    return "hardware_id=" + e.hardwareId + "\nserial=" + e.serial + "\nproduct=" + e.product +
           "\nsocket=" + e.socketPath + "\ncontrol=" + e.controlPath + "\npid=" + std::to_string(e.pid) +
           "\n";
}

// Nothing when the serial or the socket path is missing or invalid.
inline std::optional<DiscoveryEntry> ParseDiscovery(std::string_view text)
{
    DiscoveryEntry e;
    while (!text.empty())
    {
        size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        std::string_view key = line.substr(0, eq);
        std::string value(line.substr(eq + 1));
        if (key == "hardware_id")
            e.hardwareId = value;
        else if (key == "serial")
            e.serial = value;
        else if (key == "product")
            e.product = value;
        else if (key == "socket")
            e.socketPath = value;
        else if (key == "control")
            e.controlPath = value;
        else if (key == "pid")
            e.pid = int32_t(std::strtol(value.c_str(), nullptr, 10));
    }
    if (!IsValidSerial(e.serial) || e.socketPath.empty() || e.socketPath[0] != '/')
        return std::nullopt;
    return e;
}

} // namespace tessaly::tempra::sim
