// tessaly-reference: writes the script reference (every class, member, argument, constant, cast, record,
// built-in, key name and error number a script can use) from what the modules beside it register with
// the engine, and checks a written copy and the guide's mentions of members against it.
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/message_table_export.h"
#include "devices/keys/keyboard_key_table.h"
#include "host/clock_definition_catalog.h"
#include "quill/qzvm_declarations.h"

namespace fs = std::filesystem;

namespace
{

constexpr const char* kRegenerate = "build/bin/tessaly-reference --out docs/reference.md";

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

struct Argument
{
    std::string type;
    std::string name;
    std::string defaultText;
};

struct Member
{
    std::string name;
    uint16_t kind = 0;
    uint16_t flags = 0;
    std::string type; // result or property type; empty for a Sub
    std::string typeClass;
    int32_t minArgs = 0;
    int32_t maxArgs = 0;
    std::vector<Argument> args;
    std::string meaning; // one line on what it does, where the notes give one
};

struct Class
{
    std::string module;
    std::string name;
    std::string base; // "Module.Name" or empty
    bool predeclared = false;
    std::vector<Member> members;
    std::string cast; // the function that casts an object to it
};

struct Field
{
    std::string name;
    std::string type;
};

struct Record
{
    std::string name;
    std::vector<Field> fields;
};

struct Constant
{
    std::string name;
    std::string type;
    std::string value;
};

struct ErrorEntry
{
    int32_t number = 0;
    std::string text;
};

struct Module
{
    std::string name;
    std::map<std::string, Class> classes; // by lower-case name
    std::vector<Record> records;
    std::vector<Constant> constants;
    std::vector<Member> functions;
    std::map<int32_t, std::string> messages; // the module's error numbers and texts
    // Failures its members report as an object's last error, by the number GetLastErrorNumber gives.
    std::vector<ErrorEntry> lastErrors;
};

struct Catalog
{
    std::map<std::string, Module> modules; // by name
    std::vector<ErrorEntry> runtimeErrors;
    std::vector<ErrorEntry> compileErrors;
    std::string lastClassModule;
    std::string lastClass;
    // What the member notes say that the modules do not register: a member no class has, a count of
    // names that is not the member's, a class some of whose members are named and some not.
    std::vector<std::string> noteFaults;
};

std::string TypeName(uint32_t word, const char* typeName)
{
    std::string name;
    switch (word & QZVT_TYPEMASK)
    {
    case QZVT_EMPTY:
        name = (word & QZTW_ARRAY) ? "Variant" : "";
        break;
    case QZVT_INTEGER:
        name = "Integer";
        break;
    case QZVT_LONG:
        name = "Long";
        break;
    case QZVT_SINGLE:
        name = "Single";
        break;
    case QZVT_DOUBLE:
        name = "Double";
        break;
    case QZVT_CURRENCY:
        name = "Currency";
        break;
    case QZVT_DATE:
        name = "Date";
        break;
    case QZVT_STRING:
        name = "String";
        break;
    case QZVT_DISPATCH:
        name = "Object";
        break;
    case QZVT_ERROR:
        name = "Error";
        break;
    case QZVT_BOOLEAN:
        name = "Boolean";
        break;
    case QZVT_BYTE:
        name = "Byte";
        break;
    case QZVT_OBJECT:
    case QZVT_RECORD:
        name = typeName && *typeName ? typeName : "Object";
        // A class named with its module reads by its short name, as scripts write it.
        if (const char* dot = std::strrchr(name.c_str(), '.'))
            name = dot + 1;
        break;
    default:
        name = "Variant";
        break;
    }
    if (word & (QZTW_ARRAY | QZVT_ARRAY))
        name += "()";
    if (word & QZTW_BYREF)
        name = "ByRef " + name;
    return name;
}

void Collect(const QzvmDeclaration* d, void* context)
{
    Catalog& catalog = *static_cast<Catalog*>(context);
    if (d->kind == QZDK_RUNTIME_ERROR || d->kind == QZDK_COMPILE_ERROR)
    {
        auto& list = d->kind == QZDK_RUNTIME_ERROR ? catalog.runtimeErrors : catalog.compileErrors;
        list.push_back({d->number, d->value ? d->value : ""});
        return;
    }
    Module& module = catalog.modules[d->module];
    module.name = d->module;
    switch (d->kind)
    {
    case QZDK_CONSTANT:
        module.constants.push_back({d->name, TypeName(d->type, d->typeName), d->value ? d->value : ""});
        return;
    case QZDK_TYPE:
        module.records.push_back({d->name, {}});
        return;
    case QZDK_FIELD:
        if (!module.records.empty())
            module.records.back().fields.push_back({d->name, TypeName(d->type, d->typeName)});
        return;
    case QZDK_CLASS:
    {
        Class& cls = module.classes[Lower(d->name)];
        cls.module = d->module;
        cls.name = d->name;
        cls.base = d->value ? d->value : "";
        cls.predeclared = (d->flags & QZDF_PREDECLARED) != 0;
        return;
    }
    default:
        break;
    }
    Member m;
    m.name = d->name;
    m.kind = d->kind;
    m.flags = d->flags;
    m.type = d->kind == QZDK_SUB ? "" : TypeName(d->type, d->typeName);
    m.typeClass = (d->type & QZVT_TYPEMASK) == QZVT_OBJECT && d->typeName ? d->typeName : "";
    m.minArgs = d->minArgs;
    m.maxArgs = d->maxArgs;
    for (int32_t i = 0; i < d->maxArgs; ++i)
    {
        Argument a;
        if (d->argTypes)
            a.type = TypeName(d->argTypes[i], d->argTypeNames ? d->argTypeNames[i] : nullptr);
        if (d->argNames && d->argNames[i])
            a.name = d->argNames[i];
        if (d->argDefaults && d->argDefaults[i])
            a.defaultText = d->argDefaults[i];
        m.args.push_back(a);
    }
    if (d->owner)
        module.classes[Lower(d->owner)].members.push_back(std::move(m));
    else
        module.functions.push_back(std::move(m));
}

// The first text a module gives for a number is the one its lookup finds.
void CollectMessage(int32_t number, const char* text, void* context)
{
    static_cast<std::map<int32_t, std::string>*>(context)->try_emplace(number, text ? text : "");
}

void CollectLastError(int32_t number, const char* text, void* context)
{
    static_cast<std::vector<ErrorEntry>*>(context)->push_back({number, text ? text : ""});
}

// The module's own export of that name: dlsym also finds the export of a module this one links (BaseKit's).
void* OwnExport(void* handle, const fs::path& file, const char* name)
{
    void* found = dlsym(handle, name);
    Dl_info where{};
    std::error_code ec;
    if (found && dladdr(found, &where) && where.dli_fname && fs::equivalent(where.dli_fname, file, ec))
        return found;
    return nullptr;
}

// Loads the modules of the folder the way the script host does: every "*.qzn" file, sorted by name, in one
// engine instance.
struct ModuleNames
{
    std::vector<fs::path> files;
    size_t next = 0;
};

int16_t NextModule(char* buffer, size_t size, void* context)
{
    auto& names = *static_cast<ModuleNames*>(context);
    while (names.next < names.files.size())
    {
        const std::string path = names.files[names.next++].string();
        if (path.size() + 1 <= size)
        {
            std::memcpy(buffer, path.c_str(), path.size() + 1);
            return -1;
        }
    }
    return 0;
}

// The names of a note's arguments, split at the commas outside quotes: "Text, Sep = \",\"".
std::vector<Argument> NoteArguments(std::string_view text)
{
    std::vector<Argument> out;
    std::string piece;
    bool quoted = false;
    auto finish = [&]()
    {
        auto trim = [](std::string t)
        {
            const size_t a = t.find_first_not_of(' ');
            const size_t b = t.find_last_not_of(' ');
            return a == std::string::npos ? std::string() : t.substr(a, b - a + 1);
        };
        Argument a;
        const size_t eq = piece.find(" = ");
        a.name = trim(eq == std::string::npos ? piece : piece.substr(0, eq));
        if (eq != std::string::npos)
            a.defaultText = trim(piece.substr(eq + 3));
        out.push_back(a);
        piece.clear();
    };
    for (char c : text)
    {
        if (c == '"')
            quoted = !quoted;
        if (c == ',' && !quoted)
        {
            finish();
            continue;
        }
        piece += c;
    }
    if (!piece.empty() || !out.empty())
        finish();
    return out;
}

bool TakesArguments(const Member& m)
{
    return m.kind != QZDK_PROPERTY && m.maxArgs != 0;
}

// One line of the member notes: "Module.Class.Member(Name, Name = default): what it does".
struct MemberNote
{
    std::string member;
    std::optional<std::string> arguments; // none for a member that takes none
    std::string meaning;
    std::string where; // "file:line", for the faults
};

std::optional<std::vector<MemberNote>> ReadMemberNotes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::vector<MemberNote> notes;
    std::string line;
    for (size_t number = 1; std::getline(in, line); ++number)
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        MemberNote note;
        note.where = path.string() + ":" + std::to_string(number);
        size_t at = 0;
        while (at < line.size() && (std::isalnum(static_cast<unsigned char>(line[at])) || line[at] == '_' ||
                                    line[at] == '.'))
            ++at;
        note.member = line.substr(0, at);
        if (at < line.size() && line[at] == '(')
        {
            // The closing bracket outside quotes: a default may be a text with a bracket in it.
            bool quoted = false;
            size_t close = at + 1;
            for (; close < line.size() && (quoted || line[close] != ')'); ++close)
                if (line[close] == '"')
                    quoted = !quoted;
            const std::string inside = line.substr(at + 1, close - at - 1);
            if (inside.find_first_not_of(' ') != std::string::npos)
                note.arguments = inside;
            at = close + 1;
        }
        if (at < line.size() && line[at] == ':')
        {
            note.meaning = line.substr(at + 1);
            note.meaning.erase(0, note.meaning.find_first_not_of(' '));
        }
        else if (at < line.size())
            note.member.clear(); // read as a malformed line below
        notes.push_back(std::move(note));
    }
    return notes;
}

