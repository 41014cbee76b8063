// The listing of what an instance offers a script: every module's declarations as the registry holds
// them, then the language's own functions, constants and error numbers, for tools that document them.
#include "quill/diagnostics.h"
#include "quill/engine.h"
#include "quill/lib/builtin_params.h"
#include "quill/lib/builtins.h"
#include "quill/lib/constants.h"
#include "quill/qzvm_declarations.h"
#include "quill/token.h"
#include "quill/value_convert.h"
#include "quill/value_error.h"
#include "quill/value_string.h"

#include <string>
#include <vector>

namespace quill
{

namespace
{

// Module name given to every built-in function, built-in constant and error number the listing
// hands out.
constexpr const char* kEngineModule = "Quill";

// A text with control characters reads as the expression a script would write for it ("a" & Chr$(9)), so
// that a null character does not end the listed text and a line end is not taken for one.
std::string StringText(const std::string& text)
{
    // Example: "a\tb" gives "a" then Chr$(9) then "b", joined as "a" & Chr$(9) & "b". Bytes of
    // 0x80 and above count as printable, so UTF-8 sequences stay inside the quoted run.
    std::string out;
    std::string run;
    bool quoted = false;
    // Joins pieces with " & ", except before the first one.
    auto piece = [&](const std::string& p) { out += (out.empty() ? "" : " & ") + p; };
    for (char c : text)
    {
        const auto code = static_cast<unsigned char>(c);
        if (code >= 0x20)
        {
            run += c;
            quoted = true;
            continue;
        }
        if (quoted)
            piece("\"" + run + "\"");
        run.clear();
        quoted = false;
        piece("Chr$(" + std::to_string(code) + ")");
    }
    // Text ending in a control character leaves no empty quoted piece after it. Empty text still
    // comes out as "" because out is empty.
    if (quoted || out.empty())
        piece("\"" + run + "\"");
    return out;
}

std::string ValueText(const Value& value)
{
    // Strings are rendered as script expressions. Booleans are written as True or False, and every
    // other value as its ToText form.
    if (value.IsString())
        return StringText(Utf16ToUtf8(ToText(value)));
    if (value.Type() == VType::Boolean)
        return ToBoolean(value) ? "True" : "False";
    return Utf16ToUtf8(ToText(value));
}

const char* NameOrNull(const std::string& name)
{
    // An empty name becomes null, so the callback sees no type name instead of an empty one.
    return name.empty() ? nullptr : name.c_str();
}

// The argument arrays of one declaration, kept alive while the callback reads them.
struct Arguments
{
    // The declaration points into these vectors, so they must outlive the Hand call. The callback
    // has to copy anything it keeps.
    std::vector<uint32_t> types;
    std::vector<const char*> typeNames;
    std::vector<const char*> names;
    std::vector<const char*> defaults;
    // Owns the default texts. The defaults vector points at their c_str, so it is filled only
    // after this vector stops growing.
    std::vector<std::string> defaultTexts;
};

class Lister
{
public:
    Lister(QzvmDeclarationCallback visit, void* context) : m_visit(visit), m_context(context) {}

    void Hand(const QzvmDeclaration& d)
    {
        // Each declaration goes to the callback one at a time, and Count reports how many were
        // handed.
        m_visit(&d, m_context);
        ++m_count;
    }

    void Member(const ModuleInfo& module, const MemberInfo& member, const char* owner, bool isDefault)
    {
        QzvmDeclaration d{};
        d.module = module.name.c_str();
        d.owner = owner;
        d.name = member.name.c_str();
        d.type = member.result.word;
        d.typeName = NameOrNull(member.result.className);
        Arguments a;
        for (const TypeWordInfo& arg : member.args)
        {
            a.types.push_back(arg.word);
            a.typeNames.push_back(NameOrNull(arg.className));
        }
        switch (member.kind)
        {
        case MemberKind::Function:
            d.kind = QZDK_FUNCTION;
            break;
        case MemberKind::Sub:
            d.kind = QZDK_SUB;
            // A Sub reports no result type, whatever its result word holds.
            d.type = QZVT_EMPTY;
            break;
        case MemberKind::Property:
            d.kind = QZDK_PROPERTY;
            // A property is always readable. It is writable only when it has a set index.
            d.flags |= QZDF_READ;
            if (member.setIndex >= 0)
                d.flags |= QZDF_WRITE;
            break;
        }
        if (isDefault)
            d.flags |= QZDF_DEFAULT;
        d.minArgs = member.minArgs;
        d.maxArgs = member.maxArgs;
        // A member with no arguments gives null arrays rather than empty ones. Argument names and
        // defaults are never filled for module members.
        d.argTypes = a.types.empty() ? nullptr : a.types.data();
        d.argTypeNames = a.typeNames.empty() ? nullptr : a.typeNames.data();
        Hand(d);
    }

