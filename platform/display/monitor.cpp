/*
 * Describes the display topology and builds monitors for the offscreen back-end. MakeMonitor gives
 * a 24-inch panel a mode list, a raster height and an EDID block, and Single and Dual assemble
 * those into topologies. The query helpers locate monitors on the virtual desktop. MakeEdid and
 * ReadEdidSize round-trip the physical size through a 128-byte block whose bytes sum to zero
 * modulo 256.
 */
#include "platform/display/monitor.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace tessaly::display
{

double MonitorInfo::DpiX() const
{
    // There are 25.4 mm per inch, so a 1920-pixel-wide, 531 mm panel gives 1920 * 25.4 / 531 ≈
    // 91.8 DPI.
    return widthMm > 0 ? rect.Width() * 25.4 / widthMm : 96.0;
}

double MonitorInfo::DpiY() const
{
    return heightMm > 0 ? rect.Height() * 25.4 / heightMm : 96.0;
}

VerticalBlankTiming MonitorInfo::BlankTiming() const
{
    VerticalBlankTiming t;
    t.refreshHz = current.refreshHz;
    t.visibleLines = current.height > 0 ? current.height : rect.Height();
    // Without a known total, a blank of about 4 % of the frame, as common
    // CEA timings have.
    t.totalLines =
        totalLines > t.visibleLines ? totalLines : t.visibleLines + std::max(1, t.visibleLines / 24);
    t.phaseNs = 0;
    return t;
}

static MonitorInfo MakeMonitor(const std::string& name, int32_t x, int32_t width, int32_t height,
                               Fraction refresh)
{
    MonitorInfo m;
    m.name = name;
    m.rect = {x, 0, x + width, height};
    m.current = {width, height, 32, refresh};
    // The current mode is listed alongside two stock 60 Hz modes. A current mode at another rate
    // also gets a 60 Hz mode of the same size.
    m.modes = {{640, 480, 32, {60, 1}}, {1024, 768, 32, {60, 1}}, m.current};
    if (refresh != Fraction{60, 1})
        m.modes.push_back({width, height, 32, {60, 1}});
    // Modes are sorted by size only, so entries of one size sit together for std::unique, which
    // compares every field including the rate. A 1024x768 60 Hz current mode collapses into the
    // stock one.
    std::sort(m.modes.begin(), m.modes.end(),
              [](const DisplayMode& a, const DisplayMode& b)
              { return std::tie(a.width, a.height) < std::tie(b.width, b.height); });
    m.modes.erase(std::unique(m.modes.begin(), m.modes.end()), m.modes.end());
    // A 24-inch 16:9 panel.
    m.widthMm = 531;
    m.heightMm = 299;
    // Same rule as BlankTiming's fallback; since this exceeds height, BlankTiming uses it as
    // given.
    m.totalLines = height + std::max(1, height / 24);
    m.edid = MakeEdid(name, m.current, m.widthMm, m.heightMm, m.totalLines);
    return m;
}

DisplayTopology DisplayTopology::Single(int32_t width, int32_t height, Fraction refresh)
{
    DisplayTopology t;
    t.adapters.push_back({"offscreen0", "Offscreen display adapter", 256ull << 20});
    t.monitors.push_back(MakeMonitor("OFFSCREEN-1", 0, width, height, refresh));
    t.monitors[0].primary = true;
    return t;
}

DisplayTopology DisplayTopology::Dual(int32_t width, int32_t height, Fraction refresh)
{
    DisplayTopology t = Single(width, height, refresh);
    t.monitors.push_back(MakeMonitor("OFFSCREEN-2", width, width, height, refresh));
    return t;
}

int32_t DisplayTopology::MonitorAt(int32_t x, int32_t y) const
{
    for (size_t i = 0; i < monitors.size(); ++i)
    {
        const Rect& r = monitors[i].rect;
        // Rectangles are half-open, so a point on a right or bottom edge falls outside this
        // monitor. On overlaps the first match wins.
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
            return int32_t(i);
    }
    return -1;
}

int32_t DisplayTopology::PrimaryIndex() const
{
    if (monitors.empty())
        return -1;
    for (size_t i = 0; i < monitors.size(); ++i)
        if (monitors[i].primary)
            return int32_t(i);
    return 0;
}

Rect DisplayTopology::DesktopRect() const
{
    if (monitors.empty())
        return {};
    Rect r{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (const MonitorInfo& m : monitors)
    {
        r.left = std::min(r.left, m.rect.left);
        r.top = std::min(r.top, m.rect.top);
        r.right = std::max(r.right, m.rect.right);
        r.bottom = std::max(r.bottom, m.rect.bottom);
    }
    return r;
}

std::vector<uint8_t> MakeEdid(const std::string& name, const DisplayMode& mode, int32_t widthMm,
                              int32_t heightMm, int32_t totalLines)
{
    std::vector<uint8_t> e(128, 0);
    const uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::memcpy(e.data(), header, 8);
    // Manufacturer "TSY": three 5-bit letters, big-endian.
    const uint16_t maker = uint16_t((('T' - '@') << 10) | (('S' - '@') << 5) | ('Y' - '@'));
    e[8] = uint8_t(maker >> 8);
    e[9] = uint8_t(maker);
    e[18] = 1; // version 1.4
    e[19] = 4;
    e[20] = 0x80; // digital input
    // Rounded to whole centimetres: 531 mm becomes 53, which ReadEdidSize's fallback reads back as
    // 530 mm.
    e[21] = uint8_t(std::clamp((widthMm + 5) / 10, 0, 255));
    e[22] = uint8_t(std::clamp((heightMm + 5) / 10, 0, 255));

    // Detailed timing: pixel clock from the total raster at the refresh rate.
    const int32_t w = std::clamp(mode.width, 0, 4095), h = std::clamp(mode.height, 0, 4095);
    const int32_t hBlank = std::min(4095, std::max(1, w / 8)),
                  vBlank = std::min(4095, std::max(1, totalLines - h));
    // For 1920x1080 with blanks of 240 and 45: 2160 * 1125 * 60 = 145,800,000 Hz, stored as 14580
    // in 10 kHz units.
    const double clock = double(w + hBlank) * (h + vBlank) * mode.refreshHz.ToDouble();
    const uint16_t clock10k = uint16_t(std::clamp(clock / 10000.0, 1.0, 65535.0));
    uint8_t* d = e.data() + 54;
    d[0] = uint8_t(clock10k);
    d[1] = uint8_t(clock10k >> 8);
    d[2] = uint8_t(w);
    d[3] = uint8_t(hBlank);
    d[4] = uint8_t(((w >> 8) << 4) | (hBlank >> 8));
    d[5] = uint8_t(h);
    d[6] = uint8_t(vBlank);
    d[7] = uint8_t(((h >> 8) << 4) | (vBlank >> 8));
    const int32_t wmm = std::clamp(widthMm, 0, 4095), hmm = std::clamp(heightMm, 0, 4095);
    d[12] = uint8_t(wmm);
    d[13] = uint8_t(hmm);
    d[14] = uint8_t(((wmm >> 8) << 4) | (hmm >> 8));

    // Monitor name descriptor, 13 characters, ended by a line feed and padded.
    uint8_t* n = e.data() + 72;
    n[3] = 0xFC;
    size_t i = 0;
    for (; i < 13 && i < name.size(); ++i)
        n[5 + i] = uint8_t(name[i]);
    // A name of 13 or more characters fills the field with no line feed. "OFFSCREEN-1" gets one
    // after its 11 characters, then one space.
    if (i < 13)
        n[5 + i++] = '\n';
    for (; i < 13; ++i)
        n[5 + i] = ' ';
    // Unused descriptors 3 and 4 stay as dummy descriptors (tag 0x10).
    e[90 + 3] = 0x10;
    e[108 + 3] = 0x10;

    uint8_t sum = 0;
    for (int k = 0; k < 127; ++k)
        sum = uint8_t(sum + e[k]);
    // Makes all 128 bytes sum to zero modulo 256; a sum of 0 gives 256, which wraps to 0.
    e[127] = uint8_t(256 - sum);
    return e;
}

bool ReadEdidSize(const std::vector<uint8_t>& edid, int32_t& widthMm, int32_t& heightMm)
{
    const uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    if (edid.size() < 128 || std::memcmp(edid.data(), header, 8) != 0)
        return false;
    uint8_t sum = 0;
    for (int k = 0; k < 128; ++k)
        sum = uint8_t(sum + edid[k]);
    if (sum != 0)
        return false;
    const uint8_t* d = edid.data() + 54;
    // A non-zero pixel clock marks the first descriptor as a detailed timing, whose millimetre
    // size is preferred.
    if (d[0] | d[1])
    {
        widthMm = d[12] | ((d[14] >> 4) << 8);
        heightMm = d[13] | ((d[14] & 0x0F) << 8);
        if (widthMm && heightMm)
            return true;
    }
    // Centimetres to millimetres, so precision drops to 10 mm.
    widthMm = edid[21] * 10;
    heightMm = edid[22] * 10;
    return true;
}

} // namespace tessaly::display