// Gives the registered members the names, defaults and meanings of the notes, and records each note that
// does not fit what the modules register, and each member whose arguments are left without names.
void ApplyMemberNotes(Catalog& catalog, const std::vector<MemberNote>& notes)
{
    for (const MemberNote& note : notes)
    {
        const std::string key = note.member;
        const size_t last = key.rfind('.');
        const size_t first = key.find('.');
        auto fault = [&](const std::string& why) { catalog.noteFaults.push_back(note.where + ": " + key + ": " + why); };
        if (first == std::string::npos)
        {
            fault("a line reads Module.Class.Member(Name, Name = default): what it does");
            continue;
        }
        if (key.empty())
        {
            fault("a line reads Module.Class.Member(Name, Name = default): what it does");
            continue;
        }
        auto module = catalog.modules.find(key.substr(0, first));
        if (module == catalog.modules.end())
        {
            fault("no module of that name");
            continue;
        }
        std::vector<Member>* members = &module->second.functions;
        std::string className;
        if (last != first)
        {
            className = key.substr(first + 1, last - first - 1);
            auto cls = module->second.classes.find(Lower(className));
            if (cls == module->second.classes.end() || cls->second.name != className)
            {
                fault("the module has no class " + className);
                continue;
            }
            members = &cls->second.members;
        }
        const std::string name = key.substr(last + 1);
        const std::vector<Argument> names = note.arguments ? NoteArguments(*note.arguments) : std::vector<Argument>{};
        // Of members of one name (Item by name and by number), the first in registration order that takes
        // as many arguments and is not named yet: two notes name two such forms in that order.
        Member* target = nullptr;
        int forms = 0;
        for (Member& m : *members)
            if (m.name == name)
            {
                ++forms;
                const bool fits = note.arguments && TakesArguments(m) && m.maxArgs == int32_t(names.size()) &&
                                  m.args[0].name.empty();
                if (!target || (fits && !(note.arguments && TakesArguments(*target) &&
                                          target->maxArgs == int32_t(names.size()) &&
                                          target->args[0].name.empty())))
                    target = &m;
            }
        if (!target)
        {
            fault("no member of that name is registered");
            continue;
        }
        if (!note.arguments)
        {
            if (TakesArguments(*target) && forms == 1)
                fault("it takes arguments; the note names none");
        }
        else if (!TakesArguments(*target) || target->maxArgs != int32_t(names.size()))
        {
            fault("the note names " + std::to_string(names.size()) + " arguments; the member takes " +
                  std::to_string(TakesArguments(*target) ? target->maxArgs : 0));
            continue;
        }
        else
        {
            for (size_t i = 0; i < names.size(); ++i)
            {
                target->args[i].name = names[i].name;
                target->args[i].defaultText = names[i].defaultText;
            }
        }
        if (!note.meaning.empty())
            target->meaning = note.meaning;
    }
    // Every argument of every module's members has its name: a member added without a note is named here.
    auto unnamed = [](const Member& m) { return TakesArguments(m) && !m.args.empty() && m.args[0].name.empty(); };
    for (const auto& [moduleName, module] : catalog.modules)
    {
        if (moduleName == "Quill")
            continue; // the language's own name theirs
        for (const auto& [key, cls] : module.classes)
            for (const Member& m : cls.members)
                if (unnamed(m))
                    catalog.noteFaults.push_back(moduleName + "." + cls.name + "." + m.name +
                                                 ": its arguments have no names; add a line for it to the member notes");
        for (const Member& m : module.functions)
            if (unnamed(m))
                catalog.noteFaults.push_back(moduleName + "." + m.name +
                                             ": its arguments have no names; add a line for it to the member notes");
    }
}

