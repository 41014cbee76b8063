/*
 * Keeps one State that is built on first use behind a function-local optional, and sends every
 * exported function through it. Every call therefore sees the same name table, registry, counter
 * and installed services until ResetDesignState replaces the whole object. Names go into a
 * case-insensitive string cache. Two side maps cache, per key, the text the cache gives back and,
 * per exact spelling, its key, so repeated lookups skip the cache. Names interned through
 * InternListName are also tracked as transient, together with every spelling they were met under,
 * so ForgetListName can remove them from all three places; a later InternName of the same key
 * makes it permanent.
 */
#include "design/lists/design_state.h"

#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

#include "common/random_number_generator.h"
#include "common/string_cache.h"
#include "core/runtime/module_singletons.h"
#include "core/runtime/procedure.h"
#include "design/lists/context.h"
#include "design/lists/factor_exception.h"

namespace designkit
{
namespace
{
struct State
{
    // 1031 buckets and a pool of 10,000 characters, growing as needed.
    CCaseInsStringCache names{1031, 10000, 10000};
    // The lookups of a run ask for the same few names again and again: the
    // UTF-8 text of each key, and the key of each spelling already met, are
    // kept so that a lookup converts nothing.
    std::unordered_map<uint32_t, std::string> texts;
    std::unordered_map<std::string, uint32_t> spellings;
    // Default names that only their list holds, with every spelling they
    // were met under.
    std::unordered_map<uint32_t, std::vector<std::string>> transient;
    uint32_t wildcard;
    // Ordered by key, which is why RegisteredSpaces returns spaces in name-key order.
    std::map<uint32_t, CFactorSpace*> registry;
    // Advanced by NextDefaultName on every try, including the numbers it skips.
    int32_t defaultCounter = 0;
    CRandomNumberGenerator* generator = nullptr;
    // Null means RunLevelProcedure looks the procedure up itself.
    ProcedureRunner runner = nullptr;

    // The wildcard is initialised after names because it is declared after it. The texts entry
    // lets NameText answer for "*" from the start.
    State() : wildcard(names.Add("*")) { texts.emplace(wildcard, "*"); }

