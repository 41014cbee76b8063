/*
 * Builds DesignKit's error messages and throws them. Each Throw function formats the text for one
 * kind, uses that kind's fixed negative number (or 12002 and 12003 for name and value errors), and
 * throws the matching class, with the factor space attached when the caller passes one. The two
 * checks run before attributes are stored, name validity and bracket balance, are here as well.
 */
#include "design/lists/factor_exception.h"

#include <algorithm>

#include "platform/text/format.h"

// The prefix is added here. A catcher reading the message of ThrowNoSuchLevel("Red", s) sees
// "Factor Error:\nNo such level \"Red\"". The object pointer is stored as given, null included.
CFactorException::CFactorException(std::string_view text, CRteObject* object, int32_t number)
    : CRteException(number, "Factor Error:\n" + std::string(text), false), m_pObject(object)
{
}

namespace designkit
{
namespace
{
// Quoted("Color") gives "\"Color\"". Quotes inside the text are left as they are.
std::string Quoted(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}
} // namespace

void ThrowCantFindDeletion(std::string_view spaceName)
{
    // The closing quotation mark is missing in the message scripts have
    // always seen; kept so that texts compared by scripts still match.
    throw CCantFindDeletionException("Can't find a Deletion object for \"" + std::string(spaceName), nullptr,
                                     -995);
}

void ThrowNoFactorSpace(std::string_view kind)
{
    throw CNoFactorSpaceException(std::string(kind) + " because it doesn't have a FactorSpace.", nullptr,
                                  -996);
}

void ThrowLatinSquaresTablesOnly(CRteObject* space)
{
    throw CLatinSquaresTablesOnly("LatinSquares deletion only operates on FactorTable objects", space, -994);
}

void ThrowCircularReference(std::string_view name)
{
    throw CContextCircularReference("Circular attribute reference: " + Quoted(name) +
                                        " references itself in this context.",
                                    nullptr, -992);
}

void ThrowNoSuchFactorSpace(std::string_view name)
{
    throw CNoSuchFactorSpace("There is no factor or table called " + Quoted(name), nullptr, -991);
}

void ThrowNoSuchAttribute(std::string_view name, CRteObject* space)
{
    throw CNoSuchAttribute("No such attribute " + Quoted(name), space, -990);
}

void ThrowCantResolve(std::string_view value)
{
    throw CContextCantResolve("Can't resolve " + std::string(value) + " in this context", nullptr, -989);
}

void ThrowNoSuchLevel(std::string_view levelName, CRteObject* space)
{
    throw CNoSuchLevel("No such level " + Quoted(levelName), space, -988);
}

// Uses the same class and number (-988) as ThrowNoSuchLevel, so one catch handles both. A level of
// -1 reads "Level out of range: -1".
void ThrowLevelOutOfRange(int32_t level, CRteObject* space)
{
    throw CNoSuchLevel("Level out of range: " + std::to_string(level), space, -988);
}

void ThrowDuplicateAttrib(std::string_view added, std::string_view receiver, std::string_view attribute,
                          CRteObject* space)
{
    throw CDuplicateAttribException("Can't add " + Quoted(added) + " to " + Quoted(receiver) +
                                        " because attribute " + Quoted(attribute) + " already exists",
                                    space, -987);
}

// Thrown as a plain CRteException, not a CFactorException, so handlers that catch only the factor
// classes let it through. The sample loop's read of Procedure is one such handler.
void ThrowIllegalAttributeName(std::string_view name, int32_t marker)
{
    throw CRteException(
        12002, tessaly::Format("Illegal Attribute Name: \"%s\"\nMarker: %i", std::string(name), marker),
        false);
}

void ThrowIllegalAttributeValue(std::string_view value, int32_t marker)
{
    throw CRteException(
        12003, tessaly::Format("Illegal Attribute Value: \"%s\"\nMarker: %i", std::string(value), marker),
        false);
}

// "Rt.onset_2" passes. "2back", "_x" and "a-b" fail on their first or a later character, the empty
// name fails, and a name of 81 letters fails on length alone.
bool IsValidAttributeName(std::string_view name)
{
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (name.empty() || name.size() > 80 || !letter(name[0]))
    {
        return false;
    }
    return std::all_of(name.begin() + 1, name.end(),
                       [&](char c) { return letter(c) || (c >= '0' && c <= '9') || c == '.' || c == '_'; });
}

// Only the counts are compared, not the nesting: "][" passes with one of each, and "[[a]" fails
// with two against one.
bool HasBalancedBrackets(std::string_view value)
{
    return std::count(value.begin(), value.end(), '[') == std::count(value.begin(), value.end(), ']');
}
} // namespace designkit
