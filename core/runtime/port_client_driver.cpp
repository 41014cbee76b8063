/*
 * Implements three port drivers. The direct driver moves bytes through an IPortSpace. The
 * request-protocol driver sends packed control requests to an IPortIoDevice. The proxy sends ports
 * inside a loaded library's ranges to that library's object and all other ports to a fallback
 * driver. The two lower drivers open their back-end on first use, through OpenLinuxPortSpace
 * unless they were given a space or an opener. Read and write failures raise runtime exceptions,
 * while LoadPortClientDriverProxy reports its failures as codes and loads only a file lying
 * directly in the module folder. CIOPort reads or writes one byte through either the module-wide
 * driver or its own.
 */
#include "core/runtime/port_client_driver.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "common/resource_strings.h"
#include "core/object/basekit_strings.h"
#include "core/runtime/module_singletons.h"
#include "core/runtime/port_driver_accessors.h"

namespace
{

// Byte reads through the request protocol are tried this many times before giving up, while word
// and dword reads are tried once.
constexpr int kByteReadAttempts = 5;
// Size of the buffer that the proxy factory may fill with its description; its last byte is forced
// to zero after the call.
constexpr uint32_t kProxyTextBytes = 10240;

// Both overloads load the base-kit strings and then throw. [[noreturn]] lets callers such as
// ReadByte end on a Raise without returning a value.
[[noreturn]] void Raise(int32_t number, uint32_t a)
{
    EnsureBaseKitStrings();
    ThrowRteException(number, a);
}

[[noreturn]] void Raise(int32_t number, uint32_t a, uint32_t b)
{
    EnsureBaseKitStrings();
    ThrowRteException(number, a, b);
}

// The port goes little-endian into the first two bytes of a request, so port 0x1234 is stored as
// {0x34, 0x12}.
void PutPort(uint8_t* buffer, uint16_t port)
{
    buffer[0] = static_cast<uint8_t>(port);
    buffer[1] = static_cast<uint8_t>(port >> 8);
}

} // namespace

// ---- direct driver

CPortClientDriverAnsi::CPortClientDriverAnsi(std::shared_ptr<IPortSpace> space) : m_pSpace(std::move(space))
{
}

// Opens the port space on first use and keeps it. A failed open leaves the pointer null and
// raises, so the next call tries again.
IPortSpace& CPortClientDriverAnsi::Space()
{
    if (!m_pSpace)
    {
        int32_t error = 0;
        m_pSpace = OpenLinuxPortSpace(error);
        if (!m_pSpace)
            Raise(10055, static_cast<uint32_t>(error));
    }
    return *m_pSpace;
}

// Bytes are assembled little-endian: {0x34, 0x12} read as uint16_t gives 0x1234.
template <class T> static T ReadSpace(IPortSpace& space, uint16_t port)
{
    uint8_t bytes[sizeof(T)] = {};
    int32_t error = 0;
    if (!space.Read(port, bytes, sizeof(T), error))
        Raise(10057, static_cast<uint32_t>(error));
    T value = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        value = static_cast<T>(value | (static_cast<T>(bytes[i]) << (8 * i)));
    return value;
}

