// The display's echo clients and their collection.
#include "display/engine/echo_client.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <utility>

#include "common/integer.h"
#include "display/engine/display_device.h"
#include "display/engine/display_strings.h"
#include "display/engine/dpi_font.h"
#include "platform/gfx/draw_context.h"
#include "platform/text/format.h"
#include "platform/text/utf.h"

using namespace tessaly::display;

namespace
{
// The named responses and the characters they echo, found without regard
// to case.
const std::map<std::string, char>& ResponseTable()
{
    // Built once, on the first call. Keys are stored upper-cased, so a caller that upper-cases its
    // own key finds a match whatever the case of the response.
    static const std::map<std::string, char> table = []
    {
        const std::pair<const char*, char> rows[] = {{"{ENTER}", '\n'},
                                                     {"{SPACE}", ' '},
                                                     {"{`}", '`'},
                                                     {"{~}", '~'},
                                                     {"{!}", '!'},
                                                     {"{@}", '@'},
                                                     {"{#}", '#'},
                                                     {"{$}", '$'},
                                                     {"{%}", '%'},
                                                     {"{^}", '^'},
                                                     {"{&}", '&'},
                                                     {"{*}", '*'},
                                                     {"{(}", '('},
                                                     {"{)}", ')'},
                                                     {"{-}", '-'},
                                                     {"{_}", '_'},
                                                     {"{=}", '='},
                                                     {"{+}", '+'},
                                                     {"{LEFTBRACKET}", '['},
                                                     {"{LEFTBRACE}", '{'},
                                                     {"{RIGHTBRACKET}", ']'},
                                                     {"{RIGHTBRACE}", '}'},
                                                     {"{BACKSLASH}", '\\'},
                                                     {"{|}", '|'},
                                                     {"{;}", ';'},
                                                     {"{:}", ':'},
                                                     {"{'}", '\''},
                                                     {"{QUOTE}", '"'},
                                                     {"{,}", ','},
                                                     {"{<}", '<'},
                                                     {"{.}", '.'},
                                                     {"{>}", '>'},
                                                     {"{/}", '/'},
                                                     {"{?}", '?'}};
        std::map<std::string, char> m;
        for (const auto& [name, c] : rows)
        {
            std::string key(name);
            std::transform(key.begin(), key.end(), key.begin(),
                           [](unsigned char ch) { return std::toupper(ch); });
            // emplace keeps the first row for a key that occurs twice.
            m.emplace(key, c);
        }
        return m;
    }();
    return table;
}

// The point size text kept in whole and half points, as tenths.
int32_t TenthsOfPoints(const std::string& text)
{
    const double points = std::atof(text.c_str());
    if (!std::isfinite(points) || points <= 0)
        return 0;
    // Rounded to whole half points, then scaled to tenths. Example: "10.3" gives 20.6 half points,
    // rounded to 21, which is 105 tenths (10.5 pt). The cap of 20000 half points limits the result
    // to 100000 tenths.
    return static_cast<int32_t>(std::min(std::round(points * 2.0), 20000.0) * 5.0);
}
} // namespace

// A value ending in "%" is a share of span, rounded half away from zero; for a position the origin
// is added. Example: "25%" of a 1024-pixel span at origin 0 gives 256, and "-0.5%" of 100 gives
// -1.
int32_t EchoAreaValue(std::string_view text, int32_t origin, int32_t span, bool isPosition)
{
    if (text.empty())
        return 0;
    const std::string s(text);
    if (s.back() == '%')
    {
        char* end = nullptr;
        const double p = std::strtod(s.c_str(), &end);
        // No digits before the "%", or a non-finite number, gives 0.
        if (end == s.c_str() || !std::isfinite(p))
            return 0;
        // The clamp keeps the rounded value within int32_t before the cast.
        const double v = std::clamp(p / 100.0 * span, -1e9, 1e9);
        const int32_t value = static_cast<int32_t>(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5));
        return isPosition ? origin + value : value;
    }
    // Pixels, as the checked integer reads them (no digits: 0).
    return CInteger32(s, 10).m_nValue;
}

