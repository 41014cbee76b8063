/*
 * Validates LED colour texts and runs the Tempra echo client and its manager. AddEchoData queues a
 * press or release per LED in m_pending and marks the client modified. Refresh turns that queue
 * into one state mask for the device's LED object, colouring each lamp it switches on; the
 * manager's RefreshClients calls it for each client, and it is forced when a client is disabled.
 * The mode decides the result: toggle flips a lamp's current state, while normal and sticky light
 * a lamp on a press and darken it on a release, which only normal mode queues. The client reaches
 * the device only through its manager.
 */
#include "tempra/objects/tempra_echo.h"

#include <algorithm>

#include "core/runtime/module_singletons.h"
#include "devices/common/echo_clients.h"
#include "platform/text/utf.h"
#include "tempra/objects/tempra_features.h"
#include "tempra/objects/tempra_input_device.h"
#include "tempra/objects/tempra_strings.h"

using namespace temprakit;

namespace
{

// The index is the stored mode number (0 normal, 1 sticky, 2 toggle), and AddEchoData and Refresh
// test those numbers directly.
constexpr const char* kModes[] = {"normal", "sticky", "toggle"};
// Compared exactly, without trimming or case folding, so " Unaltered" is checked as a colour name
// instead and fails.
constexpr const char* kUnaltered = "unaltered";

// clang-format off
constexpr const char* kColorNames[] = {
    "aliceblue", "antiquewhite", "aqua", "azure", "beige", "bisque", "blanchedalmond", "black", "blue",
    "blueviolet", "brown", "burlywood", "cadetblue", "chartreuse", "chocolate", "coral", "cornflowerblue",
    "cornsilk", "crimson", "cyan", "darkblue", "darkcyan", "darkgoldenrod", "darkgray", "darkgreen", "darkkhaki",
    "darkmagenta", "darkred", "darkolivegreen", "darkorange", "darkorchid", "darksalmon", "darkseagreen",
    "darkslateblue", "darkslategray", "darkturquoise", "darkviolet", "deeppink", "deepskyblue", "dimgray",
    "dodgerblue", "firebrick", "floralwhite", "forestgreen", "fuchsia", "gainsboro", "ghostwhite", "gold",
    "goldenrod", "gray", "green", "greenyellow", "honeydew", "hotpink", "indianred", "indigo", "ivory", "khaki",
    "lavender", "lavenderblush", "lawngreen", "lemonchiffon", "lightblue", "lightcoral", "lightcyan",
    "lightgoldenrodyellow", "lightgreen", "lightgrey", "lightpink", "lightsalmon", "lightseagreen",
    "lightskyblue", "lightslategray", "lightsteelblue", "lightyellow", "lime", "limegreen", "linen", "magenta",
    "maroon", "mediumaquamarine", "mediumblue", "mediumorchid", "mediumpurple", "mediumseagreen",
    "mediumslateblue", "mediumspringgreen", "mediumturquoise", "mediumvioletred", "midnightblue", "mintcream",
    "mistyrose", "moccasin", "navajowhite", "navy", "oldlace", "olive", "olivedrab", "orange", "orangered",
    "orchid", "palegoldenrod", "palegreen", "paleturquoise", "palevioletred", "papayawhip", "peachpuff", "peru",
    "pink", "plum", "powderblue", "purple", "red", "rosybrown", "royalblue", "saddlebrown", "salmon",
    "sandybrown", "seagreen", "seashell", "sienna", "silver", "skyblue", "slateblue", "slategray", "snow",
    "springgreen", "steelblue", "tan", "teal", "thistle", "tomato", "turquoise", "violet", "wheat", "white",
    "whitesmoke", "yellow", "yellowgreen"};
// clang-format on

std::string_view Trim(std::string_view t)
{
    // Only spaces are trimmed; a tab stays, so it makes a component invalid and a colour name
    // unmatched.
    while (!t.empty() && t.front() == ' ')
        t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ')
        t.remove_suffix(1);
    return t;
}

// One component: digits and spaces (only a leading run of them for the
// last), trimmed to 1 to 3 characters, whose leading digits are below 256.
bool ValidComponent(std::string_view part, bool last)
{
    // The run counts the leading digits and spaces: " 12 " gives run 4 and digits "12", while a
    // last component "7x" gives run 1 and its "x" is ignored.
    size_t run = 0;
    while (run < part.size() && (part[run] == ' ' || (part[run] >= '0' && part[run] <= '9')))
        ++run;
    if (!last && run != part.size())
        return false;
    const std::string_view digits = Trim(part.substr(0, run));
    if (digits.empty() || digits.size() > 3)
        return false;
    // The value stops at the first inner space of the trimmed run, so "1 2" counts as 1; "000"
    // passes, "0255" fails on length.
    int value = 0;
    for (char c : digits)
    {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + (c - '0');
    }
    return value < 256;
}

} // namespace

