// BaseKit and VisualKit's script surface loaded together into the fake
// engine, as a run has them, with helpers for the calls the tests make.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/object/rte_object.h"
#include "tests/fake_engine/fake_engine.h"

namespace visualtest
{
using fake_engine::CallResult;
using fake_engine::Value;

// The two modules in one fake engine instance.
class VisualModule
{
public:
    void Load();
    void Unload();

    const fake_engine::ModuleDecl& VisualDeclarations() const;

    CallResult Global(const std::string& name, const std::vector<Value>& args = {});
    CallResult Method(const std::string& cls, void* object, const std::string& name,
                      const std::vector<Value>& args = {});
    CallResult Get(const std::string& cls, void* object, const std::string& name);
    CallResult Set(const std::string& cls, void* object, const std::string& name, const Value& value);
    // Calls the index directly, with the slots given (slot 0 first).
    CallResult Call(uint16_t index, std::vector<qzVARIANT> slots);
    // A new object of the class; the test owns its one reference.
    CRteObject* New(const std::string& cls);
    // The object a call returned; the test owns its reference.
    static CRteObject* ObjectOf(const CallResult& result);

    // A one-dimensional array of count records of elementSize bytes each
    // (free with fake_engine::FreeArray).
    static qzHARRAY MakeRecordArray(int32_t count, uint32_t elementSize);
    qzHTHREAD MainThread() const { return fake_engine::MainThread(m_instance); }
    // The references an object holds now.
    static uint32_t References(CRteObject* object);

    qzHINSTANCE m_instance = nullptr;
};

class VisualModuleTest : public ::testing::Test, public VisualModule
{
protected:
    void SetUp() override { Load(); }
    void TearDown() override { Unload(); }
};
} // namespace visualtest
