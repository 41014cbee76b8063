// The tempra-sim process: discovery, sharing rules, the socket framing,
// run-time control, removal, the audio-out WAV file and stopping by pid.
#include "tempra/sim/sim_wire.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace tessaly::tempra::sim
{
namespace
{

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
// Authorize sends this text in 32-byte pieces. It is 36 characters long, so the first piece holds
// characters 0 to 31, the second holds the last 4 plus 28 zero bytes, and the remaining eight
// pieces are all zero.
const char* kAuth = "Tessaly Tempra host authorization v1";

std::string ReadText(const fs::path& p)
{
    // A file that cannot be opened yields no characters, so the result is an empty string; a
    // missing WAV file then fails on its size check.
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int ConnectTo(const std::string& path)
{
    // Value-initialised, so when a long path is cut to sizeof sun_path - 1 bytes, the last byte
    // stays zero and still ends the string.
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.c_str(), std::min(path.size(), sizeof a.sun_path - 1));
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    // Returns -1 when connect fails and passes on a failed socket()'s negative result as is, so
    // callers only need to test for fd < 0.
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Waits for one record; an empty optional on time-out, a record of size 0
// at end of file.
std::optional<Bytes> ReceiveRecord(int fd, int timeoutMs = 3000)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0)
        return std::nullopt;
    // One byte larger than the largest legal record, so an oversized record comes back longer than
    // any legal one instead of being cut to a legal size.
    Bytes b(kWireHeaderSize + kMaxPayload + 1);
    ssize_t n = ::recv(fd, b.data(), b.size(), 0);
    if (n < 0)
        return std::nullopt;
    // On a SEQPACKET socket, recv returns 0 at end of file, which gives the empty record that
    // callers read as a closed connection.
    b.resize(size_t(n));
    return b;
}

// A sanitizer's options name its suppressions file by a path another user
// may not reach (a checkout in a folder only its owner enters), and a
// sanitized program that cannot read it does not start. Before a process
// runs as another user, the options are made to name a copy anyone can
// read; the copy is removed when the tests end.
void ShareSanitizerSuppressions()
{
    struct Copies
    {
        std::vector<std::string> files;
        ~Copies()
        {
            for (const std::string& f : files)
                ::unlink(f.c_str());
        }
    };
    // The static destructor runs when the test program exits and unlinks every copy made.
    static Copies copies;
    // Runs once per process. SimProcess and RunSimCommand both call it, and on a second pass the
    // options would already name the copy.
    static bool done = false;
    if (done)
        return;
    done = true;
    for (const char* variable : {"TSAN_OPTIONS", "LSAN_OPTIONS", "ASAN_OPTIONS", "UBSAN_OPTIONS"})
    {
        const char* value = ::getenv(variable);
        if (!value)
            continue;
        std::string options = value;
        const std::string key = "suppressions=";
        const size_t at = options.find(key);
        if (at == std::string::npos)
            continue;
        const size_t from = at + key.size();
        // The path ends at the next space or colon, the separators inside sanitizer option
        // strings; with neither present it runs to the end of the value.
        const size_t to = options.find_first_of(" :", from);
        const std::string path =
            options.substr(from, to == std::string::npos ? std::string::npos : to - from);
        std::ifstream in(path, std::ios::binary);
        if (!in)
            continue;
        // mkstemp creates the file with mode 0600, so the fchmod to 0644 below is what lets
        // another user read it.
        char templ[] = "/tmp/tsim-supp-XXXXXX";
        const int fd = ::mkstemp(templ);
        if (fd < 0)
            continue;
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                             ::fchmod(fd, 0644) == 0;
        ::close(fd);
        // Recorded even when the write or chmod failed, so the half-made copy is still removed at
        // exit.
        copies.files.push_back(templ);
        if (!written)
            continue;
        // Only the path is replaced. For example, "suppressions=/home/u/s.txt:halt_on_error=1"
        // keeps its ":halt_on_error=1" tail and now names the /tmp copy.
        options.replace(from, path.size(), templ);
        ::setenv(variable, options.c_str(), 1);
    }
}

// One simulator process, stopped by its pid when the test ends.
class SimProcess
{
public:
    // `dir` empty: the simulator takes its default folder. A `uid` other
    // than -1: it runs as that user (the test must be root).
    SimProcess(const std::string& dir, std::vector<std::string> args, uid_t uid = uid_t(-1)) : m_dir(dir)
    {
        // Relative to the working directory; SetUp skips the test when the binary is not there.
        std::vector<std::string> all{"./tempra-sim"};
        if (!dir.empty())
            all.insert(all.end(), {"--dir", dir});
        all.insert(all.end(), args.begin(), args.end());
        // These pointers point into `all`, which stays alive through the spawn or exec below
        // because both happen inside this constructor.
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // posix_spawn cannot change the user, so a run as another user goes through fork,
        // setgid/setuid and execv.
        if (uid != uid_t(-1))
        {
            ShareSanitizerSuppressions();
            m_pid = ::fork();
            if (m_pid == 0)
            {
                // Only standard output is discarded; the simulator's standard error still reaches
                // the test log.
                int null = ::open("/dev/null", O_WRONLY);
                ::dup2(null, 1);
                // Exit code 120 marks a failed user switch and 121 a failed exec, so neither is
                // mistaken for the simulator's own codes 1 and 2 checked by the tests.
                if (::setgid(uid) != 0 || ::setuid(uid) != 0)
                    ::_exit(120);
                ::execv(argv[0], argv.data());
                ::_exit(121);
            }
            // m_pid is the child's pid, or -1 if fork failed; either way the destructor's Stop
            // handles it.
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        // On failure m_pid is -1, so Stop and WaitExit then return -1 without touching any
        // process.
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    // After Stop or WaitExit has reaped the child, m_pid is -1 and this kill is skipped.
    ~SimProcess() { Stop(SIGKILL); }
    pid_t Pid() const { return m_pid; }
    // The exit status after the signal, or -1.
    int Stop(int signal = SIGTERM)
    {
        if (m_pid <= 0)
            return -1;
        ::kill(m_pid, signal);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        // A normal exit gives its code; a death by signal gives 128 plus the signal, as a shell
        // reports it (SIGKILL gives 137). The tests expect 0 after SIGTERM, meaning the simulator
        // handled the signal and exited on its own.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // Exit status of a process that ends by itself within 3 s, else -1.
    int WaitExit()
    {
        // Polls 300 times 10 ms, about 3 s, without blocking, so a simulator that keeps running
        // leaves the test waiting no longer than that.
        for (int i = 0; i < 300 && m_pid > 0; ++i)
        {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid)
            {
                m_pid = -1;
                // Unlike Stop, a death by signal returns -1 here.
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    std::optional<DiscoveryEntry> WaitDiscovery(const std::string& serial)
    {
        return WaitDiscovery(m_dir, serial);
    }
    // Waits up to 500 times 10 ms, about 5 s. The first time the file exists its text is parsed
    // and the result returned, with no second try.
    std::optional<DiscoveryEntry> WaitDiscovery(const std::string& dir, const std::string& serial)
    {
        fs::path file = fs::path(dir) / (serial + std::string(kDiscoverySuffix));
        for (int i = 0; i < 500; ++i)
        {
            if (fs::exists(file))
                return ParseDiscovery(ReadText(file));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }

private:
    std::string m_dir;
    pid_t m_pid = -1;
};

class TempraSimProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!fs::exists("./tempra-sim"))
            GTEST_SKIP() << "tempra-sim is not built beside the tests";
        // mkdtemp makes a fresh 0700 folder per test, so simulators from different tests never
        // share discovery files.
        char templ[] = "/tmp/tsim-XXXXXX";
        ASSERT_TRUE(::mkdtemp(templ));
        m_dir = templ;
    }
    void TearDown() override
    {
        // Descriptors are closed before the folder is removed; entries left as -1 by a failed
        // connect are also in this list.
        for (int fd : m_fds)
            ::close(fd);
        if (!m_dir.empty())
            fs::remove_all(m_dir);
    }
    // Connects and requires that the first record is a Hello carrying `expect`. Busy and NoDevice
    // openings still return the descriptor so the caller can read the end of file that follows.
    int Open(const DiscoveryEntry& e, WireStatus expect = WireStatus::Ok)
    {
        int fd = ConnectTo(e.socketPath);
        EXPECT_GE(fd, 0);
        m_fds.push_back(fd);
        auto hello = ReceiveRecord(fd);
        EXPECT_TRUE(hello);
        auto m = hello ? DecodeMessage(hello->data(), hello->size()) : std::nullopt;
        EXPECT_TRUE(m);
        if (m)
        {
            EXPECT_EQ(m->header.kind, WireKind::Hello);
            EXPECT_EQ(m->header.status, expect);
        }
        return fd;
    }
    void Send(int fd, WireKind kind, uint8_t ep, uint32_t value, const Bytes& payload = {})
    {
        // m_id is incremented first, so the messages of one test carry ids 1, 2, 3 and so on. A
        // failing ASSERT returns only from this helper, not from the test.
        Bytes r = EncodeMessage({{kind, ep, ++m_id, WireStatus::Ok, value}, payload});
        ASSERT_EQ(::send(fd, r.data(), r.size(), MSG_NOSIGNAL), ssize_t(r.size()));
    }
    // Each command packet is a Submit on endpoint 0x01 whose value is the packet length.
    void Command(int fd, Bytes packet) { Send(fd, WireKind::Submit, 0x01, uint32_t(packet.size()), packet); }
    // The next message that is not the completion of a command write.
    std::optional<WireMessage> Next(int fd, int timeoutMs = 3000)
    {
        for (;;)
        {
            auto r = ReceiveRecord(fd, timeoutMs);
            if (!r || r->empty())
                return std::nullopt;
            auto m = DecodeMessage(r->data(), r->size());
            if (!m)
                return std::nullopt;
            // The simulator acknowledges each command write with a Complete on 0x01. Skipping
            // these lets callers see the answer itself; a time-out, end of file or undecodable
            // record ends the search with an empty result.
            if (m->header.kind == WireKind::Complete && m->header.endpoint == 0x01)
                continue;
            return m;
        }
    }
    void Authorize(int fd)
    {
        // The first 36-byte packet has 35 in byte 0 and 2 in byte 3; each text packet below has 35
        // and 1 in those places.
        Bytes close(36, 0);
        close[0] = 35;
        close[3] = 2;
        Command(fd, close);
        std::string text(kAuth);
        for (int chunk = 0; chunk < 10; ++chunk)
        {
            Bytes p(36, 0);
            p[0] = 35;
            p[3] = 1;
            for (size_t i = 0; i < 32; ++i)
            {
                // Piece `chunk` carries text bytes chunk*32 to chunk*32+31 at packet offsets 4 to
                // 35. For example, chunk 1 with i = 3 gives at = 35, the last character, and every
                // later position is zero.
                size_t at = size_t(chunk) * 32 + i;
                p[4 + i] = at < text.size() ? uint8_t(text[at]) : 0;
            }
            Command(fd, p);
        }
    }
    // Opens the session and switches the audio-out stream on (register 192
    // bit 7): the device plays its output only then.
    void StartAudioOut(int fd)
    {
        Authorize(fd);
        Command(fd, {0, 0, 0, 1, 0x81, 192, 0x80});
    }
    std::string Control(const DiscoveryEntry& e, const std::string& command)
    {
        // Each command uses its own connection: one record out, one record back, then close. The
        // two fixed strings for failure let assertions compare text directly.
        int fd = ConnectTo(e.controlPath);
        if (fd < 0)
            return "no control socket";
        ::send(fd, command.data(), command.size(), MSG_NOSIGNAL);
        auto r = ReceiveRecord(fd);
        ::close(fd);
        return r ? std::string(r->begin(), r->end()) : "no reply";
    }

    std::string m_dir;
    std::vector<int> m_fds;
    uint32_t m_id = 0;
};

TEST_F(TempraSimProcessTest, PublishesDiscoveryAndCleansUpWhenStoppedByPid)
{
    // A folder the user names keeps its permissions.
    fs::permissions(m_dir, fs::perms(0750));
    // The folder's mode was set to 0750 just before the start; it is checked once the discovery
    // file shows that the simulator has set itself up there.
    SimProcess sim(m_dir, {"--serial", "AB12", "--product", "Tempra"});
    auto e = sim.WaitDiscovery("AB12");
    EXPECT_EQ(fs::status(m_dir).permissions(), fs::perms(0750));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->serial, "AB12");
    EXPECT_EQ(e->pid, sim.Pid());
    // rfind(prefix, 0) == 0 is a prefix test: the hardware id must begin with this text.
    EXPECT_EQ(e->hardwareId.rfind("USB\\VID_2266&PID_0007", 0), 0u);
    EXPECT_EQ(e->socketPath, m_dir + "/AB12.sock");
    // A SIGTERM must end the process with code 0 and remove the discovery file, the device socket
    // and the control socket.
    EXPECT_EQ(sim.Stop(SIGTERM), 0);
    EXPECT_FALSE(fs::exists(m_dir + "/AB12.device"));
    EXPECT_FALSE(fs::exists(e->socketPath));
    EXPECT_FALSE(fs::exists(e->controlPath));
}

TEST_F(TempraSimProcessTest, SecondOpenerIsBusyUntilTheFirstCloses)
{
    SimProcess sim(m_dir, {"--serial", "AB12"});
    auto e = sim.WaitDiscovery("AB12");
    ASSERT_TRUE(e);
    int first = Open(*e);
    int second = Open(*e, WireStatus::Busy);
    auto eof = ReceiveRecord(second);
    ASSERT_TRUE(eof);
    EXPECT_TRUE(eof->empty());
    ::close(first);
    // Removed from the list so TearDown does not close this number again after it may have been
    // reused.
    m_fds.erase(std::find(m_fds.begin(), m_fds.end(), first));
    // The device is free again once its holder closed it.
    for (int i = 0; i < 100; ++i)
    {
        // The simulator notices the close on its own schedule, so up to 100 tries 10 ms apart,
        // about 1 s, are allowed before the device counts as stuck busy.
        int fd = ConnectTo(e->socketPath);
        auto hello = ReceiveRecord(fd);
        auto m = hello ? DecodeMessage(hello->data(), hello->size()) : std::nullopt;
        ::close(fd);
        if (m && m->header.status == WireStatus::Ok)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the device stayed busy after its holder closed it";
}

TEST_F(TempraSimProcessTest, ServesDescriptorsCommandsEventsAndDump)
{
    SimProcess sim(m_dir, {"--serial", "XY-9", "--friendly-name", "Lab box"});
    auto e = sim.WaitDiscovery("XY-9");
    ASSERT_TRUE(e);
    int fd = Open(*e);
    // A standard USB GET_DESCRIPTOR request (0x80, 6) for string descriptor 3 in language 0x0409,
    // answering at most 34 bytes.
    Send(fd, WireKind::Control, 0, 34, EncodeSetup({0x80, 6, 0x0303, 0x0409, 34}));
    auto serial = Next(fd);
    ASSERT_TRUE(serial);
    EXPECT_EQ(serial->header.kind, WireKind::ControlReply);
    // A USB string descriptor: length 10 = 2 header bytes plus 4 UTF-16LE characters of "XY-9" at
    // 2 bytes each, then type 3.
    EXPECT_EQ(serial->payload, (Bytes{10, 3, 'X', 0, 'Y', 0, '-', 0, '9', 0}));
    Authorize(fd);
    // The 64-byte read on 0x81 is posted before the command so its answer has somewhere to land.
    Send(fd, WireKind::Submit, 0x81, 64);
    Command(fd, {28, 1, 0});
    auto versions = Next(fd);
    ASSERT_TRUE(versions);
    EXPECT_EQ(versions->header.endpoint, 0x81);
    EXPECT_EQ(versions->payload.size(), 7u);
    EXPECT_EQ(versions->payload[3], 1); // API version word 1
    // A button pressed through the control socket reaches the event pipe.
    Send(fd, WireKind::Submit, 0x82, 510);
    EXPECT_EQ(Control(*e, "press 2"), "ok");
    bool pressed = false;
    // Each event read is scanned in 10-byte records for one with 0 in byte 0 and 2 in bytes 7 and
    // 9. When none matches, a new 510-byte read is posted and up to five reads are tried.
    for (int i = 0; i < 5 && !pressed; ++i)
    { // the clock-reset count record may come first
        auto ev = Next(fd);
        ASSERT_TRUE(ev);
        const Bytes& r = ev->payload;
        for (size_t k = 0; k + 10 <= r.size(); k += 10)
            pressed = pressed || (r[k] == 0 && r[k + 7] == 0x02 && r[k + 9] == 0x02);
        if (!pressed)
            Send(fd, WireKind::Submit, 0x82, 510);
    }
    EXPECT_TRUE(pressed);
    auto dump = nlohmann::json::parse(Control(*e, "dump"));
    EXPECT_TRUE(dump["authorized"]);
    EXPECT_EQ(dump["buttons"]["states"], 2);
    // The dump counts commands by number; command 28 was sent once above.
    EXPECT_EQ(dump["commands"]["28"], 1);
    EXPECT_EQ(Control(*e, "no-such-command").rfind("error", 0), 0u);
}

TEST_F(TempraSimProcessTest, MalformedRecordDropsTheConnection)
{
    SimProcess sim(m_dir, {"--serial", "AB12"});
    auto e = sim.WaitDiscovery("AB12");
    ASSERT_TRUE(e);
    int fd = Open(*e);
    // Three bytes that do not form a valid record. The simulator answers by closing this
    // connection, not by stopping itself.
    Bytes junk{0xFF, 1, 2};
    ASSERT_EQ(::send(fd, junk.data(), junk.size(), MSG_NOSIGNAL), 3);
    auto eof = ReceiveRecord(fd);
    ASSERT_TRUE(eof);
    EXPECT_TRUE(eof->empty());
    EXPECT_EQ(Control(*e, "dump").front(), '{'); // the simulator lives on
}

TEST_F(TempraSimProcessTest, TwoSimulatorsAndADuplicateSerial)
{
    SimProcess a(m_dir, {"--serial", "A1"});
    SimProcess b(m_dir, {"--serial", "B2"});
    auto ea = a.WaitDiscovery("A1"), eb = b.WaitDiscovery("B2");
    ASSERT_TRUE(ea);
    ASSERT_TRUE(eb);
    // Two simulators in one folder each get their own socket path from their own serial.
    EXPECT_NE(ea->socketPath, eb->socketPath);
    int fa = Open(*ea), fb = Open(*eb);
    EXPECT_GE(fa, 0);
    EXPECT_GE(fb, 0);
    // A second simulator of a serial already served refuses to start and
    // leaves the first one's files alone.
    SimProcess dup(m_dir, {"--serial", "A1"});
    // WaitExit allows 3 s; a duplicate serial must end with code 1 and leave A1's discovery file
    // and socket in place.
    EXPECT_EQ(dup.WaitExit(), 1);
    EXPECT_TRUE(fs::exists(m_dir + "/A1.device"));
    EXPECT_TRUE(fs::exists(ea->socketPath));
}

TEST_F(TempraSimProcessTest, RemovalNotifiesTheHolderAndWithdrawsDiscovery)
{
    SimProcess sim(m_dir, {"--serial", "AB12"});
    auto e = sim.WaitDiscovery("AB12");
    ASSERT_TRUE(e);
    int fd = Open(*e);
    // After "remove" the holder gets a NoDevice Notice and then end of file, and the discovery
    // file is withdrawn.
    EXPECT_EQ(Control(*e, "remove"), "ok");
    auto notice = Next(fd);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->header.kind, WireKind::Notice);
    EXPECT_EQ(notice->header.status, WireStatus::NoDevice);
    auto eof = ReceiveRecord(fd);
    ASSERT_TRUE(eof);
    EXPECT_TRUE(eof->empty());
    EXPECT_FALSE(fs::exists(m_dir + "/AB12.device"));
    // The socket still accepts connections while the device is removed, but greets them with
    // NoDevice until "attach" republishes it.
    Open(*e, WireStatus::NoDevice);
    EXPECT_EQ(Control(*e, "attach"), "ok");
    EXPECT_TRUE(fs::exists(m_dir + "/AB12.device"));
    Open(*e, WireStatus::Ok);
}

TEST_F(TempraSimProcessTest, AudioOutIsDumpedToAWavFileThatSurvivesAKill)
{
    std::string wav = m_dir + "/out.wav";
    SimProcess sim(m_dir, {"--serial", "AB12", "--audio-out-wav", wav});
    auto e = sim.WaitDiscovery("AB12");
    ASSERT_TRUE(e);
    int fd = Open(*e);
    StartAudioOut(fd);
    Bytes samples(4800); // 25 ms of stereo 16-bit at 48 kHz
    // A pattern of i * 7 makes any lost, reordered or doubled bytes show in the byte-for-byte
    // comparison below.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = uint8_t(i * 7);
    // 4800 bytes = 48000 Hz × 2 channels × 2 bytes × 0.025 s. The completion's value must report
    // all of them taken.
    Send(fd, WireKind::Submit, 0x04, uint32_t(samples.size()), samples);
    auto done = Next(fd);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->header.endpoint, 0x04);
    EXPECT_EQ(done->header.value, 4800u);
    // Samples reach the file as they are played, so the dump is polled up to 300 times 10 ms until
    // played_bytes reaches 4800.
    for (int i = 0; i < 300; ++i)
    {
        auto d = nlohmann::json::parse(Control(*e, "dump"));
        if (d["audio_out"]["played_bytes"] == 4800)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // SIGKILL gives the simulator no chance to clean up, so the header on disk must already be
    // correct.
    sim.Stop(SIGKILL);
    std::string file = ReadText(wav);
    // A 44-byte WAV header followed by exactly the samples sent.
    ASSERT_EQ(file.size(), 44u + 4800u);
    auto u32 = [&](size_t at)
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t(uint8_t(file[at + size_t(i)])) << (8 * i);
        return v;
    };
    EXPECT_EQ(file.substr(0, 4), "RIFF");
    // The RIFF size at offset 4 is the file size minus 8: 4844 − 8 = 4800 + 36.
    EXPECT_EQ(u32(4), 4800u + 36u);
    EXPECT_EQ(file.substr(8, 8), "WAVEfmt ");
    // Offset 24 holds the sample rate and offset 40 the data chunk's byte count.
    EXPECT_EQ(u32(24), 48000u);
    EXPECT_EQ(u32(40), 4800u);
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), file.begin() + 44,
                           [](uint8_t a, char b) { return a == uint8_t(b); }));
}

