/*
 * Implements the four script views over one list. The attribute views pass their name to the list
 * for every read or write, and Checked turns a false answer into CNoSuchAttribute. The level views
 * work the same way with their index. The collections only build new views: by name, after
 * checking the list has it, or by position, where range checks raise 10039 or Level out of range.
 */
#include "design/script/factor_introspect.h"

#include "design/lists/design_state.h"
#include "design/lists/factor_exception.h"
#include "design/lists/order.h"
#include "design/script/design_strings.h"

constexpr uint32_t kNoSuchKey = 10039;

CFactorIntrospectAttrib::CFactorIntrospectAttrib(CFactorSpace* list, std::string_view name)
    : m_strAttribName(name)
{
    m_pList = list;
}

// Current, Next, Prev and Peek share this step: they return the list's value, or raise
// CNoSuchAttribute naming the attribute and the list.
std::string CFactorIntrospectAttrib::Checked(bool found, const std::string& value) const
{
    if (!found)
        designkit::ThrowNoSuchAttribute(m_strAttribName, m_pList.Get());
    return value;
}

bool CFactorIntrospectAttrib::GetLog() const
{
    return m_pList->GetAttribLogFlag(m_strAttribName);
}

void CFactorIntrospectAttrib::SetLog(bool flag)
{
    m_pList->SetAttribLogFlag(m_strAttribName, flag);
}

std::string CFactorIntrospectAttrib::Current() const
{
    std::string value;
    const bool found = m_pList->GetCurrentAttrib(m_strAttribName, value);
    return Checked(found, value);
}

std::string CFactorIntrospectAttrib::Next() const
{
    std::string value;
    const bool found = m_pList->GetNextAttrib(m_strAttribName, value);
    return Checked(found, value);
}

std::string CFactorIntrospectAttrib::Prev(int32_t n) const
{
    std::string value;
    const bool found = m_pList->GetPrevAttrib(m_strAttribName, value, n);
    return Checked(found, value);
}

std::string CFactorIntrospectAttrib::Peek(int32_t n) const
{
    std::string value;
    const bool found = m_pList->PeekAttrib(m_strAttribName, value, n);
    return Checked(found, value);
}

CFactorIntrospectAttribs::CFactorIntrospectAttribs(CFactorSpace* list)
{
    m_pList = list;
}

int32_t CFactorIntrospectAttribs::GetCount() const
{
    return m_pList->GetAttribCount();
}

CFactorIntrospectAttrib* CFactorIntrospectAttribs::GetItem(std::string_view name) const
{
    // Checked before FindName, so an unknown name raises 10039 instead of building a view that
    // fails on first use.
    if (!m_pList->HasAttrib(name))
        designkit::ThrowDesignError(kNoSuchKey);
    // The view reports the name in the form the list first met it, whatever
    // case the script asked with.
    const auto key = designkit::FindName(name);
    // When FindName has no entry, the view keeps the name as the script wrote it.
    return new CFactorIntrospectAttrib(m_pList.Get(), key ? designkit::NameText(*key) : std::string(name));
}

CFactorIntrospectAttrib* CFactorIntrospectAttribs::GetItem(int32_t position) const
{
    std::string name;
    // Negative positions are refused here without asking the list.
    if (position < 0 || !m_pList->GetAttribName(position, name))
        designkit::ThrowDesignError(kNoSuchKey);
    return new CFactorIntrospectAttrib(m_pList.Get(), name);
}

CFactorIntrospectLevel::CFactorIntrospectLevel(CFactor* list, int32_t index) : m_nIndex(index)
{
    // Only 0 to Size()-1 is accepted: with 3 levels, index 3 raises Level out of range: 3.
    if (index < 0 || index >= list->Size())
        designkit::ThrowLevelOutOfRange(index, list);
    m_pList = list;
}

CFactorIntrospectLevel::CFactorIntrospectLevel(CFactor* list, std::string_view name)
    : m_nIndex(list->GetLevelNumber(name))
{
    m_pList = list;
}

std::string CFactorIntrospectLevel::GetLevelName() const
{
    // The list answers its own name as an attribute with the level's name.
    std::string value;
    bool found = false;
    // A No such level from the list becomes Level out of range, the same error a false answer
    // gives.
    try
    {
        found = m_pList->GetAttrib(m_nIndex, m_pList->GetSpaceName(), value);
    }
    catch (const CNoSuchLevel&)
    {
    }
    if (!found)
        designkit::ThrowLevelOutOfRange(m_nIndex, m_pList.Get());
    return value;
}

int32_t CFactorIntrospectLevel::GetWeight() const
{
    int32_t weight = 0;
    // A level without a weight raises No such level with its name, though GetLevelName may raise
    // Level out of range first.
    if (!m_pList->GetWeight(m_nIndex, weight))
        designkit::ThrowNoSuchLevel(GetLevelName(), m_pList.Get());
    return weight;
}

void CFactorIntrospectLevel::SetWeight(int32_t weight)
{
    m_pList->SetWeight(m_nIndex, weight);
}

void CFactorIntrospectLevel::SetNested(std::string_view value)
{
    m_pList->SetNested(m_nIndex, value);
}

void CFactorIntrospectLevel::SetProc(std::string_view procedure)
{
    m_pList->SetProc(m_nIndex, procedure);
}

void CFactorIntrospectLevel::SetAttrib(std::string_view name, std::string_view value)
{
    m_pList->SetAttrib(m_nIndex, name, value);
}

std::string CFactorIntrospectLevel::GetAttrib(std::string_view name) const
{
    std::string value;
    if (!m_pList->GetAttrib(m_nIndex, name, value))
        designkit::ThrowNoSuchAttribute(name, m_pList.Get());
    return value;
}

CFactorIntrospectLevels::CFactorIntrospectLevels(CFactor* list)
{
    m_pList = list;
}

int32_t CFactorIntrospectLevels::GetCount() const
{
    return m_pList->Size();
}

CFactorIntrospectLevel* CFactorIntrospectLevels::GetCurrent() const
{
    COrder* order = m_pList->GetOrder();
    // No order means index -1, which the level constructor rejects with Level out of range.
    const int32_t index = order ? m_pList->GetLevelIndex(order->GetCurrent()) : -1;
    return new CFactorIntrospectLevel(m_pList.Get(), index);
}

CFactorIntrospectLevel* CFactorIntrospectLevels::GetItem(std::string_view name) const
{
    return new CFactorIntrospectLevel(m_pList.Get(), name);
}

CFactorIntrospectLevel* CFactorIntrospectLevels::GetItem(int32_t index) const
{
    return new CFactorIntrospectLevel(m_pList.Get(), index);
}
