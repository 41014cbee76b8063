// The Tempra echo client, which lights the box's five LEDs from the
// responses an input mask collects (normal, sticky or toggle, each LED in
// its own colour), and the manager of a device's clients.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/rte_ptr.h"
#include "core/runtime/echo_client.h"

class CTempraDeviceEchoClientManager;
class CTempraInputDevice;

namespace temprakit
{
// "unaltered", a colour name, or three components below 256 separated by
// two commas (trimmed).
bool IsValidEchoColor(std::string_view text);
} // namespace temprakit

class CTempraDeviceEchoClient : public CEchoClient
{
public:
    CTempraDeviceEchoClient() = default;
    std::string GetTypeName() const override { return "TempraDeviceEchoClient"; }

    void AddEchoData(std::string_view text) override;
    void Detach() override;
    // Shows the pending presses and releases on the LEDs.
    void Refresh(bool force);

    void SetManager(CTempraDeviceEchoClientManager* manager);
    // "normal", "sticky", "toggle"; empty after an unknown name.
    std::string GetMode() const;
    void SetMode(std::string_view name);
    int32_t GetModeNumber() const { return m_nMode; }
    // LED 1 to 5; 19035 for a text that is no colour.
    std::string GetLEDColor(int led) const { return m_colors[static_cast<size_t>(led - 1)]; }
    void SetLEDColor(int led, const std::string& text);
    bool GetClearAfter() const { return m_bClearAfter; }
    void SetClearAfter(bool on) { m_bClearAfter = on; }

protected:
    ~CTempraDeviceEchoClient() override = default;
    void Shutdown() override;
    void OnChangeEnabled() override;

private:
    CTempraInputDevice* Device() const;
    void ApplyColor(int led);

    CRtePtr<CTempraDeviceEchoClientManager> m_pManager;
    int32_t m_nMode = 0;
    bool m_bClearAfter = false;
    std::array<std::string, 5> m_colors{"unaltered", "unaltered", "unaltered", "unaltered", "unaltered"};
    std::array<int32_t, 5> m_pending{};
};

class CTempraDeviceEchoClientManager : public CEchoClientManager
{
public:
    CTempraDeviceEchoClientManager() = default;
    std::string GetTypeName() const override { return "TempraDeviceEchoClientManager"; }
    // A new client under its id in hexadecimal; the reference is the caller's.
    CTempraDeviceEchoClient* CreateEchoClient();
    void SetDevice(CRteObject* device);
    // No reference added; null without a device.
    CTempraInputDevice* GetDevice() const { return m_pDevice.Get(); }
    void RefreshClients();
    void RemoveClient(std::string_view key) { InternalRemove(key); }
    void RemoveAllClients() { InternalRemoveAll(); }

protected:
    ~CTempraDeviceEchoClientManager() override = default;
    void Shutdown() override;
    // A client leaving the manager is not detached again: its own detach
    // is what removes it.
    void OnRemoving(CRteObject*) override {}

private:
    CRtePtr<CTempraInputDevice> m_pDevice;
};