std::optional<Catalog> LoadCatalog(const fs::path& folder, const std::vector<MemberNote>& notes)
{
    ModuleNames names{FindModuleFiles(folder)};
    int32_t result = 0;
    qzHINSTANCE instance = QzvmCreateInstance(QZVM_INSTANCE_VERSION, &NextModule, &result, &names, 0);
    if (!instance)
    {
        std::cerr << "tessaly-reference: the engine refused the modules of " << folder << " (" << result
                  << ")\n";
        return std::nullopt;
    }
    Catalog catalog;
    QzvmListDeclarations(instance, &Collect, &catalog);
    // Each module's message table, through the module the engine loaded.
    for (const fs::path& file : names.files)
    {
        void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
        if (!handle)
            continue;
        if (auto get = reinterpret_cast<TessalyGetMessageTableFn>(OwnExport(handle, file, "GetMessageTable")))
        {
            Module& module = catalog.modules[file.stem().string()];
            module.name = file.stem().string();
            get(&CollectMessage, &module.messages);
        }
        if (auto get = reinterpret_cast<TessalyGetMessageTableFn>(OwnExport(handle, file, "GetLastErrorTable")))
        {
            Module& module = catalog.modules[file.stem().string()];
            module.name = file.stem().string();
            get(&CollectLastError, &module.lastErrors);
        }
        dlclose(handle);
    }
    QzvmDestroyInstance(instance);
    // A cast is a global function "C" + class name that takes one object and returns that class.
    for (auto& [moduleName, module] : catalog.modules)
    {
        std::vector<Member> kept;
        for (Member& f : module.functions)
        {
            const std::string target = f.name.size() > 1 ? Lower(f.name.substr(1)) : "";
            auto cls = module.classes.find(target);
            if (f.kind == QZDK_FUNCTION && f.name[0] == 'C' && f.minArgs == 1 && f.maxArgs == 1 &&
                cls != module.classes.end() && Lower(f.type) == target)
                cls->second.cast = f.name;
            else
                kept.push_back(std::move(f));
        }
        module.functions = std::move(kept);
    }
    ApplyMemberNotes(catalog, notes);
    return catalog;
}

// ---- Writing -----------------------------------------------------------------------------------------

std::string Code(const std::string& text)
{
    return "`" + text + "`";
}

// Table cells: a bar would end the cell.
std::string Cell(const std::string& text)
{
    std::string out;
    for (char c : text)
    {
        if (c == '|')
            out += "\\|";
        else
            out += c;
    }
    return out;
}

// A constant's value as a reader takes it: a text of control characters (which the engine gives as the
// expression a script writes, Chr$(13) & Chr$(10)) is said in words first, since `Chr$(10)` alone reads as
// an eight-character text; the empty text is said as such.
std::string ValueText(const std::string& value)
{
    static const std::map<int, std::string> names = {
        {0, "null character"}, {8, "backspace"},     {9, "tab"},           {10, "line feed"},
        {11, "vertical tab"},  {12, "form feed"},    {13, "carriage return"}};
    if (value == "\"\"")
        return "the empty text, " + Code(value);
    static const std::regex chr(R"(Chr\$\(([0-9]+)\))");
    std::vector<std::string> words;
    for (std::sregex_iterator it(value.begin(), value.end(), chr), end; it != end; ++it)
    {
        const auto name = names.find(std::stoi((*it)[1].str()));
        words.push_back(name != names.end() ? name->second : "character " + (*it)[1].str());
    }
    if (words.empty())
        return Code(value);
    std::string said;
    for (size_t i = 0; i < words.size(); ++i)
        said += (i == 0 ? "" : i + 1 == words.size() ? " and " : ", ") + words[i];
    return said + ", " + Code(value);
}

