// The simulator's device model linked into a test: each opened device gets a
// socket pair whose far end a pump thread serves with the model, in real
// time, so the driver runs its real simulator client over it.
#pragma once

#include "tempra/driver/usb_transport.h"
#include "tempra/sim/device_model.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class InProcessSim : public IUsbTransport
{
public:
    InProcessSim();
    ~InProcessSim() override;

    // Adds a device; returns its index.
    size_t Add(tessaly::tempra::sim::DeviceConfig config);
    // A control line for device i ("press 3", "fail 0x82 4", "dump" ...).
    std::string Control(size_t i, const std::string& line);
    uint64_t DeviceTimeAt(size_t i, uint64_t hostUs);
    // CPU seconds the pump thread serving device i has used (the device's
    // share, left out of the driver's cost in benchmarks).
    double PumpCpuSeconds(size_t i);

    UsbStatus Available() override { return UsbStatus::Ok; }
    UsbStatus Enumerate(std::vector<UsbDeviceInfo>& devices) override;
    UsbStatus Open(const UsbDeviceInfo& device, std::unique_ptr<IUsbConnection>& connection) override;

    // Called by the pump with every message a device sent and the host time
    // taken just before it went out (for benchmarks: when the device sent an
    // event). Set before any device opens.
    using SendObserver =
        std::function<void(size_t device, const tessaly::tempra::sim::WireMessage&, uint64_t sentUs)>;
    void SetSendObserver(SendObserver observer) { m_observer = std::move(observer); }

    // The host clock the models run on (steady clock microseconds).
    static uint64_t HostNow();

private:
    struct Device;
    void Pump(Device& d);
    std::mutex m_lock;
    std::vector<std::unique_ptr<Device>> m_devices;
    SendObserver m_observer;
};
