// DesignKit's module-wide state: the one table of interned attribute, list
// and level names (case-insensitive; the first spelling is kept), the
// registry of factor spaces by name, the counter of default names, and the
// two services the module installs at start: the random number generator
// of the random orders and the runner of a level's procedure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/export.h"
#include "quill/qzvm.h"

class CContext;
class CFactorSpace;
class CRandomNumberGenerator;

namespace designkit
{
// Starts the module's state afresh: an empty name table (with only the
// wildcard), an empty registry, the default-name counter at 0 and the
// default services. A host may keep the module loaded from one run to the
// next; each run starts here, so that no spelling, space or counter of an
// earlier run reaches the next run's data. Only while no design object is
// alive.
void ResetDesignState();

// Interns the text; the key stays the same for the life of the module.
uint32_t InternName(std::string_view name);
// Interns a list's name (its default name, "Factor" and a number, or the
// name the script gave it) for that list only: unless something else interns
// the same name meanwhile, ForgetListName lets it go when the list goes, so
// lists made and dropped trial by trial do not fill the table. Its key is
// never given to another name.
uint32_t InternListName(std::string_view name);
void ForgetListName(uint32_t key);
// The key of a name that was interned, without interning it.
std::optional<uint32_t> FindName(std::string_view name);
// The first spelling under which the key was interned.
const std::string& NameText(uint32_t key);
// The key of "*", the first key of the table: interned when the table is
// made, so that no other name can ever take it.
uint32_t WildcardKey();

// The registry holds plain pointers: a space enters when it is named and
// leaves in its Shutdown or destructor.
CFactorSpace* FindRegisteredSpace(uint32_t key);
// False (and nothing changed) when the key is held by another space.
bool RegisterSpace(uint32_t key, CFactorSpace* space);
// Every registered space, in the order of its name key (the order in which
// the module first met the names).
std::vector<CFactorSpace*> RegisteredSpaces();
// Removes the entry only when it belongs to space.
void UnregisterSpace(uint32_t key, CFactorSpace* space);
// "Factor" and the next number of the module's counter, skipping names
// that the registry already holds, so registry entries and spaces stay one
// to one.
std::string NextDefaultName();

// The generator of the random orders: BaseKit's module generator unless a
// test installs another.
CRandomNumberGenerator* GetRandomNumberGenerator();
void SetRandomNumberGenerator(CRandomNumberGenerator* generator);

// Runs the procedure that a level names, with the context.
using ProcedureRunner = void (*)(const std::string& procedure, CContext* context, qzHTHREAD thread);
// The default finds the named script object, which must be a procedure.
void RunLevelProcedure(const std::string& procedure, CContext* context, qzHTHREAD thread);
// Null restores the default.
void SetProcedureRunner(ProcedureRunner runner);
} // namespace designkit
