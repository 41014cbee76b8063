// The engine interface's late-bound half and its system check: GetTypeInfoCount, GetTypeInfo over the
// module's type libraries 1 to 5 (none on this system), GetIDsOfNames and Invoke through the type
// information, and the dispatch exception 1000 that Compile and Run answer on a kernel too old.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/tests/host_fixture.h"

using namespace tessaly;

namespace
{

std::vector<std::string> g_libraries; // every type library asked for, in order
ITypeInfo* g_offered = nullptr;       // what the loader answers (null: no library)
int32_t g_kernelMajor = 6;

// Type information that records its calls: member "Run" is id 9.
class RecordingTypeInfo final : public ITypeInfo
{
public:
    HRESULT QueryInterface(const InterfaceId&, void** object) override
    {
        *object = nullptr;
        return HrNoInterface;
    }
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    HRESULT GetIDsOfNames(const char* const* names, uint32_t count, int32_t* ids) override
    {
        for (uint32_t i = 0; i < count; ++i)
            ids[i] = std::string(names[i]) == "Run" ? 9 : -1;
        return ids[0] == 9 ? HrOk : HrFail;
    }
    HRESULT Invoke(void* instance, int32_t member, uint16_t, void*, void*, ExceptionInfo*, uint32_t*) override
    {
        invokedOn = instance;
        invokedMember = member;
        return HrOk;
    }

    uint32_t refs = 1;
    void* invokedOn = nullptr;
    int32_t invokedMember = 0;
};

ScriptHostServices DispatchServices()
{
    ScriptHostServices services = hosttest::TestServices();
    services.loadTypeInfo = [](const std::string& library, const InterfaceId& iid) -> ITypeInfo*
    {
        EXPECT_TRUE(iid == IID_IQuillEngine);
        g_libraries.push_back(library);
        // The third library is the one that describes the interface.
        if (!g_offered || g_libraries.size() < 3)
            return nullptr;
        g_offered->AddRef();
        return g_offered;
    };
    services.getSystemVersion = [](int32_t* major, int32_t* minor)
    {
        *major = g_kernelMajor;
        *minor = 1;
    };
    return services;
}

class EngineDispatch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_libraries.clear();
        g_offered = nullptr;
        g_kernelMajor = 6;
        ScriptHostFolders folders;
        folders.moduleFolder = m_modules.Path();
        folders.hostProgramFolder = m_modules.Path();
        folders.versionFile = m_modules.Path() / "TrialCore.so";
        m_engine = new CComQuillEngine(folders, DispatchServices());
    }
    void TearDown() override
    {
        if (m_engine)
            m_engine->Release();
    }

    IQuillEngine* Engine() { return m_engine; }

    hosttest::TempFolder m_modules;
    CComQuillEngine* m_engine = nullptr;
};

TEST_F(EngineDispatch, WithoutATypeLibraryLateBindingFailsAfterTryingTheFiveIndexes)
{
    uint32_t count = 0;
    EXPECT_EQ(Engine()->GetTypeInfoCount(&count), HrOk);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(Engine()->GetTypeInfoCount(nullptr), HrPointer);

    ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
    EXPECT_EQ(Engine()->GetTypeInfo(0, 0, &info), HrFail);
    EXPECT_EQ(info, nullptr);
    const std::string file = (m_modules.Path() / "TrialCore.so").string();
    EXPECT_EQ(g_libraries, (std::vector<std::string>{file + "\\1", file + "\\2", file + "\\3", file + "\\4",
                                                     file + "\\5"}));

    const char* names[] = {"Run"};
    int32_t id = 0;
    EXPECT_EQ(Engine()->GetIDsOfNames(IID_NULL, names, 1, 0, &id), HrFail);
    ExceptionInfo exception;
    EXPECT_EQ(Engine()->Invoke(9, IID_NULL, 0, 1, nullptr, nullptr, &exception, nullptr), HrFail);
    // Each call looked again: nothing was cached.
    EXPECT_EQ(g_libraries.size(), 15u);

    void* dispatch = nullptr;
    ASSERT_EQ(Engine()->QueryInterface(IID_IDispatch, &dispatch), HrOk);
    EXPECT_EQ(dispatch, static_cast<void*>(Engine()));
    Engine()->Release();
}

TEST_F(EngineDispatch, ATypeLibraryThatLoadsIsCachedAndCarriesTheLateBoundCalls)
{
    RecordingTypeInfo typeInfo;
    g_offered = &typeInfo;
    ITypeInfo* info = nullptr;
    ASSERT_EQ(Engine()->GetTypeInfo(0, 0, &info), HrOk);
    EXPECT_EQ(info, &typeInfo);
    EXPECT_EQ(g_libraries.size(), 3u);
    info->Release();

    const char* names[] = {"Run"};
    int32_t id = 0;
    EXPECT_EQ(Engine()->GetIDsOfNames(IID_NULL, names, 1, 0, &id), HrOk);
    EXPECT_EQ(id, 9);
    const char* unknown[] = {"Fly"};
    EXPECT_EQ(Engine()->GetIDsOfNames(IID_NULL, unknown, 1, 0, &id), HrFail);
    EXPECT_EQ(Engine()->Invoke(9, IID_NULL, 0, 1, nullptr, nullptr, nullptr, nullptr), HrOk);
    EXPECT_EQ(typeInfo.invokedOn, static_cast<void*>(Engine()));
    EXPECT_EQ(typeInfo.invokedMember, 9);
    EXPECT_EQ(g_libraries.size(), 3u) << "the type information was cached";
    // The engine holds its one reference until it goes.
    EXPECT_EQ(typeInfo.refs, 2u);
    m_engine->Release();
    m_engine = nullptr;
    EXPECT_EQ(typeInfo.refs, 1u);
}

TEST_F(EngineDispatch, AKernelTooOldRefusesCompileAndRunWithDispatchException1000)
{
    g_kernelMajor = 2;
    int32_t line = -5;
    std::string text = "untouched";
    VARIANT_BOOL succeeded = 7;
    EXPECT_EQ(Engine()->Compile("x", &line, nullptr, &text, &succeeded), HrDispatchException);
    EXPECT_EQ(line, -5);
    EXPECT_EQ(text, "untouched");
    EXPECT_EQ(succeeded, 7);
    ExceptionInfo exception;
    ASSERT_TRUE(m_engine->GetLastException(&exception));
    EXPECT_EQ(exception.code, 1000);
    EXPECT_EQ(exception.description, "Unable to Compile on this version of Windows");

    int32_t number = -5;
    EXPECT_EQ(Engine()->Run("x", &line, &number, &text, nullptr, &succeeded), HrDispatchException);
    EXPECT_EQ(number, -5);
    ASSERT_TRUE(m_engine->GetLastException(&exception));
    EXPECT_EQ(exception.code, 1000);
    EXPECT_EQ(exception.description, "Unable to Run on this version of Windows");
    // A null succeeded pointer is refused first.
    EXPECT_EQ(Engine()->Run("x", nullptr, nullptr, nullptr, nullptr, nullptr), HrPointer);

    // A kernel from 3.0 on, or a release that could not be read, goes on to the work.
    for (int32_t major : {3, 6, 0})
    {
        g_kernelMajor = major;
        EXPECT_EQ(Engine()->Compile("x", nullptr, nullptr, nullptr, &succeeded), HrOk) << major;
        EXPECT_FALSE(m_engine->GetLastException(&exception)) << major;
    }
}

} // namespace
