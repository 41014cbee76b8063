// BaseKit and DesignKit loaded together into the fake engine, as a run has
// them, with helpers for the calls DesignKit's tests make.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/object/rte_object.h"
#include "tests/fake_engine/fake_engine.h"

namespace designtest
{
using fake_engine::CallResult;
using fake_engine::Value;

class DesignModuleTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    const fake_engine::ModuleDecl& DesignDeclarations() const;

    CallResult Global(const std::string& name, const std::vector<Value>& args = {});
    CallResult Method(const std::string& cls, void* object, const std::string& name,
                      const std::vector<Value>& args = {});
    CallResult Get(const std::string& cls, void* object, const std::string& name);
    CallResult Set(const std::string& cls, void* object, const std::string& name, const Value& value);
    // A new object of the class; the test owns its one reference.
    CRteObject* New(const std::string& cls);
    // The object a call returned; the test owns its reference.
    static CRteObject* ObjectOf(const CallResult& result);
    // A list with levels A, B, C and one attribute Stim (a, b, c).
    CRteObject* MakeList(const std::string& name);

    qzHINSTANCE m_instance = nullptr;
};
} // namespace designtest
