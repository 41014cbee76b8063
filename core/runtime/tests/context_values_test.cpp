// Context values read from a fake context, the current context, the
// text-to-Boolean rule, attribute references, and the callback list of the
// simple context.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/runtime/context_values.h"
#include "core/runtime/simple_context.h"

namespace
{

// Attributes on two levels: the innermost and an outer one.
class FakeContext : public CSimpleContext
{
public:
    // The innermost level: GetAttrib searches it first, and SetAttrib writes only here.
    std::map<std::string, std::string> inner;
    // The outer level: GetAttrib searches it after inner. AttribExists counts it only when
    // innermostOnly is false.
    std::map<std::string, std::string> outer;
    // Resolves names that no level holds, as a context resolving a
    // reference might, to test the existence check's second step.
    std::map<std::string, std::string> resolvedOnly;

    // Looks in inner, then outer, then resolvedOnly, and the first match wins. Every lookup in
    // these tests is expected to pass a report flag of 0.
    bool GetAttrib(const std::string& name, std::string& value, int32_t report) override
    {
        EXPECT_EQ(report, 0);
        for (auto* level : {&inner, &outer, &resolvedOnly})
        {
            auto it = level->find(name);
            if (it != level->end())
            {
                value = it->second;
                return true;
            }
        }
        return false;
    }
    void SetAttrib(const std::string& name, const std::string& value, int32_t) override { inner[name] = value; }
    // Never consults resolvedOnly, so a name found only there can be read but does not count as
    // existing.
    bool AttribExists(const std::string& name, bool innermostOnly) override
    {
        return inner.count(name) || (!innermostOnly && outer.count(name));
    }
};

// A registered object that is not a context. Tests create it before or alongside contexts to show
// that it is passed over.
class ContextValuesPlain : public CRteObject
{
};

} // namespace

// Before any context exists, every lookup gives an empty string, 0 or false.
TEST(ContextValues, NoContextGivesEmptyValues)
{
    EXPECT_EQ(qzxGetContext(), nullptr);
    EXPECT_EQ(qzxGetContextValue("Anything"), "");
    EXPECT_EQ(qzxGetContextValueLong("Anything"), 0);
    EXPECT_FALSE(qzxContextValueExists("Anything"));
}

TEST(ContextValues, ValuesOfTheCurrentContext)
{
    // The plain object is created first, yet the lookup below still finds the context.
    auto* plain = new ContextValuesPlain();
    auto* context = new FakeContext();
    context->inner = {{"Hex", "&H1F"}, {"Padded", "  42abc"}, {"Empty", ""}, {"Name", "value"}};
    context->outer = {{"Outer", "-7"}};
    context->resolvedOnly = {{"Resolved", "5"}};

    EXPECT_EQ(qzxGetContextValue("Name"), "value");
    EXPECT_EQ(qzxGetContextValue(""), "");
    EXPECT_EQ(qzxGetContextValue("Missing"), "");

    const struct
    {
        const char* name;
        int32_t value;
    } longs[] = {{"Hex", 31}, {"Padded", 42}, {"Empty", 0}, {"Name", 0}, {"Outer", -7}, {"Missing", 0}};
    for (const auto& c : longs)
    {
        EXPECT_EQ(qzxGetContextValueLong(c.name), c.value) << c.name;
    }

    EXPECT_TRUE(qzxContextValueExists("Name"));
    EXPECT_TRUE(qzxContextValueExists("Outer"));
    EXPECT_FALSE(qzxContextValueExists("Resolved")) << "resolved but on no level";
    EXPECT_FALSE(qzxContextValueExists(""));

    // The caller receives a reference with the pointer and releases it, separately from the test's
    // own reference.
    CRteObject* current = qzxGetContext();
    EXPECT_EQ(current, context);
    current->Release();
    context->Release();
    plain->Release();
}

TEST(ContextValues, FormattedNamesAndTheirLimit)
{
    auto* context = new FakeContext();
    context->inner = {{"Device3.Port", "&h10"}, {std::string(1023, 'n'), "long"}};
    // The name is formatted printf-style before lookup. The lowercase prefix &h is accepted too,
    // so &h10 is 16.
    EXPECT_EQ(qzxGetContextValueLongFmt("Device%i.Port", 3), 16);
    EXPECT_EQ(qzxGetContextValueFmt("%s", std::string(1023, 'n')), "long");
    context->inner[std::string(1024, 'n')] = "too long";
    // Names may be at most 1023 units long. A name of 1024 is never looked up, even though the
    // context holds it.
    EXPECT_EQ(qzxGetContextValueFmt("%s", std::string(1024, 'n')), "") << "1024 characters read as absent";
    EXPECT_EQ(qzxGetContextValueLongFmt("%s", ""), 0);
    // A character outside the basic plane counts as two UTF-16 units.
    const std::string astral = std::string(1022, 'n') + "\xF0\x9F\x98\x80";
    context->inner[astral] = "astral";
    EXPECT_EQ(qzxGetContextValueFmt("%s", astral), "");
    context->Release();
}

TEST(ContextValues, CurrentContextIsFoundAgainAfterTheRememberedOneGoes)
{
    auto* first = new FakeContext();
    first->inner["Which"] = "first";
    EXPECT_EQ(qzxGetContextValue("Which"), "first");
    // Once the first context is released, the next lookup finds the second one rather than
    // failing.
    first->Release();

    auto* filler = new ContextValuesPlain();
    auto* second = new FakeContext();
    second->inner["Which"] = "second";
    EXPECT_EQ(qzxGetContextValue("Which"), "second");

    // A context registered earlier wins over a later one.
    auto* third = new FakeContext();
    third->inner["Which"] = "third";
    // The third context exists, but the second is still found because it was registered earlier.
    EXPECT_EQ(qzxGetContextValue("Which"), "second");
    // FindFirstSimpleContext also returns a reference, which the caller must release.
    CSimpleContext* found = FindFirstSimpleContext();
    EXPECT_EQ(found, second);
    found->Release();
    third->Release();
    second->Release();
    filler->Release();
}

