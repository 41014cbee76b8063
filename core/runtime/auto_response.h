// One planned automatic response of an input mask (text, delay after the
// owner's onset, time it was made) and the mask's collection of them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/object/rte_collection.h"

class TESSALY_EXPORT CAutoResponse : public CRteObject
{
public:
    static constexpr int32_t kPending = -999999;

    CAutoResponse() = default;
    std::string GetResponse() const { return m_strResponse; }
    void SetResponse(std::string_view text) { m_strResponse = text; }
    int32_t GetDelay() const { return m_nDelay; }
    void SetDelay(int32_t delay) { m_nDelay = delay; }
    // The time the response was made; kPending until then.
    int32_t GetResponseTime() const { return m_nResponseTime; }
    void SetResponseTime(int32_t time) { m_nResponseTime = time; }

protected:
    ~CAutoResponse() override = default;

private:
    std::string m_strResponse;
    int32_t m_nDelay = 0;
    int32_t m_nResponseTime = kPending;
};

class TESSALY_EXPORT CAutoResponseCollection : public CRteCollection
{
public:
    CAutoResponseCollection() : CRteCollection(true, true, true) {}

protected:
    ~CAutoResponseCollection() override = default;
    bool CanAdd(CRteObject* item) override { return dynamic_cast<CAutoResponse*>(item) != nullptr; }
};
