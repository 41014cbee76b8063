// Dialog windows on SDL2: one window per dialog, its view drawn into a
// surface and uploaded to the window, and a modal loop that reads the
// process's window events until the dialog is answered.
#include "platform/dialog_window/window_dialogs.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dialog_window/dialog_view.h"
#include "platform/display/display_backend.h"
#include "platform/display/x_error_guard.h"
#include "platform/gfx/draw_context.h"
#include "platform/module/leak_report.h"

namespace tessaly::dialogs
{
namespace
{

// The ids SDL has handed out are scanned up to here for a display window.
constexpr Uint32 kMaxWindowId = 4096;
constexpr int kWaitMs = 50;

// The display window that owns dialogs now: the one with the keyboard
// focus when it is a display window, else the first one found.
SDL_Window* FindDisplayWindow()
{
    auto isDisplay = [](SDL_Window* w)
    {
        return w && SDL_GetWindowData(w, display::kDisplayWindowDataName) &&
               (SDL_GetWindowFlags(w) & SDL_WINDOW_SHOWN) != 0;
    };
    if (SDL_Window* focus = SDL_GetKeyboardFocus(); isDisplay(focus))
        return focus;
    for (Uint32 id = 1; id <= kMaxWindowId; ++id)
        if (SDL_Window* w = SDL_GetWindowFromID(id); isDisplay(w))
            return w;
    return nullptr;
}

bool KeyOf(SDL_Keycode sym, DialogKey& key)
{
    switch (sym)
    {
    case SDLK_TAB:
        key = DialogKey::Tab;
        return true;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        key = DialogKey::Enter;
        return true;
    case SDLK_ESCAPE:
        key = DialogKey::Escape;
        return true;
    case SDLK_SPACE:
        key = DialogKey::Space;
        return true;
    case SDLK_LEFT:
        key = DialogKey::Left;
        return true;
    case SDLK_RIGHT:
        key = DialogKey::Right;
        return true;
    case SDLK_UP:
        key = DialogKey::Up;
        return true;
    case SDLK_DOWN:
        key = DialogKey::Down;
        return true;
    case SDLK_PAGEUP:
        key = DialogKey::PageUp;
        return true;
    case SDLK_PAGEDOWN:
        key = DialogKey::PageDown;
        return true;
    case SDLK_HOME:
        key = DialogKey::Home;
        return true;
    case SDLK_END:
        key = DialogKey::End;
        return true;
    case SDLK_BACKSPACE:
        key = DialogKey::Backspace;
        return true;
    default:
        return false;
    }
}

Uint32 WindowIdOf(const SDL_Event& e)
{
    switch (e.type)
    {
    case SDL_WINDOWEVENT:
        return e.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        return e.key.windowID;
    case SDL_TEXTINPUT:
        return e.text.windowID;
    case SDL_TEXTEDITING:
        return e.edit.windowID;
    case SDL_MOUSEMOTION:
        return e.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        return e.button.windowID;
    case SDL_MOUSEWHEEL:
        return e.wheel.windowID;
    default:
        return 0;
    }
}

// The room for a dialog on the screen the owner is on (the first screen
// without one): its work area.
ScreenRoom RoomFor(SDL_Window* owner)
{
    const int index = owner ? std::max(0, SDL_GetWindowDisplayIndex(owner)) : 0;
    SDL_Rect area{};
    if (SDL_GetDisplayUsableBounds(index, &area) != 0 && SDL_GetDisplayBounds(index, &area) != 0)
        return {};
    return {area.w, area.h};
}

// One dialog's window: made at the view's size in the middle of its owner
// (or of the screen), shown with the view's picture, gone with the object.
// The owner is the display window open now, else the program's main window
// (pageOwner) when it has one.
class DialogWindow
{
public:
    explicit DialogWindow(const DialogView& view, SDL_Window* pageOwner = nullptr)
    {
        m_before = SDL_GetKeyboardFocus();
        SDL_Window* display = FindDisplayWindow();
        SDL_Window* owner = m_owner = display ? display : pageOwner;
        int x = int(SDL_WINDOWPOS_CENTERED), y = int(SDL_WINDOWPOS_CENTERED);
        if (owner)
        {
            int ox = 0, oy = 0, ow = 0, oh = 0;
            SDL_GetWindowPosition(owner, &ox, &oy);
            SDL_GetWindowSize(owner, &ow, &oh);
            x = ox + (ow - view.GetWidth()) / 2;
            y = oy + (oh - view.GetHeight()) / 2;
        }
        // Over a display window (which may cover the screen) it must stay
        // on top; over the main window it is only its modal child.
        const Uint32 flags = SDL_WINDOW_SHOWN | (display ? Uint32(SDL_WINDOW_ALWAYS_ON_TOP) : 0u) |
                             (owner ? Uint32(SDL_WINDOW_SKIP_TASKBAR) : 0u);
        m_window = SDL_CreateWindow(view.GetTitle().c_str(), x, y, view.GetWidth(), view.GetHeight(), flags);
        if (!m_window)
            return;
        if (owner)
            SDL_SetWindowModalFor(m_window, owner);
        m_renderer = SDL_CreateRenderer(m_window, -1, SDL_RENDERER_SOFTWARE);
        m_id = SDL_GetWindowID(m_window);
        m_opened = SDL_GetTicks();
    }
    ~DialogWindow()
    {
        if (m_texture)
            SDL_DestroyTexture(m_texture);
        if (m_renderer)
            SDL_DestroyRenderer(m_renderer);
        if (m_window)
            SDL_DestroyWindow(m_window);
        // The keyboard goes back where it was (the owner, as a closed
        // dialog gives it back): the window system would leave it nowhere.
        SDL_Window* back = m_owner ? m_owner : m_before;
        if (m_focused && back && back != m_window)
            SDL_SetWindowInputFocus(back);
    }
    DialogWindow(const DialogWindow&) = delete;
    DialogWindow& operator=(const DialogWindow&) = delete;