namespace temprakit
{

bool IsValidEchoColor(std::string_view text)
{
    if (text == kUnaltered)
        return true;
    const std::string_view t = Trim(text);
    for (const char* name : kColorNames)
        if (tessaly::EqualsIgnoreCase(t, name))
            return true;
    // Example: "255, 0 ,12" has commas at 3 and 6, giving parts "255", " 0 " and "12", all valid;
    // "256,0,0" fails on its first part.
    if (std::count(t.begin(), t.end(), ',') != 2)
        return false;
    const size_t a = t.find(','), b = t.find(',', a + 1);
    return ValidComponent(t.substr(0, a), false) && ValidComponent(t.substr(a + 1, b - a - 1), false) &&
           ValidComponent(t.substr(b + 1), true);
}

} // namespace temprakit

void CTempraDeviceEchoClient::SetManager(CTempraDeviceEchoClientManager* manager)
{
    m_pManager = manager;
}

CTempraInputDevice* CTempraDeviceEchoClient::Device() const
{
    return m_pManager ? m_pManager->GetDevice() : nullptr;
}

std::string CTempraDeviceEchoClient::GetMode() const
{
    // After an unknown name m_nMode is -1, which falls outside the table and gives "".
    return m_nMode >= 0 && m_nMode < 3 ? kModes[m_nMode] : "";
}

void CTempraDeviceEchoClient::SetMode(std::string_view name)
{
    // Reset first so that an unknown name leaves -1; names match without regard to case.
    m_nMode = -1;
    for (int32_t i = 0; i < 3; ++i)
        if (tessaly::EqualsIgnoreCase(name, kModes[i]))
            m_nMode = i;
}

void CTempraDeviceEchoClient::SetLEDColor(int led, const std::string& text)
{
    if (!IsValidEchoColor(text))
        ThrowTempraError(kInvalidColor, text);
    // Stored as given, untrimmed; it is turned into a colour only when ApplyColor lights the lamp.
    m_colors[static_cast<size_t>(led - 1)] = text;
}

void CTempraDeviceEchoClient::Shutdown()
{
    // Cleared before the base shutdown, so Device() returns null from then on.
    m_pManager = nullptr;
    CEchoClient::Shutdown();
}

void CTempraDeviceEchoClient::AddEchoData(std::string_view text)
{
    char c = 0;
    bool press = true;
    // "3" queues a press of LED 3; a four-character text starting "{-", such as "{-3}", queues a
    // release of the LED named by its third character; any other text is ignored.
    if (text.size() == 1)
        c = text[0];
    else if (text.size() == 4 && text.starts_with("{-"))
    {
        c = text[2];
        press = false;
    }
    // Releases are kept only in normal mode (0): sticky lamps stay lit, and toggle acts on presses
    // alone.
    if (c < '1' || c > '5' || (!press && m_nMode != 0))
        return;
    // A later entry for the same LED overwrites an earlier one, so a press and then a release
    // before Refresh leave only the release.
    m_pending[static_cast<size_t>(c - '1')] = press ? 1 : -1;
    SetModifiedFlag(true);
}