// ---- the client

CDisplayEchoClient::CDisplayEchoClient()
{
    // Word wrap is on until a setter turns it off.
    m_bWordWrap = true;
}

CDisplayEchoClient::~CDisplayEchoClient()
{
    ReleaseResources();
}

void CDisplayEchoClient::Shutdown()
{
    ReleaseResources();
    CEchoClient::Shutdown();
}

void CDisplayEchoClient::Detach()
{
    ReleaseResources();
}

// Drops the echo surface and the manager pointer. Draw then redraws nothing, and RenderIfModified
// paints nothing.
void CDisplayEchoClient::ReleaseResources()
{
    m_pEchoSurface.reset();
    m_pManager = nullptr;
}

// The echo surface has the area's size and the working surface's pixel format. m_rcSurface records
// the working surface's rectangle, and RedrawOnto later clips to it.
bool CDisplayEchoClient::Attach(CDisplayEchoClientManager* manager, const Rect& area)
{
    CDisplayDevice* device = manager ? manager->GetDisplayDevice() : nullptr;
    if (!device)
        return false;
    const Surface* working = device->GetWorkingSurface().get();
    if (!working)
        return false;
    m_rcSurface = working->GetRect();
    std::shared_ptr<Surface> surface;
    if (Surface::Create({area.Width(), area.Height(), working->GetFormat(), MemoryKind::System}, nullptr,
                        surface) != kOk)
        return false;
    m_pEchoSurface = surface;
    m_pManager = manager;
    m_rcArea = area;
    // Starts with empty text and marks the client modified, so the first draw paints the area.
    SetEchoData({});
    Modified();
    return true;
}

void CDisplayEchoClient::AddEchoData(std::string_view text)
{
    if (text.empty())
        return;
    // A response longer than three bytes that begins with "{-" is a release and is ignored. "{-}"
    // is exactly three bytes, so it still reaches the table and echoes "-".
    if (text.size() > 3 && text.substr(0, 2) == "{-")
        return; // a release
    // A single plain byte is echoed as it is. A lone "{" goes on to the brace branch, matches
    // nothing there and is ignored.
    if (text.size() == 1 && text[0] != '{')
    {
        CEchoClient::AddEchoData(text);
        return;
    }
    if (text[0] == '{')
    {
        std::string key(text);
        std::transform(key.begin(), key.end(), key.begin(),
                       [](unsigned char ch) { return std::toupper(ch); });
        const auto& table = ResponseTable();
        if (auto it = table.find(key); it != table.end())
        {
            CEchoClient::AddEchoData(std::string_view(&it->second, 1));
            return;
        }
        // A character typed beyond the key names ("{é}") echoes itself.
        if (text.size() >= 4 && text.back() == '}' && static_cast<unsigned char>(text[1]) >= 0xC0 &&
            tessaly::Utf8CharLength(text, 1) == text.size() - 2 &&
            tessaly::IsValidUtf8(text.substr(1, text.size() - 2)))
        {
            CEchoClient::AddEchoData(text.substr(1, text.size() - 2));
            return;
        }
        // Any other braced name matters only when it is "{BACKSPACE}" and there is text to
        // shorten; all others are ignored.
        std::string current = GetEchoData();
        if (current.empty())
            return;
        if (text == "{BACKSPACE}")
        {
            // The last character, not the last byte of one.
            size_t cut = current.size() - 1;
            // Steps back over continuation bytes. Example: "aé" is 61 C3 A9; cut moves from 2 to
            // 1, and erasing from 1 leaves "a".
            while (cut > 0 && (static_cast<unsigned char>(current[cut]) & 0xC0) == 0x80)
                --cut;
            current.erase(cut);
            SetEchoData(current);
            Modified();
        }
    }
}