TEST_F(TempraSimProcessTest, ControlFileSettingsAndTheCommandLineClient)
{
    std::string good = m_dir + "/good.conf", bad = m_dir + "/bad.conf";
    // Comments, CRLF line ends, spaces around "=" and blank lines must all be accepted. The bad
    // file's non-numeric drift makes the simulator exit with code 2.
    std::ofstream(good) << "# a simulated box\r\nserial = CF1\r\ndrift_ppm=150\n\nclock_offset_us=5000\n";
    std::ofstream(bad) << "serial=CF2\ndrift_ppm=fast\n";
    SimProcess broken(m_dir, {"--config", bad});
    EXPECT_EQ(broken.WaitExit(), 2);
    SimProcess sim(m_dir, {"--config", good});
    auto e = sim.WaitDiscovery("CF1");
    ASSERT_TRUE(e);
    auto dump = nlohmann::json::parse(Control(*e, "dump"));
    EXPECT_EQ(dump["clock"]["drift_ppm"], 150.0);
    // The client form finds the simulator through the discovery folder.
    ::setenv("TESSALY_TEMPRA_SIM_DIR", m_dir.c_str(), 1);
    // Runs a command to its end with output and errors discarded. A failed spawn leaves status at
    // -1, which WIFEXITED rejects, so the result is -1.
    auto run = [](std::vector<std::string> args)
    {
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        int status = -1;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
            ::waitpid(pid, &status, 0);
        posix_spawn_file_actions_destroy(&actions);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    // Press 4 succeeds, press 99 makes the client exit with 1, and an unknown serial does the
    // same.
    EXPECT_EQ(run({"./tempra-sim", "ctl", "CF1", "press", "4"}), 0);
    EXPECT_EQ(run({"./tempra-sim", "ctl", "CF1", "press", "99"}), 1);
    EXPECT_EQ(run({"./tempra-sim", "ctl", "NOPE", "dump"}), 1);
    ::unsetenv("TESSALY_TEMPRA_SIM_DIR");
    dump = nlohmann::json::parse(Control(*e, "dump"));
    EXPECT_EQ(dump["buttons"]["states"], 8);
}

// `tempra-sim ctl RF1 press 1` against a stand-in simulator that takes the
// connection and does `serve` with it (another user's process, which a
// real one refuses, needs root); the environment gets `extra` for the
// client. The client's exit status (-1 when it did not end normally) and
// what it wrote to standard error.
struct RefusedClient
{
    // Stays -1 when the client could not be spawned, never connected, or ended by a signal.
    int status = -1;
    std::string errors;
    std::string controlPath;
};
// Publishes a discovery file naming this test's own pid and a control socket it listens on itself;
// the device socket path is never bound.
RefusedClient RunAgainstStandIn(const std::string& dir, const std::function<void(int peer)>& serve,
                                const std::vector<std::pair<std::string, std::string>>& extra = {})
{
    RefusedClient run;
    DiscoveryEntry e;
    e.serial = "RF1";
    e.socketPath = dir + "/RF1.sock";
    e.controlPath = run.controlPath = dir + "/RF1.ctl";
    e.pid = ::getpid();
    std::ofstream(dir + "/RF1" + std::string(kDiscoverySuffix)) << FormatDiscovery(e);
    ::unlink(e.controlPath.c_str());
    // The control socket file from an earlier call in the same folder was unlinked just before,
    // since bind fails on a path that already exists.
    const int listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    EXPECT_GE(listener, 0);
    if (listener < 0)
        return run;
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, e.controlPath.c_str(), e.controlPath.size());
    EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // A backlog of 1 is enough because exactly one client connection is accepted.
    EXPECT_EQ(::listen(listener, 1), 0);

    // The client's standard error goes here, truncated on every run so each case reads only its
    // own message.
    const std::string errors = dir + "/errors.txt";
    std::vector<std::string> args = {"./tempra-sim", "ctl", "RF1", "press", "1"};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    // The folder comes first, then `extra`, then the inherited variables minus any other folder
    // setting. An `extra` with the same name as an inherited variable is therefore found first by
    // a front-to-back getenv.
    std::vector<std::string> environment = {"TESSALY_TEMPRA_SIM_DIR=" + dir};
    for (const auto& [name, value] : extra)
        environment.push_back(name + "=" + value);
    for (char** v = environ; *v != nullptr; ++v)
        if (std::string_view(*v).rfind("TESSALY_TEMPRA_SIM_DIR=", 0) != 0)
            environment.push_back(*v);
    std::vector<char*> envp;
    for (std::string& v : environment)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0);
    if (spawned != 0)
    {
        ::close(listener);
        return run;
    }
    // A client that never comes (it failed before connecting) ends the
    // wait after a generous bound instead of hanging the test.
    pollfd waiting{listener, POLLIN, 0};
    // Waits up to 60 s for a pending connection, so a client that failed before connecting ends
    // the wait instead of hanging the test.
    const bool came = ::poll(&waiting, 1, 60000) == 1;
    const int peer = came ? ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    ::close(listener);
    if (peer < 0)
    {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ADD_FAILURE() << "the client never connected: " << ReadText(errors);
        return run;
    }
    // `serve` sees the connection first; the close that follows, without any answer, is the
    // refusal the client must report.
    serve(peer);
    ::close(peer);
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.errors = ReadText(errors);
    return run;
}