    void Module(const ModuleInfo& module)
    {
        for (const ConstantInfo& c : module.constants)
        {
            QzvmDeclaration d{};
            d.kind = QZDK_CONSTANT;
            d.module = module.name.c_str();
            d.name = c.name.c_str();
            std::string text;
            // A constant whose class is resolved or declared by name is listed as an object with
            // that class name and no value text. The resolved class's name is preferred.
            if (c.cls || !c.className.empty())
            {
                d.type = QZVT_OBJECT;
                d.typeName = c.cls ? c.cls->name.c_str() : c.className.c_str();
            }
            else
            {
                d.type = static_cast<uint32_t>(c.value.Type());
                text = ValueText(c.value);
                // text lives until Hand returns, which keeps d.value valid for the callback.
                d.value = text.c_str();
            }
            Hand(d);
        }
        // Each record is followed immediately by its fields, which carry the record as owner.
        for (const auto& record : module.records)
        {
            QzvmDeclaration d{};
            d.kind = QZDK_TYPE;
            d.module = module.name.c_str();
            d.name = record->name.c_str();
            Hand(d);
            for (const RecordField& field : record->fields)
            {
                QzvmDeclaration f{};
                f.kind = QZDK_FIELD;
                f.module = module.name.c_str();
                f.owner = record->name.c_str();
                f.name = field.name.c_str();
                f.type = static_cast<uint32_t>(field.type);
                // Only a field that is itself a record gets a type name.
                f.typeName = field.record ? field.record->name.c_str() : nullptr;
                Hand(f);
            }
        }
        for (const auto& cls : module.classes)
        {
            QzvmDeclaration d{};
            d.kind = QZDK_CLASS;
            d.module = module.name.c_str();
            d.name = cls->name.c_str();
            // The value carries the base class: its full name once resolved, otherwise the name as
            // declared, and null when there is none.
            std::string base = cls->base ? cls->base->FullName() : cls->baseName;
            d.value = NameOrNull(base);
            if (cls->Predeclared())
                d.flags |= QZDF_PREDECLARED;
            Hand(d);
            // Each class is followed by its members. The member whose NameKey matches the class's
            // default member is flagged as the default.
            for (const MemberInfo* member : cls->members)
                Member(module, *member, cls->name.c_str(),
                       !cls->defaultMember.empty() && NameKey(cls->defaultMember) == NameKey(member->name));
        }
        // Globals come last and have no owner.
        for (const MemberInfo* member : module.globals)
            Member(module, *member, nullptr, false);
    }

    void Builtins()
    {
        for (const Builtin& builtin : AllBuiltins())
        {
            QzvmDeclaration d{};
            d.kind = QZDK_FUNCTION;
            d.flags = QZDF_BUILTIN | (builtin.hasDollarForm ? QZDF_DOLLAR : 0);
            d.module = kEngineModule;
            d.name = builtin.name;
            // Built-in functions are always listed as returning a Variant.
            d.type = QZVT_VARIANT;
            d.minArgs = builtin.minArgs;
            d.maxArgs = builtin.maxArgs;
            Arguments a;
            for (const BuiltinParam& p : BuiltinParams(builtin))
            {
                a.names.push_back(p.name);
                // An empty text marks a parameter without a default, and it becomes a null entry
                // in defaults.
                a.defaultTexts.push_back(p.hasDefault ? std::to_string(p.defaultValue) : std::string());
            }
            for (const std::string& text : a.defaultTexts)
                a.defaults.push_back(text.empty() ? nullptr : text.c_str());
            // A table that names fewer parameters than the function takes leaves the rest unnamed.
            if (!a.names.empty() && builtin.maxArgs >= 0 && a.names.size() == size_t(builtin.maxArgs))
            {
                d.argNames = a.names.data();
                d.argDefaults = a.defaults.data();
            }
            Hand(d);
        }
        for (const auto& [name, value] : AllBuiltinConstants())
        {
            // The name is copied into a std::string so that d.name points at null-terminated text
            // for the duration of the call.
            const std::string nameText(name);
            const std::string text = ValueText(value);
            QzvmDeclaration d{};
            d.kind = QZDK_CONSTANT;
            d.flags = QZDF_BUILTIN;
            d.module = kEngineModule;
            d.name = nameText.c_str();
            d.type = static_cast<uint32_t>(value.Type());
            d.value = text.c_str();
            Hand(d);
        }
// The two error tables put their fields in different orders: runtime entries are (number, name,
// text) and compile entries are (name, number, text).
#define QUILL_LIST_RUNTIME_ERROR(num, name, text) Error(QZDK_RUNTIME_ERROR, num, text);
        QUILL_RUNTIME_ERRORS(QUILL_LIST_RUNTIME_ERROR)
#undef QUILL_LIST_RUNTIME_ERROR
#define QUILL_LIST_COMPILE_ERROR(name, num, text) Error(QZDK_COMPILE_ERROR, num, text);
        QUILL_COMPILE_ERRORS(QUILL_LIST_COMPILE_ERROR)
#undef QUILL_LIST_COMPILE_ERROR
    }

    int32_t Count() const
    {
        return m_count;
    }

private:
    void Error(uint16_t kind, int32_t number, const char* text)
    {
        QzvmDeclaration d{};
        d.kind = kind;
        d.flags = QZDF_BUILTIN;
        d.module = kEngineModule;
        // An error declaration has an empty name. Its number and message travel in number and
        // value.
        d.name = "";
        d.number = number;
        d.value = text;
        Hand(d);
    }

    QzvmDeclarationCallback m_visit;
    void* m_context;
    int32_t m_count = 0;
};

} // namespace

// Lists the modules in the order the registry returns them, then the language's own entries, and
// returns the number of callback invocations.
int32_t ListDeclarations(const Registry& registry, QzvmDeclarationCallback visit, void* context)
{
    Lister lister(visit, context);
    for (const auto& module : registry.Modules())
        lister.Module(*module);
    lister.Builtins();
    return lister.Count();
}

} // namespace quill