// The back colour serves as the transparency key unless it equals the fore or border colour. In
// that case the candidates 0x0F0000, 0x1F0000, … 0xFF0000 are tried in order, and the first that
// differs from both is used.
uint32_t CDisplayEchoClient::GetKeyColor() const
{
    if (m_clrBack != m_clrFore && m_clrBack != m_clrBorder)
        return m_clrBack;
    for (uint32_t blue = 0x0F; blue <= 0xFF; blue += 0x10)
    {
        const uint32_t candidate = blue << 16;
        if (candidate != m_clrFore && candidate != m_clrBorder)
            return candidate;
    }
    return m_clrBack;
}

// Paints the border, the background and the text into the echo surface, and only when something
// changed since the last render.
void CDisplayEchoClient::RenderIfModified()
{
    if (!IsModified() || !m_pEchoSurface)
        return;
    Surface& surface = *m_pEchoSurface;
    Rect inner{0, 0, m_rcArea.Width(), m_rcArea.Height()};
    BltFx fx;
    if (m_nBorderWidth > 0)
    {
        const Rect whole = inner;
        // Each strip is clamped with min and max, so a border wider than half the area still
        // covers it all. Example: a 100 x 40 area with a 3-pixel border has the inner rectangle
        // {3,3,97,37} and strips such as the left one, {0,0,3,40}.
        inner = {whole.left + m_nBorderWidth, whole.top + m_nBorderWidth, whole.right - m_nBorderWidth,
                 whole.bottom - m_nBorderWidth};
        fx.fillColor = CDisplayDevice::ColorToSurfacePixel(&surface, m_clrBorder);
        const Rect strips[] = {{whole.left, whole.top, std::min(inner.left, whole.right), whole.bottom},
                               {whole.left, whole.top, whole.right, std::min(inner.top, whole.bottom)},
                               {std::max(inner.right, whole.left), whole.top, whole.right, whole.bottom},
                               {whole.left, std::max(inner.bottom, whole.top), whole.right, whole.bottom}};
        for (const Rect& strip : strips)
        {
            const Rect r = Intersect(strip, whole);
            if (!r.IsEmpty())
                surface.Blt(&r, nullptr, nullptr, kBltColorFill | kBltWait, &fx);
        }
    }
    if (!inner.IsEmpty())
    {
        // A transparent echo is filled with the key colour, which RedrawOnto later keys out so
        // that the picture underneath shows through.
        fx.fillColor =
            CDisplayDevice::ColorToSurfacePixel(&surface, m_nBackStyle == 1 ? GetKeyColor() : m_clrBack);
        surface.Blt(&inner, nullptr, nullptr, kBltColorFill | kBltWait, &fx);

        const uint32_t style = DpiFontStyle(m_bBold, m_bItalic, m_bUnderline, m_bStrikeout);
        CDisplayDevice* device = m_pManager ? m_pManager->GetDisplayDevice() : nullptr;
        // Null caps mean the screen's. The device name selects its DPI settings; without a device
        // the name is empty and the size is taken at 96 dpi. An empty face gives no font, and then
        // only the background is painted.
        const std::optional<DpiFont> font = CreateDpiFont(nullptr, device ? device->GetName() : std::string(),
                                                          m_strFontName, m_nFontSize, style);
        std::unique_ptr<tessaly::gfx::DrawContext> dc;
        if (font && tessaly::gfx::DrawContext::Open(surface, dc) == kOk)
        {
            dc->SetBackgroundMode(tessaly::gfx::BackgroundMode::Transparent);
            dc->SetTextColor(m_clrFore);
            dc->SetFont(font->spec);
            std::string text = GetEchoData();
            if (m_bShowPositionMarker)
                text += '_';
            Rect r = inner;
            dc->DrawText(text, r, m_bWordWrap ? uint32_t(tessaly::gfx::kDtWordBreak) : 0u);
        }
    }
    // The flag is cleared even when no text could be drawn, so nothing is rendered again until the
    // next change.
    SetModifiedFlag(false);
}

// Goes through the manager, so every client overlapping this area is drawn onto the target, not
// only this one.
void CDisplayEchoClient::Draw(Surface* target)
{
    RenderIfModified();
    if (m_pManager)
        m_pManager->Redraw(&m_rcArea, target);
}

