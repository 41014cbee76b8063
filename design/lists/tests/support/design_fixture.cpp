#include "design/lists/tests/support/design_fixture.h"

#include "design/lists/design_state.h"
#include "design/lists/factor_exception.h"
#include "design/lists/order.h"
#include "platform/text/utf.h"

namespace designtest
{
DesignTest* DesignTest::ms_current = nullptr;

void MemoryLog::Indent()
{
    for (int i = 1; i < m_depth; ++i)
        m_text += '\t';
}

void MemoryLog::WriteText(const std::string& text)
{
    Indent();
    m_text += text;
}

void MemoryLog::WriteAttribute(const std::string& name, const std::string& value)
{
    Indent();
    m_text += name + ": ";
    for (char c : value)
    {
        if (c == '\t')
            m_text += "\\t";
        else if (c == '\n')
            m_text += "\\n";
        else if (c != '\r')
            m_text += c;
    }
    m_text += '\n';
}

void MemoryLog::WriteVersionPersist()
{
    m_text += "VersionPersist: 1\n";
}

std::string MemoryLog::Bytes() const
{
    std::string bytes = "\xFF\xFE";
    for (char16_t unit : tessaly::Utf8ToUtf16(m_text))
    {
        if (unit == u'\n')
        {
            bytes += std::string("\r\0", 2);
        }
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

void DesignTest::SetUp()
{
    m_random = std::make_unique<CRandomNumberGenerator>(1);
    designkit::SetRandomNumberGenerator(m_random.get());
    ms_current = this;
    designkit::SetProcedureRunner(&DesignTest::Runner);
}

void DesignTest::TearDown()
{
    CRteObject::ReleaseAll();
    designkit::SetProcedureRunner(nullptr);
    designkit::SetRandomNumberGenerator(nullptr);
    ms_current = nullptr;
}

void DesignTest::Runner(const std::string& procedure, CContext* context, qzHTHREAD)
{
    if (procedure.empty())
        throw CFactorException("Can't find procedure definition");
    ms_current->calls.push_back(procedure);
    if (ms_current->onProcedure)
        ms_current->onProcedure(procedure, context);
}

CFactor* DesignTest::MakeList(const std::string& name, std::initializer_list<std::string> levels,
                              std::initializer_list<std::string> attributes)
{
    CFactor* list = new CListObject;
    list->InitList(name);
    for (const std::string& attribute : attributes)
        list->AddAttrib(attribute);
    for (const std::string& level : levels)
        list->AddLevel(level);
    return list;
}

CContext* DesignTest::MakeContext()
{
    return new CContext;
}

std::vector<std::string> DesignTest::Draw(CFactorSpace* space, int count)
{
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
    {
        const CellSpec next = space->GetOrder()->GetNext();
        std::string name;
        if (next.IsEmpty() || !space->GetAttrib(next, space->GetSpaceName(), name))
            name = next.IsEmpty() ? "<none>" : next.GetText();
        names.push_back(name);
    }
    return names;
}
} // namespace designtest
