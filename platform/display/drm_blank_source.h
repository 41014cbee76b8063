// The kernel's vertical-blank events of a DRM device (libdrm): blank
// numbers and times as the driver counts them, for real hardware.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/display/vertical_blank.h"

namespace tessaly::display
{

class DrmBlankSource final : public VerticalBlankSource
{
public:
    // The source of the CRTC with the index on the device (e.g.
    // "/dev/dri/card0"); null with the reason in error when the device is
    // missing, cannot be opened, or gives no vertical-blank readings.
    static std::unique_ptr<DrmBlankSource> Open(const std::string& device, int crtcIndex, std::string& error);
    // The first /dev/dri/card* that opens; null with the reason when none.
    static std::unique_ptr<DrmBlankSource> OpenFirst(std::string& error);
    ~DrmBlankSource() override;

    BlankSourceKind GetKind() const override { return BlankSourceKind::Drm; }
    int64_t Now() override;
    // The mode's rate, phased to the last blank the kernel reported.
    VerticalBlankTiming GetTiming() const override;
    // Waits for the kernel's event of the next blank: its sequence number is
    // the index, its time the kernel's timestamp.
    BlankWait WaitForBlank(int64_t deadlineNs = kNoDeadline, const CancelToken* cancel = nullptr) override;

    // The last blank the kernel counted, without waiting; false when the
    // query failed.
    bool ReadLastBlank(int64_t& index, int64_t& timeNs);

private:
    DrmBlankSource(int fd, int crtcIndex) : m_fd(fd), m_crtcIndex(crtcIndex) {}
    uint32_t CrtcBits() const;
    bool ReadCurrent(std::string& error);
    void Rephase(int64_t sequence, int64_t timeNs);

    int m_fd;
    int m_crtcIndex;
    mutable std::mutex m_lock;
    VerticalBlankTiming m_timing;
};

} // namespace tessaly::display
