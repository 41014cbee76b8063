// The host's configuration store (named settings grouped in sections) as
// modules see it: the store's interface, the module-wide accessor, and the
// typed client through which modules read and write it. Without a store
// every read gives the empty result of its kind and every write does
// nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/referenced_object.h"
#include "platform/export.h"

// A stored value: one of a 32-bit integer, a double, a text or a
// one-dimensional array of bytes, told apart by its variant type word.
struct RuntimeConfigValue
{
    enum : uint16_t
    {
        TypeEmpty = 0,
        TypeLong = 3,
        TypeDouble = 5,
        TypeString = 8,
        TypeArray = 0x2000,
        TypeByteArray = 0x2011
    };
    uint16_t type = TypeEmpty;
    int32_t longValue = 0;
    double doubleValue = 0.0;
    std::string text;
    std::vector<uint8_t> bytes;
};

// The host's store; reference counted, released by the side that received it.
class IRuntimeConfiguration
{
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    // 0 on success with the value filled in; anything else when missing.
    virtual int32_t GetValue(const std::string& section, const std::string& key,
                             RuntimeConfigValue& value) = 0;
    virtual int32_t SetValue(const std::string& section, const std::string& key,
                             const RuntimeConfigValue& value) = 0;

protected:
    ~IRuntimeConfiguration() = default;
};

// The host hands its store over (a reference is taken; null forgets it);
// the module keeps it until Term.
TESSALY_C_EXPORT void qzxSetRuntimeConfiguration(IRuntimeConfiguration* configuration);
// The store with a reference added, or null.
TESSALY_C_EXPORT IRuntimeConfiguration* qzxGetRuntimeConfiguration();
void ReleaseRuntimeConfiguration();

class TESSALY_EXPORT CRuntimeConfigurationClient : public CReferencedObject
{
public:
    // Holds one reference of the store (or none).
    explicit CRuntimeConfigurationClient(IRuntimeConfiguration* configuration);
    CRuntimeConfigurationClient(const CRuntimeConfigurationClient& other);
    CRuntimeConfigurationClient& operator=(const CRuntimeConfigurationClient& other);
    ~CRuntimeConfigurationClient() override;

    // A value of another kind than asked for counts as absent.
    int32_t GetValueLong(const std::string& section, const std::string& key) const;
    double GetValueDouble(const std::string& section, const std::string& key) const;
    std::string GetValueString(const std::string& section, const std::string& key) const;
    // The array's bytes (length set to their count) when the stored value is
    // an array; otherwise empty with length 0. type, when given, receives the
    // stored variant type word.
    std::vector<uint8_t> GetValueBinary(const std::string& section, const std::string& key, uint32_t& length,
                                        uint16_t* type = nullptr) const;

    void SetValueLong(const std::string& section, const std::string& key, int32_t value);
    void SetValueDouble(const std::string& section, const std::string& key, double value);
    void SetValueString(const std::string& section, const std::string& key, const std::string& text);
    void SetValueBinary(const std::string& section, const std::string& key, const uint8_t* bytes,
                        uint32_t length);

private:
    bool Read(const std::string& section, const std::string& key, RuntimeConfigValue& value) const;
    void Write(const std::string& section, const std::string& key, const RuntimeConfigValue& value);

    IRuntimeConfiguration* m_pConfiguration = nullptr;
};
