/*
 * Keeps the one store the host hands over and the client that modules read and write it through.
 * qzxSetRuntimeConfiguration swaps the store under a lock and holds one reference of it.
 * qzxGetRuntimeConfiguration hands out a further reference, and ReleaseRuntimeConfiguration drops
 * the module's own. Each CRuntimeConfigurationClient holds its own reference and checks for null
 * and empty names before it calls the store. Its typed getters and setters pack and unpack
 * RuntimeConfigValue.
 */
#include "core/runtime/runtime_config.h"

#include <mutex>

namespace
{

std::mutex g_runtimeConfigLock;
// Owns one reference of the installed store, or is null.
IRuntimeConfiguration* g_configuration = nullptr;

} // namespace

void qzxSetRuntimeConfiguration(IRuntimeConfiguration* configuration)
{
    // The new store is referenced before the lock is taken. Only the pointer swap runs under the
    // lock, and the old store is released after the lock is dropped. Whatever Release does,
    // including destroying the store, therefore never runs while the lock is held.
    if (configuration)
    {
        configuration->AddRef();
    }
    IRuntimeConfiguration* previous = nullptr;
    {
        std::lock_guard lock(g_runtimeConfigLock);
        previous = g_configuration;
        g_configuration = configuration;
    }
    if (previous)
    {
        previous->Release();
    }
}

IRuntimeConfiguration* qzxGetRuntimeConfiguration()
{
    std::lock_guard lock(g_runtimeConfigLock);
    // The reference is added under the lock, so a concurrent Set cannot release the store between
    // reading the pointer and adding the reference.
    if (g_configuration)
    {
        g_configuration->AddRef();
    }
    return g_configuration;
}

void ReleaseRuntimeConfiguration()
{
    qzxSetRuntimeConfiguration(nullptr);
}

CRuntimeConfigurationClient::CRuntimeConfigurationClient(IRuntimeConfiguration* configuration)
    : m_pConfiguration(configuration)
{
    if (m_pConfiguration)
    {
        m_pConfiguration->AddRef();
    }
}

// The base is default-constructed rather than copied; only the store pointer and a reference of
// its own are taken from other.
CRuntimeConfigurationClient::CRuntimeConfigurationClient(const CRuntimeConfigurationClient& other)
    : CReferencedObject(), m_pConfiguration(other.m_pConfiguration)
{
    if (m_pConfiguration)
    {
        m_pConfiguration->AddRef();
    }
}

CRuntimeConfigurationClient& CRuntimeConfigurationClient::operator=(const CRuntimeConfigurationClient& other)
{
    // Adding the new reference before releasing the old one keeps self-assignment from releasing
    // the store it is about to keep.
    if (other.m_pConfiguration)
    {
        other.m_pConfiguration->AddRef();
    }
    if (m_pConfiguration)
    {
        m_pConfiguration->Release();
    }
    m_pConfiguration = other.m_pConfiguration;
    return *this;
}

CRuntimeConfigurationClient::~CRuntimeConfigurationClient()
{
    if (m_pConfiguration)
    {
        m_pConfiguration->Release();
    }
}

bool CRuntimeConfigurationClient::Read(const std::string& section, const std::string& key,
                                       RuntimeConfigValue& value) const
{
    // Without a store, or with an empty section or key, every read fails and the store is never
    // called. Only a GetValue result of 0 counts as found.
    if (!m_pConfiguration || section.empty() || key.empty())
    {
        return false;
    }
    return m_pConfiguration->GetValue(section, key, value) == 0;
}

void CRuntimeConfigurationClient::Write(const std::string& section, const std::string& key,
                                        const RuntimeConfigValue& value)
{
    if (m_pConfiguration && !section.empty() && !key.empty())
    {
        m_pConfiguration->SetValue(section, key, value);
    }
}

int32_t CRuntimeConfigurationClient::GetValueLong(const std::string& section, const std::string& key) const
{
    RuntimeConfigValue value;
    // A stored value of another type reads as 0; for example, a stored TypeDouble of 2.5 gives
    // GetValueLong 0.
    return Read(section, key, value) && value.type == RuntimeConfigValue::TypeLong ? value.longValue : 0;
}

double CRuntimeConfigurationClient::GetValueDouble(const std::string& section, const std::string& key) const
{
    RuntimeConfigValue value;
    return Read(section, key, value) && value.type == RuntimeConfigValue::TypeDouble ? value.doubleValue
                                                                                     : 0.0;
}

std::string CRuntimeConfigurationClient::GetValueString(const std::string& section,
                                                        const std::string& key) const
{
    RuntimeConfigValue value;
    return Read(section, key, value) && value.type == RuntimeConfigValue::TypeString ? value.text
                                                                                     : std::string();
}

std::vector<uint8_t> CRuntimeConfigurationClient::GetValueBinary(const std::string& section,
                                                                 const std::string& key, uint32_t& length,
                                                                 uint16_t* type) const
{
    // length is cleared before anything else, so it is 0 on every failing path. type is written
    // only when the read succeeds, even if the value then turns out not to be an array.
    length = 0;
    RuntimeConfigValue value;
    if (!Read(section, key, value))
    {
        return {};
    }
    if (type)
    {
        *type = value.type;
    }
    // Any type word carrying the array bit passes, TypeByteArray (0x2011) among them.
    if ((value.type & RuntimeConfigValue::TypeArray) == 0)
    {
        return {};
    }
    length = static_cast<uint32_t>(value.bytes.size());
    return value.bytes;
}

void CRuntimeConfigurationClient::SetValueLong(const std::string& section, const std::string& key,
                                               int32_t value)
{
    RuntimeConfigValue v;
    v.type = RuntimeConfigValue::TypeLong;
    v.longValue = value;
    Write(section, key, v);
}

void CRuntimeConfigurationClient::SetValueDouble(const std::string& section, const std::string& key,
                                                 double value)
{
    RuntimeConfigValue v;
    v.type = RuntimeConfigValue::TypeDouble;
    v.doubleValue = value;
    Write(section, key, v);
}

void CRuntimeConfigurationClient::SetValueString(const std::string& section, const std::string& key,
                                                 const std::string& text)
{
    RuntimeConfigValue v;
    v.type = RuntimeConfigValue::TypeString;
    v.text = text;
    Write(section, key, v);
}

void CRuntimeConfigurationClient::SetValueBinary(const std::string& section, const std::string& key,
                                                 const uint8_t* bytes, uint32_t length)
{
    RuntimeConfigValue v;
    v.type = RuntimeConfigValue::TypeByteArray;
    // A null bytes pointer stores an empty byte array and ignores length.
    if (bytes)
    {
        v.bytes.assign(bytes, bytes + length);
    }
    Write(section, key, v);
}