// Draws only this client, over the clip rectangle when one is given.
void CDisplayEchoClient::DrawOverlay(Surface* surface, const Rect* clip)
{
    RenderIfModified();
    RedrawOnto(clip ? *clip : m_rcArea, surface);
}

void CDisplayEchoClient::RedrawOnto(const Rect& rect, Surface* target)
{
    // A disabled echo is drawn only while OnChangeEnabled forces it with m_bDrawAsEnabled.
    if (!GetEnabled() && !m_bDrawAsEnabled)
        return;
    if (!m_pManager)
        ThrowDisplayError(11014);
    // Clipped to the requested rectangle, to the echo area and to the working surface's rectangle
    // as it was at Attach.
    const Rect part = Intersect(Intersect(rect, m_rcArea), m_rcSurface);
    if (part.IsEmpty())
        return;
    CDisplayDevice* device = m_pManager->GetDisplayDevice();
    std::shared_ptr<Surface> working = device ? device->GetWorkingSurface() : nullptr;
    Surface* destination = target ? target : working.get();
    if (!destination || !m_pEchoSurface)
        ThrowDisplayError(11013);
    // The destination may be smaller than the display: only what lies on it
    // is drawn.
    const Rect onTarget = Intersect(part, destination->GetRect());
    if (onTarget.IsEmpty())
        return;
    // Source coordinates are relative to the echo area. Example: area {100,50,300,90} and onTarget
    // {150,60,300,90} give the source {50,10,200,40}.
    const Rect source{onTarget.left - m_rcArea.left, onTarget.top - m_rcArea.top,
                      onTarget.right - m_rcArea.left, onTarget.bottom - m_rcArea.top};
    HResult hr;
    if (m_nBackStyle != 1)
        hr = destination->Blt(&onTarget, m_pEchoSurface.get(), &source, kBltWait);
    else
    {
        // The picture under the echo shows where the key colour is.
        std::shared_ptr<Surface> temp;
        // Assembled on a temporary surface of the destination's format: first the working
        // surface's picture, then the echo with the key colour left out, and finally the result is
        // copied to the destination.
        hr = Surface::Create(
            {onTarget.Width(), onTarget.Height(), destination->GetFormat(), MemoryKind::System}, nullptr,
            temp);
        if (hr != kOk)
            ThrowDisplayError(11012, 1);
        const Rect whole = temp->GetRect();
        // When the working surface does not hold the whole rectangle, this copy is skipped; hr is
        // still kOk from Create, so the keyed blit still runs.
        if (working && Contains(working->GetRect(), onTarget))
            hr = temp->Blt(&whole, working.get(), &onTarget, kBltWait);
        if (hr == kOk)
        {
            BltFx fx;
            const uint32_t key = CDisplayDevice::ColorToSurfacePixel(m_pEchoSurface.get(), GetKeyColor());
            // A key range whose low and high ends are equal removes exactly one colour.
            fx.srcKey = {key, key};
            hr = temp->Blt(&whole, m_pEchoSurface.get(), &source, kBltWait | kBltKeySrcOverride, &fx);
        }
        if (hr == kOk)
            hr = destination->Blt(&onTarget, temp.get(), &whole, kBltWait);
    }
    if (hr != kOk)
        ThrowDisplayError(11012, static_cast<uint32_t>(hr));
}

// Acts only when the client becomes disabled and still has a manager.
void CDisplayEchoClient::OnChangeEnabled()
{
    CEchoClient::OnChangeEnabled();
    if (GetEnabled() || !m_pManager)
        return;
    CDisplayDevice* device = m_pManager->GetDisplayDevice();
    if (!device)
        return;
    if (m_bClearAfter)
    {
        // The working surface never held the echo: presenting the area from
        // it again takes the echo off the screen.
        device->WaitUntilReady();
        const Rect area = m_rcArea;
        device->UpdateRect(&area);
        return;
    }
    // Only a pending change is drawn once more, with m_bDrawAsEnabled letting RedrawOnto pass its
    // enabled check. The flag is reset on both the normal and the throwing path.
    const bool wasModified = IsModified();
    RenderIfModified();
    if (wasModified)
    {
        m_bDrawAsEnabled = true;
        try
        {
            RedrawOnto(m_rcArea, nullptr);
        }
        catch (...)
        {
            m_bDrawAsEnabled = false;
            throw;
        }
        m_bDrawAsEnabled = false;
    }
}

