// Module declarations and their resolution.
#include "quill/registry.h"

#include "quill/engine_object.h"

#include "quill/token.h"

#include <algorithm>
#include <cstring>

namespace quill
{

namespace
{

// Class ids are process-wide so that an object value alone finds its class (AddRef and Release on every
// copy and drop go through the value layer's hooks, which know no instance).
std::vector<const ClassInfo*>& ClassTable()
{
    // Slot 0 is filled with null from the start, so a class id is its index here and id 0 never
    // finds a class.
    static std::vector<const ClassInfo*> table(1, nullptr); // id 0: unknown
    return table;
}

// Splits at the first dot only: "Mod.Cls" gives module "Mod" and short name "Cls" and answers
// true; "A.B.C" gives "A" and "B.C"; a name without a dot comes back whole with an empty module.
bool SplitQualified(std::string_view name, std::string_view& module, std::string_view& shortName)
{
    size_t dot = name.find('.');
    if (dot == std::string_view::npos)
    {
        module = {};
        shortName = name;
        return false;
    }
    module = name.substr(0, dot);
    shortName = name.substr(dot + 1);
    return true;
}

// Boolean and Date count as numbers here, so they fit and convert wherever a number does.
bool IsNumericType(VType t)
{
    return t == VType::Integer || t == VType::Long || t == VType::Byte || t == VType::Single ||
           t == VType::Double || t == VType::Currency || t == VType::Boolean || t == VType::Date;
}

// A String where a number is declared, or a number where a String is: VBA
// converts these when the call is made (13 when the text is no number), so
// they bind when no overload takes the argument as it is.
bool TypeConverts(VType argument, const TypeWordInfo& param)
{
    // An array parameter never takes a converted argument; only a scalar String or number
    // converts.
    if (param.IsArray())
        return false;
    const VType want = param.Type();
    return (argument == VType::String && IsNumericType(want)) ||
           (IsNumericType(argument) && want == VType::String);
}

bool TypeFits(VType argument, const TypeWordInfo& param)
{
    // A Variant or Error argument has no static type, so it fits every parameter, arrays included,
    // and the choice is left to run time.
    if (argument == VType::Variant || argument == VType::Error)
        return true;
    VType want = param.Type();
    // An array fits an array parameter of its element type (or of Variant):
    // so an overload that takes a Double array is chosen for one when the
    // call is bound at run time, not one whose first parameter converts.
    const auto arrayFlag = static_cast<uint16_t>(VType::Array);
    // An array argument's word carries the Array flag over its element type: a Double array fits a
    // Double array or Variant array parameter but not a Long array one.
    if ((static_cast<uint16_t>(argument) & arrayFlag) != 0)
    {
        if (param.IsArray())
            return want == VType::Variant ||
                   static_cast<VType>(static_cast<uint16_t>(argument) & ~arrayFlag) == want;
        // An array passed to a scalar parameter fits only a Variant or untyped (Empty) one.
        return want == VType::Variant || want == VType::Empty;
    }
    if (param.IsArray())
        return false;
    if (want == VType::Variant || want == VType::Empty)
        return true;
    // Any number fits any numeric parameter, e.g. an Integer where a Double is declared; the
    // score, not this test, prefers the exact type.
    if (IsNumericType(argument) && IsNumericType(want))
        return true;
    if (argument == VType::String && want == VType::String)
        return true;
    if (argument == VType::Object && want == VType::Object)
        return true;
    if (argument == VType::Record && want == VType::Record)
        return true;
    return false;
}

// How well one static argument type matches: exact beats convertible.
int Score(VType argument, const TypeWordInfo& param)
{
    // Variant scores 1, any other mismatch 2, an exact type 3: two Integers against (Integer,
    // Double) score 3 + 2 = 5, against (Integer, Integer) 6.
    if (argument == VType::Variant || argument == VType::Error)
        return 1;
    return argument == param.Type() ? 3 : 2;
}

} // namespace

std::string ClassInfo::FullName() const
{
    // A class without a module answers its bare name.
    return module ? module->name + "." + name : name;
}

bool ClassInfo::DerivesFrom(const ClassInfo* other) const
{
    // The walk stops after 64 steps so a base chain that loops still ends; a class counts as
    // deriving from itself.
    int guard = 0;
    for (const ClassInfo* c = this; c && guard < 64; c = c->base, ++guard)
        if (c == other)
            return true;
    return false;
}

void PlanCall(MemberInfo& member)
{
    CallPlan plan;
    VType t = member.result.Type();
    // These types always take the general conversion, so `plainResult` stays Empty for them and
    // for any array result.
    bool special = t == VType::Empty || t == VType::Variant || t == VType::Record || t == VType::Object ||
                   t == VType::Dispatch;
    if (!member.result.IsArray() && !special)
        plan.plainResult = t;
    // False only when no argument is required and the count is bounded, so a call with no
    // arguments can skip the check.
    plan.argsExpected = member.minArgs > 0 || member.maxArgs < 0;
    // Set false here, unlike the struct's default, and turned on only when some ByRef argument is
    // a scalar object.
    plan.stampByRef = false;
    for (const TypeWordInfo& a : member.args)
        if (a.ByRef() && a.Type() == VType::Object && !a.IsArray())
            plan.stampByRef = true;
    member.plan = plan;
}

Registry::~Registry()
{
    // Clears this registry's slots so AssignClassId can give the ids out again, then republishes
    // so ClassById stops answering them.
    auto& table = ClassTable();
    for (auto& module : m_modules)
        for (auto& cls : module->classes)
            if (cls->id < table.size())
                table[cls->id] = nullptr;
    Publish();
}

ModuleInfo& Registry::AddModule(std::string name, QzvmRuntimeCallbackFn callback)
{
    auto module = std::make_unique<ModuleInfo>();
    module->name = std::move(name);
    module->callback = callback;
    m_modules.push_back(std::move(module));
    return *m_modules.back();
}

void Registry::AssignClassId(ClassInfo& cls)
{
    auto& table = ClassTable();
    // A class that already has an id keeps it, so running Resolve again changes nothing.
    if (cls.id != 0)
        return;
    // Ids of destroyed registries are taken again, so that creating instances over and over never runs out.
    for (size_t i = 1; i < table.size(); ++i)
        if (!table[i])
        {
            cls.id = static_cast<uint16_t>(i);
            table[i] = &cls;
            Publish();
            return;
        }
    // With no free slot and the table already at kFirstEngineClassId entries, the class keeps id 0
    // and ClassById never finds it.
    if (table.size() >= kFirstEngineClassId)
        return;
    cls.id = static_cast<uint16_t>(table.size());
    table.push_back(&cls);
    Publish();
}

const ClassInfo* const* Registry::s_classes = nullptr;
size_t Registry::s_classCount = 0;

void Registry::Publish()
{
    const auto& table = ClassTable();
    // Must run after every change: push_back may move the vector's storage, leaving the old data
    // pointer dangling.
    s_classes = table.data();
    s_classCount = table.size();
}

std::vector<Warning> Registry::Resolve()
{
    std::vector<Warning> warnings;
    // Every id is handed out before any constant below builds its object token, which carries its
    // class's id.
    for (auto& module : m_modules)
        for (auto& cls : module->classes)
            AssignClassId(*cls);
    for (auto& module : m_modules)
    {
        for (auto& cls : module->classes)
        {
            if (!cls->baseName.empty())
            {
                // FindClass searches all modules, so a base may come from another module than its
                // class.
                cls->base = FindClass(cls->baseName);
                // A base that is missing, or that itself derives from this class (a cycle), is
                // dropped with the same warning, leaving the class without a base.
                if (!cls->base || cls->base->DerivesFrom(cls.get()))
                {
                    warnings.push_back(
                        {"class " + cls->FullName() + ": base " + cls->baseName + " not declared"});
                    cls->base = nullptr;
                }
            }
            // The first member flagged QZMF_DEFAULT wins, unless a default member name is already
            // set.
            for (const MemberInfo* m : cls->members)
                if (cls->defaultMember.empty() && (m->flags & QZMF_DEFAULT))
                    cls->defaultMember = m->name;
        }
        // Record layouts from their registered fields, as the matching C struct.
        for (auto& [name, fields] : module->recordFields)
        {
            // One layout per registered record; a field type CStruct rejects throws, and that
            // record is left out with a warning.
            std::vector<RecordField> list;
            for (size_t i = 0; i < fields.size(); ++i)
                list.emplace_back(fields[i].className, fields[i].Type());
            try
            {
                module->records.push_back(std::make_unique<RecordLayout>(RecordLayout::CStruct(name, list)));
            }
            catch (const std::exception&)
            {
                warnings.push_back({"record " + name + ": a field type modules cannot share"});
            }
        }
        // Layouts for all modules are built in this loop before any member's type word is resolved
        // below, so a member may name a record of a later module.
        module->recordFields.clear();
    }
    // An unknown class leaves `cls` null and the word a plain Object; an unknown record turns the
    // word into a Variant.
    auto resolveWord = [&](TypeWordInfo& word, const std::string& where)
    {
        if (word.Type() == VType::Object && !word.className.empty())
        {
            word.cls = FindClass(word.className);
            if (!word.cls)
                warnings.push_back({where + ": class " + word.className + " not declared, taken as Object"});
        }
        if (word.Type() == VType::Record && !word.className.empty())
        {
            word.record = FindRecord(word.className);
            if (!word.record)
            {
                warnings.push_back(
                    {where + ": record " + word.className + " not declared, taken as Variant"});
                // Only the type bits change; ByRef and Array flags stay as registered.
                word.word = (word.word & ~QZVT_TYPEMASK) | QZVT_VARIANT;
            }
        }
    };
    for (auto& module : m_modules)
    {
        for (auto& m : module->members)
        {
            resolveWord(m->result, module->name + "." + m->name);
            for (auto& a : m->args)
                resolveWord(a, module->name + "." + m->name);
            // Planned after resolving, since an unknown record has just become Variant and that
            // changes the plan.
            PlanCall(*m);
        }
        for (auto& c : module->constants)
            if (!c.className.empty() && !c.cls)
            {
                c.cls = FindClass(c.className);
                qzVARIANT token{};
                token.type = QZVT_OBJECT;
                // An unknown class gives the token id 0, which ClassById answers with null.
                token.reserved1 = c.cls ? c.cls->id : 0;
                token.objVal = c.token;
                // A token is never counted: its value is made without AddRef.
                c.value = Value();
                static_assert(sizeof token == sizeof c.value);
                std::memcpy(static_cast<void*>(&c.value), &token, sizeof token);
                if (!c.cls)
                    warnings.push_back({"constant " + c.name + ": class " + c.className + " not declared"});
            }
    }
    return warnings;
}

namespace
{

// These two overloads let FindDeclared read `name` both from items held by value (constants) and
// by unique_ptr (classes, records).
template <class T> const T& Declared(const T& item)
{
    return item;
}

template <class T> const T& Declared(const std::unique_ptr<T>& item)
{
    return *item;
}

// What a module declared under a short or module-qualified name: the first
// module's, in registration order, when the name is not qualified.
template <class T, class List>
const T* FindDeclared(const std::vector<std::unique_ptr<ModuleInfo>>& modules, std::string_view name,
                      List ModuleInfo::*list)
{
    std::string_view moduleName;
    std::string_view shortName;
    // A qualified name looks only in the module of that name; a short one answers the first match
    // in registration order.
    bool qualified = SplitQualified(name, moduleName, shortName);
    for (const auto& module : modules)
    {
        if (qualified && !NamesEqual(module->name, moduleName))
            continue;
        for (const auto& entry : (*module).*list)
            if (const T& item = Declared(entry); NamesEqual(item.name, shortName))
                return &item;
    }
    return nullptr;
}

} // namespace

const ClassInfo* Registry::FindClass(std::string_view name) const
{
    return FindDeclared<ClassInfo>(m_modules, name, &ModuleInfo::classes);
}

const RecordLayout* Registry::FindRecord(std::string_view name) const
{
    return FindDeclared<RecordLayout>(m_modules, name, &ModuleInfo::records);
}

const ConstantInfo* Registry::FindConstant(std::string_view name) const
{
    return FindDeclared<ConstantInfo>(m_modules, name, &ModuleInfo::constants);
}

// Collects every overload of the name, but only from the first module that declares it, so a later
// module's globals of that name are hidden.
std::vector<const MemberInfo*> Registry::FindGlobals(std::string_view name) const
{
    std::vector<const MemberInfo*> found;
    std::string_view moduleName;
    std::string_view shortName;
    bool qualified = SplitQualified(name, moduleName, shortName);
    for (const auto& module : m_modules)
    {
        if (qualified && !NamesEqual(module->name, moduleName))
            continue;
        for (const MemberInfo* m : module->globals)
            if (NamesEqual(m->name, shortName))
                found.push_back(m);
        if (!found.empty())
            break; // the first module that declares the name owns it
    }
    return found;
}

std::vector<const MemberInfo*> Registry::FindMembers(const ClassInfo* cls, std::string_view name) const
{
    std::vector<const MemberInfo*> found;
    int guard = 0;
    for (const ClassInfo* c = cls; c && guard < 64; c = c->base, ++guard)
    {
        // An empty name asks for each class's own default member; a class in the chain without one
        // is skipped and its base searched.
        std::string_view wanted = name.empty() ? std::string_view(c->defaultMember) : name;
        if (wanted.empty())
            continue;
        for (const MemberInfo* m : c->members)
            if (NamesEqual(m->name, wanted))
                found.push_back(m);
        if (!found.empty())
            break; // a redeclaration in a derived class hides the base's members of that name
    }
    return found;
}

namespace
{

const MemberInfo* ChooseOverloadPass(const std::vector<const MemberInfo*>& candidates,
                                     const std::vector<VType>& types, bool isLet, bool converting,
                                     CallUse use)
{
    const MemberInfo* best = nullptr;
    int bestScore = -1;
    auto n = static_cast<int32_t>(types.size());
    for (const MemberInfo* m : candidates)
    {
        // For an assignment only a writable property with no arguments is taken, and the first one
        // found is answered at once without scoring.
        if (isLet && m->kind == MemberKind::Property)
        {
            if (m->setIndex < 0)
                continue;
            if (n != 0)
                continue;
            return m;
        }
        // Functions and Subs never take an assignment.
        if (isLet)
            continue;
        if (n < m->minArgs || n > m->maxArgs)
            continue;
        int score = 0;
        bool fits = true;
        for (int32_t i = 0; i < n && fits; ++i)
        {
            const TypeWordInfo& p = m->args[static_cast<size_t>(i)];
            fits = TypeFits(types[static_cast<size_t>(i)], p) ||
                   (converting && TypeConverts(types[static_cast<size_t>(i)], p));
            // The score still adds when an argument fits only by conversion, and the loop stops at
            // the first argument that does not fit.
            score += Score(types[static_cast<size_t>(i)], p);
        }
        // A tie keeps the earlier candidate, except that a statement swaps a chosen non-Sub for a
        // Sub of equal score: Function F(Long) and Sub S(Long) both score 3 for a Long, and the
        // statement takes S.
        const bool subOnATie = use == CallUse::Statement && score == bestScore && best &&
                               best->kind != MemberKind::Sub && m->kind == MemberKind::Sub;
        if (fits && (score > bestScore || subOnATie))
        {
            best = m;
            bestScore = score;
        }
    }
    return best;
}

} // namespace

namespace
{

const MemberInfo* ChooseByTypes(const std::vector<const MemberInfo*>& candidates,
                                const std::vector<VType>& types, bool isLet, CallUse use)
{
    // Arguments that fit as they are choose first; only when none does may a
    // String stand for a number or a number for a String.
    if (const MemberInfo* m = ChooseOverloadPass(candidates, types, isLet, false, use))
        return m;
    // The converting pass runs only when no candidate fits its arguments as they are.
    return ChooseOverloadPass(candidates, types, isLet, true, use);
}

} // namespace

// An empty list, or one holding only Functions and Subs, is not a read-only property; any member
// with a setter makes the whole name writable.
bool IsReadOnlyProperty(const std::vector<const MemberInfo*>& members)
{
    bool property = false;
    for (const MemberInfo* m : members)
    {
        if (m->setIndex >= 0)
            return false;
        property = property || m->kind == MemberKind::Property;
    }
    return property;
}

const MemberInfo* ChooseOverload(const std::vector<const MemberInfo*>& candidates,
                                 const std::vector<VType>& types, bool isLet, CallUse use)
{
    // When a used value meets a mix of Subs and value-returning members, the latter are tried
    // alone first.
    if (!isLet && use == CallUse::Value)
    {
        const auto isSub = [](const MemberInfo* m) { return m->kind == MemberKind::Sub; };
        if (std::any_of(candidates.begin(), candidates.end(), isSub) &&
            !std::all_of(candidates.begin(), candidates.end(), isSub))
        {
            std::vector<const MemberInfo*> valued;
            for (const MemberInfo* m : candidates)
                if (!isSub(m))
                    valued.push_back(m);
            if (const MemberInfo* m = ChooseByTypes(valued, types, isLet, use))
                return m;
        }
    }
    // Reached when the value-returning members fit nothing, so a Sub may still be chosen for a
    // used value.
    return ChooseByTypes(candidates, types, isLet, use);
}

} // namespace quill