std::string ClassAnchor(const std::string& module, const std::string& name)
{
    return Lower(module + "-" + name);
}

std::string ClassLink(const Catalog& catalog, const std::string& name)
{
    // A class named "Module.Name" or "Name": link to it when the reference holds it.
    std::string module;
    std::string shortName = name;
    if (size_t dot = name.rfind('.'); dot != std::string::npos)
    {
        module = name.substr(0, dot);
        shortName = name.substr(dot + 1);
    }
    for (const auto& [moduleName, m] : catalog.modules)
    {
        if (!module.empty() && Lower(moduleName) != Lower(module))
            continue;
        auto it = m.classes.find(Lower(shortName));
        if (it != m.classes.end())
            return "[" + Code(it->second.name) + "](#" + ClassAnchor(moduleName, it->second.name) + ")";
    }
    return Code(shortName);
}

std::string Arguments(const Member& m)
{
    if (m.maxArgs < 0)
    {
        std::string out;
        for (size_t i = 0; i < size_t(m.minArgs); ++i)
            out += (i ? ", " : "") + std::string("value");
        return out + (m.minArgs ? ", " : "") + "...";
    }
    std::string out;
    for (size_t i = 0; i < m.args.size(); ++i)
    {
        const Argument& a = m.args[i];
        std::string text = a.name.empty() ? a.type : a.name;
        if (!a.name.empty() && !a.type.empty())
            text += " As " + a.type;
        if (!a.defaultText.empty())
            text += " = " + a.defaultText;
        if (int32_t(i) >= m.minArgs)
            text = "[" + text + "]";
        out += (i ? ", " : "") + text;
    }
    return out;
}

std::string Signature(const Member& m)
{
    if (m.kind == QZDK_PROPERTY)
        return m.name;
    return m.name + "(" + Arguments(m) + ")";
}

std::string MemberKindText(const Member& m)
{
    if (m.kind == QZDK_PROPERTY)
        return (m.flags & QZDF_WRITE) ? "property" : "property, read-only";
    return m.kind == QZDK_SUB ? "sub" : "function";
}

bool ByName(const Member& a, const Member& b)
{
    const std::string la = Lower(a.name);
    const std::string lb = Lower(b.name);
    if (la != lb)
        return la < lb;
    return a.args.size() < b.args.size();
}

const Class* FindClass(const Catalog& catalog, const std::string& name);

// The members a class has from the classes it is based on, nearest first, each under the class that
// declares it; a member the class itself (or a nearer base) declares again is left out.
void WriteInherited(std::ostream& out, const Catalog& catalog, const Class& cls)
{
    std::set<std::string> seen;
    for (const Member& m : cls.members)
        seen.insert(Lower(m.name));
    const Class* base = cls.base.empty() ? nullptr : FindClass(catalog, cls.base);
    for (int depth = 0; base && depth < 32; ++depth)
    {
        std::vector<Member> members;
        for (const Member& m : base->members)
            if (seen.insert(Lower(m.name)).second)
                members.push_back(m);
        std::stable_sort(members.begin(), members.end(), ByName);
        if (!members.empty())
        {
            out << "Inherited from " << ClassLink(catalog, base->module + "." + base->name) << ":";
            for (size_t i = 0; i < members.size(); ++i)
                out << (i ? ", " : " ") << Code(members[i].name);
            out << ".\n\n";
        }
        base = base->base.empty() ? nullptr : FindClass(catalog, base->base);
    }
}

void WriteClass(std::ostream& out, const Catalog& catalog, const Class& cls)
{
    out << "<a id=\"" << ClassAnchor(cls.module, cls.name) << "\"></a>\n\n";
    out << "#### " << cls.name << "\n\n";
    std::vector<std::string> facts;
    if (!cls.base.empty())
        facts.push_back("Based on " + ClassLink(catalog, cls.base) + ", whose members it has too.");
    if (cls.predeclared)
        facts.push_back(
            "One object for the whole run, reached through its constant; `New` of it is refused.");
    if (!cls.cast.empty())
        facts.push_back("Cast: " + Code(cls.cast + "(object)") + " gives it as a " + Code(cls.name) + ".");
    for (const std::string& fact : facts)
        out << fact << "\n";
    if (!facts.empty())
        out << "\n";
    if (cls.members.empty())
        out << "No members of its own.\n\n";
    std::vector<Member> members = cls.members;
    std::stable_sort(members.begin(), members.end(), ByName);
    // A column of meanings only where the notes give one for a member of the class.
    const bool meanings =
        std::any_of(members.begin(), members.end(), [](const Member& m) { return !m.meaning.empty(); });
    if (!members.empty())
        out << (meanings ? "| member | kind | type | what it does |\n|---|---|---|---|\n"
                         : "| member | kind | type |\n|---|---|---|\n");
    for (const Member& m : members)
    {
        std::string kind = MemberKindText(m);
        if (m.flags & QZDF_DEFAULT)
            kind += ", default";
        const std::string type =
            m.typeClass.empty() ? Code(m.type.empty() ? "-" : m.type) : ClassLink(catalog, m.typeClass);
        out << "| " << Cell(Code(Signature(m))) << " | " << kind << " | " << Cell(m.type.empty() ? "" : type)
            << (meanings ? " | " + Cell(m.meaning) : std::string()) << " |\n";
    }
    if (!members.empty())
        out << "\n";
    WriteInherited(out, catalog, cls);
}

