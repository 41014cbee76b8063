// DesignKit's errors: a CRteException that also names the factor space it
// concerns, with one class per kind so that callers can catch a kind.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/rte_exception.h"
#include "platform/export.h"

class CRteObject;

class TESSALY_EXPORT CFactorException : public CRteException
{
public:
    // The message is "Factor Error:\n" followed by text; never fatal. The
    // object is not counted: it is only read while the error is handled.
    CFactorException(std::string_view text, CRteObject* object = nullptr, int32_t number = -999);
    CRteObject* GetObject() const { return m_pObject; }

private:
    CRteObject* m_pObject;
};

#define DESIGNKIT_FACTOR_ERROR(Name)                                                                         \
    class TESSALY_EXPORT Name : public CFactorException                                                      \
    {                                                                                                        \
    public:                                                                                                  \
        using CFactorException::CFactorException;                                                            \
    };

DESIGNKIT_FACTOR_ERROR(CCantFindDeletionException)
DESIGNKIT_FACTOR_ERROR(CNoFactorSpaceException)
DESIGNKIT_FACTOR_ERROR(CLatinSquaresTablesOnly)
DESIGNKIT_FACTOR_ERROR(CContextCircularReference)
DESIGNKIT_FACTOR_ERROR(CNoSuchFactorSpace)
DESIGNKIT_FACTOR_ERROR(CNoSuchAttribute)
DESIGNKIT_FACTOR_ERROR(CContextCantResolve)
DESIGNKIT_FACTOR_ERROR(CNoSuchLevel)
DESIGNKIT_FACTOR_ERROR(CDuplicateAttribException)
#undef DESIGNKIT_FACTOR_ERROR

// The kinds, each with its number and the text after "Factor Error:\n".
namespace designkit
{
[[noreturn]] void ThrowCantFindDeletion(std::string_view spaceName);
[[noreturn]] void ThrowNoFactorSpace(std::string_view kind);
[[noreturn]] void ThrowLatinSquaresTablesOnly(CRteObject* space);
[[noreturn]] void ThrowCircularReference(std::string_view name);
[[noreturn]] void ThrowNoSuchFactorSpace(std::string_view name);
[[noreturn]] void ThrowNoSuchAttribute(std::string_view name, CRteObject* space = nullptr);
[[noreturn]] void ThrowCantResolve(std::string_view value);
[[noreturn]] void ThrowNoSuchLevel(std::string_view levelName, CRteObject* space);
[[noreturn]] void ThrowLevelOutOfRange(int32_t level, CRteObject* space);
[[noreturn]] void ThrowDuplicateAttrib(std::string_view added, std::string_view receiver,
                                       std::string_view attribute, CRteObject* space);
// 12002 and 12003 of the module's string table, with their markers.
[[noreturn]] void ThrowIllegalAttributeName(std::string_view name, int32_t marker);
[[noreturn]] void ThrowIllegalAttributeValue(std::string_view value, int32_t marker);

// 1 to 80 characters, an ASCII letter first, then ASCII letters, digits,
// '.' or '_'.
bool IsValidAttributeName(std::string_view name);
// As many '[' as ']' (the empty value included).
bool HasBalancedBrackets(std::string_view value);
} // namespace designkit
