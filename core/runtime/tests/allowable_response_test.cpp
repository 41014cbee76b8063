/*
 * Exercises allowable response sets, the holder that shares one, response data, auto responses and
 * echo clients against the input fixture's fakes. Insert is driven by tables of texts with the
 * entries, flags and error each should leave, and allowance is checked both on plain text and on
 * response data built from a device's raw records. The later tests check defaults, cloning,
 * reference counts and which objects each collection refuses.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/runtime/auto_response.h"
#include "core/runtime/tests/input_fixture.h"

using namespace tessaly;

namespace
{

// One input to Insert, with the entries, category flags and error it should leave.
struct InsertCase
{
    const char* text;
    std::vector<std::string> entries;
    bool any;
    bool anyReleases;
    std::optional<int32_t> error; // the number raised
    const char* errorText;        // part of the message, when raised
};

} // namespace

TEST(AllowableResponseManager, InsertParsesNamesGroupsAndCategories)
{
    EnsureBaseKitStrings();
    // The fake accepts 1, 2, a and b and refuses x. On an error the entries read before it stay:
    // "11" keeps 1 and raises 10002, "1 2" keeps 1 and names the blank. A repeated category is no
    // error, "a}b" leaves a and b with no error, an unclosed or unknown group raises 10000 and an
    // empty text 10001.
    const InsertCase cases[] = {
        {"12", {"1", "2"}, false, false, std::nullopt, ""},
        {"11", {"1"}, false, false, 10002, "duplicate"},
        {"{ANY}{ANY}", {}, true, false, std::nullopt, ""},
        {"{-ANY}1", {"1"}, false, true, std::nullopt, ""},
        {"a}b", {"a", "b"}, false, false, std::nullopt, ""},
        {"{abc", {}, false, false, 10000, "{abc"},
        {"1 2", {"1"}, false, false, 10000, "unrecognized:  "},
        {"", {}, false, false, 10001, "empty"},
        {"{x}", {}, false, false, 10000, "{x}"},
    };
    for (const InsertCase& c : cases)
    {
        // A fresh set per case, so entries from one case never reach the next.
        auto* set = new FakeAllowableResponseManager("12ab");
        std::optional<int32_t> raised;
        std::string message;
        try
        {
            set->Insert(c.text);
        }
        catch (const CRteException& e)
        {
            raised = static_cast<int32_t>(e.ErrNum());
            message = e.ErrMsg();
        }
        // Comparing the optionals also fails a case that expects no error but gets one.
        EXPECT_EQ(raised, c.error) << c.text;
        if (c.error)
        {
            EXPECT_NE(message.find(c.errorText), std::string::npos) << c.text << ": " << message;
        }
        std::vector<std::string> entries;
        for (uint32_t i = 1; i <= set->GetCount(); ++i)
            entries.push_back(set->GetEntry(i));
        EXPECT_EQ(entries, c.entries) << c.text;
        EXPECT_EQ(set->GetAllowsAny(), c.any) << c.text;
        EXPECT_EQ(set->GetAllowsAnyReleases(), c.anyReleases) << c.text;
        set->Release();
    }
}

TEST(AllowableResponseManager, BaseKnowsOnlyTheCategories)
{
    EnsureBaseKitStrings();
    struct Base : CAllowableResponseManager
    {
    };
    auto* set = new Base();
    try
    {
        // The base knows no names, so a plain name raises 10000 while {ANY} is still taken.
        set->Insert("a");
        ADD_FAILURE() << "no error";
    }
    catch (const CRteException& e)
    {
        EXPECT_EQ(e.ErrNum(), 10000u);
        EXPECT_STREQ(e.ErrMsg(), "The allowable response was unrecognized: a");
    }
    set->Insert("{ANY}");
    EXPECT_TRUE(set->GetAllowsAny());
    set->Release();
}

TEST(AllowableResponseManager, TextAllowanceTable)
{
    EnsureBaseKitStrings();
    struct Case
    {
        const char* set;
        const char* text;
        bool allowed;
    };
    // {ANY} allows any press but no release; releases need {-ANY}, which in turn allows no press.
    // "{-}" counts under {ANY} but not under {-ANY}, names match case-sensitively and an empty
    // text is never allowed.
    const Case cases[] = {
        {"{ANY}", "x", true},     {"{ANY}", "{-x}", false}, {"{ANY}{-ANY}", "{-x}", true},
        {"{-ANY}", "{-}", false}, {"{ANY}", "{-}", true},   {"a", "A", false},
        {"a", "a", true},         {"a", "", false},         {"{-ANY}", "x", false},
    };
    for (const Case& c : cases)
    {
        auto* set = new FakeAllowableResponseManager("ab");
        set->Insert(c.set);
        EXPECT_EQ(set->IsResponseAllowable(std::string_view(c.text)), c.allowed) << c.set << " / " << c.text;
        set->Release();
    }
}

TEST_F(InputFixture, ResponseAllowanceReadsDataStateAndText)
{
    FakeInputDevice* device = MakeOpenDevice("Keys");
    auto* set = new FakeAllowableResponseManager("ab");
    set->Insert("a{-ANY}");
    auto* response = new FakeResponseData();
    struct Case
    {
        const char* text;
        bool allowed;
    };
    // With a{-ANY}, a press of a is allowed, one of b is not, and a release of b is.
    for (const Case c : {Case{"a", true}, Case{"b", false}, Case{"{-b}", true}})
    {
        CRef<CRawInputData> record;
        record.Attach(device->ConvertResponseToRawInputData(c.text));
        ASSERT_TRUE(response->Initialize(device, record.Get()));
        EXPECT_EQ(set->IsResponseAllowable(response), c.allowed) << c.text;
    }
    // Data 0 is never allowable, not even under {ANY}.
    set->Insert("{ANY}");
    // State 1 with data 0: Initialize refuses it, and the response it leaves is not allowable even
    // once {ANY} is added.
    auto* zero = new CRawInputData();
    zero->SetState(1);
    EXPECT_FALSE(response->Initialize(device, zero));
    EXPECT_FALSE(set->IsResponseAllowable(response));
    EXPECT_FALSE(set->IsResponseAllowable(static_cast<CResponseData*>(nullptr)));
    CReferencedObject::DropReference(zero);
    set->Release();
}

TEST(AllowableResponseHolder, AssignTakesTheNewSetBeforeDroppingTheOld)
{
    auto* set = new FakeAllowableResponseManager("a");
    CAllowableResponseHolder a;
    CAllowableResponseHolder b;
    a.Attach(set);
    b.Assign(a);
    // AddRef returns the new count: a's reference, b's and this one, released next.
    EXPECT_EQ(set->AddRef(), 3);
    set->Release();
    b.Assign(a); // same set: nothing changes
    a.Clear();
    EXPECT_EQ(b.Get(), set);
    b.Clear();
    EXPECT_EQ(b.Get(), nullptr);
}

TEST_F(InputFixture, ResponseDataInitializeCloneAndEmptyValues)
{
    FakeInputDevice* device = MakeOpenDevice("Keys");
    auto* response = new FakeResponseData();
    EXPECT_EQ(response->GetData(), 0u);
    EXPECT_EQ(response->GetTime(), 0u);
    EXPECT_EQ(response->GetReferencedObject(), nullptr);

    auto* record = new CRawInputData();
    record->SetData('x');
    // State 0 with data x reads as the release {-x}, bit 0 of the state clear.
    record->SetState(0);
    record->SetTime(1234);
    ASSERT_TRUE(response->Initialize(device, record));
    EXPECT_EQ(response->GetResponse(), "{-x}");
    EXPECT_EQ(response->GetState() & 1, 0u);
    // The clone keeps the time and shares the raw record; its user tag is not copied back to the
    // original.
    CResponseData* copy = response->Clone();
    copy->SetUserTag("tag");
    EXPECT_EQ(copy->GetTime(), 1234u);
    EXPECT_EQ(response->GetUserTag(), "");
    CRawInputData* shared = copy->GetRawInputData();
    EXPECT_EQ(shared, record);
    CReferencedObject::DropReference(shared);

    record->SetData(0x80); // the fake gives no text for it
    // A failed Initialize clears the response text and the data.
    EXPECT_FALSE(response->Initialize(device, record));
    EXPECT_EQ(response->GetResponse(), "");
    EXPECT_EQ(response->GetData(), 0u);
    CReferencedObject::DropReference(record);

    auto* collection = new CResponseDataCollection();
    auto* notAResponse = new CAutoResponse();
    // The response data collection refuses an auto response by raising.
    EXPECT_THROW(collection->InternalAdd(notAResponse, ""), CRteException);
    collection->InternalAdd(copy, "");
    EXPECT_EQ(collection->GetCount(), 1u);
}

TEST_F(InputFixture, AutoResponseDefaultsAndCollection)
{
    auto* response = new CAutoResponse();
    EXPECT_EQ(response->GetResponseTime(), -999999);
    EXPECT_EQ(response->GetDelay(), 0);
    auto* collection = new CAutoResponseCollection();
    collection->Add(response, "");
    EXPECT_THROW(collection->Add(new FakeEchoClient(), ""), CRteException);
}

TEST_F(InputFixture, EchoClientEnablingAndManagers)
{
    auto* client = new FakeEchoClient();
    client->AddEchoData("ab");
    EXPECT_TRUE(client->IsModified());
    EXPECT_EQ(client->GetEchoData(), "ab");
    // Enabling twice counts one change, and enabling clears the echo data while disabling keeps
    // it.
    client->SetEnabled(true);
    client->SetEnabled(true);
    EXPECT_EQ(client->GetChangeCount(), 1);
    EXPECT_EQ(client->GetEchoData(), "");
    client->AddEchoData("c");
    client->SetEnabled(false);
    EXPECT_EQ(client->GetEchoData(), "c");

    auto* plain = new CEchoClientCollection(true, true, true);
    plain->Add(client, "");
    // Removing from a plain collection does not detach the client; removal from the manager does,
    // once.
    plain->Remove(client);
    EXPECT_EQ(client->GetDetachCount(), 0);
    EXPECT_THROW(plain->Add(new CAutoResponse(), ""), CRteException);

    auto* manager = new CEchoClientManager();
    manager->InternalAdd(client, "");
    manager->InternalRemove(client);
    EXPECT_EQ(client->GetDetachCount(), 1);
}
