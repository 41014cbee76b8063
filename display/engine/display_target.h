// The presentation target of the current presentation branch, over the
// platform's flip chain: the display's back buffer is its source surface; a
// flip presents it at the next vertical blank and reports when it was shown,
// and the target keeps the times of the blanks it has seen.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/display/display_backend.h"

class CTargetFlip
{
public:
    CTargetFlip(tessaly::display::FlipChain& chain, int64_t dueBlank,
                std::function<uint64_t(int64_t)> toClock)
        : m_chain(chain), m_nDueBlank(dueBlank), m_toClock(std::move(toClock))
    {
    }
    // The clock time (µs) of the blank the frame was shown at; 0 until then.
    uint64_t GetPresentedTime();

private:
    tessaly::display::FlipChain& m_chain;
    int64_t m_nDueBlank;
    std::function<uint64_t(int64_t)> m_toClock;
    uint64_t m_tPresented = 0;
};

class CDisplayTarget
{
public:
    // clockMicro gives the run's clock in µs.
    explicit CDisplayTarget(std::function<uint64_t()> clockMicro) : m_clockMicro(std::move(clockMicro)) {}

    // Takes the monitor in the size; false with the reason when the chain
    // cannot be made.
    bool Initialise(tessaly::display::DisplayBackend* backend, int32_t monitor, int32_t width, int32_t height,
                    std::string& error);
    void SetSourceSurface(std::shared_ptr<tessaly::display::Surface> surface)
    {
        m_pSource = std::move(surface);
    }
    // Presents the source at the next blank; null when it could not.
    std::shared_ptr<CTargetFlip> Flip();
    // The blanks seen so far and the clock time of one of them (0-based).
    int64_t GetVerticalBlankCount();
    uint64_t GetVerticalBlankTime(int64_t index);
    tessaly::display::FlipChain* GetChain() const { return m_pChain.get(); }

private:
    // The clock time of a time on the blank source's clock.
    uint64_t ToClock(int64_t sourceNs);

    std::function<uint64_t()> m_clockMicro;
    tessaly::display::VerticalBlankSource* m_pSource_ = nullptr;
    std::unique_ptr<tessaly::display::FlipChain> m_pChain;
    std::shared_ptr<tessaly::display::Surface> m_pSource;
};