void CTempraDeviceEchoClient::ApplyColor(int led)
{
    const std::string& text = m_colors[static_cast<size_t>(led - 1)];
    CTempraInputDevice* device = Device();
    // "unaltered" leaves the lamp's colour as the box has it.
    if (text == kUnaltered || device == nullptr)
        return;
    CRtePtr<CTempraLED> lamps;
    lamps.Attach(device->GetLED());
    // Pair form with one pair: {led, colour, -1, ...} fails SetColors' five-colour test at index
    // 2, so only this LED's colour changes.
    std::array<int32_t, 10> pairs;
    pairs.fill(-1);
    pairs[0] = led;
    pairs[1] = static_cast<int32_t>(qzxGetColor(text));
    if (lamps)
        lamps->SetColors(pairs);
}

void CTempraDeviceEchoClient::Refresh(bool force)
{
    // Nothing is done without a manager, for a disabled client unless forced, or when no response
    // arrived since the last refresh.
    if (!m_pManager || (!GetEnabled() && !force) || !IsModified())
        return;
    CTempraInputDevice* device = Device();
    CRtePtr<CTempraLED> lamps;
    if (device != nullptr && device->GetState() == CDevice::StateOpen)
        lamps.Attach(device->GetLED());
    if (lamps)
    {
        // '?' marks lamps with nothing pending; SetStateMask passes it as 0xFF, which leaves them
        // as they are.
        std::string mask(5, '?');
        for (int n = 1; n <= 5; ++n)
        {
            const int32_t pending = m_pending[static_cast<size_t>(n - 1)];
            if (pending == 0)
                continue;
            // Toggle reads the lamp's current state and writes the opposite, colouring it only
            // when it is switched on.
            if (m_nMode == 2)
            {
                const bool on = lamps->GetState(n);
                mask[static_cast<size_t>(n - 1)] = on ? '0' : '1';
                if (!on)
                    ApplyColor(n);
            }
            else if (pending > 0)
            {
                mask[static_cast<size_t>(n - 1)] = '1';
                ApplyColor(n);
            }
            else
            {
                mask[static_cast<size_t>(n - 1)] = '0';
            }
        }
        lamps->SetStateMask(mask);
    }
    // Cleared even when the LED object could not be reached, so responses queued for a closed
    // device are dropped.
    m_pending.fill(0);
    SetModifiedFlag(false);
}

void CTempraDeviceEchoClient::OnChangeEnabled()
{
    // An enabled client, or one set to clear after, starts from all lamps off; a client being
    // disabled without clear-after shows what is pending first.
    if (GetEnabled() || m_bClearAfter)
    {
        CTempraInputDevice* device = Device();
        CRtePtr<CTempraLED> lamps;
        if (device != nullptr && device->GetState() == CDevice::StateOpen)
            lamps.Attach(device->GetLED());
        if (lamps)
            lamps->SetStateAll(false);
    }
    else
    {
        Refresh(true);
    }
    // Marked modified afterwards, so the next Refresh writes a mask even when nothing is pending.
    SetModifiedFlag(true);
}

void CTempraDeviceEchoClient::Detach()
{
    devices::DetachEchoClient(m_pManager, *this);
}

void CTempraDeviceEchoClientManager::Shutdown()
{
    m_pDevice = nullptr;
    CRteCollection::Shutdown();
}

void CTempraDeviceEchoClientManager::SetDevice(CRteObject* device)
{
    m_pDevice = device;
}

CTempraDeviceEchoClient* CTempraDeviceEchoClientManager::CreateEchoClient()
{
    auto* client = new CTempraDeviceEchoClient();
    client->SetManager(this);
    InternalAdd(client, devices::EchoClientKey(*client));
    return client;
}

void CTempraDeviceEchoClientManager::RefreshClients()
{
    // Items are numbered from 1; items that are not Tempra echo clients are skipped.
    for (uint32_t i = 1; i <= GetCount(); ++i)
    {
        CRtePtr<CRteObject> item;
        item.Attach(InternalGetItem(i));
        if (auto* client = dynamic_cast<CTempraDeviceEchoClient*>(item.Get()))
            client->Refresh(false);
    }
}
