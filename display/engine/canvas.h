// The canvas: a script object over one display surface. This holds what the
// device needs of it (its surface, fill colour and clearing); the drawing
// operations build on it.
#pragma once

#include <cstdint>
#include <memory>

#include "core/object/rte_object.h"
#include "platform/display/surface.h"

class CDisplayDevice;

class CCanvas : public CRteObject
{
public:
    CCanvas(CDisplayDevice* device, std::shared_ptr<tessaly::display::Surface> surface);

    std::string GetTypeName() const override { return "Canvas"; }
    CDisplayDevice* GetDisplayDevice() const { return m_pDevice; }
    // The device goes first: the canvas keeps its surface but no device.
    void DetachDevice() { m_pDevice = nullptr; }
    std::shared_ptr<tessaly::display::Surface> GetSurface() const { return m_pSurface; }
    void SetSurface(std::shared_ptr<tessaly::display::Surface> surface) { m_pSurface = std::move(surface); }
    uint32_t GetFillColor() const { return m_clrFill; }
    void SetFillColor(uint32_t color)
    {
        m_clrFill = color;
        m_bChanged = true;
    }
    bool GetCommandCounting() const { return m_bCommandCounting; }
    void SetCommandCounting(bool on) { m_bCommandCounting = on; }
    // Fills the whole surface with the fill colour.
    void Clear();

protected:
    ~CCanvas() override;
    void Shutdown() override;

private:
    CDisplayDevice* m_pDevice;
    std::shared_ptr<tessaly::display::Surface> m_pSurface;
    uint32_t m_clrFill = 0xFFFFFF;
    bool m_bChanged = false;
    bool m_bCommandCounting = true;
};