    bool IsOpen() const { return m_window && m_renderer; }
    Uint32 GetId() const { return m_id; }
    SDL_Window* GetWindow() const { return m_window; }
    // When the window was made or last began to ask (SDL's ticks): input
    // from before then was meant for something else.
    Uint32 GetOpened() const { return m_opened; }
    void MarkAsking() { m_opened = SDL_GetTicks(); }

    void Show(const DialogView& view)
    {
        if (!IsOpen())
            return;
        const int w = view.GetWidth(), h = view.GetHeight();
        int cw = 0, ch = 0;
        SDL_GetWindowSize(m_window, &cw, &ch);
        if (cw != w || ch != h)
            SDL_SetWindowSize(m_window, w, h);
        if (!m_surface || m_surface->GetWidth() != w || m_surface->GetHeight() != h)
        {
            m_surface.reset();
            if (display::Surface::Create({w, h, display::PixelFormat::Xrgb8888, display::MemoryKind::System},
                                         nullptr, m_surface) != display::kOk)
                return;
            if (m_texture)
                SDL_DestroyTexture(m_texture);
            m_texture =
                SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, w, h);
        }
        if (!m_texture)
            return;
        if (view.GetTitle() != SDL_GetWindowTitle(m_window))
            SDL_SetWindowTitle(m_window, view.GetTitle().c_str());
        view.Draw(*m_surface);
        SDL_UpdateTexture(m_texture, nullptr, m_surface->Bits(), m_surface->GetPitch());
        SDL_RenderClear(m_renderer);
        SDL_RenderCopy(m_renderer, m_texture, nullptr, nullptr);
        SDL_RenderPresent(m_renderer);
    }

