// The Clickpad's echo client, which lights the box's lamps from the
// responses a mask collects (normal, toggle or sticky), and the manager of
// a device's clients.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/rte_ptr.h"
#include "core/runtime/echo_client.h"

class CClickpadEchoClientManager;
class CClickpadInputDevice;

enum ClickpadLampMode : int32_t
{
    qzLampModeNormal = 0,
    qzLampModeToggle = 1,
    qzLampModeSticky = 2
};

class CClickpadEchoClient : public CEchoClient
{
public:
    CClickpadEchoClient() = default;

    void AddEchoData(std::string_view text) override;
    void Detach() override;
    // Sends the lamp text to the box when the client is enabled and has
    // changed since the last refresh.
    void Refresh();

    void SetManager(CClickpadEchoClientManager* manager);
    bool GetClearAfter() const { return m_bClearAfter; }
    void SetClearAfter(bool clear) { m_bClearAfter = clear; }
    int32_t GetLampMode() const { return m_nLampMode; }
    void SetLampMode(int32_t mode) { m_nLampMode = mode; }
    const std::string& GetLampText() const { return m_strLamps; }
    // Used by the manager when it drops the client.
    void ClearLamps();

protected:
    ~CClickpadEchoClient() override;
    void Shutdown() override;
    void OnChangeEnabled() override;

private:
    void SendLamps();
    CClickpadInputDevice* Device() const;

    CRtePtr<CClickpadEchoClientManager> m_pManager;
    bool m_bClearAfter = true;
    int32_t m_nLampMode = qzLampModeNormal;
    std::array<uint8_t, 5> m_lamps{};
    std::string m_strLamps;
};

class CClickpadEchoClientManager : public CEchoClientManager
{
public:
    CClickpadEchoClientManager() = default;

    // A new client of this manager, in its collection under its id in
    // hexadecimal; the reference is the caller's.
    CClickpadEchoClient* CreateEchoClient();
    void SetDevice(CRteObject* device);
    // With no reference added; null without a device.
    CClickpadInputDevice* GetDevice() const { return m_pDevice.Get(); }
    // Lets every client refresh the lamps, in index order.
    void RefreshClients();
    void RemoveClient(std::string_view key) { InternalRemove(key); }
    void RemoveAllClients() { InternalRemoveAll(); }

protected:
    ~CClickpadEchoClientManager() override;
    void Shutdown() override;
    void OnRemoving(CRteObject* item) override;

private:
    CRtePtr<CClickpadInputDevice> m_pDevice;
};
