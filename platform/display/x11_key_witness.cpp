#include "platform/display/x11_key_witness.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#if defined(TESSALY_HAVE_GLX)
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#if defined(TESSALY_HAVE_XRECORD)
#include <X11/extensions/record.h>
#endif
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>
#define TESSALY_KEY_WITNESS 1
#endif

namespace tessaly::display
{

uint32_t CharacterOfKeysym(unsigned long keysym)
{
    if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF))
        return uint32_t(keysym);
    if (keysym >= 0x01000100 && keysym <= 0x0110FFFF)
        return uint32_t(keysym - 0x01000000);
    return 0;
}

#ifdef TESSALY_KEY_WITNESS

namespace
{
// How long a lookup waits for the thread to see a press it has not yet.
constexpr auto kLookupWait = std::chrono::milliseconds(250);
constexpr size_t kKeptPresses = 512;

// How long a lookup waits for a press the server has recorded but the
// thread has not read yet (the thread starved on a busy machine).
constexpr auto kRecordedLookupWait = std::chrono::milliseconds(1000);

struct Press
{
    uint32_t time = 0;
    uint8_t keycode = 0;
    X11KeyWitness::Reading reading = X11KeyWitness::Reading::Unseen;
    // The key's keysyms at the press, unshifted and shifted.
    KeySym syms[2] = {NoSymbol, NoSymbol};
};

// The core protocol's rule: a key without a shifted keysym types the upper
// case of its first one when shifted or locked.
uint32_t CharacterOfPress(const Press& press, unsigned int state)
{
    KeySym sym = press.syms[0];
    const bool shifted = (state & ShiftMask) != 0;
    const bool locked = (state & LockMask) != 0;
    if (shifted && press.syms[1] != NoSymbol)
        sym = press.syms[1];
    else if ((shifted || locked) && press.syms[1] == NoSymbol)
    {
        KeySym lower = NoSymbol, upper = NoSymbol;
        XConvertCase(sym, &lower, &upper);
        sym = upper;
    }
    return CharacterOfKeysym(sym);
}

#if defined(TESSALY_HAVE_XRECORD)
// XKB's requests that load or set a keyboard map wholesale.
constexpr unsigned short kXkbSetMap = 9;
constexpr unsigned short kXkbGetKeyboardByName = 23;

// A 32-bit field of recorded protocol: in this machine's order unless the
// client that sent it used the other.
uint32_t Card32At(const unsigned char* at, bool swapped)
{
    uint32_t v = 0;
    std::memcpy(&v, at, sizeof v);
    if (swapped)
        v = (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
    return v;
}
#endif

// The changes of a key's map that came after a press (the queue holds
// only what came after it) and that the server made before it answered
// the read of the map: an event carries the number of the last request the
// server had processed when it made the event.
struct LaterChanges
{
    int xkbEvent = -1;
    uint8_t keycode = 0;
    unsigned long readRequest = 0;
    int beforeTheRead = 0;
};

bool Covers(int first, int count, uint8_t keycode)
{
    return keycode >= first && keycode < first + count;
}

Bool NoteLaterChange(Display*, XEvent* event, XPointer argument)
{
    auto* later = reinterpret_cast<LaterChanges*>(argument);
    bool covers = false;
    if (later->xkbEvent >= 0 && event->type == later->xkbEvent)
    {
        const auto* xkb = reinterpret_cast<const XkbEvent*>(event);
        if (xkb->any.xkb_type == XkbMapNotify && (xkb->map.changed & XkbKeySymsMask) != 0)
        {
            covers = Covers(xkb->map.first_key_sym, xkb->map.num_key_syms, later->keycode);
        }
    }
    else if (event->type == MappingNotify && event->xmapping.request == MappingKeyboard)
    {
        covers = Covers(event->xmapping.first_keycode, event->xmapping.count, later->keycode);
    }
    if (covers && event->xany.serial < later->readRequest)
        ++later->beforeTheRead;
    return False; // only looked at, left in the queue in its place
}

} // namespace

struct X11KeyWitness::State
{
    Display* dpy = nullptr;
    int xkbEvent = -1;
    int wake[2] = {-1, -1};
    std::thread thread;
    // Where the server has the RECORD extension: a second connection that
    // receives, in the server's own order, every request that changes the
    // keyboard map (with the keysyms it binds) and every key press. The
    // map at a press is then known however late this thread or the run
    // reads, even when the server itself was starved.
    Display* data = nullptr;
#if defined(TESSALY_HAVE_XRECORD)
    XRecordContext context = 0;
    int xkbMajor = -1;
    // The thread's own: keys a recorded request bound, and what to.
    std::array<bool, 256> bound{};
    std::array<std::array<KeySym, 2>, 256> boundSyms{};
    static void Recorded(XPointer closure, XRecordInterceptData* data);
    void Recorded(const XRecordInterceptData& data);
    bool StartRecording();
    void StopRecording();
#endif

