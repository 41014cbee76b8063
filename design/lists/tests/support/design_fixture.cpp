/*
 * Implements the shared test fixture and its log helper. SetUp resets the design module's state,
 * installs a random generator seeded with 1, and sends every procedure call to the static Runner,
 * which finds the live fixture through ms_current, records the call and then runs onProcedure.
 * MakeList and MakeContext create objects with new and leave them for TearDown, which walks the
 * run time's object registry, shuts the design objects down so they let go of each other, and then
 * releases them over several rounds. DataLog gives each test a temporary folder with an open data
 * file, reads back its bytes or decoded text, and removes the folder when destroyed.
 */
#include "design/lists/tests/support/design_fixture.h"

#include <stdlib.h>

#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "design/lists/deletion.h"
#include "design/lists/design_state.h"
#include "design/lists/factor_exception.h"
#include "design/lists/order.h"
#include "platform/text/utf.h"

namespace designtest
{
// Runner is static, so it reaches the running test only through this pointer; SetUp sets it and
// TearDown clears it.
DesignTest* DesignTest::ms_current = nullptr;

std::string FixturePath(const std::string& name)
{
    // Falls back to the current directory when TESSALY_SOURCE_DIR is not set.
    const char* root = std::getenv("TESSALY_SOURCE_DIR");
    return std::string(root ? root : ".") + "/design/lists/tests/fixture/" + name;
}

DataLog::DataLog()
{
    // mkdtemp fills in the XXXXXX of this local array in place, so the name is copied into
    // m_folder before the array goes out of scope.
    char folder[] = "/tmp/designkit-log-XXXXXX";
    m_folder = mkdtemp(folder) ? folder : "/tmp";
    m_path = m_folder + "/run.txt";
    m_pFile = new CDataFile;
    m_pFile->SetFilename(m_path);
    // A data file opens only inside the run's folder, the current one.
    std::error_code ec;
    const std::filesystem::path previous = std::filesystem::current_path(ec);
    // Errors are collected in ec and not checked, and the previous directory is restored right
    // after Open, so the test's working directory is left as it was.
    std::filesystem::current_path(m_folder, ec);
    m_pFile->Open();
    std::filesystem::current_path(previous, ec);
}

DataLog::~DataLog()
{
    m_pFile->Close();
    m_pFile->Release();
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

std::string DataLog::Bytes() const
{
    std::ifstream in(m_path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string DataLog::Text() const
{
    return Utf16FileText(m_path);
}

std::string Utf16FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::u16string units;
    // Starts at byte 2 to skip the byte-order mark and reads little-endian pairs, so 0x41 0x00
    // gives 'A'. A trailing odd byte is dropped, and every '\r' is removed, so CRLF becomes LF.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
    {
        const char16_t unit =
            static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        if (unit != u'\r')
            units += unit;
    }
    return tessaly::Utf16ToUtf8(units);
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

// Each object returned from the registry is handled as carrying a reference of its own: other
// objects are released at once, and design objects keep theirs for the caller.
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
    // Every object is shut down before any of them is released, so references the objects hold of
    // each other are dropped first.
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
        else if (auto* file = dynamic_cast<CDataFile*>(object))
            file->Close();
    }
    // This drops the reference DesignObjects took. The loop below finds whatever is still alive
    // and releases both its lookup reference and one more, for at most 8 rounds, stopping as soon
    // as nothing is left.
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

void DesignTest::SetUp()
{
    // Each test is a run of its own, as if in a process of its own.
    designkit::ResetDesignState();
    // Seed 1 makes random orders repeat from run to run. The fixture owns the generator, and
    // TearDown unregisters it before the fixture and the generator are destroyed.
    m_random = std::make_unique<CRandomNumberGenerator>(1);
    designkit::SetRandomNumberGenerator(m_random.get());
    ms_current = this;
    designkit::SetProcedureRunner(&DesignTest::Runner);
}

void DesignTest::TearDown()
{
    // Objects are released while the runner and generator are still installed; both are cleared
    // only afterwards.
    ReleaseDesignObjects();
    designkit::SetProcedureRunner(nullptr);
    designkit::SetRandomNumberGenerator(nullptr);
    ms_current = nullptr;
}

void DesignTest::Runner(const std::string& procedure, CContext* context, qzHTHREAD)
{
    if (procedure.empty())
        throw CFactorException("Can't find procedure definition");
    // The call is recorded before the callback runs, so it counts even if the callback throws.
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
