#include "design/lists/tests/support/design_fixture.h"

#include "design/lists/deletion.h"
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

namespace
{
// The module's own objects; the run time's shared objects (the task
// schedule, events of others) are left to their owners.
bool IsDesignObject(CRteObject* object)
{
    return dynamic_cast<CFactorSpace*>(object) || dynamic_cast<COrder*>(object) ||
           dynamic_cast<CDeletion*>(object) || dynamic_cast<CTrigger*>(object) ||
           dynamic_cast<CContext*>(object) || dynamic_cast<CCellSpec*>(object);
}

std::vector<CRteObject*> DesignObjects()
{
    std::vector<CRteObject*> found;
    const int32_t count = CRteObject::GetRteObjectCount();
    for (int32_t i = 1; i <= count; ++i)
    {
        CRteObject* object = CRteObject::GetRteObject(i);
        if (!object)
            continue;
        if (IsDesignObject(object))
            found.push_back(object); // keeps the reference until released below
        else
            object->Release();
    }
    return found;
}
} // namespace

void DesignTest::ReleaseDesignObjects()
{
    // Shut every design object down first (that lets go of the references
    // they hold of each other), then drop the creators' references.
    std::vector<CRteObject*> objects = DesignObjects();
    for (CRteObject* object : objects)
    {
        if (auto* space = dynamic_cast<CFactorSpace*>(object))
            space->Shutdown();
        else if (auto* order = dynamic_cast<COrder*>(object))
            order->Shutdown();
        else if (auto* deletion = dynamic_cast<CDeletion*>(object))
            deletion->Shutdown();
        else if (auto* context = dynamic_cast<CContext*>(object))
            context->Shutdown();
    }
    for (CRteObject* object : objects)
        object->Release();
    for (int round = 0; round < 8; ++round)
    {
        objects = DesignObjects();
        if (objects.empty())
            break;
        for (CRteObject* object : objects)
        {
            object->Release(); // ours
            object->Release(); // the creator's
        }
    }
}

void DesignTest::TearDown()
{
    ReleaseDesignObjects();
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
