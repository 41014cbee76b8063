// The configuration client over a recording store.
#include <gtest/gtest.h>

#include <map>

#include "core/runtime/runtime_config.h"

namespace
{

// A configuration store over a map keyed "section|key". It counts every GetValue and SetValue call
// in calls and keeps its reference count in refs, which starts at 1 for the test's own hold.
class Store : public IRuntimeConfiguration
{
public:
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    int32_t GetValue(const std::string& section, const std::string& key, RuntimeConfigValue& value) override
    {
        ++calls;
        auto it = values.find(section + "|" + key);
        // An unknown key returns -1 and leaves value as it was.
        if (it == values.end())
        {
            return -1;
        }
        value = it->second;
        return 0;
    }
    int32_t SetValue(const std::string& section, const std::string& key,
                     const RuntimeConfigValue& value) override
    {
        ++calls;
        values[section + "|" + key] = value;
        return 0;
    }
    // Starts at the test's own reference. The client's AddRef and Release move it, so the expected
    // 2, 4 and back to 1 show how many clients hold the store.
    uint32_t refs = 1;
    int calls = 0;
    std::map<std::string, RuntimeConfigValue> values;
};

} // namespace

TEST(RuntimeConfigurationClient, TypedReadsAndWrites)
{
    Store store;
    {
        CRuntimeConfigurationClient client(&store);
        // Constructing the client takes one reference.
        EXPECT_EQ(store.refs, 2u);
        client.SetValueLong("Devices\\Keyboard", "NumLockOnOpen", 1);
        client.SetValueDouble("S", "D", 2.5);
        client.SetValueString("S", "T", "text");
        const uint8_t bytes[] = {1, 2, 3};
        client.SetValueBinary("S", "B", bytes, 3);

        EXPECT_EQ(client.GetValueLong("Devices\\Keyboard", "NumLockOnOpen"), 1);
        EXPECT_EQ(client.GetValueDouble("S", "D"), 2.5);
        EXPECT_EQ(client.GetValueString("S", "T"), "text");
        // Another kind than asked for counts as absent.
        EXPECT_EQ(client.GetValueLong("S", "D"), 0);
        EXPECT_EQ(client.GetValueString("S", "D"), "");
        EXPECT_EQ(client.GetValueDouble("S", "T"), 0.0);

        // length starts at 99 so the test can see it overwritten: with 3 on success, and with 0
        // when the key is absent or the value is not a byte array.
        uint32_t length = 99;
        uint16_t type = 0;
        EXPECT_EQ(client.GetValueBinary("S", "B", length, &type), (std::vector<uint8_t>{1, 2, 3}));
        EXPECT_EQ(length, 3u);
        EXPECT_EQ(type, RuntimeConfigValue::TypeByteArray);
        length = 99;
        EXPECT_TRUE(client.GetValueBinary("S", "absent", length).empty());
        EXPECT_EQ(length, 0u);
        length = 99;
        EXPECT_TRUE(client.GetValueBinary("S", "T", length).empty()); // not an array
        EXPECT_EQ(length, 0u);

        CRuntimeConfigurationClient copy(client);
        CRuntimeConfigurationClient assigned(nullptr);
        assigned = copy;
        // client, copy and assigned each hold one reference besides the test's: 1 + 3 = 4.
        // Assigning over the null client adds one reference and releases nothing.
        EXPECT_EQ(store.refs, 4u);
    }
    // Leaving the scope releases all three clients.
    EXPECT_EQ(store.refs, 1u);
}

TEST(RuntimeConfigurationClient, EmptyNamesAndNoStoreNeverCallTheStore)
{
    Store store;
    CRuntimeConfigurationClient client(&store);
    client.SetValueLong("", "k", 1);
    client.SetValueString("s", "", "x");
    EXPECT_EQ(client.GetValueLong("", "k"), 0);
    EXPECT_EQ(client.GetValueString("s", ""), "");
    // An empty section or key name is turned away before reaching the store, so calls stays 0 for
    // both reads and writes.
    EXPECT_EQ(store.calls, 0);

    CRuntimeConfigurationClient none(nullptr);
    none.SetValueLong("s", "k", 1);
    uint32_t length = 5;
    EXPECT_TRUE(none.GetValueBinary("s", "k", length).empty());
    EXPECT_EQ(length, 0u);
}

TEST(RuntimeConfigurationClient, ModuleKeepsTheHostStoreUntilReleased)
{
    Store store;
    EXPECT_EQ(qzxGetRuntimeConfiguration(), nullptr);
    qzxSetRuntimeConfiguration(&store);
    IRuntimeConfiguration* got = qzxGetRuntimeConfiguration();
    EXPECT_EQ(got, &store);
    // qzxGetRuntimeConfiguration hands back a reference of its own, which the caller releases.
    // ReleaseRuntimeConfiguration then drops the module's reference, leaving refs at 1.
    got->Release();
    ReleaseRuntimeConfiguration();
    EXPECT_EQ(store.refs, 1u);
    EXPECT_EQ(qzxGetRuntimeConfiguration(), nullptr);
}