void WriteFunctions(std::ostream& out, const Catalog& catalog, std::vector<Member> functions, bool builtin)
{
    std::stable_sort(functions.begin(), functions.end(), ByName);
    out << "| function | kind | type |\n|---|---|---|\n";
    for (const Member& f : functions)
    {
        std::string name = Signature(f);
        if (builtin && (f.flags & QZDF_DOLLAR))
            name = f.name + "$(" + Arguments(f) + ")`, `" + name;
        const std::string type =
            f.typeClass.empty() ? Code(f.type.empty() ? "-" : f.type) : ClassLink(catalog, f.typeClass);
        out << "| " << Cell(Code(name)) << " | " << (f.kind == QZDK_SUB ? "sub" : "function") << " | "
            << Cell(f.type.empty() ? "" : type) << " |\n";
    }
    out << "\n";
}

void WriteConstants(std::ostream& out, std::vector<Constant> constants)
{
    std::stable_sort(constants.begin(), constants.end(),
                     [](const Constant& a, const Constant& b) { return Lower(a.name) < Lower(b.name); });
    out << "| constant | type | value |\n|---|---|---|\n";
    for (const Constant& c : constants)
        out << "| " << Code(c.name) << " | " << Code(c.type) << " | "
            << (c.value.empty() ? std::string() : Cell(ValueText(c.value))) << " |\n";
    out << "\n";
}

void WriteRecords(std::ostream& out, std::vector<Record> records)
{
    std::stable_sort(records.begin(), records.end(),
                     [](const Record& a, const Record& b) { return Lower(a.name) < Lower(b.name); });
    for (const Record& r : records)
    {
        out << "#### " << r.name << "\n\n";
        out << "`Dim x As " << r.name << "`: a record of fields, in this order.\n\n";
        out << "| field | type |\n|---|---|\n";
        for (const Field& f : r.fields)
            out << "| " << Code(f.name) << " | " << Code(f.type) << " |\n";
        out << "\n";
    }
}

// A message's line ends and tabs, as a table cell can hold them.
std::string MessageCell(const std::string& text)
{
    std::string out;
    for (char c : text)
    {
        if (c == '\n')
            out += "<br>";
        else if (c == '\t')
            out += ' ';
        else if (c == '\r')
            continue;
        else
            out += c;
    }
    return Cell(out);
}

void WriteErrors(std::ostream& out, const std::vector<ErrorEntry>& errors)
{
    out << "| number | text |\n|---|---|\n";
    for (const ErrorEntry& e : errors)
        out << "| " << e.number << " | " << MessageCell(e.text) << " |\n";
    out << "\n";
}