// Splits the value little-endian into sizeof(T) bytes and writes them in one call.
template <class T> static void WriteSpace(IPortSpace& space, uint16_t port, T value)
{
    uint8_t bytes[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    int32_t error = 0;
    if (!space.Write(port, bytes, sizeof(T), error))
        Raise(10058, static_cast<uint32_t>(error));
}

uint8_t CPortClientDriverAnsi::ReadByte(uint16_t port)
{
    return ReadSpace<uint8_t>(Space(), port);
}
void CPortClientDriverAnsi::WriteByte(uint16_t port, uint8_t value)
{
    WriteSpace(Space(), port, value);
}
uint16_t CPortClientDriverAnsi::ReadWord(uint16_t port)
{
    return ReadSpace<uint16_t>(Space(), port);
}
void CPortClientDriverAnsi::WriteWord(uint16_t port, uint16_t value)
{
    WriteSpace(Space(), port, value);
}
uint32_t CPortClientDriverAnsi::ReadDword(uint16_t port)
{
    return ReadSpace<uint32_t>(Space(), port);
}
void CPortClientDriverAnsi::WriteDword(uint16_t port, uint32_t value)
{
    WriteSpace(Space(), port, value);
}

// ---- request-protocol driver

CPortClientDriverWdm::CPortClientDriverWdm(Opener opener) : m_opener(std::move(opener))
{
    // The default opener wraps the port space in a CPortSpaceIoDevice and, on failure, passes
    // OpenLinuxPortSpace's error out through error.
    if (!m_opener)
        m_opener = [](int32_t& error) -> std::unique_ptr<IPortIoDevice>
        {
            std::shared_ptr<IPortSpace> space = OpenLinuxPortSpace(error);
            if (!space)
                return nullptr;
            return std::make_unique<CPortSpaceIoDevice>(std::move(space));
        };
}

// Does nothing once a device is open. A failed open leaves m_pDevice null and raises, so a later
// call retries.
void CPortClientDriverWdm::Open()
{
    if (m_pDevice)
        return;
    int32_t error = 0;
    m_pDevice = m_opener(error);
    if (!m_pDevice)
        Raise(10055, static_cast<uint32_t>(error));
}

IPortIoDevice& CPortClientDriverWdm::Device()
{
    if (!m_pDevice)
        Open();
    if (!m_pDevice)
    {
        EnsureBaseKitStrings();
        ThrowRteException(10059);
    }
    return *m_pDevice;
}

// Sends one read request with the 2-byte port in and width bytes out. A failed call raises one
// error, and a successful call that returns a count other than width raises another. out starts
// zeroed, so a 2-byte read leaves the top bytes 0 and the assembly yields just the word.
uint32_t CPortClientDriverWdm::ReadOnce(uint32_t code, uint16_t port, uint32_t width)
{
    uint8_t in[2];
    PutPort(in, port);
    uint8_t out[4] = {};
    uint32_t returned = 0;
    int32_t error = 0;
    if (!Device().Control(code, in, sizeof(in), out, width, returned, error))
        Raise(10057, static_cast<uint32_t>(error));
    if (returned != width)
        Raise(10056, returned, static_cast<uint32_t>(error));
    return out[0] | (out[1] << 8) | (out[2] << 16) | (static_cast<uint32_t>(out[3]) << 24);
}

uint8_t CPortClientDriverWdm::ReadByte(uint16_t port)
{
    // The device is fetched before the loop, so a failed open raises before any attempt is made.
    IPortIoDevice& device = Device();
    uint8_t in[2];
    PutPort(in, port);
    int32_t firstError = 0;
    // Only failed Control calls are retried, and a reply of the wrong length raises at once. After
    // all five attempts fail, the error reported is the first attempt's, not the last one's.
    for (int attempt = 0; attempt < kByteReadAttempts; ++attempt)
    {
        uint8_t out = 0;
        uint32_t returned = 0;
        int32_t error = 0;
        if (device.Control(kPortIoReadByte, in, sizeof(in), &out, 1, returned, error))
        {
            if (returned != 1)
                Raise(10056, returned, static_cast<uint32_t>(error));
            return out;
        }
        if (attempt == 0)
            firstError = error;
    }
    Raise(10057, static_cast<uint32_t>(firstError));
}

uint16_t CPortClientDriverWdm::ReadWord(uint16_t port)
{
    return static_cast<uint16_t>(ReadOnce(kPortIoReadWord, port, 2));
}

uint32_t CPortClientDriverWdm::ReadDword(uint16_t port)
{
    return ReadOnce(kPortIoReadDword, port, 4);
}

// Writes ask for no output, and only the Control result is checked; the returned count is not.
void CPortClientDriverWdm::Write(uint32_t code, const uint8_t* in, uint32_t size)
{
    uint32_t returned = 0;
    int32_t error = 0;
    if (!Device().Control(code, in, size, nullptr, 0, returned, error))
        Raise(10058, static_cast<uint32_t>(error));
}

void CPortClientDriverWdm::WriteByte(uint16_t port, uint8_t value)
{
    // Byte and word writes send 4 bytes: the port in bytes 0 and 1 and the value little-endian
    // from byte 2, with unused bytes left zero.
    uint8_t in[4] = {};
    PutPort(in, port);
    in[2] = value;
    Write(kPortIoWriteByte, in, sizeof(in));
}

void CPortClientDriverWdm::WriteWord(uint16_t port, uint16_t value)
{
    uint8_t in[4] = {};
    PutPort(in, port);
    in[2] = static_cast<uint8_t>(value);
    in[3] = static_cast<uint8_t>(value >> 8);
    Write(kPortIoWriteWord, in, sizeof(in));
}

void CPortClientDriverWdm::WriteDword(uint16_t port, uint32_t value)
{
    // The dword write sends 8 bytes with the value at offset 4, so bytes 2 and 3 stay zero.
    uint8_t in[8] = {};
    PutPort(in, port);
    for (int i = 0; i < 4; ++i)
        in[4 + i] = static_cast<uint8_t>(value >> (8 * i));
    Write(kPortIoWriteDword, in, sizeof(in));
}

// Unlike the other members, this neither opens the device nor raises. It returns false while no
// device is open, else the Control result, and copies the count out when returned is given.
bool CPortClientDriverWdm::IoControl(uint32_t code, const void* in, uint32_t inSize, void* out,
                                     uint32_t outSize, uint32_t* returned)
{
    if (!m_pDevice)
        return false;
    uint32_t count = 0;
    int32_t error = 0;
    const bool ok = m_pDevice->Control(code, in, inSize, out, outSize, count, error);
    if (returned)
        *returned = count;
    return ok;
}

// ---- proxy

CPortClientDriverProxy::CPortClientDriverProxy(IPortClientDriverProxy* proxy,
                                               std::unique_ptr<CPortClientDriverBase> fallback,
                                               tessaly::Module library)
    : m_pProxy(proxy), m_pFallback(std::move(fallback)), m_library(std::move(library))
{
}

// The proxy object is released before the fallback is destroyed and the library closed. Its
// Release therefore runs while the library it came from is still loaded.
CPortClientDriverProxy::~CPortClientDriverProxy()
{
    if (m_pProxy)
        m_pProxy->Release();
    m_pFallback.reset();
    m_library.Close();
}

// Copies the text with every carriage return dropped, so "a\r\nb" becomes "a\nb".
void CPortClientDriverProxy::SetDescription(std::string_view text)
{
    m_strDescription.clear();
    for (char c : text)
        if (c != '\r')
            m_strDescription += c;
}

// Raises with detail 1 when there is no proxy object and detail 2 when there is no fallback. Each
// routed member calls this first.
void CPortClientDriverProxy::Check() const
{
    if (m_pProxy == nullptr)
        Raise(10104, 1);
    if (!m_pFallback)
        Raise(10104, 2);
}

// Each range holds the first port in its low 16 bits and the last port in its high 16 bits, both
// inclusive. For example, 0x01200100 covers ports 0x0100 to 0x0120, and a range whose first port
// is above its last matches nothing.
bool CPortClientDriverProxy::IsProxyPort(uint16_t port) const
{
    const uint32_t count = m_pProxy->GetRangeCount();
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t range = m_pProxy->GetRange(i);
        const auto first = static_cast<uint16_t>(range & 0xFFFF);
        const auto last = static_cast<uint16_t>(range >> 16);
        if (first <= port && port <= last)
            return true;
    }
    return false;
}