    std::mutex lock;
    std::condition_variable seen;
    bool stop = false;
    std::vector<unsigned long> toWatch;
    std::deque<Press> presses;
    uint32_t latestPress = 0;
    bool anyPress = false;
    bool recordingLost = false;

    // The thread's own: which keys' maps changed since they were last
    // read, and the keysyms read (unshifted, shifted).
    std::array<bool, 256> stale{};
    std::array<bool, 256> known{};
    std::array<std::array<KeySym, 2>, 256> syms{};

    void Run();
    void Handle(XEvent& event);
    void MarkStale(int first, int count)
    {
        for (int k = std::max(first, 0); k < first + count && k < 256; ++k)
            stale[size_t(k)] = true;
    }
    Press Read(const XKeyEvent& key);
    void Keep(const Press& press);
    void RunRecording();
};

void X11KeyWitness::State::Run()
{
    pthread_setname_np(pthread_self(), "key witness");
    if (data)
    {
        RunRecording();
        return;
    }
    // Prompt above all: the map is put back a few milliseconds after the
    // press. Where real-time scheduling is not permitted the thread stays
    // as it is.
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO);
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    if (xkbEvent >= 0)
        XkbSelectEvents(dpy, XkbUseCoreKbd, XkbMapNotifyMask, XkbMapNotifyMask);
    XFlush(dpy);
    pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {wake[0], POLLIN, 0}};
    for (;;)
    {
        std::vector<unsigned long> watch;
        {
            std::lock_guard guard(lock);
            if (stop)
                return;
            watch.swap(toWatch);
        }
        for (unsigned long window : watch)
            XSelectInput(dpy, Window(window), KeyPressMask);
        if (!watch.empty())
            XFlush(dpy);
        while (XPending(dpy) > 0)
        {
            XEvent event;
            XNextEvent(dpy, &event);
            Handle(event);
        }
        ::poll(fds, 2, -1);
        char drained[64];
        while (::read(wake[0], drained, sizeof drained) > 0)
        {
        }
    }
}

void X11KeyWitness::State::Handle(XEvent& event)
{
    if (xkbEvent >= 0 && event.type == xkbEvent)
    {
        const auto* xkb = reinterpret_cast<const XkbEvent*>(&event);
        if (xkb->any.xkb_type == XkbMapNotify && (xkb->map.changed & XkbKeySymsMask) != 0)
            MarkStale(xkb->map.first_key_sym, xkb->map.num_key_syms);
        return;
    }
    if (event.type == MappingNotify)
    {
        if (event.xmapping.request == MappingKeyboard)
            MarkStale(event.xmapping.first_keycode, event.xmapping.count);
        XRefreshKeyboardMapping(&event.xmapping);
        return;
    }
    if (event.type != KeyPress)
        return;
    Keep(Read(event.xkey));
}

void X11KeyWitness::State::Keep(const Press& press)
{
    {
        std::lock_guard guard(lock);
        presses.push_back(press);
        while (presses.size() > kKeptPresses)
            presses.pop_front();
        latestPress = press.time;
        anyPress = true;
    }
    seen.notify_all();
}

Press X11KeyWitness::State::Read(const XKeyEvent& key)
{
    Press press;
    press.time = uint32_t(key.time);
    press.keycode = uint8_t(key.keycode);
    const size_t k = press.keycode;
    if (stale[k] || !known[k])
    {
        // The reply stands for the map at the press unless the key's map
        // changed after the press before the server read it; then the
        // press's character is unknown (the key was put back, or bound to
        // the next character, meanwhile).
        LaterChanges later;
        later.xkbEvent = xkbEvent;
        later.keycode = press.keycode;
        later.readRequest = NextRequest(dpy);
        int per = 0;
        KeySym* read = XGetKeyboardMapping(dpy, KeyCode(k), 1, &per);
        XEvent unused;
        XCheckIfEvent(dpy, &unused, &NoteLaterChange, reinterpret_cast<XPointer>(&later));
        const KeySym first = read && per > 0 ? read[0] : NoSymbol;
        const KeySym second = read && per > 1 ? read[1] : NoSymbol;
        if (read)
            XFree(read);
        if (later.beforeTheRead > 0)
        {
            press.reading = X11KeyWitness::Reading::Unknown;
            return press;
        }
        syms[k] = {first, second};
        known[k] = true;
        stale[k] = false;
    }
    press.reading = X11KeyWitness::Reading::Known;
    press.syms[0] = syms[k][0];
    press.syms[1] = syms[k][1];
    return press;
}