// A simulator that takes a command and closes without an answer (as it does
// for another user's process) is a refusal the client says, not a silent
// exit 1, in whichever order the command and the close meet: the command
// taken before the close, or the connection closed before the command
// leaves (the client's send then fails with a broken pipe).
TEST_F(TempraSimProcessTest, TheClientSaysWhenTheSimulatorRefusesACommand)
{
    struct Case
    {
        const char* what;
        std::function<void(int peer)> serve;
        // Extra environment for the client. The second case preloads the send shim, whose send
        // waits until the peer hung up, and turns off ASan's check that its runtime comes first in
        // the library order.
        std::vector<std::pair<std::string, std::string>> client;
    } cases[] = {
        {"the command taken, then the connection closed",
         [](int peer)
         {
             char command[64];
             pollfd said{peer, POLLIN, 0};
             EXPECT_EQ(::poll(&said, 1, 60000), 1);
             // Reads without blocking after poll reported data; 7 is the length of "press 1".
             EXPECT_EQ(::recv(peer, command, sizeof command, MSG_DONTWAIT), 7);
         },
         {}},
        {"the connection closed before the command leaves",
         [](int) {},
         {{"LD_PRELOAD", SEND_SHIM_PATH}, {"ASAN_OPTIONS", "verify_asan_link_order=0"}}},
    };
    // Both cases reuse the same folder; each call rewrites the discovery file and replaces the
    // socket.
    for (const Case& c : cases)
    {
        const RefusedClient run = RunAgainstStandIn(m_dir, c.serve, c.client);
        EXPECT_EQ(run.status, 1) << c.what;
        // The exact text, final newline included, must be the same whichever order the command and
        // the close met in.
        EXPECT_EQ(run.errors, "tempra-sim: the simulator at " + run.controlPath +
                                  " refused \"press 1\" without an answer (the connection was closed); it "
                                  "answers only processes of the user who started it\n")
            << c.what;
    }
}

