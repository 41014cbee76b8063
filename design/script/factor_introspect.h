// Views of one list for scripts: one attribute (FactorAttrib), all
// attributes (FactorAttribCollection), one level (FactorLevel) and all
// levels (FactorLevelCollection). Each holds a reference to its list and
// nothing else but an attribute name or a level index: every read and
// write goes to the list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/rte_ptr.h"
#include "design/lists/factor.h"

class TESSALY_EXPORT CFactorIntrospectAttrib : public CRteObject
{
public:
    // The attribute's name is kept in a field of its own, not as the
    // object's name: attribute names may hold '.' and '_', which object
    // names refuse, and a named view would enter the global object table.
    CFactorIntrospectAttrib(CFactorSpace* list, std::string_view name);
    std::string GetTypeName() const override { return "FactorAttrib"; }
    // The script's Name: the attribute's name.
    std::string GetScriptName() const override { return m_strAttribName; }
    const std::string& GetAttribName() const { return m_strAttribName; }
    CFactorSpace* GetList() const { return m_pList.Get(); }

    bool GetLog() const;
    void SetLog(bool flag);
    // CNoSuchAttribute when the list has no value to give.
    std::string Current() const;
    std::string Next() const;
    std::string Prev(int32_t n) const;
    std::string Peek(int32_t n) const;

protected:
    ~CFactorIntrospectAttrib() override = default;

private:
    std::string Checked(bool found, const std::string& value) const;

    CRtePtr<CFactorSpace> m_pList;
    std::string m_strAttribName;
};

class TESSALY_EXPORT CFactorIntrospectAttribs : public CRteObject
{
public:
    explicit CFactorIntrospectAttribs(CFactorSpace* list);
    std::string GetTypeName() const override { return "FactorAttribCollection"; }
    virtual int32_t GetCount() const;
    // A new view with one reference; 10039 for a name or position the list
    // has no attribute for.
    virtual CFactorIntrospectAttrib* GetItem(std::string_view name) const;
    virtual CFactorIntrospectAttrib* GetItem(int32_t position) const;

protected:
    ~CFactorIntrospectAttribs() override = default;

private:
    CRtePtr<CFactorSpace> m_pList;
};

class TESSALY_EXPORT CFactorIntrospectLevel : public CRteObject
{
public:
    // "Level out of range: n" for an index outside the list's levels.
    CFactorIntrospectLevel(CFactor* list, int32_t index);
    // The list's "No such level" for a name it has no level of.
    CFactorIntrospectLevel(CFactor* list, std::string_view name);
    std::string GetTypeName() const override { return "FactorLevel"; }
    int32_t GetIndex() const { return m_nIndex; }

    std::string GetLevelName() const;
    int32_t GetWeight() const;
    void SetWeight(int32_t weight);
    std::string GetNested() const { return GetAttrib("Nested"); }
    void SetNested(std::string_view value);
    std::string GetProc() const { return GetAttrib("Procedure"); }
    void SetProc(std::string_view procedure);
    void SetAttrib(std::string_view name, std::string_view value);
    // CNoSuchAttribute for a name the list does not have.
    std::string GetAttrib(std::string_view name) const;

protected:
    ~CFactorIntrospectLevel() override = default;

private:
    CRtePtr<CFactor> m_pList;
    int32_t m_nIndex = -1;
};

class TESSALY_EXPORT CFactorIntrospectLevels : public CRteObject
{
public:
    explicit CFactorIntrospectLevels(CFactor* list);
    std::string GetTypeName() const override { return "FactorLevelCollection"; }
    int32_t GetCount() const;
    // New views with one reference each.
    CFactorIntrospectLevel* GetCurrent() const;
    CFactorIntrospectLevel* GetItem(std::string_view name) const;
    CFactorIntrospectLevel* GetItem(int32_t index) const;

protected:
    ~CFactorIntrospectLevels() override = default;

private:
    CRtePtr<CFactor> m_pList;
};