#if defined(TESSALY_HAVE_XRECORD)
void X11KeyWitness::State::RunRecording()
{
    // The other connection is told of every map change too: its events
    // are read and dropped so that the server need not keep them.
    pollfd fds[3] = {
        {ConnectionNumber(data), POLLIN, 0}, {wake[0], POLLIN, 0}, {ConnectionNumber(dpy), POLLIN, 0}};
    for (;;)
    {
        {
            std::lock_guard guard(lock);
            if (stop)
                return;
        }
        XRecordProcessReplies(data);
        while (XPending(dpy) > 0)
        {
            XEvent event;
            XNextEvent(dpy, &event);
        }
        ::poll(fds, 3, -1);
        char drained[64];
        while (::read(wake[0], drained, sizeof drained) > 0)
        {
        }
        if ((fds[0].revents | fds[2].revents) & (POLLERR | POLLHUP))
        {
            // The server went away: no press will be recorded any more.
            std::lock_guard guard(lock);
            recordingLost = true;
            seen.notify_all();
            return;
        }
    }
}

void X11KeyWitness::State::Recorded(XPointer closure, XRecordInterceptData* recorded)
{
    reinterpret_cast<State*>(closure)->Recorded(*recorded);
    XRecordFreeData(recorded);
}

void X11KeyWitness::State::Recorded(const XRecordInterceptData& recorded)
{
    const unsigned char* at = recorded.data;
    const size_t length = size_t(recorded.data_len) * 4;
    if (!at || length < 4)
        return;
    if (recorded.category == XRecordFromClient)
    {
        const bool swapped = recorded.client_swapped;
        if (at[0] == X_ChangeKeyboardMapping && length >= 8)
        {
            const unsigned count = at[1];
            const unsigned first = at[4];
            const unsigned per = at[5];
            for (unsigned i = 0; i < count && first + i < 256; ++i)
            {
                const size_t sym = 8 + size_t(i) * per * 4;
                const size_t k = first + i;
                boundSyms[k][0] = per > 0 && sym + 4 <= length ? Card32At(at + sym, swapped) : NoSymbol;
                boundSyms[k][1] = per > 1 && sym + 8 <= length ? Card32At(at + sym + 4, swapped) : NoSymbol;
                bound[k] = true;
            }
        }
        else if (int(at[0]) == xkbMajor && (at[1] == kXkbSetMap || at[1] == kXkbGetKeyboardByName))
        {
            // A whole map set through XKB: its keys type what the map says,
            // which the run's own reading tells.
            bound.fill(false);
        }
        return;
    }
    if (recorded.category == XRecordFromServer && length >= 32 && (at[0] & 0x7F) == KeyPress)
    {
        Press press;
        press.keycode = at[1];
        press.time = Card32At(at + 4, false);
        if (bound[press.keycode])
        {
            press.reading = X11KeyWitness::Reading::Known;
            press.syms[0] = boundSyms[press.keycode][0];
            press.syms[1] = boundSyms[press.keycode][1];
        }
        Keep(press);
    }
}

bool X11KeyWitness::State::StartRecording()
{
    int major = 0, minor = 0;
    if (!XRecordQueryVersion(dpy, &major, &minor))
        return false;
    int xkbEventUnused = 0, xkbError = 0;
    if (!XQueryExtension(dpy, "XKEYBOARD", &xkbMajor, &xkbEventUnused, &xkbError))
        xkbMajor = -1;
    XRecordRange* ranges[3] = {XRecordAllocRange(), XRecordAllocRange(), XRecordAllocRange()};
    int count = 0;
    if (ranges[0] && ranges[1] && ranges[2])
    {
        ranges[0]->core_requests = {X_ChangeKeyboardMapping, X_ChangeKeyboardMapping};
        ranges[0]->device_events = {KeyPress, KeyPress};
        count = 1;
        if (xkbMajor > 0)
        {
            ranges[1]->ext_requests.ext_major = {uint8_t(xkbMajor), uint8_t(xkbMajor)};
            ranges[1]->ext_requests.ext_minor = {kXkbSetMap, kXkbSetMap};
            ranges[2]->ext_requests.ext_major = {uint8_t(xkbMajor), uint8_t(xkbMajor)};
            ranges[2]->ext_requests.ext_minor = {kXkbGetKeyboardByName, kXkbGetKeyboardByName};
            count = 3;
        }
        XRecordClientSpec clients = XRecordAllClients;
        context = XRecordCreateContext(dpy, 0, &clients, 1, ranges, count);
    }
    for (XRecordRange* range : ranges)
        if (range)
            XFree(range);
    if (!context)
        return false;
    // The context must exist on the server before the other connection
    // enables it.
    XSync(dpy, False);
    data = XOpenDisplay(DisplayString(dpy));
    if (data && XRecordEnableContextAsync(data, context, &State::Recorded, reinterpret_cast<XPointer>(this)))
    {
        XFlush(data);
        return true;
    }
    if (data)
        XCloseDisplay(data);
    data = nullptr;
    XRecordFreeContext(dpy, context);
    context = 0;
    return false;
}