// Returns quietly when the proxy's last error code is zero. Otherwise it asks for the text length
// with a null buffer, then reads into a buffer one byte longer. The text is kept only when the
// second call returns exactly that length, cut at the first zero byte; any other result uses the
// fixed message below.
void CPortClientDriverProxy::CheckProxyError() const
{
    const int32_t code = m_pProxy->GetLastErrorCode();
    if (code == 0)
        return;
    std::string text;
    int32_t length = 0;
    m_pProxy->GetLastErrorText(nullptr, &length);
    if (length > 0)
    {
        std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
        int32_t given = length;
        if (m_pProxy->GetLastErrorText(buffer.data(), &given) == length)
            text.assign(buffer.data(), strnlen(buffer.data(), static_cast<size_t>(length)));
        else
            text = "(error obtaining descriptive message)";
    }
    EnsureBaseKitStrings();
    ThrowRteException(10101, code, text);
}

// The proxy is opened and its error checked before the fallback is opened, so a proxy failure
// leaves the fallback unopened.
void CPortClientDriverProxy::Open()
{
    Check();
    m_pProxy->Open();
    CheckProxyError();
    m_pFallback->Open();
}

uint8_t CPortClientDriverProxy::ReadByte(uint16_t port)
{
    Check();
    // Ports outside every proxy range go to the fallback unchanged. Each proxy access is followed
    // by CheckProxyError, which raises on a nonzero code; the other five accessors follow the same
    // pattern.
    if (!IsProxyPort(port))
        return m_pFallback->ReadByte(port);
    const uint8_t value = m_pProxy->ReadByte(port);
    CheckProxyError();
    return value;
}

void CPortClientDriverProxy::WriteByte(uint16_t port, uint8_t value)
{
    Check();
    if (!IsProxyPort(port))
        return m_pFallback->WriteByte(port, value);
    m_pProxy->WriteByte(port, value);
    CheckProxyError();
}

uint16_t CPortClientDriverProxy::ReadWord(uint16_t port)
{
    Check();
    if (!IsProxyPort(port))
        return m_pFallback->ReadWord(port);
    const uint16_t value = m_pProxy->ReadWord(port);
    CheckProxyError();
    return value;
}

void CPortClientDriverProxy::WriteWord(uint16_t port, uint16_t value)
{
    Check();
    if (!IsProxyPort(port))
        return m_pFallback->WriteWord(port, value);
    m_pProxy->WriteWord(port, value);
    CheckProxyError();
}

uint32_t CPortClientDriverProxy::ReadDword(uint16_t port)
{
    Check();
    if (!IsProxyPort(port))
        return m_pFallback->ReadDword(port);
    const uint32_t value = m_pProxy->ReadDword(port);
    CheckProxyError();
    return value;
}