TEST_F(TempraSimProcessTest, AudioInRecordingIsDumpedToAWavFile)
{
    std::string wav = m_dir + "/in.wav";
    SimProcess sim(m_dir, {"--serial", "AB12", "--audio-in-wav", wav});
    auto e = sim.WaitDiscovery("AB12");
    ASSERT_TRUE(e);
    int fd = Open(*e);
    Authorize(fd);
    // A 65492-byte read on 0x86 is posted before the recording starts so the first chunk has
    // somewhere to land.
    Send(fd, WireKind::Submit, 0x86, 65492);
    // A 20 ms recording, started at once.
    Command(fd, {0, 0, 0, 3, 0x83, 199, 0, 0x83, 200, 20, 0x81, 193, 0x04});
    auto chunk = Next(fd);
    ASSERT_TRUE(chunk);
    EXPECT_EQ(chunk->header.endpoint, 0x86);
    // 20 ms × 48 samples per ms × 2 bytes per mono sample = 1920 bytes.
    EXPECT_EQ(chunk->payload.size(), 20u * 48 * 2);
    // Read without stopping the simulator: the chunk must already be in the file by the time it is
    // delivered.
    std::string file = ReadText(wav);
    ASSERT_EQ(file.size(), 44 + chunk->payload.size());
    // Offset 22 of the WAV header is the channel count.
    EXPECT_EQ(uint8_t(file[22]), 1); // mono
    EXPECT_TRUE(std::equal(chunk->payload.begin(), chunk->payload.end(), file.begin() + 44,
                           [](uint8_t a, char b) { return a == uint8_t(b); }));
}