// Each setter marks the client modified only when the value actually changes, which avoids a
// needless render.
#define ECHO_SETTER(Name, Type, member)                                                                      \
    void CDisplayEchoClient::Set##Name(Type v)                                                               \
    {                                                                                                        \
        if (member != v)                                                                                     \
        {                                                                                                    \
            member = v;                                                                                      \
            Modified();                                                                                      \
        }                                                                                                    \
    }
ECHO_SETTER(ForeColor, uint32_t, m_clrFore)
ECHO_SETTER(BackColor, uint32_t, m_clrBack)
ECHO_SETTER(BorderColor, uint32_t, m_clrBorder)
ECHO_SETTER(FontBold, bool, m_bBold)
ECHO_SETTER(FontItalic, bool, m_bItalic)
ECHO_SETTER(FontUnderline, bool, m_bUnderline)
ECHO_SETTER(FontStrikeout, bool, m_bStrikeout)
ECHO_SETTER(WordWrap, bool, m_bWordWrap)
ECHO_SETTER(ShowPositionMarker, bool, m_bShowPositionMarker)
#undef ECHO_SETTER

void CDisplayEchoClient::SetBorderWidth(int32_t w)
{
    // A negative width becomes 0. The client is marked modified even when the width is unchanged.
    m_nBorderWidth = std::max(0, w);
    Modified();
}

void CDisplayEchoClient::SetFontName(const std::string& name)
{
    m_strFontName = name;
    Modified();
}

void CDisplayEchoClient::SetFontSize(const std::string& points)
{
    // Example: "12.5" gives 125 tenths and the text "12.5"; "12" gives 120 and the text "12".
    // Zero, negative or unreadable text leaves both values as they are.
    const int32_t tenths = TenthsOfPoints(points);
    if (tenths <= 0)
        return; // a size of nothing keeps the one there is
    m_nFontSize = tenths;
    m_strFontSize = tessaly::Format(tenths % 10 ? "%i.%i" : "%i", tenths / 10, tenths % 10);
    Modified();
}

void CDisplayEchoClient::SetBackStyle(std::string_view style)
{
    std::string lower(style);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char ch) { return std::tolower(ch); });
    // Case-insensitive: only "transparent" selects style 1; any other text is opaque (0).
    const int32_t value = lower == "transparent" ? 1 : 0;
    if (value != m_nBackStyle)
    {
        m_nBackStyle = value;
        Modified();
    }
}

// ---- the manager

CDisplayEchoClientManager::CDisplayEchoClientManager() = default;

CDisplayEchoClientManager::~CDisplayEchoClientManager() = default;

void CDisplayEchoClientManager::Shutdown()
{
    // The base collection shuts down first, then the device pointer is dropped.
    CEchoClientManager::Shutdown();
    m_pDevice = nullptr;
}

bool CDisplayEchoClientManager::SetDisplayDevice(CDisplayDevice* device)
{
    // Clears every existing client before switching devices. Returns false for a null device,
    // which leaves the manager detached.
    InternalRemoveAll();
    m_pDevice = device;
    return device != nullptr;
}

