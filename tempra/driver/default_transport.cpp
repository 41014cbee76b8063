/*
 * Creates the process-wide USB transport on the first call and returns that same shared instance
 * to every caller, under a lock.
 */
#include "tempra/driver/libusb_transport.h"
#include "tempra/driver/sim_socket_transport.h"
#include "tempra/driver/usb_transport.h"

#include <cstdlib>
#include <mutex>

std::shared_ptr<IUsbTransport> DefaultTempraTransport()
{
    static std::mutex lock;
    static std::shared_ptr<IUsbTransport> transport;
    std::lock_guard<std::mutex> guard(lock);
    if (!transport)
    {
        // TESSALY_TEMPRA_SIM=1 runs every device through the simulator.
        const char* sim = std::getenv("TESSALY_TEMPRA_SIM");
        // Unset, empty or "0" chooses libusb; any other value chooses the simulator.
        if (sim && *sim && std::string(sim) != "0")
            transport = std::make_shared<SimSocketTransport>();
        else
            transport = std::make_shared<LibusbTransport>();
    }
    return transport;
}
