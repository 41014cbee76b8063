/*
 * Mirrors typed key texts on the box's five lamps. AddEchoData turns a key text into a press or
 * release of one lamp, updates the lamp flags by lamp mode and rebuilds the digit string of lit
 * lamps. Refresh sends that string to the manager's device, but only when the client is attached,
 * enabled and modified. The manager creates clients bound to itself, refreshes them all, and
 * clears a client's lamps when it is removed.
 */
#include "devices/clickpad/clickpad_echo.h"

#include "common/rte_exception.h"
#include "devices/clickpad/clickpad_device.h"
#include "devices/common/echo_clients.h"

namespace
{

// The lamp (0 to 4) of a key text, and whether it is a press; -1 for text
// that lights no lamp.
int LampOf(std::string_view text, bool& press)
{
    char key = 0;
    // One character is a press. A four-character text starting "{-" is a release of its third
    // character: "{-3}" releases lamp 2. Its last character is not checked.
    if (text.size() == 1)
    {
        key = text[0];
        press = true;
    }
    else if (text.size() == 4 && text.starts_with("{-"))
    {
        key = text[2];
        press = false;
    }
    // '3' - '1' gives lamp 2; any character outside '1' to '5', such as "7", gives -1.
    return key >= '1' && key <= '5' ? key - '1' : -1;
}

} // namespace

CClickpadEchoClient::~CClickpadEchoClient()
{
    m_pManager = nullptr;
}

void CClickpadEchoClient::SetManager(CClickpadEchoClientManager* manager)
{
    m_pManager = manager;
}

CClickpadInputDevice* CClickpadEchoClient::Device() const
{
    return m_pManager ? m_pManager->GetDevice() : nullptr;
}

void CClickpadEchoClient::ClearLamps()
{
    m_lamps.fill(0);
    m_strLamps.clear();
}

void CClickpadEchoClient::Shutdown()
{
    ClearLamps();
    CEchoClient::Shutdown();
}

void CClickpadEchoClient::AddEchoData(std::string_view text)
{
    bool press = false;
    const int lamp = LampOf(text, press);
    if (lamp >= 0)
    {
        uint8_t& on = m_lamps[static_cast<size_t>(lamp)];
        if (press)
        {
            // Toggle mode flips the lamp on each press and ignores releases. Only normal mode
            // turns a lamp off on release.
            if (m_nLampMode == qzLampModeToggle)
            {
                on = on ? 0 : 1;
                SetModifiedFlag(true);
            }
            else if (!on)
            {
                on = 1;
                SetModifiedFlag(true);
            }
        }
        else if (m_nLampMode == qzLampModeNormal && on)
        {
            on = 0;
            SetModifiedFlag(true);
        }
    }
    // The flag may still be set from an earlier change. Lamps 0 and 2 lit give "13".
    if (IsModified())
    {
        m_strLamps.clear();
        for (size_t i = 0; i < m_lamps.size(); ++i)
            if (m_lamps[i])
                m_strLamps += static_cast<char>('1' + i);
    }
}

void CClickpadEchoClient::SendLamps()
{
    if (CClickpadInputDevice* device = Device())
    {
        // The empty text without the flag goes first. The lit lamps' digits follow with the flag
        // set, but only when some lamp is lit.
        device->Lamps("", false);
        if (!m_strLamps.empty())
            device->Lamps(m_strLamps, true);
    }
}

void CClickpadEchoClient::Refresh()
{
    // The modified flag is cleared only after a send, so changes made while disabled wait for the
    // next refresh.
    if (!m_pManager || !GetEnabled() || !IsModified())
        return;
    SendLamps();
    SetModifiedFlag(false);
}

void CClickpadEchoClient::OnChangeEnabled()
{
    // Enabling starts from all lamps off in memory and sends nothing.
    if (GetEnabled())
        ClearLamps();
    else if (m_bClearAfter)
    {
        if (CClickpadInputDevice* device = Device())
            device->Lamps("", false);
    }
    else if (IsModified())
        SendLamps();
    SetModifiedFlag(false);
}

void CClickpadEchoClient::Detach()
{
    ClearLamps();
    devices::DetachEchoClient(m_pManager, *this);
}

CClickpadEchoClientManager::~CClickpadEchoClientManager()
{
    m_pDevice = nullptr;
}

void CClickpadEchoClientManager::Shutdown()
{
    m_pDevice = nullptr;
    CRteCollection::Shutdown();
}

void CClickpadEchoClientManager::SetDevice(CRteObject* device)
{
    m_pDevice = device;
}

CClickpadEchoClient* CClickpadEchoClientManager::CreateEchoClient()
{
    auto* client = new CClickpadEchoClient();
    client->SetManager(this);
    InternalAdd(client, devices::EchoClientKey(*client));
    return client;
}

void CClickpadEchoClientManager::RefreshClients()
{
    // Items are numbered from 1. Attach takes over the reference InternalGetItem returns.
    for (uint32_t i = 1; i <= GetCount(); ++i)
    {
        CRtePtr<CRteObject> item;
        item.Attach(InternalGetItem(i));
        if (auto* client = dynamic_cast<CClickpadEchoClient*>(item.Get()))
            client->Refresh();
    }
}

void CClickpadEchoClientManager::OnRemoving(CRteObject* item)
{
    if (auto* client = dynamic_cast<CClickpadEchoClient*>(item))
        client->ClearLamps();
}