void WriteKeyNames(std::ostream& out)
{
    size_t count = 0;
    const keyskit::KeyLookup* table = keyskit::ReverseTable(count);
    std::vector<std::string> presses;
    std::set<std::string> seen;
    for (size_t i = 0; i < count; ++i)
        if (table[i].state == 1 && seen.insert(table[i].name).second)
            presses.push_back(table[i].name);
    out << "The names a keyboard's responses carry, as masks and automatic responses write them "
           "(`\"{SPACE}\"`, "
           "`\"a\"`). A release is the name with a minus: "
        << Code(keyskit::ReleaseName("a")) << ", " << Code(keyskit::ReleaseName("{SPACE}"))
        << ". Names compare with regard to case: `a` is the key alone, `A` with Shift or Caps Lock.\n\n";
    std::string line;
    for (const std::string& name : presses)
    {
        std::string item = "`` " + name + " ``";
        if (name.find('`') == std::string::npos)
            item = Code(name);
        if (!line.empty() && line.size() + item.size() + 1 > 100)
        {
            out << line << "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + item;
    }
    out << line << "\n\n";
}

std::string Generate(const Catalog& catalog)
{
    std::ostringstream out;
    out << "# Script reference\n\n"
           "Every class, member, argument, constant, record type, cast and built-in function a script can "
           "use, the key names of the keyboard, and the error numbers of the modules and of the language, as "
           "the modules register them with the engine and give them out. This page is written by a program "
           "from the modules' own "
           "registration tables; do not edit it by hand. After a change to a module, write it again with\n\n"
           "    "
        << kRegenerate
        << "\n\n"
           "The researcher's guide ([guide.md](guide.md)) says what these do. How to read the tables:\n\n"
           "- A member's arguments are given in order by name and type (`TimeLimit As Long`; the language's own "
           "functions by name alone); one in brackets may be left out, and `= value` says what an omitted one "
           "stands for. The built-in functions' names may be used in a call "
           "(`Mid(String:=s, Start:=2)`); a module member's arguments are passed by position only, in order: "
           "the compiler refuses a name written before `:=` with 1031 \"Named argument not found\".\n"
           "- `ByRef`: the call may change the variable passed. `()` after a type: an array.\n"
           "- A property is read and assigned (`x.Name = \"A\"`; `Set` for an object), unless it says "
           "read-only. The default member is the one an object stands for with an argument list "
           "(`list(2)` is `list.Item(2)`).\n"
           "- A class based on another has that class's members too: each class lists them, under the class "
           "that declares them (\"Inherited from\").\n"
           "- A cast (`CSlideText(obj)`) gives an object held as a general one (an `RteObject`, what "
           "`Objects.Item(...)` returns) as its own class, so that its own members can be reached.\n\n";
    out << "## Modules\n\n";
    for (const auto& [name, module] : catalog.modules)
    {
        if (name == "Quill")
            continue;
        out << "- [" << name << "](#module-" << Lower(name) << "): " << module.classes.size() << " classes, "
            << module.constants.size() << " constants, " << module.messages.size() << " error numbers"
            << (module.lastErrors.empty() ? std::string()
                                          : ", " + std::to_string(module.lastErrors.size()) + " last-error numbers")
            << "\n";
    }
    out << "- [The language's own functions and constants](#the-languages-own-functions-and-constants)\n"
           "- [Key names](#key-names)\n"
           "- [Error numbers of the language](#error-numbers-of-the-language)\n\n";
    for (const auto& [name, module] : catalog.modules)
    {
        if (name == "Quill")
            continue;
        out << "<a id=\"module-" << Lower(name) << "\"></a>\n\n## " << name << "\n\n";
        if (!module.classes.empty())
        {
            out << "### Classes of " << name << "\n\n";
            for (const auto& [key, cls] : module.classes)
                WriteClass(out, catalog, cls);
        }
        if (!module.records.empty())
        {
            out << "### Record types of " << name << "\n\n";
            WriteRecords(out, module.records);
        }
        if (!module.functions.empty())
        {
            out << "### Functions and subs of " << name << "\n\n";
            WriteFunctions(out, catalog, module.functions, false);
        }
        if (!module.constants.empty())
        {
            out << "### Constants of " << name << "\n\n";
            WriteConstants(out, module.constants);
        }
        if (!module.messages.empty())
        {
            out << "### Error numbers of " << name << "\n\n"
                << "The texts of the errors " << name
                << " raises, as `Err.Number` and `Err.Description` give them; `%s`, `%i` and the like stand "
                   "for the names and numbers each error fills in.\n\n";
            std::vector<ErrorEntry> errors;
            for (const auto& [number, text] : module.messages)
                errors.push_back({number, text});
            WriteErrors(out, errors);
        }
        if (!module.lastErrors.empty())
        {
            out << "### Last-error numbers of " << name << "\n\n"
                << "Failures that " << name
                << " reports instead of raising them: the member's result says it failed, and the object's "
                   "`GetLastErrorNumber` and `GetLastErrorMessage` give the number and the text below. The "
                   "programs that report the same failures (`tessaly-convert`, the notice at the end of a run) "
                   "print the same number, as \"error N\".\n\n";
            WriteErrors(out, module.lastErrors);
        }
    }
    auto quill = catalog.modules.find("Quill");
    out << "## The language's own functions and constants\n\n"
           "Part of Quill itself, whatever modules are loaded. A function marked with its `$` form also "
           "has that form, which returns a String. The statements (`Open`, `Print #`, `Line Input #`, "
           "`Close`, `Err.Raise`, ...) are in the language's description.\n\n";
    if (quill != catalog.modules.end())
    {
        out << "### Functions\n\n";
        WriteFunctions(out, catalog, quill->second.functions, true);
        out << "### Constants\n\n";
        WriteConstants(out, quill->second.constants);
    }
    out << "## Key names\n\n";
    WriteKeyNames(out);
    out << "## Error numbers of the language\n\n"
           "Errors a run raises from the language itself; `Err.Number` holds the number and "
           "`Err.Description` the text. Each module's own errors are listed in its section.\n\n";
    WriteErrors(out, catalog.runtimeErrors);
    out << "Errors the compiler reports, with the line and column (`%s` stands for the name or text it "
           "names):\n\n";
    WriteErrors(out, catalog.compileErrors);
    return out.str();
}

// ---- Checking ------------------------------------------------------------------------------------------

std::optional<std::string> ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The first line where two texts differ, counted from 1.
size_t FirstDifference(const std::string& a, const std::string& b, std::string& lineA, std::string& lineB)
{
    std::istringstream ia(a);
    std::istringstream ib(b);
    size_t line = 0;
    while (true)
    {
        ++line;
        const bool moreA = static_cast<bool>(std::getline(ia, lineA));
        const bool moreB = static_cast<bool>(std::getline(ib, lineB));
        if (!moreA)
            lineA = "(the end of the file)";
        if (!moreB)
            lineB = "(the end of the file)";
        if (!moreA && !moreB)
            return 0;
        if (!moreA || !moreB || lineA != lineB)
            return line;
    }
}

const Class* FindClass(const Catalog& catalog, const std::string& name)
{
    std::string module;
    std::string shortName = name;
    if (size_t dot = name.rfind('.'); dot != std::string::npos)
    {
        module = Lower(name.substr(0, dot));
        shortName = name.substr(dot + 1);
    }
    for (const auto& [moduleName, m] : catalog.modules)
    {
        if (!module.empty() && Lower(moduleName) != module)
            continue;
        auto it = m.classes.find(Lower(shortName));
        if (it != m.classes.end())
            return &it->second;
    }
    return nullptr;
}

// The member of the class or of a class it is based on; null when none has it.
const Member* FindMember(const Catalog& catalog, const Class* cls, const std::string& name)
{
    for (int depth = 0; cls && depth < 32; ++depth)
    {
        for (const Member& m : cls->members)
            if (Lower(m.name) == Lower(name))
                return &m;
        cls = cls->base.empty() ? nullptr : FindClass(catalog, cls->base);
    }
    return nullptr;
}

// The class an object constant (`Rte`) stands for, or null.
const Class* ObjectConstantClass(const Catalog& catalog, const std::string& name)
{
    for (const auto& [moduleName, m] : catalog.modules)
        for (const Constant& c : m.constants)
            if (c.name == name && c.value.empty())
                return FindClass(catalog, c.type);
    return nullptr;
}

int CheckListedMembers(const Catalog& catalog, const fs::path& page, const std::string& text);
int CheckErrorTexts(const Catalog& catalog, const fs::path& page, const std::string& text);

// Every `Class.Member` (and `Constant.Member.Member`) written in the page names a member that exists.
// A name before the dot that is neither a class nor an object constant is a script's variable or a file
// name and is not checked.
int CheckMentions(const Catalog& catalog, const fs::path& page)
{
    std::optional<std::string> text = ReadText(page);
    if (!text)
    {
        std::cerr << "tessaly-reference: cannot read " << page.string() << "\n";
        return 1;
    }
    int faults = CheckListedMembers(catalog, page, *text) + CheckErrorTexts(catalog, page, *text);
    static const std::regex chain(R"(\b([A-Za-z_][A-Za-z0-9_]*)((?:\.[A-Za-z_][A-Za-z0-9_]*)+))");
    std::istringstream lines(*text);
    std::string line;
    size_t lineNumber = 0;
    while (std::getline(lines, line))
    {
        ++lineNumber;
        for (std::sregex_iterator it(line.begin(), line.end(), chain), end; it != end; ++it)
        {
            // Only what stands right after a backtick or in an indented code line is a script's text.
            const size_t at = static_cast<size_t>(it->position(0));
            const bool code = line.rfind("    ", 0) == 0 || (at > 0 && line[at - 1] == '`');
            if (!code || (at > 0 && line[at - 1] == '.'))
                continue;
            const std::string first = (*it)[1].str();
            const Class* cls = FindClass(catalog, first);
            bool isClass = cls != nullptr && cls->name == first;
            if (!isClass)
                cls = ObjectConstantClass(catalog, first);
            std::vector<std::string> parts;
            std::string rest = (*it)[2].str();
            for (size_t dot = 0; dot != std::string::npos;)
            {
                const size_t next = rest.find('.', dot + 1);
                parts.push_back(
                    rest.substr(dot + 1, next == std::string::npos ? std::string::npos : next - dot - 1));
                dot = next;
            }
            if (!cls)
            {
                // "Module.Class": the module's class must exist.
                auto module = catalog.modules.find(first);
                if (module != catalog.modules.end() && !parts.empty() &&
                    std::isupper(static_cast<unsigned char>(parts[0][0])) &&
                    !module->second.classes.count(Lower(parts[0])))
                {
                    std::cerr << page.string() << ":" << lineNumber << ": " << first << "." << parts[0]
                              << ": the module " << first << " has no class " << parts[0] << "\n";
                    ++faults;
                }
                continue;
            }
            std::string walked = first;
            for (const std::string& part : parts)
            {
                const Member* member = FindMember(catalog, cls, part);
                if (!member)
                {
                    std::cerr << page.string() << ":" << lineNumber << ": " << walked << "." << part << ": "
                              << cls->name << " has no member " << part
                              << " (see docs/reference.md for its members)\n";
                    ++faults;
                    break;
                }
                walked += "." + part;
                cls = member->typeClass.empty() ? nullptr : FindClass(catalog, member->typeClass);
                if (!cls)
                    break;
            }
        }
    }
    return faults;
}

// Calls check(paragraph, line) for each paragraph of the page's prose, its lines joined by spaces so that a
// sentence may run over line ends; `line` is its first line. Tables, headings and indented code end a
// paragraph and are left out.
template <class F> void ForEachParagraph(const std::string& text, F&& check)
{
    std::istringstream lines(text);
    std::string line;
    std::string paragraph;
    size_t lineNumber = 0;
    size_t paragraphLine = 1;
    while (std::getline(lines, line))
    {
        ++lineNumber;
        if (line.empty() || line.rfind("    ", 0) == 0 || line[0] == '|' || line[0] == '#')
        {
            if (!paragraph.empty())
                check(paragraph, paragraphLine);
            paragraph.clear();
            paragraphLine = lineNumber + 1;
            continue;
        }
        paragraph += (paragraph.empty() ? "" : " ") + line;
    }
    if (!paragraph.empty())
        check(paragraph, paragraphLine);
}

// Prose names members by a list before their class: "`Size`, `Channels` and `BitsPerSample` of the
// `SoundBuffer`". Each name so listed, within the clause, is a member of that class.
int CheckListedMembers(const Catalog& catalog, const fs::path& page, const std::string& text)
{
    static const std::regex ofClass(R"(\bof (?:the|a|an|its|each) `([A-Z][A-Za-z0-9_]*)`)");
    static const std::regex name(R"(`([A-Z][A-Za-z0-9_]*)`)");
    int faults = 0;
    ForEachParagraph(
        text,
        [&](const std::string& paragraph, size_t paragraphLine)
        {
            for (std::sregex_iterator it(paragraph.begin(), paragraph.end(), ofClass), end; it != end; ++it)
            {
                const Class* cls = FindClass(catalog, (*it)[1].str());
                if (!cls || cls->name != (*it)[1].str())
                    continue;
                // The clause before "of the `Class`": back to the last stop, colon, semicolon or bracket.
                const size_t at = static_cast<size_t>(it->position(0));
                const size_t start = paragraph.find_last_of(".;:()", at == 0 ? 0 : at - 1);
                const std::string clause =
                    paragraph.substr(start == std::string::npos ? 0 : start + 1,
                                     at - (start == std::string::npos ? 0 : start + 1));
                for (std::sregex_iterator n(clause.begin(), clause.end(), name), none; n != none; ++n)
                {
                    if (!FindMember(catalog, cls, (*n)[1].str()))
                    {
                        std::cerr << page.string() << ":" << paragraphLine << ": `" << (*n)[1].str()
                                  << "` of the `" << cls->name << "`: " << cls->name << " has no member "
                                  << (*n)[1].str() << " (see docs/reference.md for its members)\n";
                        ++faults;
                    }
                }
            }
        });
    return faults;
}

// Whether `text` is what the start of a message template reads, a printf field (`%s`, `%i`, `%08x`,
// `%I64d`) standing for any run of characters.
bool TemplateStartsWith(std::string_view templ, std::string_view text)
{
    if (text.empty())
        return true;
    if (templ.empty())
        return false;
    if (templ[0] == '%' && templ.size() > 1 && templ[1] != '%')
    {
        size_t end = 1;
        while (end < templ.size() && std::strchr("-+ #0123456789.lhI", templ[end]))
            ++end;
        if (end < templ.size())
            ++end; // the conversion letter
        for (size_t taken = 0; taken <= text.size(); ++taken)
            if (TemplateStartsWith(templ.substr(end), text.substr(taken)))
                return true;
        return false;
    }
    if (templ[0] == '%' && templ.size() > 1)
        templ.remove_prefix(1); // "%%" reads as one "%"
    return templ[0] == text[0] && TemplateStartsWith(templ.substr(1), text.substr(1));
}

// An error number that the page quotes with its text (`18030 "No sound has been loaded."`) has that text,
// or the start of it, in a module's table. Numbers that no module's table holds (the language's, and those
// a module raises with a text of its own) are not checked.
int CheckErrorTexts(const Catalog& catalog, const fs::path& page, const std::string& text)
{
    static const std::regex quoted(R"re((-?\b[0-9]{2,5}),? \(?"([^"]+)")re");
    int faults = 0;
    ForEachParagraph(
        text,
        [&](const std::string& paragraph, size_t paragraphLine)
        {
            for (std::sregex_iterator it(paragraph.begin(), paragraph.end(), quoted), end; it != end; ++it)
            {
                const int32_t number = std::stoi((*it)[1].str());
                const std::string said = (*it)[2].str();
                std::vector<std::string> texts;
                for (const auto& [name, module] : catalog.modules)
                {
                    if (auto found = module.messages.find(number); found != module.messages.end())
                        texts.push_back(found->second);
                    for (const ErrorEntry& e : module.lastErrors)
                        if (e.number == number)
                            texts.push_back(e.text);
                }
                if (texts.empty())
                    continue;
                // A quotation that leaves out the start ("… is it") may begin anywhere in the text.
                std::string_view wanted = said;
                bool anywhere = false;
                for (std::string_view cut : {std::string_view("\u2026"), std::string_view("...")})
                    if (wanted.substr(0, cut.size()) == cut)
                    {
                        wanted.remove_prefix(cut.size());
                        anywhere = true;
                    }
                while (!wanted.empty() && wanted.front() == ' ')
                    wanted.remove_prefix(1);
                for (std::string_view cut : {std::string_view("\u2026"), std::string_view("...")})
                    if (wanted.size() >= cut.size() && wanted.substr(wanted.size() - cut.size()) == cut)
                        wanted.remove_suffix(cut.size());
                bool agrees = false;
                for (const std::string& t : texts)
                    for (size_t from = 0; from <= (anywhere ? t.size() : 0) && !agrees; ++from)
                        agrees = TemplateStartsWith(std::string_view(t).substr(from), wanted);
                if (!agrees)
                {
                    std::cerr << page.string() << ":" << paragraphLine << ": error " << number
                              << " is quoted as \"" << said << "\", but its text is \"" << texts.front()
                              << "\" (see docs/reference.md)\n";
                    ++faults;
                }
            }
        });
    return faults;
}

int Usage()
{
    std::cerr << "usage: tessaly-reference [--modules FOLDER] [--notes FILE] --out FILE\n"
                 "       tessaly-reference [--modules FOLDER] [--notes FILE] --check FILE [--mentions PAGE...]\n"
                 "Writes the script reference from the modules in FOLDER (default: the program's own "
                 "folder) and the member notes of FILE (default: tools/reference/member_notes.txt of the "
                 "source), or checks that FILE holds it and that every Class.Member the PAGEs name exists.\n";
    return 2;
}

fs::path OwnFolder()
{
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : self.parent_path();
}

} // namespace

int main(int argc, char** argv)
{
    fs::path modules = OwnFolder();
    fs::path notesPath = TESSALY_REFERENCE_NOTES;
    std::optional<fs::path> outPath;
    std::optional<fs::path> checkPath;
    std::vector<fs::path> pages;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--modules" && i + 1 < argc)
            modules = argv[++i];
        else if (arg == "--notes" && i + 1 < argc)
            notesPath = argv[++i];
        else if (arg == "--out" && i + 1 < argc)
            outPath = argv[++i];
        else if (arg == "--check" && i + 1 < argc)
            checkPath = argv[++i];
        else if (arg == "--mentions")
        {
            while (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0)
                pages.emplace_back(argv[++i]);
        }
        else
            return Usage();
    }
    if (outPath.has_value() == checkPath.has_value())
        return Usage();
    std::optional<std::vector<MemberNote>> notes = ReadMemberNotes(notesPath);
    if (!notes)
    {
        std::cerr << "tessaly-reference: cannot read the member notes " << notesPath.string() << "\n";
        return 1;
    }
    std::optional<Catalog> catalog = LoadCatalog(modules, *notes);
    if (!catalog)
        return 1;
    const std::string text = Generate(*catalog);
    // A note that does not fit the modules is drift as a stale page is: neither writes nor checks clean.
    for (const std::string& fault : catalog->noteFaults)
        std::cerr << fault << "\n";
    if (!catalog->noteFaults.empty())
        return 1;
    if (outPath)
    {
        const fs::path temporary = outPath->string() + ".new";
        {
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            out << text;
            if (!out.flush())
            {
                std::cerr << "tessaly-reference: cannot write " << temporary.string() << "\n";
                return 1;
            }
        }
        std::error_code ec;
        fs::rename(temporary, *outPath, ec);
        if (ec)
        {
            std::cerr << "tessaly-reference: cannot write " << outPath->string() << ": " << ec.message()
                      << "\n";
            return 1;
        }
        return 0;
    }
    int faults = 0;
    std::optional<std::string> written = ReadText(*checkPath);
    if (!written)
    {
        std::cerr << "tessaly-reference: " << checkPath->string() << " is missing; write it with\n    "
                  << kRegenerate << "\n";
        ++faults;
    }
    else if (*written != text)
    {
        std::string was;
        std::string now;
        const size_t line = FirstDifference(*written, text, was, now);
        std::cerr << "tessaly-reference: " << checkPath->string()
                  << " is not what the modules register; write it again with\n    " << kRegenerate
                  << "\nand commit it. First difference, line " << line << ":\n  file:    " << was
                  << "\n  modules: " << now << "\n";
        ++faults;
    }
    for (const fs::path& page : pages)
        faults += CheckMentions(*catalog, page);
    return faults == 0 ? 0 : 1;
}
