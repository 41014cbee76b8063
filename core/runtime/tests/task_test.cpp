/*
 * Exercises CRecordingTask and CTaskManager against two fixture events, one named Stim.OnsetTime
 * and the never-firing event. Create looks up an event, action, parameter source and data type by
 * case-insensitive name, and raises a numbered, non-fatal CRteException when a lookup fails. Later
 * tests read the custom value or event data back as integers, bytes and text, and check how each
 * type converts or fails. Arm, Disarm, Terminate and Close move a task through its states and
 * change the event's armed count, and the manager takes in its custom task collection when it
 * arms. TaskErrorOf turns a raised error into a number so that a case table can compare it.
 */
#include "core/runtime/task.h"

#include <gtest/gtest.h>

#include "common/integer.h"
#include "common/rte_exception.h"
#include "core/runtime/event_manager.h"
#include "core/runtime/task_manager.h"
#include "core/runtime/tests/task_fixture.h"

namespace
{

using namespace tasktest;

// Identity of the fixture's Stim.OnsetTime event, kept apart from kNeverEventGuid.
const GUID kTaskTestGuid = {0x22222222, 0x3333, 0x4444, {5, 5, 6, 6, 7, 7, 8, 8}};

// The error number a call raises, 0 when it raises none.
template <class F> uint32_t TaskErrorOf(F&& call)
{
    // Only CRteException and CInteger::CIntegerException become numbers; any other exception
    // propagates and fails the test. The integer exception's number is cast to uint32_t so both
    // kinds compare against one column.
    try
    {
        call();
    }
    catch (const CRteException& e)
    {
        return e.ErrNum();
    }
    catch (const CInteger::CIntegerException& e)
    {
        return static_cast<uint32_t>(e.GetNumber());
    }
    return 0;
}

class TaskCreateTest : public TaskTest
{
protected:
    // Lives for the whole test, so Create can resolve "Stim.OnsetTime" to it and tests can read
    // its armed task count.
    Owned<CRteEvent> m_onset{kTaskTestGuid, "Stim", "OnsetTime", nullptr};
    // The never-firing event, found by the name ".Never" and used as the fallback when missing
    // events are suppressed; tasks bound to it skip the data-type checks.
    Owned<CRteEvent> m_never{kNeverEventGuid, "", "Never", nullptr};
};

TEST_F(TaskCreateTest, ErrorsOfCreate)
{
    struct Case
    {
        const char* event;
        const char* action;
        const char* source;
        const char* type;
        uint32_t error;
        const char* message;
    };
    // Names match case-insensitively, as the second row shows. Each failing row changes one field
    // of the first row, so each error number belongs to one lookup: 10084 event, 10080 action,
    // 10085 action data type, 10086 parameter source, 10087 source data type.
    const Case cases[] = {
        {"Stim.OnsetTime", "Write", "(custom)", "Long", 0, ""},
        {"stim.onsettime", "write", "(CUSTOM)", "byte", 0, ""},
        {"Stim.OnsetTime", "Write", "Timestamp", "Long", 0, ""},
        {"Stim.Nothing", "Write", "(custom)", "Long", 10084, "Event not found: 'Stim.Nothing'"},
        {"Stim.OnsetTime", "Erase", "(custom)", "Long", 10080, "Action not found: 'Erase'"},
        {"Stim.OnsetTime", "Print", "(custom)", "Long", 10085, "Action DataType not found: 'Long'"},
        {"Stim.OnsetTime", "Write", "ACC", "Long", 10086, "ParameterSource not found: 'ACC'"},
        {"Stim.OnsetTime", "Write", "Timestamp", "Byte", 10087, "ParameterSource DataType not found: 'Byte'"},
        // The never-firing event has no data to check.
        {".Never", "Write", "ACC", "Byte", 0, ""},
    };
    for (const Case& c : cases)
    {
        Owned<CRecordingTask> task;
        std::string message;
        uint32_t error = 0;
        try
        {
            // The delay of 5 and the custom value "3" are the same in every row. On failure Create
            // throws instead of returning false.
            EXPECT_TRUE(task->Create(nullptr, c.event, 5, c.action, c.source, "3", c.type, true));
        }
        catch (const CRteException& e)
        {
            error = e.ErrNum();
            message = e.ErrMsg();
            // Every lookup failure here is recoverable, so a script may handle it.
            EXPECT_FALSE(e.IsFatal());
        }
        EXPECT_EQ(error, c.error) << c.event << " " << c.action << " " << c.source << " " << c.type;
        EXPECT_EQ(message, c.message);
        // 10084 and 10080 are raised before the settings are stored, and the data-type errors
        // after, so only those rows still read back the delay. GetTimeNew gives 1000 because the
        // fixture clock has not been moved.
        if (c.error == 0 || c.error >= 10085)
        {
            // Created, or failed after the settings were stored.
            EXPECT_EQ(task->GetStatus(), CTask::StatusCreated);
            EXPECT_EQ(task->GetDelay(), 5u);
            EXPECT_EQ(task->GetTimeNew(), 1000u);
        }
    }
}

TEST_F(TaskCreateTest, MissingEventsCanFallBackToNever)
{
    Owned<CFakeContext> context;
    // With this attribute set, a missing event falls back to the never event instead of raising
    // 10084. The unknown parameter source is accepted too, because the never event skips the
    // checks.
    context->attributes["TaskEvents.SuppressMissingEvents"] = "1";
    Owned<CRecordingTask> task;
    EXPECT_TRUE(task->Create(nullptr, "Gone.OnsetTime", 0, "Write", "NoSuchParameter", "", "Long", true));
    CRtePtr<CRteEvent> event;
    event.Attach(task->GetEvent());
    EXPECT_EQ(event.Get(), m_never.get());

    // Closing the never event removes the fallback, so the same missing name now fails. The
    // message names ".Never", the lookup that failed last, not "Gone.OnsetTime".
    m_never->Close();
    Owned<CRecordingTask> orphan;
    try
    {
        orphan->Create(nullptr, "Gone.OnsetTime", 0, "Write", "(custom)", "1", "Long", true);
        FAIL();
    }
    catch (const CRteException& e)
    {
        EXPECT_EQ(e.ErrNum(), 10084u);
        EXPECT_STREQ(e.ErrMsg(), "Event not found: '.Never'") << "names the event looked up last";
    }
}

TEST_F(TaskCreateTest, ArmingAndItsOpposites)
{
    Owned<CRecordingTask> task;
    // Arm returns false rather than throwing when the task has no event, is disabled or is already
    // armed.
    EXPECT_FALSE(task->Arm()) << "no event yet";
    CreateTask(task.get(), "Stim.OnsetTime");
    task->SetEnabled(false);
    EXPECT_FALSE(task->Arm());
    EXPECT_EQ(task->GetStatus(), CTask::StatusCreated);
    // Terminate and Disarm on a task that was never armed change nothing, and Disarm reports
    // false.
    task->Terminate();
    EXPECT_EQ(task->GetStatus(), CTask::StatusCreated);
    EXPECT_FALSE(task->Disarm());

    task->SetEnabled(true);
    // The clock is set before each step so the stamps can be told apart: 1100 for arming, 1200 for
    // terminating.
    m_clock.SetMilliseconds(1100);
    EXPECT_TRUE(task->Arm());
    EXPECT_FALSE(task->Arm());
    EXPECT_EQ(task->GetTimeArmed(), 1100u);
    EXPECT_EQ(m_onset->GetArmedTaskCount(), 1u);
    m_clock.SetMilliseconds(1200);
    // Terminating an armed task disarms it too. Both the disarmed and terminated times read 1200,
    // and the event's armed count drops back to 0.
    task->Terminate();
    EXPECT_EQ(task->GetStatus(), CTask::StatusTerminated);
    EXPECT_EQ(task->GetTimeDisarmed(), 1200u);
    EXPECT_EQ(task->GetTimeTerminated(), 1200u);
    EXPECT_EQ(m_onset->GetArmedTaskCount(), 0u);

    // A terminated task can be armed again. Close disarms it and drops its event, so the status
    // reads Disarmed and Arm fails afterwards.
    EXPECT_TRUE(task->Arm());
    task->Close();
    EXPECT_EQ(task->GetStatus(), CTask::StatusDisarmed);
    EXPECT_EQ(m_onset->GetArmedTaskCount(), 0u);
    EXPECT_FALSE(task->Arm()) << "a closed task has no event";
}

TEST_F(TaskCreateTest, ActionsAlongTheMapChain)
{
    Owned<CRecordingTask> task;
    // Index 1 names the second of two actions, so indices start at 0. Index 2 and index -1 are out
    // of range and give nullptr rather than throwing.
    EXPECT_EQ(task->GetActionCount(), 2u);
    EXPECT_STREQ(task->GetAction(1)->name, "Print");
    EXPECT_EQ(task->GetAction(2), nullptr);
    EXPECT_EQ(task->GetAction(-1), nullptr);
    EXPECT_STREQ(task->GetAction("PRINT")->name, "Print");
    // Supports matches an action and a data type by case-insensitive name. Print takes no Long,
    // and a null action name gives false.
    EXPECT_TRUE(task->Supports("write", "string (hexadecimal)"));
    EXPECT_FALSE(task->Supports("Print", "Long"));
    EXPECT_FALSE(task->Supports(nullptr, "Long"));
    // CTask's own map has no event parameters, so the two actions above come from CRecordingTask's
    // map.
    EXPECT_EQ(CountEventParameters(CTask::GetThisParameterMap()), 0u) << "a plain task offers no action";
}

// The custom value delivered as each data type: a custom byte is unsigned,
// unlike a byte read from event data (see CustomAndEventBytesDiffer).
TEST_F(TaskCreateTest, CustomIntegerConversions)
{
    struct Case
    {
        const char* custom;
        const char* type;
        int32_t expected;
        uint32_t error;
    };
    // Worked rows: 70000 as Integer keeps 16 bits, 70000 - 65536 = 4464; as Byte it keeps 8 bits,
    // 70000 - 273*256 = 112; 40000 as Integer wraps to 40000 - 65536 = -25536. Spaces are trimmed,
    // &H and 0x mark hex, and 0xFFFFFFFF gives the bit pattern of -1. Errors: 10088 for a
    // non-integer type, 10097 for text that is not a number, including hex wider than 32 bits,
    // 10098 above INT32_MAX and 10099 below INT32_MIN.
    const Case cases[] = {
        {"70000", "Integer", 4464, 0},
        {"70000", "Byte", 112, 0},
        {"70000", "LONG", 70000, 0},
        {"-1", "Byte", 255, 0},
        {"200", "byte", 200, 0},
        {"-1", "Integer", -1, 0},
        {"40000", "Integer", -25536, 0},
        {" 12 ", "Long", 12, 0},
        {"&HFF", "Long", 255, 0},
        {"0xFFFFFFFF", "Long", -1, 0},
        {"-2147483648", "Long", INT32_MIN, 0},
        {"2147483647", "Long", INT32_MAX, 0},
        {"5", "String", 0, 10088},
        {"5", "Double", 0, 10088},
        {"abc", "Long", 0, 10097},
        {"", "Long", 0, 10097},
        {"12abc", "Long", 0, 10097},
        {"0x", "Long", 0, 10097},
        {"0x100000000", "Long", 0, 10097},
        {"2147483648", "Long", 0, 10098},
        {"99999999999999999999", "Long", 0, 10098},
        {"-2147483649", "Long", 0, 10099},
    };
    for (const Case& c : cases)
    {
        Owned<CRecordingTask> task;
        try
        {
            // For String and Double, Create throws after storing the settings, so the read below
            // still runs and raises 10088.
            task->Create(nullptr, "Stim.OnsetTime", 0, "Write", "(custom)", c.custom, c.type, true);
        }
        catch (const CRteException&)
        {
            // A type the action does not take: the settings stay stored.
        }
        int32_t value = 0;
        // TaskErrorOf folds both exception kinds into one number, so the row's error compares
        // whichever kind is raised.
        const uint32_t error = TaskErrorOf([&] { value = task->GetParameterInteger(nullptr); });
        EXPECT_EQ(error, c.error) << c.custom << " as " << c.type;
        if (c.error == 0)
        {
            EXPECT_EQ(value, c.expected) << c.custom << " as " << c.type;
        }
    }
}

TEST_F(TaskCreateTest, CustomAndEventBytesDiffer)
{
    // The same value, 200, read as "Byte": signed from event data, unsigned
    // from a custom value. Event data offers its parameters as Long and
    // String only, so the task reading a byte from data is bound to the
    // never-firing event, which skips that check.
    Owned<CRecordingTask> fromData;
    CreateTask(fromData.get(), ".Never", 0, "Parameter", "", "Byte");
    Owned<CRecordingTask> custom;
    CreateTask(custom.get(), "Stim.OnsetTime", 0, "(custom)", "200", "Byte");
    Owned<CScriptEventData> data;
    data->SetParameterValue(200);
    // The data's 200 fits a byte but is read as signed: 200 - 256 = -56. For 300 the low byte 44
    // (300 - 256) is kept. The custom task ignores the data and returns its own unsigned 200.
    EXPECT_EQ(fromData->GetParameterInteger(data.get()), -56);
    EXPECT_EQ(custom->GetParameterInteger(data.get()), 200);
    data->SetParameterValue(300);
    EXPECT_EQ(fromData->GetParameterInteger(data.get()), 44);

    // Missing data or a parameter the data lacks.
    EXPECT_EQ(TaskErrorOf([&] { fromData->GetParameterInteger(nullptr); }), 10089u);
    // 10089 above is for no data at all. Here a plain CEventData exists but lacks the named
    // parameter, and the message names both the parameter and the requested type.
    Owned<CEventData> plain;
    try
    {
        fromData->GetParameterString(plain.get());
        FAIL();
    }
    catch (const CRteException& e)
    {
        EXPECT_STREQ(e.ErrMsg(), "No parameter 'Parameter' for data type 'Byte'");
    }
}

TEST_F(TaskCreateTest, TextsAndBytes)
{
    struct Case
    {
        const char* custom;
        const char* type;
        std::vector<uint8_t> bytes;
        uint32_t error;
    };
    // Hex text is read two digits at a time, and any other character ends the byte in progress.
    // "ABC" gives AB = 171, then the lone C = 12; "1 2" gives 1 and 2; "zz" and "" give no bytes.
    // String keeps the low byte of each UTF-16 unit, so U+00E9 gives 0xE9 and U+20AC gives 0xAC.
    const Case cases[] = {
        {"0A 1b", "String (Hexadecimal)", {10, 27}, 0},
        {"ABC", "String (Hexadecimal)", {171, 12}, 0},
        {"1 2", "String (Hexadecimal)", {1, 2}, 0},
        {"F", "String (Hexadecimal)", {15}, 0},
        {"-- ff, 00;", "string (hexadecimal)", {255, 0}, 0},
        {"zz", "String (Hexadecimal)", {}, 0},
        {"", "String (Hexadecimal)", {}, 0},
        {"Hi", "String", {'H', 'i'}, 0},
        {"\xC3\xA9\xE2\x82\xAC", "String", {0xE9, 0xAC}, 0}, // é and € as UTF-16 units
        {"1", "Long", {}, 10088},
    };
    for (const Case& c : cases)
    {
        Owned<CRecordingTask> task;
        CreateTask(task.get(), "Stim.OnsetTime", 0, "(custom)", c.custom, c.type);
        std::vector<uint8_t> bytes;
        // Long has no binary form, so that row raises 10088 and bytes stays empty.
        EXPECT_EQ(TaskErrorOf([&] { bytes = task->GetParameterBinary(nullptr); }), c.error) << c.custom;
        EXPECT_EQ(bytes, c.bytes) << c.custom;
    }

    Owned<CRecordingTask> text;
    CreateTask(text.get(), "Stim.OnsetTime", 0, "(custom)", "x", "String");
    // Custom text "x" reads back as itself and in the <Type 'value'> form. It is not a number, so
    // an integer read raises 10097.
    EXPECT_EQ(text->GetParameterString(nullptr), "x");
    EXPECT_EQ(text->GetParameterStringRepr(nullptr), "<String 'x'>");
    EXPECT_EQ(TaskErrorOf([&] { text->GetParameterInteger(nullptr); }), 10097u);

    Owned<CRecordingTask> stamp;
    CreateTask(stamp.get(), "Stim.OnsetTime", 0, "Timestamp", "", "Long");
    Owned<CEventData> data;
    // A Timestamp source reads from the event data: -42 shows the same in repr and string form. A
    // binary read, or a read without data, raises 10089.
    data->SetTimestamp(-42);
    EXPECT_EQ(stamp->GetParameterStringRepr(data.get()), "-42");
    EXPECT_EQ(stamp->GetParameterString(data.get()), "-42");
    EXPECT_EQ(TaskErrorOf([&] { stamp->GetParameterBinary(data.get()); }), 10089u);
    EXPECT_EQ(TaskErrorOf([&] { stamp->GetParameterString(nullptr); }), 10089u);
    Owned<CRecordingTask> missing;
    CreateTask(missing.get(), ".Never", 0, "Other", "", "Long");
    // A parameter the data lacks still gives a repr that names it, instead of raising.
    EXPECT_EQ(missing->GetParameterStringRepr(data.get()), "<no param 'Other'>");
}

TEST_F(TaskCreateTest, ManagerTakesCustomTasksInOnce)
{
    Owned<CTaskManager> manager;
    Owned<CRecordingTask> own("own");
    Owned<CRecordingTask> custom("custom");
    // Both tasks use the same event, so its armed count shows both being armed.
    CreateTask(own.get(), "Stim.OnsetTime");
    CreateTask(custom.get(), "Stim.OnsetTime");
    // own is added to the manager directly, and custom through the custom task collection, which
    // rejects an object that is not a task.
    manager->InternalAdd(own.get(), "");
    CRtePtr<CTaskCollection> customTasks;
    customTasks.Attach(manager->GetCustomTasks());
    customTasks->Add(custom.get(), "");
    Owned<CRteObject> notATask;
    EXPECT_THROW(customTasks->Add(notATask.get(), ""), CRteException);

    // The first Arm moves the custom tasks into the manager, leaving the collection empty, and
    // arms both tasks. A second Arm neither adds them again nor arms them twice, so the event
    // still counts 2.
    manager->Arm();
    EXPECT_EQ(manager->GetCount(), 2u);
    EXPECT_EQ(customTasks->GetCount(), 0u);
    EXPECT_TRUE(own->IsArmed());
    EXPECT_TRUE(custom->IsArmed());
    manager->Arm(); // nothing new; armed tasks stay armed
    EXPECT_EQ(manager->GetCount(), 2u);
    EXPECT_EQ(m_onset->GetArmedTaskCount(), 2u);

    // Terminate, Disarm and Reset each reach every task. Reset also removes the tasks and closes
    // them, which is why own cannot be armed afterwards.
    manager->Terminate();
    EXPECT_EQ(own->GetStatus(), CTask::StatusTerminated);
    manager->Arm();
    manager->Disarm();
    EXPECT_EQ(own->GetStatus(), CTask::StatusDisarmed);
    manager->Arm();
    manager->Reset();
    EXPECT_EQ(manager->GetCount(), 0u);
    EXPECT_EQ(m_onset->GetArmedTaskCount(), 0u);
    EXPECT_FALSE(own->Arm()) << "removed tasks are closed";
}

} // namespace
