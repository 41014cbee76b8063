// SimpleContext's bindings driven through the engine over a two-level
// context of the test's own.
#include <gtest/gtest.h>

#include <map>

#include "common/rte_exception.h"
#include "core/runtime/simple_context.h"
#include "core/script/module_state.h"
#include "tests/fake_engine/fake_engine.h"

namespace
{

using fake_engine::CallMethod;
using fake_engine::Value;

// A context with two levels. GetAttrib searches inner before outer, so an inner value hides an
// outer one, and it records every report flag. A missing name throws -990 when report is nonzero
// and returns false otherwise; SetAttrib writes only to inner.
class TwoLevelContext : public CSimpleContext
{
public:
    std::map<std::string, std::string> inner, outer;
    std::vector<int32_t> reports;
    bool GetAttrib(const std::string& name, std::string& value, int32_t report) override
    {
        reports.push_back(report);
        for (auto* level : {&inner, &outer})
        {
            if (auto it = level->find(name); it != level->end())
            {
                value = it->second;
                return true;
            }
        }
        if (report)
        {
            throw CRteException(-990, "no such attribute", false);
        }
        return false;
    }
    void SetAttrib(const std::string& name, const std::string& value, int32_t) override { inner[name] = value; }
    // innermostOnly limits the check to inner.
    bool AttribExists(const std::string& name, bool innermostOnly) override
    {
        return inner.count(name) || (!innermostOnly && outer.count(name));
    }
};

TEST(ContextBindings, AttributesThroughTheScriptSurface)
{
    qzHINSTANCE instance = fake_engine::CreateInstance({{"BaseKit", &Init, &Register, &RuntimeCallback, &Term}});
    ASSERT_NE(instance, nullptr);
    auto* context = new TwoLevelContext();
    context->outer["Subject"] = "7";

    // GetAttrib passes report 1, so the missing name raises -990. GetAttribOrDefault passes 0 and
    // yields the default, which gives the recorded reports {1, 1, 0}.
    EXPECT_EQ(CallMethod(instance, "SimpleContext", context, "GetAttrib", {Value::String("Subject")}).resultText, "7");
    auto missing = CallMethod(instance, "SimpleContext", context, "GetAttrib", {Value::String("Nope")});
    EXPECT_TRUE(missing.raised);
    EXPECT_EQ(missing.number, -990);
    EXPECT_EQ(CallMethod(instance, "SimpleContext", context, "GetAttribOrDefault",
                         {Value::String("Nope"), Value::String("fallback")})
                  .resultText,
              "fallback");
    EXPECT_EQ(context->reports, (std::vector<int32_t>{1, 1, 0}));

    EXPECT_FALSE(CallMethod(instance, "SimpleContext", context, "SetAttrib", {Value::String("Block"), Value::String("2")})
                     .raised);
    EXPECT_EQ(context->inner["Block"], "2");
    // AttribExists returns -1 for true and 0 for false. With true as the extra argument only inner
    // counts, so "Subject", which is only in outer, gives 0, while "Block", set into inner, gives
    // -1.
    struct Case
    {
        const char* name;
        std::vector<Value> extra;
        int16_t expected;
    } cases[] = {
        {"Subject", {}, -1},
        {"Subject", {Value::Boolean(false)}, -1},
        {"Subject", {Value::Boolean(true)}, 0},
        {"Block", {Value::Boolean(true)}, -1},
        {"Nope", {}, 0},
    };
    for (const auto& c : cases)
    {
        std::vector<Value> args{Value::String(c.name)};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(CallMethod(instance, "SimpleContext", context, "AttribExists", args).result.boolVal, c.expected)
            << c.name << " " << c.extra.size();
    }
    context->Release();
    QzvmDestroyInstance(instance);
}

} // namespace