    // Gives the window the keyboard once the window system shows it.
    void TakeFocus()
    {
        if (!m_focused && IsOpen() && SDL_SetWindowInputFocus(m_window) == 0)
        {
            SDL_RaiseWindow(m_window);
            m_focused = true;
        }
    }

private:
    SDL_Window* m_window = nullptr;
    SDL_Window* m_owner = nullptr;
    SDL_Window* m_before = nullptr;
    SDL_Renderer* m_renderer = nullptr;
    SDL_Texture* m_texture = nullptr;
    Uint32 m_id = 0;
    Uint32 m_opened = 0;
    bool m_focused = false;
    std::shared_ptr<display::Surface> m_surface;
};

// Hands one event to the view; false when it is not the dialog's and must
// wait for the window it belongs to.
bool Handle(DialogView& view, DialogWindow& window, const SDL_Event& e, bool& changed)
{
    const Uint32 id = WindowIdOf(e);
    const bool ours = id == window.GetId();
    // A key's text or a click that came before the dialog (the rest of the
    // key that answered the one before it) is no answer to this one.
    const bool stale =
        SDL_TICKS_PASSED(window.GetOpened(), e.common.timestamp) && window.GetOpened() != e.common.timestamp;
    // So is a close of the window from before it asked (a main window
    // closed while the program worked, or while a dialog was over it).
    if (stale && (e.type == SDL_KEYDOWN || e.type == SDL_TEXTINPUT || e.type == SDL_MOUSEBUTTONDOWN ||
                  (ours && e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)))
        return true;
    switch (e.type)
    {
    case SDL_WINDOWEVENT:
        if (!ours)
            return false;
        if (e.window.event == SDL_WINDOWEVENT_CLOSE)
            changed |= view.OnClose();
        else if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SHOWN)
        {
            changed = true;
            window.TakeFocus();
        }
        return true;
    case SDL_KEYDOWN:
    {
        // The dialog is modal: its keys, whichever window was given them.
        const bool alt = (e.key.keysym.mod & KMOD_ALT) != 0;
        const bool shift = (e.key.keysym.mod & KMOD_SHIFT) != 0;
        DialogKey key;
        if (KeyOf(e.key.keysym.sym, key))
            changed |= view.OnKey(key, shift, alt);
        else if (alt && e.key.keysym.sym >= SDLK_a && e.key.keysym.sym <= SDLK_z)
            changed |= view.OnText(std::string(1, char(e.key.keysym.sym)), true);
        return true;
    }
    case SDL_TEXTINPUT:
        if ((SDL_GetModState() & KMOD_ALT) == 0)
            changed |= view.OnText(e.text.text, false);
        return true;
    case SDL_TEXTEDITING:
        return true;
    case SDL_KEYUP:
        // Releases reach the windows behind the dialog afterwards, whichever
        // window had the keyboard: keys held down when the dialog came (the
        // abort keys) must not stay held for the run.
        return false;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (!ours)
            return e.type == SDL_MOUSEBUTTONDOWN;
        if (e.button.button == SDL_BUTTON_LEFT)
            changed |= e.type == SDL_MOUSEBUTTONDOWN ? view.OnButtonDown(e.button.x, e.button.y)
                                                     : view.OnButtonUp(e.button.x, e.button.y);
        return true;
    case SDL_MOUSEWHEEL:
        if (ours)
            changed |= view.OnWheel(0, 0, e.wheel.y);
        return true;
    case SDL_MOUSEMOTION:
        return true;
    default:
        return false;
    }
}

void Requeue(std::vector<SDL_Event>& kept)
{
    if (!kept.empty())
        SDL_PeepEvents(kept.data(), int(kept.size()), SDL_ADDEVENT, 0, 0);
    kept.clear();
}

// Takes the window's own events from the queue, leaving the rest for the
// windows they belong to; true when the window was exposed (or shown) and
// must be drawn again.
bool TakeWindowEvents(const DialogWindow& window)
{
    SDL_PumpEvents();
    std::vector<SDL_Event> kept;
    SDL_Event e;
    bool exposed = false;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1)
    {
        if (WindowIdOf(e) == window.GetId() && e.type == SDL_WINDOWEVENT)
            exposed |= e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SHOWN;
        else
            kept.push_back(e);
    }
    Requeue(kept);
    return exposed;
}

class WindowProgressView final : public IProgressView
{
public:
    WindowProgressView(std::recursive_mutex& lock, std::string title)
        : m_lock(lock), m_title(std::move(title))
    {
    }
    void Update(const std::vector<ProgressField>& fields) override
    {
        std::lock_guard guard(m_lock);
        DialogView view = DialogView::ForProgress(m_title, fields);
        if (!m_window)
            m_window = std::make_unique<DialogWindow>(view);
        m_window->Show(view);
        if (TakeWindowEvents(*m_window))
            m_window->Show(view);
    }
    ~WindowProgressView() override
    {
        std::lock_guard guard(m_lock);
        m_window.reset();
    }

private:
    std::recursive_mutex& m_lock;
    std::string m_title;
    std::unique_ptr<DialogWindow> m_window;
};

class WindowDialogBackend;

// The program's main window: one SDL window for all its pages. While the
// program works behind it (the run, whose display reads the window events),
// it is drawn again whenever the window system exposes it, by a watch on
// the events of the thread that shows it.
class WindowPageWindow final : public IPageWindow
{
public:
    explicit WindowPageWindow(WindowDialogBackend& backend);
    ~WindowPageWindow() override;
    int32_t Ask(const PageRequest& request) override;
    void Show(const PageRequest& request) override;

private:
    // Lays the page out and draws it; false when no window can be had.
    bool Present(const PageRequest& request);
    static int SDLCALL RedrawWhenExposed(void* self, SDL_Event* e);