// Finding the current context walks no table, however many objects come
// before it or live without any context at all (each new display stimulus
// asks for a context value).
TEST(ContextValues, CurrentContextIsFoundWithoutWalkingTheTable)
{
    std::vector<ContextValuesPlain*> crowd;
    for (int i = 0; i < 10000; ++i)
        crowd.push_back(new ContextValuesPlain());
    // A counter of table walk steps. It must not change across both the miss and the hit below.
    const uint64_t before = CRteObject::GetTableSteps();
    EXPECT_EQ(qzxGetContext(), nullptr);
    auto* context = new FakeContext();
    context->inner["Which"] = "found";
    EXPECT_EQ(qzxGetContextValue("Which"), "found");
    EXPECT_EQ(CRteObject::GetTableSteps(), before);
    context->Release();
    for (ContextValuesPlain* plain : crowd)
        plain->Release();
}

// A value is false only when it matches one of the words below, ignoring case. Anything else is
// true, including empty text, text with surrounding spaces and "00".
TEST(ContextValues, LogicalTexts)
{
    for (const char* text : {"false", "FALSE", "0", "no", "No", "OFF", "negative", "Disabled", "disable", "DISABLE"})
    {
        EXPECT_FALSE(qzxGetLogical(text)) << text;
    }
    for (const char* text : {"", "true", "false ", " no", "1", "yes", "nope", "00"})
    {
        EXPECT_TRUE(qzxGetLogical(text)) << '"' << text << '"';
    }
}

TEST(ContextValues, AttributeReferences)
{
    // With whole set, the text must be exactly one bracketed, non-empty name with no other
    // brackets. Without it, any "[" followed later by "]" is enough, so "[]" passes and "x] [y"
    // fails.
    const struct
    {
        const char* text;
        bool whole;
        bool expected;
    } cases[] = {
        {"[a]", true, true},
        {"[Name]", true, true},
        {"[]", true, false},
        {"[a]b", true, false},
        {"[a[]", true, false},
        {"[a]]", true, false},
        {"a[b]", true, false},
        {"", true, false},
        {"text [Name] more", false, true},
        {"[]", false, true},
        {"x] [y", false, false},
        {"no brackets", false, false},
        {"[open only", false, false},
        {"", false, false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(qzxIsAttribute(c.text, c.whole), c.expected) << c.text << " whole=" << c.whole;
    }
}

namespace
{

// Entries appended by the callbacks below, in the order they ran.
std::vector<std::string> g_heard;

// Logs "A", the data text, the message number, and first and second, with "-" for a null pointer.
// For example, data "2" with message 0 and Name/Value gives "A20NameValue".
void HearA(void* data, CSimpleContext::CallbackMessage message, const char* first, const char* second)
{
    g_heard.push_back(std::string("A") + static_cast<const char*>(data) + std::to_string(message) +
                      (first ? first : "-") + (second ? second : "-"));
}

void HearB(void*, CSimpleContext::CallbackMessage, const char*, const char*)
{
    g_heard.push_back("B");
}

// The context RemovesItself unregisters from, set before it is registered.
CSimpleContext* g_context = nullptr;

void RemovesItself(void*, CSimpleContext::CallbackMessage, const char*, const char*)
{
    g_heard.push_back("R");
    g_context->UnRegisterCallback(&RemovesItself);
}

} // namespace

TEST(SimpleContext, CallbacksRunNewestFirst)
{
    auto* context = new FakeContext();
    g_heard.clear();
    static char one[] = "1";
    static char two[] = "2";
    // Registering a null function leaves nothing that runs, since no entry for it is heard.
    context->RegisterCallback(nullptr, nullptr);
    context->RegisterCallback(&HearA, one);
    context->RegisterCallback(&HearB, nullptr);
    context->RegisterCallback(&HearA, two);
    context->NotifyCallbacks(CSimpleContext::AttribSet, "Name", "Value");
    // Callbacks run in reverse order of registration. The expected log also shows that AttribSet,
    // BeginChanges and EndChanges arrive as 0, 1 and 2.
    EXPECT_EQ(g_heard, (std::vector<std::string>{"A20NameValue", "B", "A10NameValue"}));

    // Unregistering removes the newest registration of that function only.
    g_heard.clear();
    context->UnRegisterCallback(&HearA);
    // HearA with data "2" was the newest and is the one removed, so "1" still runs below.
    context->UnRegisterCallback(&RemovesItself); // not registered: nothing
    context->NotifyCallbacks(CSimpleContext::BeginChanges, nullptr, nullptr);
    EXPECT_EQ(g_heard, (std::vector<std::string>{"B", "A11--"}));

    // A callback may remove itself while the list is walked.
    g_heard.clear();
    g_context = context;
    context->RegisterCallback(&RemovesItself, nullptr);
    context->NotifyCallbacks(CSimpleContext::EndChanges, nullptr, nullptr);
    context->NotifyCallbacks(CSimpleContext::EndChanges, nullptr, nullptr);
    // On the first pass, R removes itself and the walk goes on to B and A. On the second pass R is
    // gone.
    EXPECT_EQ(g_heard, (std::vector<std::string>{"R", "B", "A12--", "B", "A12--"}));
    context->Release();
}