TEST_F(TempraSimProcessTest, AFullDiskKeepsTheWavValidAndTheDeviceRunning)
{
    std::string wav = m_dir + "/out.wav";
    // Forked by hand so the file-size limit can be set in the child before exec.
    pid_t pid = ::fork();
    if (pid == 0)
    {
        // Soft and hard limits of 1000 bytes. A 44-byte header plus 4800 samples would need 4844,
        // so writing runs past the limit partway through.
        rlimit limit{1000, 1000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::string dir = m_dir;
        ::execl("./tempra-sim", "./tempra-sim", "--dir", dir.c_str(), "--serial", "FD1", "--audio-out-wav",
                wav.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // A fork that failed stops the test here, before the guard is armed.
    ASSERT_GT(pid, 0);
    // A failed assertion below still ends the simulator, by its pid.
    struct FullDiskSimStop
    {
        // Held by reference, so setting pid to -1 after the normal reap below disarms the guard.
        pid_t& pid;
        ~FullDiskSimStop()
        {
            if (pid > 0)
            {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    } stopper{pid};
    fs::path file = fs::path(m_dir) / "FD1.device";
    // Waits up to about 5 s for the discovery file; if it never appears, ReadText gives an empty
    // text and the assertion below fails.
    for (int i = 0; i < 500 && !fs::exists(file); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto e = ParseDiscovery(ReadText(file));
    ASSERT_TRUE(e);
    int fd = Open(*e);
    StartAudioOut(fd);
    Bytes samples(4800, 0x11);
    Send(fd, WireKind::Submit, 0x04, uint32_t(samples.size()), samples);
    auto done = Next(fd);
    ASSERT_TRUE(done);
    // Waits up to 3 s for all 4800 bytes to count as played, even though most of them could not be
    // written.
    for (int i = 0; i < 300; ++i)
    {
        if (nlohmann::json::parse(Control(*e, "dump"))["audio_out"]["played_bytes"] == 4800)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(Control(*e, "dump").front(), '{'); // still serving
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Already reaped, so the guard must not kill or wait again.
    pid = -1;
    // Failed writes must not turn a SIGTERM into anything but a normal exit with code 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // What was written before the limit is a valid file: its sizes say only
    // what is really there.
    std::string text = ReadText(wav);
    ASSERT_GE(text.size(), 44u);
    // The data chunk size, read little-endian from offsets 40 to 43.
    uint32_t dataSize = uint32_t(uint8_t(text[40])) | uint32_t(uint8_t(text[41])) << 8 |
                        uint32_t(uint8_t(text[42])) << 16 | uint32_t(uint8_t(text[43])) << 24;
    // The header may claim no more data than the file holds, and the file stays within the
    // 1000-byte limit.
    EXPECT_LE(44 + dataSize, text.size());
    EXPECT_LE(text.size(), 1000u);
}

// Runs a program to its end with standard output and error discarded; its
// exit status, or -1.
int RunSimCommand(std::vector<std::string> args, uid_t uid = uid_t(-1))
{
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // Done in the parent before fork, so the child inherits options that name the readable copy.
    if (uid != uid_t(-1))
        ShareSanitizerSuppressions();
    pid_t pid = ::fork();
    if (pid == 0)
    {
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        // The same 120 and 121 exit codes as SimProcess use for a failed user switch or a failed
        // exec.
        if (uid != uid_t(-1) && (::setgid(uid) != 0 || ::setuid(uid) != 0))
            ::_exit(120);
        ::execv(argv[0], argv.data());
        ::_exit(121);
    }
    int status = 0;
    // -1 when fork failed or the child could not be reaped.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The environment of one case: the temporary folder, no runtime folder and
// no folder named by the user; put back when it ends.
struct SimFolderEnvironment
{
    // Keeps the old values of the three variables that were set. TMPDIR then points at the test
    // folder and the other two are removed, so the simulator falls back to the temporary folder.
    explicit SimFolderEnvironment(const std::string& temp)
    {
        for (const char* name : {"TMPDIR", "XDG_RUNTIME_DIR", "TESSALY_TEMPRA_SIM_DIR"})
            if (const char* value = std::getenv(name))
                m_old.emplace_back(name, value);
        ::setenv("TMPDIR", temp.c_str(), 1);
        ::unsetenv("XDG_RUNTIME_DIR");
        ::unsetenv("TESSALY_TEMPRA_SIM_DIR");
    }
    // Clears all three, then restores only the values recorded, so variables that were absent
    // before stay absent.
    ~SimFolderEnvironment()
    {
        for (const char* name : {"TMPDIR", "XDG_RUNTIME_DIR", "TESSALY_TEMPRA_SIM_DIR"})
            ::unsetenv(name);
        for (const auto& [name, value] : m_old)
            ::setenv(name.c_str(), value.c_str(), 1);
    }
    std::vector<std::pair<std::string, std::string>> m_old;
};

// Used as both uid and gid for the other user's processes and folders.
constexpr uid_t kOtherUser = 65534;

// Without a folder named by the user nor a runtime folder, the simulator's
// folder in the temporary folder is the user's own with mode 0700: made so,
// closed to others when the user's own, and refused when it is a link or
// another user's, by the simulator and by its command-line client alike.
TEST_F(TempraSimProcessTest, TheDefaultFolderIsTheUsersOwnAndPrivate)
{
    SimFolderEnvironment environment(m_dir);
    // The folder name is the fixed prefix followed by the numeric uid of the user running the
    // tests.
    const fs::path folder = fs::path(m_dir) / ("tessaly-tempra-sim-" + std::to_string(::getuid()));
    struct SimFolderCase
    {
        const char* name;
        std::function<void()> prepare;
        bool served;
    };
    // An own folder open to everyone is served and must end up 0700. A link is refused even though
    // its target is a private own folder. The last case is another user's folder only when running
    // as root; otherwise the folder is the user's own and served.
    const SimFolderCase cases[] = {
        {"missing", [] {}, true},
        {"open to everyone", [&] { fs::create_directory(folder), fs::permissions(folder, fs::perms(0777)); },
         true},
        {"a link to another folder",
         [&]
         {
             fs::create_directory(fs::path(m_dir) / "elsewhere");
             fs::permissions(fs::path(m_dir) / "elsewhere", fs::perms(0700));
             fs::create_directory_symlink(fs::path(m_dir) / "elsewhere", folder);
         },
         false},
        {"another user's",
         [&]
         {
             fs::create_directory(folder);
             fs::permissions(folder, fs::perms(0700));
             if (::getuid() == 0)
             {
                 EXPECT_EQ(::chown(folder.c_str(), kOtherUser, kOtherUser), 0);
             }
         },
         ::getuid() != 0},
    };
    for (const SimFolderCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.prepare();
        // An empty dir passes no --dir, so the simulator picks its folder from the environment set
        // above.
        SimProcess sim("", {"--serial", "DF1"});
        if (!c.served)
        {
            EXPECT_EQ(sim.WaitExit(), 1);
            // A refusal must leave nothing in the link's target, and the client must refuse the
            // same folder with code 1.
            EXPECT_FALSE(fs::exists(fs::path(m_dir) / "elsewhere/DF1.device"));
            EXPECT_EQ(RunSimCommand({"./tempra-sim", "ctl", "DF1", "dump"}), 1);
        }
        else
        {
            auto e = sim.WaitDiscovery(folder.string(), "DF1");
            ASSERT_TRUE(e);
            struct stat st
            {
            };
            // lstat, so a link at the folder's place is reported as a link instead of being
            // followed.
            ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(st.st_mode & 0777, 0700u);
            EXPECT_EQ(st.st_uid, ::getuid());
            // The client reaches the simulator through the same default folder.
            EXPECT_EQ(RunSimCommand({"./tempra-sim", "ctl", "DF1", "press", "1"}), 0);
            EXPECT_EQ(sim.Stop(SIGTERM), 0);
        }
        // Removed between cases so each `prepare` starts from no folder at all.
        fs::remove_all(folder);
        fs::remove_all(fs::path(m_dir) / "elsewhere");
    }
}

// Both ends check who is at the other: the simulator serves neither its
// device nor its control socket to another user, and its client does not
// steer a simulator another user runs.
TEST_F(TempraSimProcessTest, NeitherEndTrustsAnotherUsersPeer)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "another user's process needs root to start";
    // Mode 0777 lets the other user reach the sockets inside, so only the simulator's own check of
    // its peer can refuse it.
    fs::permissions(m_dir, fs::perms(0777));
    {
        SimProcess sim(m_dir, {"--serial", "PC1"});
        auto e = sim.WaitDiscovery("PC1");
        ASSERT_TRUE(e);
        fs::permissions(e->socketPath, fs::perms(0777));
        fs::permissions(e->controlPath, fs::perms(0777));
        // Another user's process connects (the files let it) but gets no
        // device and no answer.
        pid_t pid = ::fork();
        // The child takes the other user's identity and connects to both sockets, sending "dump"
        // on the control socket. Its exit code counts the non-empty records it got back, and 0 is
        // expected.
        if (pid == 0)
        {
            if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0)
                ::_exit(120);
            int served = 0;
            for (const std::string& path : {e->socketPath, e->controlPath})
            {
                int fd = ConnectTo(path);
                if (fd < 0)
                    continue;
                if (path == e->controlPath)
                    ::send(fd, "dump", 4, MSG_NOSIGNAL);
                auto r = ReceiveRecord(fd);
                served += r && !r->empty() ? 1 : 0;
                ::close(fd);
            }
            ::_exit(served);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "answers given to another user";
        // The user's own process is still served.
        Open(*e);
    }
    {
        const std::string other = m_dir + "/other";
        fs::create_directory(other);
        // The folder belongs to the other user, who runs this simulator.
        ASSERT_EQ(::chown(other.c_str(), kOtherUser, kOtherUser), 0);
        SimProcess sim(other, {"--serial", "PC2"}, kOtherUser);
        auto e = sim.WaitDiscovery("PC2");
        ASSERT_TRUE(e);
        ::setenv("TESSALY_TEMPRA_SIM_DIR", other.c_str(), 1);
        // The client running as root must refuse the other user's simulator with code 1, while the
        // same command as that user succeeds.
        EXPECT_EQ(RunSimCommand({"./tempra-sim", "ctl", "PC2", "press", "1"}), 1);
        EXPECT_EQ(RunSimCommand({"./tempra-sim", "ctl", "PC2", "press", "1"}, kOtherUser), 0);
        ::unsetenv("TESSALY_TEMPRA_SIM_DIR");
    }
}

} // namespace
} // namespace tessaly::tempra::sim