    WindowDialogBackend& m_backend;
    std::unique_ptr<DialogWindow> m_window;
    DialogView m_view;
    std::thread::id m_thread = std::this_thread::get_id();
    bool m_watching = false;
};

class WindowDialogBackend final : public IDialogBackend
{
public:
    DialogResult Show(const DialogRequest& request) override
    {
        DialogView view = DialogView::ForMessage(request);
        const std::optional<int32_t> answer = RunModal(view, nullptr);
        const DialogResult result = answer ? DialogResult(*answer) : DialogDefaultAnswer(request.style);
        // The window goes with its answer: the terminal keeps what it said
        // (where the data went, why a run stopped) for the experimenter and
        // for scripts that start the run.
        std::fprintf(stderr, "dialog: %s: %s -> %s\n", request.caption.c_str(), request.text.c_str(),
                     DialogButtonLabel(result));
        return result;
    }
    ChoiceAnswer ShowChoice(const ChoiceRequest& request) override
    {
        DialogView view = DialogView::ForChoice(request);
        const std::optional<int32_t> answer = RunModal(view, nullptr);
        if (!answer)
            return ChoiceDefaultAnswer(request);
        return {*answer, request.textBox ? view.GetInputText() : request.defaultText};
    }
    std::unique_ptr<IProgressView> CreateProgressView(std::string_view title) override
    {
        return std::make_unique<WindowProgressView>(m_lock, std::string(title));
    }
    int32_t ShowPage(const PageRequest& request) override
    {
        DialogView view = DialogView::ForPage(request, RoomFor(FindDisplayWindow()));
        return RunModal(view, nullptr).value_or(request.cancelId);
    }
    void ShowLinkMessage(const LinkMessageRequest& request,
                         const std::function<void(const std::string& link)>& open) override
    {
        DialogView view = DialogView::ForLinkMessage(request, RoomFor(FindDisplayWindow()));
        RunModal(view, &open);
        std::fprintf(stderr, "dialog: %s: %s\n", request.title.c_str(), request.text.c_str());
    }
    std::unique_ptr<IPageWindow> OpenPageWindow() override
    {
        return std::make_unique<WindowPageWindow>(*this);
    }

    std::recursive_mutex& GetLock() { return m_lock; }
    // The main windows open now, the newest last: dialogs are owned by the
    // newest where no display window is open.
    void AddPageWindow(SDL_Window* window) { m_pageWindows.push_back(window); }
    void RemovePageWindow(SDL_Window* window) { std::erase(m_pageWindows, window); }

    // Shows the view in the window until it is answered.
    std::optional<int32_t> RunModalIn(DialogWindow& window, DialogView& view,
                                      const std::function<void(const std::string& link)>* open)
    {
        std::lock_guard guard(m_lock);
        window.Show(view);
        std::vector<SDL_Event> kept;
        while (!view.GetAnswer())
        {
            window.TakeFocus();
            SDL_Event e;
            bool changed = false;
            if (SDL_WaitEventTimeout(&e, kWaitMs))
            {
                do
                {
                    if (!Handle(view, window, e, changed))
                        kept.push_back(e);
                } while (!view.GetAnswer() && SDL_PollEvent(&e));
            }
            if (std::optional<std::string> link = view.TakeLink(); link && open && *open)
            {
                // Opening may ask a dialog of its own over this one.
                (*open)(*link);
                changed = true;
            }
            if (changed && !view.GetAnswer())
                window.Show(view);
        }
        Requeue(kept);
        return view.GetAnswer();
    }

private:
    // Shows the view in a window of its own until it is answered; nullopt
    // when no window could be made.
    std::optional<int32_t> RunModal(DialogView& view,
                                    const std::function<void(const std::string& link)>* open)
    {
        std::lock_guard guard(m_lock);
        DialogWindow window(view, m_pageWindows.empty() ? nullptr : m_pageWindows.back());
        if (!window.IsOpen())
        {
            std::fprintf(stderr, "dialogs: cannot open a window for \"%s\": %s\n", view.GetTitle().c_str(),
                         SDL_GetError());
            return std::nullopt;
        }
        return RunModalIn(window, view, open);
    }

