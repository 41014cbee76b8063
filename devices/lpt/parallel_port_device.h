// LptKit's parallel port device: polled through BaseKit's port client
// driver, it combines eight input bits with the four control lines into a
// 12-bit value, inverts and masks it, debounces every line and reports each
// settled change as a press or a release ("1" to "8", "A" to "D"); scripts
// and tasks drive the data lines byte by byte or bit by bit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "devices/common/line_input_device.h"

class CPortClientDriverBase;

// The script's ParallelPortDeviceInfo, as read from its record.
struct ParallelPortDeviceInfo
{
    int32_t LPT = 0;
    int32_t Invert = 0;
    int32_t Mask = -1;
    int32_t DataPort = 0;
    int32_t Debounce = 0;
    int32_t CollectionMode = 1;
    std::string EmulateDeviceName;
};

class CParallelPortInputDevice : public devices::CLineInputDevice
{
public:
    static constexpr int kLineCount = 12;

    CParallelPortInputDevice();

    std::string GetTypeName() const override { return "ParallelPortDevice"; }
    void OnSaveDeviceInfo(const tessaly::xml::XmlNode& node) override;
    void UpdateRawInputData(bool skip) override;

    // Takes the settings, resolves the emulated device (10052 when it is
    // not an open input device) and opens; 10051 when the open fails.
    void OpenWithDeviceInfo(const ParallelPortDeviceInfo& info);

    // Before the first open these do nothing (or give 0); without a driver
    // afterwards (after Close, or on an emulating device whose open failed)
    // they raise 10053 naming themselves.
    void WriteByte(int32_t value);
    void SetBit(int32_t bit);
    void ResetBit(int32_t bit);
    void ToggleBit(int32_t bit);
    uint8_t ReadCurrentByte();
    void ConfigurePortForInput();
    void ConfigurePortForOutput();
    // 4 ECP, 3 EPP, 2 PS/2, 1 standard, 0 none.
    int32_t DetectPortMode();
    // "1" to "8", "A" to "D" or the release form of one of them.
    static bool IsResponseName(std::string_view text);

    int32_t GetLPT() const { return m_nLPT; }
    void SetLPT(int32_t lpt) { m_nLPT = lpt; }
    uint16_t GetBaseAddress() const { return m_nBase; }
    uint16_t GetEcrAddress() const { return m_nEcr; }
    bool GetDataOutput() const { return m_bDataOutput; }
    uint8_t GetLastWrittenByte() const { return m_nLastWritten; }

protected:
    ~CParallelPortInputDevice() override;
    void Shutdown() override;
    uint32_t OpenDevice() override;
    void CloseDevice() override;
    CTask* AllocateNewTask() override;
    CRteObject* AllocateNewInputMask() override;
    CInputHistoryManager* AllocateNewInputHistoryManager() override;
    CResponseData* AllocateNewResponseData() override;

private:
    // The driver for a register operation; 10053 (naming the method) when
    // there is none.
    CPortClientDriverBase* DriverFor(const char* method) const;
    uint8_t Read(uint16_t port);
    void Write(uint16_t port, uint8_t value);
    void FindAddresses();
    // A probe that the driver refuses (a register outside the ports the
    // system lets us reach) counts as a mode not found.
    template <class F> bool Probe(F probe);
    bool IsEcp();
    bool IsEpp();
    bool IsStandard();
    bool IsPs2();
    void ClearEppTimeout();
    void SetEcrMode(uint8_t mode);
    void SetDirection(bool input);
    void WriteDataByte(uint8_t value, const char* method);

    bool m_bOpened = false; // an open was tried at least once
    uint16_t m_nBase = 0;
    uint16_t m_nEcr = 0;
    int32_t m_nLPT = 0;
    bool m_bDataOutput = true;
    uint8_t m_nLastWritten = 0;
    CPortClientDriverBase* m_pDriver = nullptr;
};
