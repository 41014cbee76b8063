// A text dump of a module's declarations, one item a line, for golden
// comparisons of what a module registers.
#include <sstream>

#include "tests/fake_engine/fake_engine.h"

namespace fake_engine
{
namespace
{
// Prints the raw type code in hex, then the class name if there is one, so a type code of 9 with
// className Foo comes out as "0x9 Foo". The hex setting stays inside this local stream.
std::string Type(const TypeSpec& t)
{
    std::ostringstream out;
    out << "0x" << std::hex << t.type;
    if (!t.className.empty())
    {
        out << ' ' << t.className;
    }
    return out.str();
}

// Any value outside the listed enumerators falls out of the switch and prints as "?".
std::string Kind(MemberKind kind)
{
    switch (kind)
    {
    case MemberKind::Function:
        return "function";
    case MemberKind::Sub:
        return "sub";
    case MemberKind::MethodFunction:
        return "method function";
    case MemberKind::MethodSub:
        return "method sub";
    case MemberKind::Property:
        return "property";
    }
    return "?";
}

void DumpMember(std::ostream& out, const MemberDecl& m)
{
    // std::dec is restored right after the flags, so the indices and argument counts that follow
    // print in decimal.
    out << Kind(m.kind) << ' ' << m.name << " flags=0x" << std::hex << m.flags << std::dec;
    // A property line shows its setter and getter indices and its type, then stops, so properties
    // never print an args list.
    if (m.kind == MemberKind::Property)
    {
        out << " set=" << m.setIndex << " get=" << m.index << " type=" << Type(m.result) << '\n';
        return;
    }
    out << " index=" << m.index;
    // Only the function kinds print a result type, because subs have none.
    if (m.kind == MemberKind::Function || m.kind == MemberKind::MethodFunction)
    {
        out << " result=" << Type(m.result);
    }
    // The argument range is written as min-max, so minArgs 1 and maxArgs 3 print as "args=1-3".
    out << " args=" << m.minArgs << '-' << m.maxArgs;
    for (const auto& a : m.args)
    {
        out << " (" << Type(a) << ')';
    }
    out << '\n';
}

} // namespace

// Everything is written in a fixed order: constants, then globals, then each class followed by its
// members indented by two spaces. Golden comparisons depend on this order staying the same.
std::string DumpDeclarations(const ModuleDecl& module)
{
    std::ostringstream out;
    for (const auto& c : module.constants)
    {
        out << "constant " << c.name << " type=" << c.type;
        // String constants print their text in quotes, object constants print neither text nor
        // value, and every other type prints its numeric value.
        if (c.type == QZVT_STRING)
        {
            out << " text=\"" << c.text << '"';
        }
        else if (c.type != QZVT_OBJECT)
        {
            out << " value=" << c.value;
        }
        if (!c.className.empty())
        {
            out << " class=" << c.className;
        }
        out << '\n';
    }
    for (const auto& g : module.globals)
    {
        DumpMember(out, g);
    }
    for (const auto& c : module.classes)
    {
        // The stream is back in decimal here, so class flags print in decimal. An empty base
        // prints as "-".
        out << "class " << c.name << " flags=" << c.flags << " life=" << c.lifeIndex
            << " base=" << (c.base.empty() ? "-" : c.base) << '\n';
        for (const auto& m : c.members)
        {
            out << "  ";
            DumpMember(out, m);
        }
    }
    return out.str();
}

} // namespace fake_engine
