// BaseKit's own advisor checks: objects that never ran, an unverified
// operating system, a volatile clock, procedures that end with pending
// input masks, protracted and skipped task actions; and the export that
// registers them with the run's advisor.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/advisor/advisor_module.h"
#include "core/advisor/system_info.h"

class CExperimentAdvisor;

inline constexpr GUID kObjectDidNotRunGuid = {
    0x977A0731, 0xED4F, 0x4772, {0xBF, 0x32, 0x4E, 0x8B, 0x28, 0x70, 0xEA, 0xED}};
inline constexpr GUID kVolatileClockGuid = {
    0x60BEA5C4, 0x6FE8, 0x4EB7, {0x89, 0x15, 0xAA, 0xAC, 0xF8, 0x25, 0x84, 0x04}};
inline constexpr GUID kPendingInputMasksGuid = {
    0xE87CD980, 0x15BD, 0x4393, {0x85, 0x83, 0xE0, 0xE7, 0xBC, 0xC5, 0xDF, 0x3A}};
inline constexpr GUID kTaskActionProtractedGuid = {
    0x167A496B, 0x46CA, 0x4FA5, {0xB6, 0xAA, 0x2E, 0x24, 0x0F, 0x89, 0x6A, 0x47}};
inline constexpr GUID kTaskActionSkippedGuid = {
    0x7422B841, 0x2129, 0x43E1, {0x84, 0x46, 0x1B, 0x95, 0xB7, 0x05, 0xBF, 0x27}};
inline constexpr GUID kOperatingSystemNotVerifiedGuid = {
    0x0CC004EC, 0x9AD9, 0x4350, {0xB7, 0xC5, 0x5E, 0xA0, 0xD7, 0x78, 0x48, 0x3D}};

// What every built-in check shares: finding its own module and reporting.
class TESSALY_EXPORT CCoreAdvisorModuleListener : public CAdvisorModuleListener
{
public:
    // Runs the check when the event is given and the listener's module is
    // there.
    void OnEvent(CRteEvent* event, CEventData* data) final;

protected:
    virtual void Check(CRteEvent* event, CAdvisorModule* module) = 0;
    // The advisor module of the listener's definition with a reference, or
    // null when the advisor, its manager or the module is missing.
    CAdvisorModule* AcquireOwnModule() const;
    // Creates the finding with the module and hands it to the advisor.
    static void Report(CAdvisorModule* module, AdvisorModuleFindingCategoryEnum category,
                       const std::string& message);
    virtual const GUID& GetDefinitionGuid() const = 0;
};

class TESSALY_EXPORT CCoreAdvisorModuleListenerObjectDidNotRun : public CCoreAdvisorModuleListener
{
public:
    const ADVISORMODULELISTENER_REGISTERMAPPINGS_ENTRY* GetRegisterMappings() const override;

protected:
    void Check(CRteEvent* event, CAdvisorModule* module) override;
    const GUID& GetDefinitionGuid() const override { return kObjectDidNotRunGuid; }
};

class TESSALY_EXPORT CCoreAdvisorModuleListenerOperatingSystemNotVerified : public CCoreAdvisorModuleListener
{
public:
    const ADVISORMODULELISTENER_REGISTERMAPPINGS_ENTRY* GetRegisterMappings() const override;

protected:
    void Check(CRteEvent* event, CAdvisorModule* module) override;
    const GUID& GetDefinitionGuid() const override { return kOperatingSystemNotVerifiedGuid; }
    virtual COSVersionRecord ReadOperatingSystem() const { return COSVersionRecord::Read(); }
    virtual bool IsVerified(const COSVersionRecord& record) const
    {
        return IsVerifiedOperatingSystem(record);
    }
};

class TESSALY_EXPORT CCoreAdvisorModuleListenerVolatileClock : public CCoreAdvisorModuleListener
{
public:
    const ADVISORMODULELISTENER_REGISTERMAPPINGS_ENTRY* GetRegisterMappings() const override;

protected:
    void Check(CRteEvent* event, CAdvisorModule* module) override;
    const GUID& GetDefinitionGuid() const override { return kVolatileClockGuid; }
    // A fresh reading of the processor each time the check runs.
    virtual std::unique_ptr<CCpuInfo> ReadCpuInfo() const { return std::make_unique<CCpuInfo>(); }
};

class TESSALY_EXPORT CCoreAdvisorModuleListenerProcedureEndsWithPendingInputMasks
    : public CCoreAdvisorModuleListener
{
public:
    const ADVISORMODULELISTENER_REGISTERMAPPINGS_ENTRY* GetRegisterMappings() const override;

protected:
    void Check(CRteEvent* event, CAdvisorModule* module) override;
    const GUID& GetDefinitionGuid() const override { return kPendingInputMasksGuid; }
};

class TESSALY_EXPORT CCoreAdvisorModuleListenerTaskActionProtracted : public CCoreAdvisorModuleListener
{
public:
    const ADVISORMODULELISTENER_REGISTERMAPPINGS_ENTRY* GetRegisterMappings() const override;

protected:
    void Check(CRteEvent* event, CAdvisorModule* module) override;
    const GUID& GetDefinitionGuid() const override { return kTaskActionProtractedGuid; }
};

class TESSALY_EXPORT CCoreAdvisorModuleListenerTaskActionSkipped : public CCoreAdvisorModuleListener
{
public:
    const ADVISORMODULELISTENER_REGISTERMAPPINGS_ENTRY* GetRegisterMappings() const override;

protected:
    void Check(CRteEvent* event, CAdvisorModule* module) override;
    const GUID& GetDefinitionGuid() const override { return kTaskActionSkippedGuid; }
};

// Adds BaseKit's private advisor modules (subscribed to the events that
// exist already) and registers the six checks; -1 for a null advisor, else
// 0, so that the manager does not keep an extra load of BaseKit.
TESSALY_C_EXPORT int32_t RegisterExperimentAdvisorModuleListeners(CExperimentAdvisor* advisor);
// Registers every entry of the listener's mapping table.
// The RuntimePrivate definitions of the text, each made an advisor module of
// the advisor's manager; a GUID taken already raises 10033.
TESSALY_EXPORT void AddPrivateAdvisorModules(CExperimentAdvisor* advisor, std::string_view definitionsXml);
TESSALY_EXPORT void RegisterAdvisorListenerMappings(CExperimentAdvisor* advisor,
                                                    CAdvisorModuleListener* listener);