void X11KeyWitness::State::StopRecording()
{
    if (!context)
        return;
    XRecordDisableContext(dpy, context);
    XRecordFreeContext(dpy, context);
    XSync(dpy, False);
    XCloseDisplay(data);
    data = nullptr;
    context = 0;
}
#else
void X11KeyWitness::State::RunRecording() {}
#endif

X11KeyWitness::X11KeyWitness() = default;

X11KeyWitness::~X11KeyWitness()
{
    Stop();
}

bool X11KeyWitness::Start()
{
    if (m_state)
        return true;
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return false;
    auto* state = new State;
    state->dpy = dpy;
    int major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(dpy, nullptr, &state->xkbEvent, nullptr, &major, &minor))
        state->xkbEvent = -1;
    if (::pipe2(state->wake, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        XCloseDisplay(dpy);
        delete state;
        return false;
    }
#if defined(TESSALY_HAVE_XRECORD)
    state->StartRecording();
#endif
    m_state = state;
    state->thread = std::thread([state] { state->Run(); });
    return true;
}

void X11KeyWitness::Stop()
{
    if (!m_state)
        return;
    {
        std::lock_guard guard(m_state->lock);
        m_state->stop = true;
    }
    const char one = 1;
    [[maybe_unused]] ssize_t ignored = ::write(m_state->wake[1], &one, 1);
    m_state->thread.join();
#if defined(TESSALY_HAVE_XRECORD)
    m_state->StopRecording();
#endif
    XCloseDisplay(m_state->dpy);
    ::close(m_state->wake[0]);
    ::close(m_state->wake[1]);
    delete m_state;
    m_state = nullptr;
}

bool X11KeyWitness::IsRunning() const
{
    return m_state != nullptr;
}

void X11KeyWitness::Watch(unsigned long xwindow)
{
    // A recording sees every press, whichever window it goes to.
    if (!m_state || m_state->data || xwindow == 0)
        return;
    {
        std::lock_guard guard(m_state->lock);
        m_state->toWatch.push_back(xwindow);
    }
    const char one = 1;
    [[maybe_unused]] ssize_t ignored = ::write(m_state->wake[1], &one, 1);
}

X11KeyWitness::Reading X11KeyWitness::Lookup(uint32_t time, uint8_t keycode, unsigned int state,
                                             uint32_t& character)
{
    character = 0;
    if (!m_state)
        return Reading::Unseen;
    std::unique_lock guard(m_state->lock);
    std::deque<Press>& presses = m_state->presses;
    Reading reading = Reading::Unseen;
    bool settled = false;
    auto found = [&]
    {
        for (auto it = presses.begin(); it != presses.end(); ++it)
            if (it->time == time && it->keycode == keycode)
            {
                reading = it->reading;
                if (reading == Reading::Known)
                    character = CharacterOfPress(*it, state);
                // Presses before it were SDL's to read, and have been.
                presses.erase(presses.begin(), it + 1);
                settled = true;
                return true;
            }
        // The thread has seen a later press: this one will not come.
        settled = (m_state->anyPress && int32_t(m_state->latestPress - time) > 0) || m_state->recordingLost;
        return settled;
    };
    const bool recording = m_state->data != nullptr;
    m_state->seen.wait_for(guard, recording ? kRecordedLookupWait : kLookupWait, found);
    // The server recorded the press before it delivered it, so only a
    // thread starved for long has not read it yet: what SDL read later
    // still may be a later binding's character.
    if (recording && !settled)
        return Reading::Unknown;
    return reading;
}

#else

struct X11KeyWitness::State
{
};

X11KeyWitness::X11KeyWitness() = default;
X11KeyWitness::~X11KeyWitness() = default;
bool X11KeyWitness::Start()
{
    return false;
}
void X11KeyWitness::Stop() {}
bool X11KeyWitness::IsRunning() const
{
    return false;
}
void X11KeyWitness::Watch(unsigned long) {}
X11KeyWitness::Reading X11KeyWitness::Lookup(uint32_t, uint8_t, unsigned int, uint32_t& character)
{
    character = 0;
    return Reading::Unseen;
}

#endif

} // namespace tessaly::display