    // Returns key unchanged so callers can wrap an Add or Find in it. The cached text is the
    // cache's own text for the key, which need not be this spelling. A spelling joins the
    // transient list only the first time it enters spellings, so that list holds no duplicates.
    uint32_t Remember(std::string_view spelling, uint32_t key)
    {
        if (!texts.count(key))
            texts.emplace(key, names.GetText(key));
        // Bounded: only spellings of interned names are kept.
        if (spellings.size() < 100000 && spellings.emplace(std::string(spelling), key).second)
        {
            auto held = transient.find(key);
            if (held != transient.end())
                held->second.emplace_back(spelling);
        }
        return key;
    }
};

std::optional<State>& StateHolder()
{
    // The optional lets ResetDesignState destroy the State and rebuild it in place.
    static std::optional<State> state;
    return state;
}

State& GetState()
{
    std::optional<State>& state = StateHolder();
    if (!state)
        state.emplace();
    return *state;
}
} // namespace

void ResetDesignState()
{
    // emplace destroys the current State, with every cached spelling, transient list and registry
    // pointer, and then constructs a new one, which interns "*" again.
    StateHolder().emplace();
}

uint32_t InternName(std::string_view name)
{
    State& state = GetState();
    // An exact spelling seen before skips the case-insensitive cache; otherwise Add supplies the
    // key and Remember records this spelling.
    auto known = state.spellings.find(std::string(name));
    const uint32_t key =
        known != state.spellings.end() ? known->second : state.Remember(name, state.names.Add(name));
    // Interned for good now: a name in use elsewhere stays when its list goes.
    if (!state.transient.empty())
        state.transient.erase(key);
    return key;
}

uint32_t InternListName(std::string_view name)
{
    State& state = GetState();
    // A name already known in any way is returned as it is and never marked transient, so dropping
    // the list cannot remove a name interned elsewhere.
    if (auto key = FindName(name))
        return *key;
    const uint32_t key = state.names.Add(name);
    // The transient entry is made before Remember, so Remember appends this first spelling to it
    // and ForgetListName can erase it later.
    state.transient.emplace(key, std::vector<std::string>{});
    return state.Remember(name, key);
}

void ForgetListName(uint32_t key)
{
    State& state = GetState();
    auto held = state.transient.find(key);
    // Keys never made transient, or made permanent since by InternName, are left alone.
    if (held == state.transient.end())
        return;
    // Each recorded spelling is erased so that later lookups cannot return the removed key.
    for (const std::string& spelling : held->second)
        state.spellings.erase(spelling);
    state.transient.erase(held);
    state.texts.erase(key);
    state.names.Remove(key);
}

std::optional<uint32_t> FindName(std::string_view name)
{
    State& state = GetState();
    auto known = state.spellings.find(std::string(name));
    if (known != state.spellings.end())
        return known->second;
    // A new spelling of a known name goes through the case-insensitive Find and is then remembered
    // for next time.
    auto key = state.names.Find(name);
    if (key)
        state.Remember(name, *key);
    return key;
}

const std::string& NameText(uint32_t key)
{
    State& state = GetState();
    auto found = state.texts.find(key);
    if (found != state.texts.end())
        return found->second;
    // Unknown or forgotten keys give one shared empty string. A found text is a reference into
    // texts and stays valid until that key is erased or the state is reset.
    static const std::string empty;
    return empty;
}

uint32_t WildcardKey()
{
    return GetState().wildcard;
}

std::vector<CFactorSpace*> RegisteredSpaces()
{
    std::vector<CFactorSpace*> spaces;
    for (const auto& [key, space] : GetState().registry)
        spaces.push_back(space);
    return spaces;
}

CFactorSpace* FindRegisteredSpace(uint32_t key)
{
    auto& registry = GetState().registry;
    auto found = registry.find(key);
    return found == registry.end() ? nullptr : found->second;
}

bool RegisterSpace(uint32_t key, CFactorSpace* space)
{
    auto [it, added] = GetState().registry.emplace(key, space);
    // Also true when the same space registers the key again; false only when another space holds
    // the key, and then the entry is left as it was.
    return added || it->second == space;
}

void UnregisterSpace(uint32_t key, CFactorSpace* space)
{
    auto& registry = GetState().registry;
    auto found = registry.find(key);
    // Comparing the pointer keeps a space that lost its name to another from removing the other
    // space's entry.
    if (found != registry.end() && found->second == space)
    {
        registry.erase(found);
    }
}

std::string NextDefaultName()
{
    State& state = GetState();
    for (;;)
    {
        // Find, not Add, so trying a name interns nothing. For example, with Factor0 registered
        // and the counter at 0, this returns Factor1 and leaves the counter at 2.
        std::string name = "Factor" + std::to_string(state.defaultCounter++);
        auto key = state.names.Find(name);
        if (!key || !FindRegisteredSpace(*key))
        {
            return name;
        }
    }
}

CRandomNumberGenerator* GetRandomNumberGenerator()
{
    State& state = GetState();
    // Falls back to the module generator while none is installed.
    return state.generator ? state.generator : qzxGetRandomNumberGenerator();
}

void SetRandomNumberGenerator(CRandomNumberGenerator* generator)
{
    GetState().generator = generator;
}

void RunLevelProcedure(const std::string& procedure, CContext* context, qzHTHREAD thread)
{
    // An installed runner takes every call, even one with an empty procedure name.
    if (ProcedureRunner runner = GetState().runner)
    {
        runner(procedure, context, thread);
        return;
    }
    if (procedure.empty())
    {
        throw CFactorException("Can't find procedure definition");
    }
    CRteObject* object = CRteObject::GetRteObject(procedure);
    CProcedure* proc = dynamic_cast<CProcedure*>(object);
    // An object of another type is released before throwing, so the failed lookup keeps no
    // reference.
    if (!proc)
    {
        if (object)
        {
            object->Release();
        }
        throw CFactorException("\"" + procedure + "\" is not a procedure object.");
    }
    // Releases the procedure when the function leaves, including when Run throws.
    struct Releaser
    {
        CRteObject* p;
        ~Releaser() { p->Release(); }
    } hold{proc};
    proc->Run(context);
}

void SetProcedureRunner(ProcedureRunner runner)
{
    GetState().runner = runner;
}
} // namespace designkit
