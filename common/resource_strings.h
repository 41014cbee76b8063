// Resource texts: each module's compiled table of numbered texts, loading a
// text by its number, formatting it printf-style, picking one field out of a
// label list, and mapping numbers to names through fixed tables.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/rte_exception.h"
#include "platform/text/format.h"

struct ResourceString
{
    uint32_t id;
    const char* text;
};

// The module whose texts are read. The common library is linked into every
// deliverable, so each module sets its own once, before its code runs (a
// static registration object in the module's table file does it).
struct ResourceInstance
{
    const char* moduleName;
    std::span<const ResourceString> strings; // ascending by id
};

void SetResourceInstance(const ResourceInstance* instance);
const ResourceInstance* GetResourceInstance();

// The text with this number in the module's table; the empty text when the
// table does not hold it or no table is set.
std::string LoadResourceString(uint32_t id);

// The text with this number used as a printf-style format with the
// arguments. Texts without format fields come back unchanged; a missing
// number gives the empty text.
template <class... A> std::string FormatResourceString(uint32_t id, const A&... args)
{
    return tessaly::Format(LoadResourceString(id), args...);
}

// Field index (from 0) of the text with this number, where every one of the
// delimiter characters ends a field (two in a row make an empty field); the
// default when the text is empty or has no such field.
std::string GetResourceStringField(uint32_t id, int32_t index, std::string_view defaultText,
                                   std::string_view delimiters);

// A fixed table of number and name, ended by an entry whose name is null.
struct EnumName
{
    int32_t value;
    const char* name;
};

class CEnumNameTable
{
public:
    explicit CEnumNameTable(const EnumName* first) : m_pFirst(first) {}
    // The name of the first entry with this value, or null.
    const char* LookupEnumName(int32_t value) const;

private:
    const EnumName* m_pFirst;
};

// The exception for a numbered message of the module's table, formatted
// with the arguments.
template <class... A> CRteException MakeRteException(int32_t number, bool fatal, const A&... args)
{
    return CRteException(number, FormatResourceString(static_cast<uint32_t>(number), args...), fatal);
}

// Throws the numbered message of the module's table as a non-fatal error.
template <class... A> [[noreturn]] void ThrowRteException(int32_t number, const A&... args)
{
    throw MakeRteException(number, false, args...);
}
