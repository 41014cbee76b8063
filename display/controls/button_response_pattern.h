// Patterns over button response texts ("{OK|Cancel.Click@1}", "{~*.Hover?}"):
// the allowable, correct, termination, backspace and clear responses of a
// button mask, parsed once and matched against response records or texts;
// and the allowable set of button masks, which keeps every entry as one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime/allowable_response_manager.h"

class CButtonResponseData;

class CButtonResponsePattern
{
public:
    CButtonResponsePattern() = default;
    explicit CButtonResponsePattern(std::string_view text) { Parse(text); }

    // Never raises: a text that is not a pattern leaves it invalid.
    void Parse(std::string_view text);
    // One name, at most one key, and plain or at most one gesture.
    bool IsSingleResponse() const;
    bool Matches(uint32_t state, uint32_t keyBits, std::string_view name) const;
    // Against the record of a button response (state as queued, key index,
    // response name).
    bool Matches(CButtonResponseData* response) const;

    bool IsValid() const { return m_bValid; }
    // Empty: any button.
    const std::vector<std::string>& GetNames() const { return m_names; }
    bool HasNames() const { return m_bHasNames; }
    uint32_t GetValue() const { return m_nValue; }
    uint32_t GetDontCare() const { return m_nDontCare; }
    uint32_t GetKeys() const { return m_nKeys; }

private:
    bool m_bValid = true;
    bool m_bHasNames = false;
    std::vector<std::string> m_names;
    uint32_t m_nValue = 1;
    uint32_t m_nDontCare = 0x1000000;
    uint32_t m_nKeys = 0xFFFFFFFF;
};

class CButtonAllowableResponseManager : public CAllowableResponseManager
{
public:
    bool IsResponseAllowable(std::string_view text) override;
    bool IsResponseAllowable(CResponseData* response) override;
    void Reset() override;
    size_t GetPatternCount() const { return m_patterns.size(); }

protected:
    ~CButtonAllowableResponseManager() override = default;
    bool IsResponseValid(std::string_view text) override;
    bool UpdateCategoryResponse(std::string_view text, bool apply) override;

private:
    std::vector<std::unique_ptr<CButtonResponsePattern>> m_patterns;
};