void CPortClientDriverProxy::WriteDword(uint16_t port, uint32_t value)
{
    Check();
    if (!IsProxyPort(port))
        return m_pFallback->WriteDword(port, value);
    m_pProxy->WriteDword(port, value);
    CheckProxyError();
}

bool CPortClientDriverProxy::IoControl(uint32_t code, const void* in, uint32_t inSize, void* out,
                                       uint32_t outSize, uint32_t* returned)
{
    Check();
    // Control requests always go to the fallback, whatever ports they involve.
    return m_pFallback->IoControl(code, in, inSize, out, outSize, returned);
}

// ---- loading

std::optional<std::filesystem::path> ResolvePortProxyPath(std::string_view path,
                                                          const std::filesystem::path& moduleFolder)
{
    namespace fs = std::filesystem;
    // Empty input is refused. Relative names are joined to the module folder, the result is made
    // canonical as far as it exists, and it is accepted only when its parent equals the canonical
    // module folder. "x.so" and "sub/../x.so" pass, while "sub/x.so" and "../x.so" do not. Links
    // in the existing part are followed, so a link in the folder that points elsewhere is refused.
    if (path.empty() || moduleFolder.empty())
        return std::nullopt;
    std::string text(path);
    std::replace(text.begin(), text.end(), '\\', '/');
    fs::path candidate(text);
    if (candidate.is_relative())
        candidate = moduleFolder / candidate;
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(candidate, ec);
    const fs::path folder = fs::weakly_canonical(moduleFolder, ec);
    if (ec || resolved.parent_path() != folder || !resolved.has_filename())
        return std::nullopt;
    return resolved;
}

CPortClientDriverProxy* LoadPortClientDriverProxy(const char* path, int32_t parameter,
                                                  std::unique_ptr<CPortClientDriverBase>& fallback,
                                                  int32_t& code, int32_t& extended,
                                                  const std::filesystem::path& moduleFolder)
{
    try
    {
        // Results come back through code and extended, never as exceptions. code is 105 for a null
        // path, 104 for a path that is refused or will not load, 103 without a factory, 102 when
        // the factory returns null and 101 for any exception. fallback moves into the driver only
        // on success; on failure the caller keeps it.
        if (path == nullptr)
        {
            code = 105;
            extended = 0;
            return nullptr;
        }
        const std::optional<std::filesystem::path> resolved = ResolvePortProxyPath(path, moduleFolder);
        if (!resolved)
        {
            qzxDebugPrint("Port Client Driver Proxy refused: '%s' is not a file in the module folder '%s'\n",
                          path, moduleFolder.string());
            code = 104;
            extended = EACCES;
            return nullptr;
        }
        tessaly::Module library;
        if (!library.Open(*resolved))
        {
            std::error_code ec;
            code = 104;
            // A file that exists but will not load gives ELIBBAD, and a missing file gives ENOENT.
            extended = std::filesystem::exists(*resolved, ec) ? ELIBBAD : ENOENT;
            return nullptr;
        }
        auto factory = library.SymbolAs<CreatePortClientDriverProxyFn>("CreatePortClientDriverProxy");
        if (factory == nullptr)
        {
            code = 103;
            extended = 0;
            return nullptr;
        }
        std::vector<char> text(kProxyTextBytes, '\0');
        uint32_t textBytes = kProxyTextBytes;
        int32_t factoryCode = 0;
        IPortClientDriverProxy* proxy = factory(parameter, &factoryCode, text.data(), &textBytes);
        if (proxy == nullptr)
        {
            code = 102;
            return nullptr;
        }
        // The factory may fill the whole buffer without a terminator, so forcing the last byte to
        // zero bounds the read in SetDescription.
        text.back() = '\0';
        auto* driver = new CPortClientDriverProxy(proxy, std::move(fallback), std::move(library));
        driver->SetDescription(text.data());
        code = 0;
        extended = 0;
        return driver;
    }
    catch (...)
    {
        code = 101;
        extended = 0;
        return nullptr;
    }
}

// With m_bModuleDriver set, the driver shared by the module is looked up on every access instead
// of the port's own. A null driver makes Read and Write do nothing.
CPortClientDriverBase* CIOPort::Driver() const
{
    return m_bModuleDriver ? qzxGetPortClientDriver() : m_pDriver;
}

void CIOPort::Read()
{
    if (CPortClientDriverBase* driver = Driver())
        m_nData = driver->ReadByte(static_cast<uint16_t>(m_nAddress));
}

void CIOPort::Write()
{
    if (CPortClientDriverBase* driver = Driver())
        driver->WriteByte(static_cast<uint16_t>(m_nAddress), static_cast<uint8_t>(m_nData));
}