    std::recursive_mutex m_lock;
    std::vector<SDL_Window*> m_pageWindows;
};

WindowPageWindow::WindowPageWindow(WindowDialogBackend& backend) : m_backend(backend) {}

WindowPageWindow::~WindowPageWindow()
{
    std::lock_guard guard(m_backend.GetLock());
    if (m_watching)
        SDL_DelEventWatch(&WindowPageWindow::RedrawWhenExposed, this);
    if (m_window)
        m_backend.RemovePageWindow(m_window->GetWindow());
    m_window.reset();
}

bool WindowPageWindow::Present(const PageRequest& request)
{
    m_view = DialogView::ForPage(request, RoomFor(FindDisplayWindow()));
    if (!m_window)
    {
        m_window = std::make_unique<DialogWindow>(m_view);
        if (!m_window->IsOpen())
        {
            std::fprintf(stderr, "dialogs: cannot open a window for \"%s\": %s\n", m_view.GetTitle().c_str(),
                         SDL_GetError());
            m_window.reset();
            return false;
        }
        m_backend.AddPageWindow(m_window->GetWindow());
        SDL_AddEventWatch(&WindowPageWindow::RedrawWhenExposed, this);
        m_watching = true;
    }
    m_window->Show(m_view);
    return true;
}

int32_t WindowPageWindow::Ask(const PageRequest& request)
{
    std::lock_guard guard(m_backend.GetLock());
    if (!Present(request))
        return request.cancelId;
    // What was typed or clicked while the page took no answer (the program
    // at work, a dialog over it) is no answer to it; releases stay for the
    // windows that saw the presses.
    SDL_PumpEvents();
    std::vector<SDL_Event> kept;
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1)
    {
        const bool ours = WindowIdOf(e) == m_window->GetId();
        const bool typed = e.type == SDL_KEYDOWN || e.type == SDL_TEXTINPUT || e.type == SDL_TEXTEDITING;
        const bool clicked = ours && (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP);
        const bool closed = ours && e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE;
        if (!typed && !clicked && !closed)
            kept.push_back(e);
    }
    Requeue(kept);
    m_window->MarkAsking();
    return m_backend.RunModalIn(*m_window, m_view, nullptr).value_or(request.cancelId);
}

void WindowPageWindow::Show(const PageRequest& request)
{
    std::lock_guard guard(m_backend.GetLock());
    // The program may work for long before it next reads the events: the
    // window's own (shown, exposed) are taken now.
    if (Present(request) && TakeWindowEvents(*m_window))
        m_window->Show(m_view);
}

int SDLCALL WindowPageWindow::RedrawWhenExposed(void* data, SDL_Event* e)
{
    auto* self = static_cast<WindowPageWindow*>(data);
    if (e->type != SDL_WINDOWEVENT ||
        (e->window.event != SDL_WINDOWEVENT_EXPOSED && e->window.event != SDL_WINDOWEVENT_SHOWN) ||
        std::this_thread::get_id() != self->m_thread)
        return 0;
    // Another thread's dialog has the windows now: the page waits for it.
    std::unique_lock guard(self->m_backend.GetLock(), std::try_to_lock);
    if (guard && self->m_window && e->window.windowID == self->m_window->GetId())
        self->m_window->Show(self->m_view);
    return 0;
}

} // namespace

IDialogBackend* GetWindowDialogBackend(std::string* reason)
{
    static std::mutex lock;
    static IDialogBackend* backend = nullptr;
    static std::string failure;
    std::lock_guard guard(lock);
    if (!backend && failure.empty())
    {
        // The program's own signal handling stays: SDL must not turn Ctrl+C
        // into a quit event that a dialog would keep waiting past.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        display::KeepXErrorsFromEndingTheProgram();
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            failure = std::string("cannot start SDL video: ") + SDL_GetError();
        else if (const char* driver = SDL_GetCurrentVideoDriver();
                 !driver || (std::strcmp(driver, "x11") != 0 && std::strcmp(driver, "wayland") != 0))
        {
            // SDL falls back to drivers (the console's, an offscreen one)
            // whose windows no one sees: a dialog there would wait forever.
            failure = std::string("SDL's video driver ") + (driver ? driver : "(none)") +
                      " shows no window on a desktop";
            KeepLoadedLibrariesForLeakReport();
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        }
        else
            backend = new WindowDialogBackend();
    }
    if (!backend && reason)
        *reason = failure;
    return backend;
}

} // namespace tessaly::dialogs