CDisplayEchoClient* CDisplayEchoClientManager::CreateEchoClient(std::string_view x, std::string_view y,
                                                                std::string_view width,
                                                                std::string_view height)
{
    if (!m_pDevice)
        return nullptr;
    const Rect display = m_pDevice->GetRect();
    // Positions are relative to the display's origin, sizes to its extent. Example: on
    // {0,0,1024,768}, "25%", "10", "50%" and "100" give the area {256,10,768,110}.
    const int32_t left = EchoAreaValue(x, display.left, display.Width(), true);
    const int32_t top = EchoAreaValue(y, display.top, display.Height(), true);
    const int32_t w = EchoAreaValue(width, 0, display.Width(), false);
    const int32_t h = EchoAreaValue(height, 0, display.Height(), false);
    // Sums kept in 64 bits: a script's huge numbers must not wrap into the
    // display.
    auto clampAdd = [](int32_t a, int32_t b)
    { return static_cast<int32_t>(std::clamp<int64_t>(int64_t(a) + b, INT32_MIN, INT32_MAX)); };
    // The rectangle is clipped to the display. An area that is empty after clipping, or a failed
    // Attach, returns null, and CRtePtr frees the new client.
    const Rect area = Intersect({left, top, clampAdd(left, w), clampAdd(top, h)}, display);
    CRtePtr<CDisplayEchoClient> client;
    client.Attach(new CDisplayEchoClient());
    if (area.IsEmpty() || !client->Attach(this, area))
        return nullptr;
    // The client's address in hex serves as its key, which is unique among live clients.
    InternalAdd(client.Get(), tessaly::Format("%x", reinterpret_cast<uintptr_t>(client.Get())));
    CDisplayEchoClient* result = client.Get();
    // An extra reference for the caller, since CRtePtr releases the creation reference on return.
    result->AddRef();
    return result;
}

void CDisplayEchoClientManager::Redraw(const Rect* rect, Surface* target)
{
    if (!m_pDevice)
        return;
    const Rect display = m_pDevice->GetRect();
    const Rect area = rect ? Intersect(*rect, display) : display;
    if (area.IsEmpty())
        return;
    const uint32_t count = GetCount();
    // Items are numbered from 1. RequestItem's reference is taken over by CRtePtr, and items that
    // are not display echo clients are skipped.
    for (uint32_t i = 1; i <= count; ++i)
    {
        CRtePtr<CRteObject> item;
        item.Attach(RequestItem(i));
        if (auto* client = dynamic_cast<CDisplayEchoClient*>(item.Get()))
            client->RedrawOnto(area, target);
    }
}

void CDisplayEchoClientManager::OnAdding(CRteObject* item)
{
    if (!m_pDevice)
        return;
    CRtePtr<CDisplayOverlayManager> overlays;
    // Each added client is also registered with the device's overlay manager, which is asked for
    // with true here and with false on removal.
    overlays.Attach(m_pDevice->GetOverlayManager(true));
    if (overlays)
        overlays->AddItem(item);
}

void CDisplayEchoClientManager::OnRemoving(CRteObject* item)
{
    if (m_pDevice)
    {
        CRtePtr<CDisplayOverlayManager> overlays;
        overlays.Attach(m_pDevice->GetOverlayManager(false));
        if (overlays)
            overlays->RemoveItem(item);
    }
    // The client leaves the overlay manager before the base collection removes it.
    CEchoClientManager::OnRemoving(item);
}

// ---- the device's manager

void CDisplayDevice::MakeEchoClients()
{
    // Calling this again keeps the existing manager; the device owns the manager's creation
    // reference.
    if (m_pEchoClients)
        return;
    auto* manager = new CDisplayEchoClientManager();
    manager->SetDisplayDevice(this);
    m_pEchoClients = manager;
}

void CDisplayDevice::ReleaseEchoClients()
{
    // Exchanged first, so any call made during teardown sees no manager.
    CDisplayEchoClientManager* manager = std::exchange(m_pEchoClients, nullptr);
    if (!manager)
        return;
    // Its clients and its hold on this device go first: the device may be
    // on its way out.
    manager->SetDisplayDevice(nullptr);
    manager->Release();
}

CEchoClientCollection* CDisplayDevice::GetEchoClients()
{
    // The caller gets its own reference, or null when no manager was made.
    if (m_pEchoClients)
        m_pEchoClients->AddRef();
    return m_pEchoClients;
}
