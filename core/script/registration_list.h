// Everything BaseKit declares to the engine, in registration order, as one
// X-macro list. Indices are fixed numbers that scripts compiled against the
// module rely on: a new item only ever goes at the end of its group.
//
// NUMERIC_CONSTANT(name, type, value)
// STRING_CONSTANT(name, text)
// FUNCTION(flags, name, index, resultType, resultClass, minArgs, maxArgs, type words...)
// SUB(flags, name, index, minArgs, maxArgs, type words...)
// CLASS(classFlags, name, lifeCycleIndex, base)
// METHOD_FUNCTION / METHOD_SUB: as FUNCTION / SUB, for the class declared last
// PROPERTY(flags, name, setIndex (-1: read-only), getIndex, type, className)
// OBJECT_CONSTANT(name): the module-wide object of the class of that name
//
// Index 579 is not used: the experiment object's members jump from 578 to
// 580, and a call with 579 reaches the empty table entry ("Internal Error").
#pragma once

#include "quill/qzvm.h"

// clang-format off
#define BASEKIT_DECLARATIONS(NUMERIC_CONSTANT, STRING_CONSTANT, FUNCTION, SUB, CLASS, METHOD_FUNCTION, METHOD_SUB,  \
                             PROPERTY, OBJECT_CONSTANT)                                                              \
    NUMERIC_CONSTANT("qzTimingModeEvent", QZVT_LONG, 0) \
    NUMERIC_CONSTANT("qzTimingModeCumulative", QZVT_LONG, 1) \
    NUMERIC_CONSTANT("qzTimingModeCustom", QZVT_LONG, 2) \
    NUMERIC_CONSTANT("qzPreReleaseSameAsDuration", QZVT_LONG, -1) \
    NUMERIC_CONSTANT("qzDurationErrorIndeterminate", QZVT_LONG, -999999) \
    NUMERIC_CONSTANT("qzInputAccepted", QZVT_LONG, -998) \
    NUMERIC_CONSTANT("qzJump", QZVT_LONG, -998) \
    NUMERIC_CONSTANT("qzEndResponseActionNone", QZVT_LONG, 0) \
    NUMERIC_CONSTANT("qzEndResponseActionTerminate", QZVT_LONG, 1) \
    NUMERIC_CONSTANT("qzEndResponseActionJump", QZVT_LONG, 2) \
    NUMERIC_CONSTANT("qzErrorPRNGInvalidRange", QZVT_INTEGER, -401) \
    NUMERIC_CONSTANT("qzPressesOnly", QZVT_LONG, 1) \
    NUMERIC_CONSTANT("qzReleasesOnly", QZVT_LONG, 2) \
    NUMERIC_CONSTANT("qzPressesAndReleases", QZVT_LONG, 3) \
    NUMERIC_CONSTANT("qzStateClosed", QZVT_LONG, 0) \
    NUMERIC_CONSTANT("qzStateOpen", QZVT_LONG, 1) \
    NUMERIC_CONSTANT("qzStateSuspended", QZVT_LONG, 2) \
    NUMERIC_CONSTANT("qzStatusUnarmed", QZVT_LONG, 0) \
    NUMERIC_CONSTANT("qzStatusArmed", QZVT_LONG, 1) \
    NUMERIC_CONSTANT("qzStatusTimeout", QZVT_LONG, 2) \
    NUMERIC_CONSTANT("qzStatusTerminationResponse", QZVT_LONG, 3) \
    NUMERIC_CONSTANT("qzStatusMaxCount", QZVT_LONG, 4) \
    NUMERIC_CONSTANT("qzStatusDisarmed", QZVT_LONG, 5) \
    NUMERIC_CONSTANT("qzStatusTerminated", QZVT_LONG, 6) \
    NUMERIC_CONSTANT("qzStatePress", QZVT_LONG, 1) \
    NUMERIC_CONSTANT("qzStateRelease", QZVT_LONG, 0) \
    NUMERIC_CONSTANT("qzVersionMajor", QZVT_LONG, 0) \
    NUMERIC_CONSTANT("qzVersionMinor", QZVT_LONG, 1) \
    NUMERIC_CONSTANT("qzVersionInternal", QZVT_LONG, 2) \
    NUMERIC_CONSTANT("qzVersionServicePack", QZVT_LONG, 3) \
    NUMERIC_CONSTANT("qzVersionBuild", QZVT_LONG, 4) \
    NUMERIC_CONSTANT("qzVersionPatch", QZVT_LONG, 5) \
    NUMERIC_CONSTANT("qzUseCompareOption", QZVT_LONG, -1) \
    NUMERIC_CONSTANT("qzBinaryCompare", QZVT_LONG, 0) \
    NUMERIC_CONSTANT("qzTextCompare", QZVT_LONG, 1) \
    NUMERIC_CONSTANT("qzDatabaseCompare", QZVT_LONG, 2) \
    NUMERIC_CONSTANT("qzTerminateNone", QZVT_LONG, 0) \
    NUMERIC_CONSTANT("qzTerminate", QZVT_LONG, 1) \
    NUMERIC_CONSTANT("qzTerminateJump", QZVT_LONG, 2) \
    NUMERIC_CONSTANT("qzTimeLimitUntilFeedback", QZVT_LONG, -3) \
    NUMERIC_CONSTANT("qzTimeLimitEndOfProcedure", QZVT_LONG, -2) \
    NUMERIC_CONSTANT("qzTimeLimitInfinite", QZVT_LONG, -1) \
    STRING_CONSTANT("qzOffsetTime", "OffsetTime") \
    STRING_CONSTANT("qzNextOnsetTime", "NextOnsetTime") \
    STRING_CONSTANT("qzDot", ".") \
    STRING_CONSTANT("qzUnderscore", "_") \
    STRING_CONSTANT("qzEmptyText", "") \
    STRING_CONSTANT("qzSpace", " ") \
    STRING_CONSTANT("qzParenOpen", "(") \
    STRING_CONSTANT("qzParenClose", ")") \
    STRING_CONSTANT("qzBracketOpen", "[") \
    STRING_CONSTANT("qzBracketClose", "]") \
    STRING_CONSTANT("qzBraceOpen", "{") \
    STRING_CONSTANT("qzBraceClose", "}") \
    STRING_CONSTANT("qzPercent", "%") \
    STRING_CONSTANT("qzColon", ":") \
    STRING_CONSTANT("qzBackslash", "\\") \
    STRING_CONSTANT("qzPlus", "+") \
    STRING_CONSTANT("qzMinus", "-") \
    STRING_CONSTANT("qzAt", "@") \
    STRING_CONSTANT("qzLCase_a", "a") \
    STRING_CONSTANT("qzLCase_b", "b") \
    STRING_CONSTANT("qzLCase_c", "c") \
    STRING_CONSTANT("qzLCase_d", "d") \
    STRING_CONSTANT("qzLCase_e", "e") \
    STRING_CONSTANT("qzLCase_f", "f") \
    STRING_CONSTANT("qzLCase_g", "g") \
    STRING_CONSTANT("qzLCase_h", "h") \
    STRING_CONSTANT("qzLCase_i", "i") \
    STRING_CONSTANT("qzLCase_j", "j") \
    STRING_CONSTANT("qzLCase_k", "k") \
    STRING_CONSTANT("qzLCase_l", "l") \
    STRING_CONSTANT("qzLCase_m", "m") \
    STRING_CONSTANT("qzLCase_n", "n") \
    STRING_CONSTANT("qzLCase_o", "o") \
    STRING_CONSTANT("qzLCase_p", "p") \
    STRING_CONSTANT("qzLCase_q", "q") \
    STRING_CONSTANT("qzLCase_r", "r") \
    STRING_CONSTANT("qzLCase_s", "s") \
    STRING_CONSTANT("qzLCase_t", "t") \
    STRING_CONSTANT("qzLCase_u", "u") \
    STRING_CONSTANT("qzLCase_v", "v") \
    STRING_CONSTANT("qzLCase_w", "w") \
    STRING_CONSTANT("qzLCase_x", "x") \
    STRING_CONSTANT("qzLCase_y", "y") \
    STRING_CONSTANT("qzLCase_z", "z") \
    STRING_CONSTANT("qzUCase_A", "A") \
    STRING_CONSTANT("qzUCase_B", "B") \
    STRING_CONSTANT("qzUCase_C", "C") \
    STRING_CONSTANT("qzUCase_D", "D") \
    STRING_CONSTANT("qzUCase_E", "E") \
    STRING_CONSTANT("qzUCase_F", "F") \
    STRING_CONSTANT("qzUCase_G", "G") \
    STRING_CONSTANT("qzUCase_H", "H") \
    STRING_CONSTANT("qzUCase_I", "I") \
    STRING_CONSTANT("qzUCase_J", "J") \
    STRING_CONSTANT("qzUCase_K", "K") \
    STRING_CONSTANT("qzUCase_L", "L") \
    STRING_CONSTANT("qzUCase_M", "M") \
    STRING_CONSTANT("qzUCase_N", "N") \
    STRING_CONSTANT("qzUCase_O", "O") \
    STRING_CONSTANT("qzUCase_P", "P") \
    STRING_CONSTANT("qzUCase_Q", "Q") \
    STRING_CONSTANT("qzUCase_R", "R") \
    STRING_CONSTANT("qzUCase_S", "S") \
    STRING_CONSTANT("qzUCase_T", "T") \
    STRING_CONSTANT("qzUCase_U", "U") \
    STRING_CONSTANT("qzUCase_V", "V") \
    STRING_CONSTANT("qzUCase_W", "W") \
    STRING_CONSTANT("qzUCase_X", "X") \
    STRING_CONSTANT("qzUCase_Y", "Y") \
    STRING_CONSTANT("qzUCase_Z", "Z") \
    STRING_CONSTANT("qzDigit_0", "0") \
    STRING_CONSTANT("qzDigit_1", "1") \
    STRING_CONSTANT("qzDigit_2", "2") \
    STRING_CONSTANT("qzDigit_3", "3") \
    STRING_CONSTANT("qzDigit_4", "4") \
    STRING_CONSTANT("qzDigit_5", "5") \
    STRING_CONSTANT("qzDigit_6", "6") \
    STRING_CONSTANT("qzDigit_7", "7") \
    STRING_CONSTANT("qzDigit_8", "8") \
    STRING_CONSTANT("qzDigit_9", "9") \
    STRING_CONSTANT("qzLogNameACC", "ACC") \
    STRING_CONSTANT("qzLogNameCRESP", "CRESP") \
    STRING_CONSTANT("qzLogNameRESP", "RESP") \
    STRING_CONSTANT("qzLogNameRT", "RT") \
    STRING_CONSTANT("qzLogNameRTTime", "RTTime") \
    STRING_CONSTANT("qzLogNameTag", "Tag") \
    STRING_CONSTANT("qzLogNameDurationError", "DurationError") \
    STRING_CONSTANT("qzLogNameOnsetDelay", "OnsetDelay") \
    STRING_CONSTANT("qzLogNameOnsetTime", "OnsetTime") \
    STRING_CONSTANT("qzLogNameActionDelay", "ActionDelay") \
    STRING_CONSTANT("qzLogNameActionTime", "ActionTime") \
    STRING_CONSTANT("qzLogNameCustomOffsetTime", "CustomOffsetTime") \
    STRING_CONSTANT("qzLogNameCustomOnsetTime", "CustomOnsetTime") \
    STRING_CONSTANT("qzLogNameDuration", "Duration") \
    STRING_CONSTANT("qzLogNameFinishTime", "FinishTime") \
    STRING_CONSTANT("qzLogNameOffsetDelay", "OffsetDelay") \
    STRING_CONSTANT("qzLogNameOffsetTime", "OffsetTime") \
    STRING_CONSTANT("qzLogNamePreRelease", "PreRelease") \
    STRING_CONSTANT("qzLogNameStartTime", "StartTime") \
    STRING_CONSTANT("qzLogNameTargetOnsetTime", "TargetOnsetTime") \
    STRING_CONSTANT("qzLogNamePendingInputMasks", "PendingInputMasks") \
    STRING_CONSTANT("qzLogNameTargetOffsetTime", "TargetOffsetTime") \
    STRING_CONSTANT("qzLogNameTimingMode", "TimingMode") \
    STRING_CONSTANT("qzLogNameOnsetToOnsetTime", "OnsetToOnsetTime") \
    FUNCTION(0, "GetOSThreadPriority", 1, QZVT_LONG, nullptr, 0, 0) \
    FUNCTION(0, "CLogical", 2, QZVT_BOOLEAN, nullptr, 1, 1, QZVT_STRING) \
    FUNCTION(0, "CColor", 3, QZVT_LONG, nullptr, 1, 1, QZVT_STRING) \
    FUNCTION(0, "RGB", 4, QZVT_LONG, nullptr, 3, 3, QZVT_INTEGER, QZVT_INTEGER, QZVT_INTEGER) \
    FUNCTION(0, "ReadPort", 5, QZVT_INTEGER, nullptr, 1, 1, QZVT_INTEGER) \
    FUNCTION(0, "GetUserBreakState", 6, QZVT_LONG, nullptr, 0, 0) \
    FUNCTION(0, "GetConditionalExitState", 7, QZVT_LONG, nullptr, 0, 0) \
    FUNCTION(0, "InStrRev", 8, QZVT_LONG, nullptr, 2, 4, QZVT_STRING, QZVT_STRING, QZVT_LONG, QZVT_LONG) \
    FUNCTION(0, "CGuid", 9, QZVT_STRING, nullptr, 6, 6, QZVT_LONG, QZVT_INTEGER, QZVT_INTEGER, QZVT_INTEGER, QZVT_LONG, QZVT_INTEGER) \
    FUNCTION(0, "TimeUtc", 10, QZVT_DATE, nullptr, 0, 0) \
    FUNCTION(0, "TimeUtc$", 11, QZVT_STRING, nullptr, 0, 0) \
    FUNCTION(0, "NowUtc", 12, QZVT_STRING, nullptr, 0, 0) \
    FUNCTION(0, "DateUtc", 13, QZVT_DATE, nullptr, 0, 0) \
    FUNCTION(0, "DateUtc$", 14, QZVT_STRING, nullptr, 0, 0) \
    SUB(0, "SplitStrings", 15, 2, 5, QZVT_STRING | QZTW_ARRAY, QZVT_STRING, QZVT_STRING, QZVT_INTEGER, QZVT_INTEGER) \
    SUB(0, "Sleep", 16, 1, 1, QZVT_LONG) \
    SUB(0, "SetOSThreadPriority", 17, 1, 1, QZVT_LONG) \
    SUB(0, "SetPcodeSleepDuration", 18, 1, 1, QZVT_LONG) \
    SUB(0, "SetPcodeSleepFrequency", 19, 1, 1, QZVT_LONG) \
    SUB(0, "SetNextTargetOnsetTime", 20, 1, 1, QZVT_LONG) \
    FUNCTION(0, "GetNextTargetOnsetTime", 21, QZVT_LONG, nullptr, 0, 0) \
    SUB(0, "WritePort", 22, 2, 2, QZVT_INTEGER, QZVT_INTEGER) \
    SUB(0, "SetTerminateMode", 23, 1, 1, QZVT_LONG) \
    FUNCTION(0, "GetTerminateMode", 24, QZVT_LONG, nullptr, 0, 0) \
    FUNCTION(0, "Bin", 25, QZVT_STRING, nullptr, 1, 2, QZVT_LONG, QZVT_LONG) \
    SUB(0, "SetUserBreakState", 26, 1, 1, QZVT_LONG) \
    SUB(0, "SetConditionalExitState", 27, 1, 1, QZVT_LONG) \
    SUB(0, "Randomize", 28, 0, 1, QZVT_LONG) \
    FUNCTION(0, "Rnd", 29, QZVT_DOUBLE, nullptr, 0, 1, QZVT_LONG) \
    FUNCTION(0, "Random", 30, QZVT_LONG, nullptr, 2, 2, QZVT_LONG, QZVT_LONG) \
    SUB(0, "RandomizeArray", 31, 1, 3, QZTW_ARRAY, QZVT_LONG, QZVT_LONG) \
    FUNCTION(0, "Replace", 32, QZVT_STRING, nullptr, 3, 6, QZVT_STRING, QZVT_STRING, QZVT_STRING, QZVT_LONG, QZVT_LONG, QZVT_LONG) \
    FUNCTION(0, "DelimitText", 33, QZVT_STRING, nullptr, 1, 30, QZVT_STRING, QZVT_STRING, QZVT_STRING, QZVT_STRING, QZVT_STRING, QZVT_STRING, QZVT_STRING, QZVT_STRING, QZVT_STRING, QZVT_STRING, QZVT_STRING, QZVT_STRING, QZVT_STRING, QZVT_STRING, QZVT_STRING, QZVT_STRING, QZVT_STRING, QZVT_STRING, QZVT_STRING, QZVT_STRING, QZVT_STRING, QZVT_STRING, QZVT_STRING, QZVT_STRING, QZVT_STRING, QZVT_STRING, QZVT_STRING, QZVT_STRING, QZVT_STRING, QZVT_STRING) \
    FUNCTION(0, "LShift", 34, QZVT_LONG, nullptr, 2, 2, QZVT_LONG, QZVT_LONG) \
    FUNCTION(0, "RShift", 35, QZVT_LONG, nullptr, 2, 3, QZVT_LONG, QZVT_LONG, QZVT_BOOLEAN) \
    FUNCTION(0, "BitwiseAnd", 36, QZVT_LONG, nullptr, 2, 2, QZVT_LONG, QZVT_LONG) \
    FUNCTION(0, "BitwiseOr", 37, QZVT_LONG, nullptr, 2, 2, QZVT_LONG, QZVT_LONG) \
    FUNCTION(0, "BitwiseXor", 38, QZVT_LONG, nullptr, 2, 2, QZVT_LONG, QZVT_LONG) \
    FUNCTION(0, "BitwiseNot", 39, QZVT_LONG, nullptr, 1, 1, QZVT_LONG) \
    FUNCTION(0, "NTPToRTTime", 40, QZVT_LONG, nullptr, 1, 1, QZVT_OBJECT, "BaseKit.Int64") \
    FUNCTION(0, "RTTimeToNTP", 41, QZVT_OBJECT, "BaseKit.Int64", 1, 1, QZVT_LONG) \
    FUNCTION(0, "NTPToRTTimeMicro", 42, QZVT_LONG, nullptr, 1, 1, QZVT_OBJECT, "BaseKit.Int64") \
    FUNCTION(0, "RTTimeMicroToNTP", 43, QZVT_OBJECT, "BaseKit.Int64", 1, 1, QZVT_LONG) \
    FUNCTION(0, "CreateScriptTask", 44, QZVT_OBJECT, "BaseKit.Task", 7, 7, QZVT_STRING, QZVT_LONG, QZVT_STRING, QZVT_STRING, QZVT_STRING, QZVT_STRING, QZVT_BOOLEAN) \
    FUNCTION(0, "CreateScriptEvent", 45, QZVT_OBJECT, "BaseKit.ScriptEvent", 1, 2, QZVT_STRING, QZVT_OBJECT, "BaseKit.RteObject") \
    CLASS(0, "AdvisorModule", 46, "BaseKit.RteObject") \
    PROPERTY(0, "Enabled", 47, 48, QZVT_BOOLEAN, nullptr) \
    PROPERTY(0, "DefinitionGuid", -1, 49, QZVT_STRING, nullptr) \
    PROPERTY(0, "Caption", -1, 50, QZVT_STRING, nullptr) \
    PROPERTY(0, "Description", -1, 51, QZVT_STRING, nullptr) \
    CLASS(1, "AdvisorModuleManager", 52, "BaseKit.RteCollection") \
    METHOD_FUNCTION(QZMF_DEFAULT, "Item", 53, QZVT_OBJECT, "BaseKit.AdvisorModule", 1, 1, QZVT_STRING) \
    METHOD_FUNCTION(QZMF_DEFAULT, "Item", 54, QZVT_OBJECT, "BaseKit.AdvisorModule", 1, 1, QZVT_LONG) \
    PROPERTY(0, "Enabled", 55, 56, QZVT_BOOLEAN, nullptr) \
    CLASS(1, "ExperimentAdvisor", 57, "BaseKit.RteObject") \
    PROPERTY(0, "Enabled", 58, 59, QZVT_BOOLEAN, nullptr) \
    PROPERTY(0, "ProgressEnabled", 60, 61, QZVT_BOOLEAN, nullptr) \
    PROPERTY(0, "Filename", 62, 63, QZVT_STRING, nullptr) \
    PROPERTY(0, "Modules", -1, 64, QZVT_OBJECT, "BaseKit.AdvisorModuleManager") \
    METHOD_SUB(0, "LoadProperties", 65, 0, 0) \
    METHOD_SUB(0, "GenerateReport", 66, 0, 0) \
    CLASS(1, "DeviceManager", 67, "BaseKit.RteObject") \
    METHOD_FUNCTION(0, "GetDevice", 68, QZVT_OBJECT, "BaseKit.Device", 1, 1, QZVT_STRING) \
    METHOD_FUNCTION(0, "GetDevice", 69, QZVT_OBJECT, "BaseKit.Device", 1, 1, QZVT_LONG) \
    METHOD_FUNCTION(0, "GetDeviceCount", 70, QZVT_LONG, nullptr, 0, 1, QZVT_LONG) \
    METHOD_SUB(0, "Suspend", 71, 0, 0) \
    METHOD_SUB(0, "Resume", 72, 0, 0) \
    METHOD_FUNCTION(0, "IsSuspended", 73, QZVT_BOOLEAN, nullptr, 0, 0) \
    METHOD_SUB(0, "Init", 74, 0, 0) \
    METHOD_SUB(0, "UnInit", 75, 0, 0) \
    CLASS(1, "PRNG", QZVM_NO_INDEX, nullptr) \
    METHOD_FUNCTION(0, "GetSeed", 76, QZVT_LONG, nullptr, 0, 0) \
    METHOD_SUB(0, "SetSeed", 77, 0, 1, QZVT_LONG) \
    METHOD_SUB(0, "Reset", 78, 0, 0) \
    METHOD_FUNCTION(0, "GetPrev", 79, QZVT_DOUBLE, nullptr, 0, 0) \
    METHOD_FUNCTION(0, "GetNext", 80, QZVT_DOUBLE, nullptr, 0, 0) \
    METHOD_FUNCTION(0, "Random", 81, QZVT_LONG, nullptr, 2, 2, QZVT_LONG, QZVT_LONG) \
    METHOD_FUNCTION(0, "Test", 82, QZVT_LONG, nullptr, 1, 1, QZVT_LONG) \
    CLASS(1, "Clock", QZVM_NO_INDEX, nullptr) \
    METHOD_FUNCTION(0, "Read", 83, QZVT_LONG, nullptr, 0, 0) \
    METHOD_FUNCTION(0, "ReadMillisec", 84, QZVT_LONG, nullptr, 0, 0) \
    METHOD_FUNCTION(0, "Read10thMillisec", 85, QZVT_LONG, nullptr, 0, 0) \
    METHOD_FUNCTION(0, "Read100thMillisec", 86, QZVT_LONG, nullptr, 0, 0) \
    METHOD_FUNCTION(0, "Read1000thMillisec", 87, QZVT_LONG, nullptr, 0, 0) \
    METHOD_FUNCTION(0, "ReadMicrosec", 88, QZVT_LONG, nullptr, 0, 0) \
    PROPERTY(0, "Scale", 89, 90, QZVT_DOUBLE, nullptr) \
    METHOD_SUB(0, "ResetScale", 91, 0, 0) \
    PROPERTY(0, "Description", -1, 92, QZVT_STRING, nullptr) \
    PROPERTY(0, "Information", -1, 93, QZVT_STRING, nullptr) \
    PROPERTY(0, "StartTimeOfDay", -1, 94, QZVT_DATE, nullptr) \
    PROPERTY(0, "StartTimeNative", -1, 95, QZVT_STRING, nullptr) \
    PROPERTY(0, "Guid", -1, 96, QZVT_STRING, nullptr) \
    METHOD_FUNCTION(0, "GetReservedValue", 97, QZVT_LONG, nullptr, 1, 1, QZVT_LONG) \
    METHOD_FUNCTION(0, "GetReservedValueString", 98, QZVT_STRING, nullptr, 1, 1, QZVT_LONG) \
    CLASS(1, "Debug", QZVM_NO_INDEX, nullptr) \
    PROPERTY(0, "Enabled", 99, 100, QZVT_BOOLEAN, nullptr) \
    PROPERTY(0, "TimestampsEnabled", 101, 102, QZVT_BOOLEAN, nullptr) \
    PROPERTY(0, "Flag", 103, 104, QZVT_LONG, nullptr) \
    METHOD_SUB(0, "Print", 105, 1, 1, QZVT_STRING) \
    METHOD_SUB(0, "Assert", 106, 1, 1, QZVT_BOOLEAN) \
    METHOD_SUB(0, "Break", 107, 0, 1, QZVT_BOOLEAN) \
    METHOD_FUNCTION(0, "CreateTask", 108, QZVT_OBJECT, "BaseKit.Task", 7, 7, QZVT_STRING, QZVT_LONG, QZVT_STRING, QZVT_STRING, QZVT_STRING, QZVT_STRING, QZVT_BOOLEAN) \
    CLASS(0, "RteObject", 109, nullptr) \
    PROPERTY(0, "Guid", 110, 111, QZVT_STRING, nullptr) \
    PROPERTY(0, "ID", -1, 112, QZVT_LONG, nullptr) \
    PROPERTY(0, "Tag", 113, 114, QZVT_STRING, nullptr) \
    PROPERTY(0, "Name", 115, 116, QZVT_STRING, nullptr) \
    PROPERTY(0, "TypeName", -1, 117, QZVT_STRING, nullptr) \
    PROPERTY(0, "Version", -1, 118, QZVT_OBJECT, "BaseKit.RteVersion") \
    PROPERTY(0, "Reserved1", -1, 119, QZVT_LONG, nullptr) \
    PROPERTY(0, "Reserved2", -1, 120, QZVT_LONG, nullptr) \
    PROPERTY(0, "Reserved3", -1, 121, QZVT_LONG, nullptr) \
    PROPERTY(0, "Reserved4", -1, 122, QZVT_LONG, nullptr) \
    PROPERTY(0, "Reserved5", -1, 123, QZVT_STRING, nullptr) \
    METHOD_FUNCTION(0, "GetLastErrorNumber", 124, QZVT_LONG, nullptr, 0, 0) \
    METHOD_FUNCTION(0, "GetLastErrorMessage", 125, QZVT_STRING, nullptr, 0, 0) \
    CLASS(0, "RteVersion", 126, nullptr) \
    PROPERTY(0, "Major", -1, 127, QZVT_LONG, nullptr) \
    PROPERTY(0, "Minor", -1, 128, QZVT_LONG, nullptr) \
    PROPERTY(0, "ServicePack", -1, 129, QZVT_LONG, nullptr) \
    PROPERTY(0, "Internal", -1, 130, QZVT_LONG, nullptr) \
    PROPERTY(0, "Build", -1, 131, QZVT_LONG, nullptr) \
    PROPERTY(0, "Patch", -1, 132, QZVT_STRING, nullptr) \
    METHOD_FUNCTION(0, "IsGreater", 133, QZVT_BOOLEAN, nullptr, 1, 2, QZVT_OBJECT, "BaseKit.RteVersion", QZVT_LONG) \
    METHOD_FUNCTION(0, "IsEqual", 134, QZVT_BOOLEAN, nullptr, 1, 2, QZVT_OBJECT, "BaseKit.RteVersion", QZVT_LONG) \
    CLASS(0, "RteCollectionEnum", 135, "BaseKit.RteObject") \
    PROPERTY(0, ".Next", -1, 136, QZVT_OBJECT, "BaseKit.RteObject") \
    CLASS(0, "RteCollection", 137, "BaseKit.RteObject") \
    METHOD_FUNCTION(QZMF_DEFAULT, "Item", 138, QZVT_OBJECT, "BaseKit.RteObject", 1, 1, QZVT_STRING) \
    METHOD_FUNCTION(QZMF_DEFAULT, "Item", 139, QZVT_OBJECT, "BaseKit.RteObject", 1, 1, QZVT_LONG) \
    PROPERTY(0, "Count", -1, 140, QZVT_LONG, nullptr) \
    METHOD_SUB(0, "Add", 141, 1, 4, QZVT_OBJECT, "BaseKit.RteObject", QZVT_STRING, QZVT_VARIANT, QZVT_VARIANT) \
    METHOD_SUB(0, "Remove", 142, 1, 1, QZVT_VARIANT) \
    METHOD_SUB(0, "RemoveAll", 143, 0, 0) \
    PROPERTY(0, ".NewEnum", -1, 144, QZVT_OBJECT, "BaseKit.RteCollectionEnum") \
    METHOD_FUNCTION(0, "HasItem", 145, QZVT_BOOLEAN, nullptr, 1, 1, QZVT_VARIANT) \
    METHOD_FUNCTION(0, "RequestItem", 146, QZVT_OBJECT, "BaseKit.RteObject", 1, 1, QZVT_STRING) \
    METHOD_FUNCTION(QZMF_DEFAULT, "RequestItem", 147, QZVT_OBJECT, "BaseKit.RteObject", 1, 1, QZVT_LONG) \
    CLASS(0, "EchoClient", 148, "BaseKit.RteObject") \
    PROPERTY(0, "Enabled", 149, 150, QZVT_BOOLEAN, nullptr) \
    METHOD_SUB(0, "AddEchoData", 151, 1, 1, QZVT_STRING) \
    METHOD_SUB(0, "Detach", 152, 0, 0) \
    CLASS(0, "EchoClientCollection", 153, "RteCollection") \
    METHOD_FUNCTION(QZMF_DEFAULT, "Item", 154, QZVT_OBJECT, "BaseKit.EchoClient", 1, 1, QZVT_STRING) \
    METHOD_FUNCTION(QZMF_DEFAULT, "Item", 155, QZVT_OBJECT, "BaseKit.EchoClient", 1, 1, QZVT_LONG) \
    CLASS(0, "EchoClientManager", 156, "BaseKit.EchoClientCollection") \
    CLASS(0, "Summation", 157, "RteObject") \
    METHOD_SUB(0, "Reset", 158, 0, 0) \
    METHOD_SUB(0, "AddObservation", 159, 1, 1, QZVT_DOUBLE) \
    METHOD_SUB(0, "RemoveObservation", 160, 1, 1, QZVT_DOUBLE) \
    METHOD_FUNCTION(0, "N", 161, QZVT_LONG, nullptr, 0, 0) \
    METHOD_FUNCTION(0, "Total", 162, QZVT_DOUBLE, nullptr, 0, 0) \
    METHOD_FUNCTION(0, "Min", 163, QZVT_DOUBLE, nullptr, 0, 0) \
    METHOD_FUNCTION(0, "Max", 164, QZVT_DOUBLE, nullptr, 0, 0) \
    METHOD_FUNCTION(0, "Mean", 165, QZVT_DOUBLE, nullptr, 0, 0) \
    METHOD_FUNCTION(0, "VarP", 166, QZVT_DOUBLE, nullptr, 0, 0) \
    METHOD_FUNCTION(0, "VarS", 167, QZVT_DOUBLE, nullptr, 0, 0) \
    METHOD_FUNCTION(0, "StdDevP", 168, QZVT_DOUBLE, nullptr, 0, 0) \
    METHOD_FUNCTION(0, "StdDevS", 169, QZVT_DOUBLE, nullptr, 0, 0) \
    CLASS(0, "LoggableSummation", 170, "Summation") \
    PROPERTY(0, "LogEnabled", 171, 172, QZVT_BOOLEAN, nullptr) \
    CLASS(0, "LoggableSummationCollection", 173, "RteCollection") \
    PROPERTY(0, "LogEnabled", 174, 175, QZVT_BOOLEAN, nullptr) \
    METHOD_FUNCTION(QZMF_DEFAULT, "Item", 176, QZVT_OBJECT, "LoggableSummation", 1, 1, QZVT_STRING) \
    METHOD_FUNCTION(QZMF_DEFAULT, "Item", 177, QZVT_OBJECT, "LoggableSummation", 1, 1, QZVT_LONG) \
    METHOD_FUNCTION(0, "GetKey", 178, QZVT_STRING, nullptr, 1, 1, QZVT_LONG) \
    CLASS(0, "RteEvent", 179, "BaseKit.RteObject") \
    PROPERTY(0, "FullName", -1, 180, QZVT_STRING, nullptr) \
    PROPERTY(0, "EventGuid", -1, 181, QZVT_STRING, nullptr) \
    PROPERTY(0, "Parent", -1, 182, QZVT_OBJECT, "RteObject") \
    PROPERTY(0, "FireBlanks", 183, 184, QZVT_BOOLEAN, nullptr) \
    METHOD_FUNCTION(0, "IsLoaded", 185, QZVT_BOOLEAN, nullptr, 0, 0) \
    CLASS(0, "ScriptEvent", 186, "BaseKit.RteEvent") \
    METHOD_SUB(0, "Fire", 187, 0, 0) \
    METHOD_SUB(QZMF_DEFAULT, "Fire", 188, 1, 1, QZVT_LONG) \
    METHOD_SUB(QZMF_DEFAULT, "Fire", 189, 1, 1, QZVT_STRING) \
    CLASS(0, "EventManager", 190, "RteObject") \
    METHOD_FUNCTION(0, "GetEventCount", 191, QZVT_LONG, nullptr, 0, 0) \
    METHOD_FUNCTION(0, "GetEvent", 192, QZVT_OBJECT, "BaseKit.RteEvent", 1, 1, QZVT_STRING) \
    METHOD_FUNCTION(QZMF_DEFAULT, "GetEvent", 193, QZVT_OBJECT, "BaseKit.RteEvent", 1, 1, QZVT_LONG) \
    CLASS(0, "Task", 194, "BaseKit.RteObject") \
    PROPERTY(0, "Delay", 195, 196, QZVT_LONG, nullptr) \
    PROPERTY(0, "Status", -1, 197, QZVT_LONG, nullptr) \
    PROPERTY(0, "Enabled", 198, 199, QZVT_BOOLEAN, nullptr) \
    PROPERTY(0, "Event", -1, 200, QZVT_OBJECT, "RteEvent") \
    PROPERTY(0, "Action", -1, 201, QZVT_STRING, nullptr) \
    PROPERTY(0, "ParameterSource", -1, 202, QZVT_STRING, nullptr) \
    PROPERTY(0, "ParameterCustomValue", -1, 203, QZVT_STRING, nullptr) \
    PROPERTY(0, "ParameterDataType", -1, 204, QZVT_STRING, nullptr) \
    PROPERTY(0, "TimeNew", -1, 205, QZVT_LONG, nullptr) \
    PROPERTY(0, "TimeArmed", -1, 206, QZVT_LONG, nullptr) \
    PROPERTY(0, "TimeDisarmed", -1, 207, QZVT_LONG, nullptr) \
    PROPERTY(0, "TimeTerminated", -1, 208, QZVT_LONG, nullptr) \
    CLASS(0, "TaskCollection", 209, "RteCollection") \
    METHOD_FUNCTION(QZMF_DEFAULT, "Item", 210, QZVT_OBJECT, "BaseKit.Task", 1, 1, QZVT_STRING) \
    METHOD_FUNCTION(QZMF_DEFAULT, "Item", 211, QZVT_OBJECT, "BaseKit.Task", 1, 1, QZVT_LONG) \
    CLASS(0, "TaskManager", 212, "RteCollection") \
    METHOD_FUNCTION(QZMF_DEFAULT, "Item", 213, QZVT_OBJECT, "BaseKit.Task", 1, 1, QZVT_LONG) \
    PROPERTY(0, "CustomTasks", -1, 214, QZVT_OBJECT, "BaseKit.TaskCollection") \
    METHOD_SUB(0, "Terminate", 215, 0, 0) \
    METHOD_SUB(0, "Reset", 216, 0, 0) \
    CLASS(0, "EventData", 217, "RteObject") \
    PROPERTY(0, "Timestamp", -1, 218, QZVT_LONG, nullptr) \
    METHOD_FUNCTION(QZMF_DEFAULT, "GetParameterValue", 219, QZVT_BOOLEAN, nullptr, 3, 3, QZVT_STRING, QZVT_STRING, QZVT_STRING | QZTW_BYREF) \
    METHOD_FUNCTION(0, "GetParameterValue", 220, QZVT_BOOLEAN, nullptr, 3, 3, QZVT_STRING, QZVT_STRING, QZVT_LONG | QZTW_BYREF) \
    CLASS(0, "TaskAction", 221, "RteObject") \
    PROPERTY(0, "Task", -1, 222, QZVT_OBJECT, "BaseKit.Task") \
    PROPERTY(0, "EventData", -1, 223, QZVT_OBJECT, "BaseKit.EventData") \
    PROPERTY(0, "TimeScheduled", -1, 224, QZVT_LONG, nullptr) \
    PROPERTY(0, "TimeTarget", -1, 225, QZVT_LONG, nullptr) \
    PROPERTY(0, "TimeTaskStart", -1, 226, QZVT_LONG, nullptr) \
    PROPERTY(0, "TimeTaskFinish", -1, 227, QZVT_LONG, nullptr) \
    CLASS(0, "TaskActionManager", 228, "RteCollection") \
    METHOD_FUNCTION(QZMF_DEFAULT, "Item", 229, QZVT_OBJECT, "BaseKit.TaskAction", 1, 1, QZVT_LONG) \
    PROPERTY(0, "MaxCount", 230, 231, QZVT_LONG, nullptr) \
    CLASS(0, "TaskScheduleManager", 232, "RteCollection") \
    METHOD_FUNCTION(QZMF_DEFAULT, "Item", 233, QZVT_OBJECT, "BaseKit.TaskAction", 1, 1, QZVT_LONG) \
    PROPERTY(0, "History", -1, 234, QZVT_OBJECT, "BaseKit.TaskActionManager") \
    CLASS(0, "TargetObservation", 235, "BaseKit.RteObject") \
    PROPERTY(0, "Time", -1, 236, QZVT_LONG, nullptr) \
    PROPERTY(0, "X", -1, 237, QZVT_LONG, nullptr) \
    PROPERTY(0, "Y", -1, 238, QZVT_LONG, nullptr) \
    PROPERTY(0, "ResponseData", -1, 239, QZVT_OBJECT, "BaseKit.ResponseData") \
    CLASS(0, "TargetObservationCollection", 240, "BaseKit.RteCollection") \
    METHOD_FUNCTION(QZMF_DEFAULT, "Item", 241, QZVT_OBJECT, "BaseKit.TargetObservation", 1, 1, QZVT_LONG) \
    CLASS(0, "TargetObservationManager", 242, "BaseKit.TargetObservationCollection") \
    PROPERTY(0, "MaxCount", 243, 244, QZVT_LONG, nullptr) \
    CLASS(0, "TargetResponse", 245, "BaseKit.RteObject") \
    PROPERTY(0, "Entry", -1, 246, QZVT_OBJECT, "BaseKit.TargetObservation") \
    PROPERTY(0, "LastActive", -1, 247, QZVT_OBJECT, "BaseKit.TargetObservation") \
    PROPERTY(0, "Exit", -1, 248, QZVT_OBJECT, "BaseKit.TargetObservation") \
    PROPERTY(0, "Active", -1, 249, QZVT_BOOLEAN, nullptr) \
    PROPERTY(0, "Fixated", -1, 250, QZVT_BOOLEAN, nullptr) \
    PROPERTY(0, "ElapsedTime", -1, 251, QZVT_LONG, nullptr) \
    CLASS(0, "TargetResponseCollection", 252, "BaseKit.RteCollection") \
    METHOD_FUNCTION(QZMF_DEFAULT, "Item", 253, QZVT_OBJECT, "BaseKit.TargetResponse", 1, 1, QZVT_LONG) \
    CLASS(0, "Target", 254, "BaseKit.RteObject") \
    METHOD_SUB(0, "Reset", 255, 0, 0) \
    PROPERTY(0, "Enabled", 256, 257, QZVT_BOOLEAN, nullptr) \
    PROPERTY(0, "FixationTime", 258, 259, QZVT_LONG, nullptr) \
    PROPERTY(0, "Occludes", 260, 261, QZVT_BOOLEAN, nullptr) \
    PROPERTY(0, "Active", -1, 262, QZVT_BOOLEAN, nullptr) \
    PROPERTY(0, "Fixated", -1, 263, QZVT_BOOLEAN, nullptr) \
    PROPERTY(0, "ActiveResponse", -1, 264, QZVT_OBJECT, "BaseKit.TargetResponse") \
    PROPERTY(0, "Responses", -1, 265, QZVT_OBJECT, "BaseKit.TargetResponseCollection") \
    CLASS(0, "TargetCollection", 266, "BaseKit.RteCollection") \
    METHOD_FUNCTION(QZMF_DEFAULT, "Item", 267, QZVT_OBJECT, "BaseKit.Target", 1, 1, QZVT_LONG) \
    CLASS(0, "TargetRect", 268, "BaseKit.Target") \
    PROPERTY(0, "Left", -1, 269, QZVT_LONG, nullptr) \
    PROPERTY(0, "Top", -1, 270, QZVT_LONG, nullptr) \
    PROPERTY(0, "Right", -1, 271, QZVT_LONG, nullptr) \
    PROPERTY(0, "Bottom", -1, 272, QZVT_LONG, nullptr) \
    METHOD_SUB(0, "GetArea", 273, 1, 1, QZVT_RECORD | QZTW_BYREF, "VisualKit.Rect") \
    METHOD_SUB(0, "SetArea", 274, 1, 1, QZVT_RECORD, "VisualKit.Rect") \
    METHOD_SUB(0, "SetArea", 275, 4, 4, QZVT_LONG, QZVT_LONG, QZVT_LONG, QZVT_LONG) \
    CLASS(0, "TargetCircle", 276, "BaseKit.Target") \
    METHOD_SUB(0, "SetArea", 277, 3, 3, QZVT_LONG, QZVT_LONG, QZVT_LONG) \
    PROPERTY(0, "X", -1, 278, QZVT_LONG, nullptr) \
    PROPERTY(0, "Y", -1, 279, QZVT_LONG, nullptr) \
    PROPERTY(0, "Radius", -1, 280, QZVT_LONG, nullptr) \
    CLASS(0, "TargetManager", 281, "BaseKit.TargetCollection") \
    METHOD_FUNCTION(QZMF_DEFAULT, "Item", 282, QZVT_OBJECT, "BaseKit.Target", 1, 1, QZVT_STRING) \
    METHOD_FUNCTION(QZMF_DEFAULT, "Item", 283, QZVT_OBJECT, "BaseKit.Target", 1, 1, QZVT_LONG) \
    PROPERTY(0, "Enabled", 284, 285, QZVT_BOOLEAN, nullptr) \
    PROPERTY(0, "ActiveHash", -1, 286, QZVT_LONG, nullptr) \
    PROPERTY(0, "ActiveTargets", -1, 287, QZVT_OBJECT, "BaseKit.TargetCollection") \
    PROPERTY(0, "FixatedTargets", -1, 288, QZVT_OBJECT, "BaseKit.TargetCollection") \
    PROPERTY(0, "Observations", -1, 289, QZVT_OBJECT, "BaseKit.TargetObservationManager") \
    METHOD_SUB(0, "Reset", 290, 0, 0) \
    METHOD_SUB(0, "AddObservation", 291, 3, 4, QZVT_LONG, QZVT_LONG, QZVT_LONG, QZVT_OBJECT, "BaseKit.ResponseData") \
    METHOD_FUNCTION(0, "IsActive", 292, QZVT_BOOLEAN, nullptr, 0, 0) \
    METHOD_FUNCTION(0, "IsFixated", 293, QZVT_BOOLEAN, nullptr, 0, 0) \
    METHOD_SUB(0, "SetZ", 294, 2, 2, QZVT_OBJECT, "BaseKit.Target", QZVT_LONG) \
    METHOD_FUNCTION(0, "GetZ", 295, QZVT_LONG, nullptr, 1, 1, QZVT_OBJECT, "BaseKit.Target") \
    CLASS(1, "TargetRegion", QZVM_NO_INDEX, nullptr) \
    METHOD_FUNCTION(0, "CreateCircle", 296, QZVT_OBJECT, "TargetCircle", 3, 3, QZVT_LONG, QZVT_LONG, QZVT_LONG) \
    METHOD_FUNCTION(0, "CreateRect", 297, QZVT_OBJECT, "TargetRect", 1, 1, QZVT_RECORD, "VisualKit.Rect") \
    METHOD_FUNCTION(QZMF_DEFAULT, "CreateRect", 298, QZVT_OBJECT, "TargetRect", 4, 4, QZVT_LONG, QZVT_LONG, QZVT_LONG, QZVT_LONG) \
    CLASS(0, "Device", 299, "BaseKit.RteObject") \
    METHOD_SUB(0, "Open", 300, 0, 0) \
    METHOD_SUB(0, "Suspend", 301, 0, 0) \
    METHOD_SUB(0, "Resume", 302, 0, 0) \
    METHOD_SUB(0, "Close", 303, 0, 0) \
    PROPERTY(0, "EchoClients", -1, 304, QZVT_OBJECT, "BaseKit.EchoClientCollection") \
    METHOD_FUNCTION(0, "GetState", 305, QZVT_LONG, nullptr, 0, 0) \
    METHOD_SUB(0, "Init", 306, 0, 0) \
    METHOD_SUB(0, "UnInit", 307, 0, 0) \
    METHOD_FUNCTION(0, "CreateTask", 308, QZVT_OBJECT, "BaseKit.Task", 7, 7, QZVT_STRING, QZVT_LONG, QZVT_STRING, QZVT_STRING, QZVT_STRING, QZVT_STRING, QZVT_BOOLEAN) \
    PROPERTY(0, "RTAdjustment", 309, 310, QZVT_LONG, nullptr) \
    CLASS(0, "InputHistoryManager", 311, "BaseKit.RteCollection") \
    METHOD_FUNCTION(QZMF_DEFAULT, "Item", 312, QZVT_OBJECT, "BaseKit.ResponseData", 1, 1, QZVT_LONG) \
    PROPERTY(0, "MaxCount", 313, 314, QZVT_LONG, nullptr) \
    PROPERTY(0, "Enabled", 315, 316, QZVT_BOOLEAN, nullptr) \
    PROPERTY(0, "Clone", -1, 317, QZVT_OBJECT, "BaseKit.ResponseDataCollection") \
    CLASS(0, "InputDevice", 318, "Device") \
    METHOD_FUNCTION(0, "CreateInputMask", 319, QZVT_OBJECT, "BaseKit.InputMask", 6, 11, QZVT_STRING, QZVT_STRING, QZVT_LONG, QZVT_LONG, QZVT_LONG, QZVT_BOOLEAN, QZVT_STRING, QZVT_STRING, QZVT_STRING, QZVT_VARIANT, QZVT_OBJECT, "BaseKit.RteObject") \
    METHOD_SUB(0, "InsertResponse", 320, 1, 2, QZVT_STRING, QZVT_LONG) \
    PROPERTY(0, "CollectionMode", -1, 321, QZVT_LONG, nullptr) \
    PROPERTY(0, "EmulateDeviceName", -1, 322, QZVT_STRING, nullptr) \
    PROPERTY(0, "SystemAbortWatchSequence", 323, 324, QZVT_STRING, nullptr) \
    PROPERTY(0, "UserBreakSequence", 325, 326, QZVT_STRING, nullptr) \
    PROPERTY(0, "ConditionalExitSequence", 327, 328, QZVT_STRING, nullptr) \
    PROPERTY(0, "History", -1, 329, QZVT_OBJECT, "BaseKit.InputHistoryManager") \
    PROPERTY(0, "Targets", -1, 330, QZVT_OBJECT, "BaseKit.TargetManager") \
    PROPERTY(0, "FilterDevices", -1, 331, QZVT_OBJECT, "BaseKit.RteCollection") \
    PROPERTY(0, "AutoResponseEnabled", 332, 333, QZVT_BOOLEAN, nullptr) \
    PROPERTY(0, "AutoResponseTimeLimitLowerBound", 334, 335, QZVT_STRING, nullptr) \
    PROPERTY(0, "AutoResponseTimeLimitUpperBound", 336, 337, QZVT_STRING, nullptr) \
    PROPERTY(0, "AutoResponseMaxCountLowerBound", 338, 339, QZVT_STRING, nullptr) \
    PROPERTY(0, "AutoResponseMaxCountUpperBound", 340, 341, QZVT_STRING, nullptr) \
    PROPERTY(0, "AutoResponseCorrectProbability", 342, 343, QZVT_STRING, nullptr) \
    PROPERTY(0, "AutoResponseTimeLimitWhenInfinite", 344, 345, QZVT_LONG, nullptr) \
    PROPERTY(0, "AutoResponseAllowableOverride", 346, 347, QZVT_STRING, nullptr) \
    PROPERTY(0, "AutoResponseDelayBetweenResponses", 348, 349, QZVT_LONG, nullptr) \
    CLASS(0, "InputFilterDevice", 350, "BaseKit.InputDevice") \
    METHOD_SUB(0, "AttachDevice", 351, 1, 1, QZVT_OBJECT, "BaseKit.InputDevice") \
    METHOD_SUB(0, "DetachDevice", 352, 1, 1, QZVT_OBJECT, "BaseKit.InputDevice") \
    PROPERTY(0, "AttachedDevices", -1, 353, QZVT_OBJECT, "BaseKit.RteCollection") \
    CLASS(0, "InputMask", 354, "BaseKit.RteObject") \
    PROPERTY(0, "Responses", -1, 355, QZVT_OBJECT, "BaseKit.ResponseDataCollection") \
    PROPERTY(0, "AllowableResponse", -1, 356, QZVT_STRING, nullptr) \
    PROPERTY(0, "CRESP", -1, 357, QZVT_STRING, nullptr) \
    PROPERTY(0, "RESP", -1, 358, QZVT_STRING, nullptr) \
    PROPERTY(0, "TimeLimit", -1, 359, QZVT_LONG, nullptr) \
    PROPERTY(0, "MaxCount", -1, 360, QZVT_LONG, nullptr) \
    PROPERTY(0, "EndResponseAction", -1, 361, QZVT_LONG, nullptr) \
    PROPERTY(0, "FlushInputBuffer", -1, 362, QZVT_BOOLEAN, nullptr) \
    PROPERTY(0, "TerminationResponse", -1, 363, QZVT_STRING, nullptr) \
    PROPERTY(0, "UserTag", -1, 364, QZVT_STRING, nullptr) \
    PROPERTY(0, "ACC", -1, 365, QZVT_LONG, nullptr) \
    PROPERTY(0, "RT", -1, 366, QZVT_LONG, nullptr) \
    PROPERTY(0, "RTTime", -1, 367, QZVT_LONG, nullptr) \
    PROPERTY(0, "Status", -1, 368, QZVT_LONG, nullptr) \
    PROPERTY(0, "AutoResponseEnabled", 369, 370, QZVT_BOOLEAN, nullptr) \
    PROPERTY(0, "AutoResponses", -1, 371, QZVT_OBJECT, "BaseKit.AutoResponseCollection") \
    METHOD_FUNCTION(0, "IsPending", 372, QZVT_BOOLEAN, nullptr, 0, 0) \
    METHOD_SUB(0, "Terminate", 373, 0, 0) \
    METHOD_SUB(0, "Timeout", 374, 0, 0) \
    PROPERTY(0, "EchoClients", -1, 375, QZVT_OBJECT, "BaseKit.EchoClientManager") \
    METHOD_SUB(0, "AttachFilter", 376, 1, 1, QZVT_OBJECT, "BaseKit.InputMaskFilter") \
    METHOD_SUB(0, "DetachFilter", 377, 1, 1, QZVT_OBJECT, "BaseKit.InputMaskFilter") \
    CLASS(0, "InputMaskFilter", 378, "BaseKit.RteObject") \
    CLASS(0, "ResponseData", 379, "BaseKit.RteObject") \
    PROPERTY(0, "RT", -1, 380, QZVT_LONG, nullptr) \
    PROPERTY(0, "RTUnadjusted", -1, 381, QZVT_LONG, nullptr) \
    PROPERTY(0, "RTTime", -1, 382, QZVT_LONG, nullptr) \
    PROPERTY(0, "RESP", -1, 383, QZVT_STRING, nullptr) \
    PROPERTY(0, "Data", -1, 384, QZVT_LONG, nullptr) \
    PROPERTY(0, "State", -1, 385, QZVT_LONG, nullptr) \
    PROPERTY(0, "Extra1", -1, 386, QZVT_LONG, nullptr) \
    PROPERTY(0, "Extra2", -1, 387, QZVT_LONG, nullptr) \
    PROPERTY(0, "Extra3", -1, 388, QZVT_LONG, nullptr) \
    PROPERTY(0, "Extra4", -1, 389, QZVT_LONG, nullptr) \
    PROPERTY(0, "UserTag", -1, 390, QZVT_STRING, nullptr) \
    PROPERTY(0, "SEQ", -1, 391, QZVT_LONG, nullptr) \
    PROPERTY(0, "SEQH", -1, 392, QZVT_LONG, nullptr) \
    PROPERTY(0, "SEQD", -1, 393, QZVT_LONG, nullptr) \
    PROPERTY(0, "Device", -1, 394, QZVT_OBJECT, "BaseKit.InputDevice") \
    CLASS(0, "ResponseDataCollection", 395, "BaseKit.RteCollection") \
    METHOD_FUNCTION(QZMF_DEFAULT, "Item", 396, QZVT_OBJECT, "BaseKit.ResponseData", 1, 1, QZVT_LONG) \
    CLASS(0, "AutoResponse", 397, "BaseKit.RteObject") \
    PROPERTY(0, "RESP", 398, 399, QZVT_STRING, nullptr) \
    PROPERTY(0, "Delay", 400, 401, QZVT_LONG, nullptr) \
    PROPERTY(0, "RTTime", -1, 402, QZVT_LONG, nullptr) \
    CLASS(0, "AutoResponseCollection", 403, "BaseKit.RteCollection") \
    METHOD_FUNCTION(QZMF_DEFAULT, "Item", 404, QZVT_OBJECT, "BaseKit.AutoResponse", 1, 1, QZVT_LONG) \
    CLASS(0, "InputMaskCollection", 405, "BaseKit.RteCollection") \
    METHOD_FUNCTION(QZMF_DEFAULT, "Item", 406, QZVT_OBJECT, "BaseKit.InputMask", 1, 1, QZVT_STRING) \
    METHOD_FUNCTION(QZMF_DEFAULT, "Item", 407, QZVT_OBJECT, "BaseKit.InputMask", 1, 1, QZVT_LONG) \
    CLASS(0, "InputMaskManager", 408, "BaseKit.RteCollection") \
    METHOD_FUNCTION(QZMF_DEFAULT, "Item", 409, QZVT_OBJECT, "BaseKit.InputMask", 1, 1, QZVT_LONG) \
    PROPERTY(0, "Responses", -1, 410, QZVT_OBJECT, "BaseKit.ResponseDataCollection") \
    PROPERTY(0, "CustomInputMasks", -1, 411, QZVT_OBJECT, "BaseKit.InputMaskCollection") \
    METHOD_FUNCTION(0, "IsPending", 412, QZVT_BOOLEAN, nullptr, 0, 0) \
    METHOD_SUB(0, "Terminate", 413, 0, 0) \
    METHOD_SUB(0, "Timeout", 414, 0, 0) \
    METHOD_SUB(0, "Reset", 415, 0, 0) \
    CLASS(0, "RteAuditObject", 416, "RteObject") \
    PROPERTY(0, "StartTime", 417, 418, QZVT_LONG, nullptr) \
    PROPERTY(0, "OnsetTime", 419, 420, QZVT_LONG, nullptr) \
    PROPERTY(0, "OffsetTime", 421, 422, QZVT_LONG, nullptr) \
    PROPERTY(0, "FinishTime", 423, 424, QZVT_LONG, nullptr) \
    METHOD_SUB(0, "ResetLoggingProperties", 425, 0, 0) \
    CLASS(0, "RteRunnableObject", 426, "RteAuditObject") \
    PROPERTY(0, "Duration", 427, 428, QZVT_LONG, nullptr) \
    PROPERTY(0, "TargetOnsetTime", 429, 430, QZVT_LONG, nullptr) \
    PROPERTY(0, "TargetOffsetTime", 431, 432, QZVT_LONG, nullptr) \
    PROPERTY(0, "ActionTime", 433, 434, QZVT_LONG, nullptr) \
    PROPERTY(0, "ActionDelay", 435, 436, QZVT_LONG, nullptr) \
    PROPERTY(0, "HandlesConditionalExit", 437, 438, QZVT_BOOLEAN, nullptr) \
    METHOD_SUB(0, "Run", 439, 0, 1, QZVT_VARIANT) \
    METHOD_SUB(0, "LoadProperties", 440, 0, 0) \
    PROPERTY(0, "Tasks", -1, 441, QZVT_OBJECT, "TaskManager") \
    CLASS(0, "RteRunnableInputObject", 442, "RteRunnableObject") \
    PROPERTY(0, "InputMasks", -1, 443, QZVT_OBJECT, "InputMaskManager") \
    PROPERTY(0, "DEVICE", 444, 445, QZVT_STRING, nullptr) \
    PROPERTY(0, "RESP", 446, 447, QZVT_STRING, nullptr) \
    PROPERTY(0, "RT", 448, 449, QZVT_LONG, nullptr) \
    PROPERTY(0, "RTTime", 450, 451, QZVT_LONG, nullptr) \
    PROPERTY(0, "ACC", 452, 453, QZVT_LONG, nullptr) \
    PROPERTY(0, "CRESP", 454, 455, QZVT_STRING, nullptr) \
    PROPERTY(0, "TimingMode", 456, 457, QZVT_LONG, nullptr) \
    PROPERTY(0, "PreRelease", 458, 459, QZVT_LONG, nullptr) \
    PROPERTY(0, "DurationError", 460, 461, QZVT_LONG, nullptr) \
    PROPERTY(0, "OnsetDelay", 462, 463, QZVT_LONG, nullptr) \
    PROPERTY(0, "OffsetDelay", 464, 465, QZVT_LONG, nullptr) \
    PROPERTY(0, "OnsetSync", 466, 467, QZVT_LONG, nullptr) \
    PROPERTY(0, "OffsetSync", 468, 469, QZVT_LONG, nullptr) \
    PROPERTY(0, "CustomOnsetTime", 470, 471, QZVT_LONG, nullptr) \
    PROPERTY(0, "CustomOffsetTime", 472, 473, QZVT_LONG, nullptr) \
    PROPERTY(0, "OnsetSignalEnabled", 474, 475, QZVT_BOOLEAN, nullptr) \
    PROPERTY(0, "OnsetSignalPort", 476, 477, QZVT_LONG, nullptr) \
    PROPERTY(0, "OnsetSignalData", 478, 479, QZVT_LONG, nullptr) \
    PROPERTY(0, "OffsetSignalEnabled", 480, 481, QZVT_BOOLEAN, nullptr) \
    PROPERTY(0, "OffsetSignalPort", 482, 483, QZVT_LONG, nullptr) \
    PROPERTY(0, "OffsetSignalData", 484, 485, QZVT_LONG, nullptr) \
    PROPERTY(0, "OnsetToOnsetTime", 486, 487, QZVT_LONG, nullptr) \
    PROPERTY(0, "PendingInputMasks", -1, 488, QZVT_LONG, nullptr) \
    METHOD_SUB(0, "EndOfProcedure", 489, 0, 0) \
    PROPERTY(0, "OnsetToOnsetStats", -1, 490, QZVT_OBJECT, "LoggableSummationCollection") \
    PROPERTY(0, "OnsetDelayStats", -1, 491, QZVT_OBJECT, "LoggableSummation") \
    PROPERTY(0, "LoadTimeStats", -1, 492, QZVT_OBJECT, "LoggableSummation") \
    PROPERTY(0, "LoadTime", -1, 493, QZVT_LONG, nullptr) \
    PROPERTY(0, "RTAdjustment", 494, 495, QZVT_LONG, nullptr) \
    CLASS(0, "Procedure", 496, "RteRunnableObject") \
    PROPERTY(0, "Subroutine", 497, 498, QZVT_STRING, nullptr) \
    PROPERTY(0, "ChildObjectCount", -1, 499, QZVT_LONG, nullptr) \
    METHOD_FUNCTION(0, "GetChildObjectName", 500, QZVT_STRING, nullptr, 1, 1, QZVT_LONG) \
    METHOD_FUNCTION(0, "GetChildObjectTypeName", 501, QZVT_STRING, nullptr, 1, 1, QZVT_LONG) \
    METHOD_SUB(0, "Run", 502, 1, 1, QZVT_VARIANT) \
    METHOD_SUB(0, "ProcedureStart", 503, 0, 0) \
    METHOD_SUB(0, "ProcedureFinish", 504, 0, 0) \
    METHOD_SUB(0, "TimelineStart", 505, 0, 0) \
    METHOD_SUB(0, "TimelineFinish", 506, 0, 0) \
    METHOD_SUB(0, "FeedbackStart", 507, 0, 0) \
    METHOD_SUB(0, "FeedbackFinish", 508, 0, 0) \
    METHOD_SUB(0, "EndOfProcedure", 509, 0, 0) \
    METHOD_SUB(0, "ArmTasks", 510, 0, 0) \
    CLASS(0, "Wait", 511, "RteRunnableInputObject") \
    CLASS(0, "RteColor", 512, "RteObject") \
    PROPERTY(QZMF_DEFAULT, "Color", -1, 513, QZVT_LONG, nullptr) \
    PROPERTY(0, "Text", -1, 514, QZVT_STRING, nullptr) \
    PROPERTY(0, "Red", -1, 515, QZVT_LONG, nullptr) \
    PROPERTY(0, "Green", -1, 516, QZVT_LONG, nullptr) \
    PROPERTY(0, "Blue", -1, 517, QZVT_LONG, nullptr) \
    CLASS(0, "IOPort", 518, "RteObject") \
    PROPERTY(0, "Address", 519, 520, QZVT_INTEGER, nullptr) \
    PROPERTY(0, "Data", 521, 522, QZVT_INTEGER, nullptr) \
    METHOD_SUB(0, "Write", 523, 0, 0) \
    METHOD_SUB(0, "Read", 524, 0, 0) \
    CLASS(0, "SimpleContext", 525, "RteObject") \
    METHOD_FUNCTION(0, "GetAttrib", 526, QZVT_STRING, nullptr, 1, 1, QZVT_STRING) \
    METHOD_FUNCTION(0, "GetAttribOrDefault", 527, QZVT_STRING, nullptr, 2, 2, QZVT_STRING, QZVT_STRING) \
    METHOD_SUB(0, "SetAttrib", 528, 2, 2, QZVT_STRING, QZVT_STRING) \
    METHOD_FUNCTION(0, "AttribExists", 529, QZVT_BOOLEAN, nullptr, 1, 2, QZVT_STRING, QZVT_BOOLEAN) \
    CLASS(0, "StartupInfoFile", 530, "RteObject") \
    PROPERTY(0, "Modified", -1, 531, QZVT_BOOLEAN, nullptr) \
    PROPERTY(0, "Filename", -1, 532, QZVT_STRING, nullptr) \
    PROPERTY(0, "AutoSave", 533, 534, QZVT_BOOLEAN, nullptr) \
    METHOD_SUB(0, "Load", 535, 0, 0) \
    METHOD_SUB(0, "Save", 536, 0, 0) \
    METHOD_SUB(0, "Close", 537, 0, 0) \
    METHOD_SUB(0, "Transfer", 538, 0, 0) \
    METHOD_FUNCTION(0, "HasProperty", 539, QZVT_BOOLEAN, nullptr, 1, 1, QZVT_STRING) \
    METHOD_FUNCTION(0, "GetProperty", 540, QZVT_STRING, nullptr, 1, 1, QZVT_STRING) \
    METHOD_SUB(0, "SetProperty", 541, 2, 2, QZVT_STRING, QZVT_STRING) \
    METHOD_SUB(0, "GetPropertyNames", 542, 1, 1, QZVT_STRING | QZTW_ARRAY) \
    METHOD_SUB(0, "RemoveProperty", 543, 1, 1, QZVT_STRING) \
    CLASS(0, "StartupInfo", 544, "RteObject") \
    PROPERTY(0, "Modified", -1, 545, QZVT_BOOLEAN, nullptr) \
    METHOD_SUB(0, "Load", 546, 0, 0) \
    METHOD_SUB(0, "Save", 547, 0, 0) \
    METHOD_SUB(0, "Close", 548, 0, 0) \
    METHOD_SUB(0, "Transfer", 549, 0, 0) \
    PROPERTY(0, "Context", 550, 551, QZVT_OBJECT, "BaseKit.SimpleContext") \
    PROPERTY(0, "Global", -1, 552, QZVT_OBJECT, "StartupInfoFile") \
    PROPERTY(0, "Local", -1, 553, QZVT_OBJECT, "StartupInfoFile") \
    CLASS(1, "Rte", QZVM_NO_INDEX, nullptr) \
    METHOD_FUNCTION(0, "GetObject", 554, QZVT_OBJECT, "RteObject", 1, 1, QZVT_STRING) \
    METHOD_FUNCTION(0, "GetObject", 555, QZVT_OBJECT, "RteObject", 1, 1, QZVT_LONG) \
    METHOD_FUNCTION(0, "GetObjectCount", 556, QZVT_LONG, nullptr, 0, 0) \
    PROPERTY(0, "EventManager", -1, 557, QZVT_OBJECT, "BaseKit.EventManager") \
    PROPERTY(0, "TaskScheduleManager", -1, 558, QZVT_OBJECT, "BaseKit.TaskScheduleManager") \
    PROPERTY(0, "DeviceManager", -1, 559, QZVT_OBJECT, "BaseKit.DeviceManager") \
    PROPERTY(0, "ExperimentAdvisor", -1, 560, QZVT_OBJECT, "BaseKit.ExperimentAdvisor") \
    METHOD_FUNCTION(0, "GetRunningApplicationList", 561, QZVT_STRING, nullptr, 0, 0) \
    PROPERTY(0, "SystemAbortWatchEnabled", 562, 563, QZVT_BOOLEAN, nullptr) \
    PROPERTY(0, "SystemAbortPromptEnabled", 564, 565, QZVT_BOOLEAN, nullptr) \
    PROPERTY(0, "YieldDuringLongOperationsEnabled", 566, 567, QZVT_BOOLEAN, nullptr) \
    PROPERTY(0, "RteYieldTimeout", 568, 569, QZVT_LONG, nullptr) \
    PROPERTY(0, "AutoResponseEnabled", 570, 571, QZVT_BOOLEAN, nullptr) \
    PROPERTY(0, "Version", -1, 572, QZVT_OBJECT, "BaseKit.RteVersion") \
    METHOD_FUNCTION(0, "GetRteYieldTimestamp", 573, QZVT_LONG, nullptr, 1, 1, QZVT_LONG) \
    METHOD_FUNCTION(0, "GetRteYieldTimestampCount", 574, QZVT_LONG, nullptr, 0, 0) \
    PROPERTY(0, "RteYieldTimestampEnabled", 575, 576, QZVT_BOOLEAN, nullptr) \
    PROPERTY(0, "PreventSystemIdle", 577, 578, QZVT_BOOLEAN, nullptr) \
    PROPERTY(0, "StartupInfo", -1, 580, QZVT_OBJECT, "BaseKit.StartupInfo") \
    METHOD_SUB(0, "AbortExperiment", 581, 2, 2, QZVT_LONG, QZVT_STRING) \
    METHOD_FUNCTION(0, "GetOutputFiles", 582, QZVT_STRING, nullptr, 0, 0) \
    METHOD_SUB(0, "AddOutputFile", 583, 1, 1, QZVT_STRING) \
    METHOD_SUB(0, "RemoveOutputFile", 584, 1, 1, QZVT_STRING) \
    METHOD_SUB(0, "ExperimentStart", 585, 0, 0) \
    METHOD_SUB(0, "ExperimentFinish", 586, 0, 0) \
    CLASS(0, "Int64", 587, "RteObject") \
    METHOD_SUB(0, "Assign", 588, 1, 1, QZVT_STRING) \
    METHOD_SUB(0, "Assign", 589, 1, 1, QZVT_LONG) \
    METHOD_SUB(0, "Assign", 590, 1, 1, QZVT_DOUBLE) \
    METHOD_SUB(0, "Assign", 591, 1, 1, QZVT_OBJECT, "BaseKit.Int64") \
    METHOD_SUB(0, "Assign", 592, 2, 2, QZVT_LONG, QZVT_LONG) \
    METHOD_SUB(0, "AssignFromStartTimeNative", 593, 0, 0) \
    METHOD_SUB(0, "Add", 594, 1, 1, QZVT_LONG) \
    METHOD_SUB(0, "Add", 595, 1, 1, QZVT_OBJECT, "BaseKit.Int64") \
    METHOD_SUB(0, "Subtract", 596, 1, 1, QZVT_LONG) \
    METHOD_SUB(0, "Subtract", 597, 1, 1, QZVT_OBJECT, "BaseKit.Int64") \
    METHOD_SUB(0, "Multiply", 598, 1, 1, QZVT_LONG) \
    METHOD_SUB(0, "Multiply", 599, 1, 1, QZVT_OBJECT, "BaseKit.Int64") \
    METHOD_SUB(0, "Divide", 600, 1, 1, QZVT_LONG) \
    METHOD_SUB(0, "Divide", 601, 1, 1, QZVT_OBJECT, "BaseKit.Int64") \
    METHOD_SUB(0, "GetBytes", 602, 1, 1, QZVT_INTEGER | QZTW_ARRAY) \
    METHOD_FUNCTION(0, "ToString", 603, QZVT_STRING, nullptr, 0, 1, QZVT_INTEGER) \
    METHOD_FUNCTION(0, "ToString", 604, QZVT_STRING, nullptr, 1, 1, QZVT_STRING) \
    METHOD_SUB(0, "Increment", 605, 0, 0) \
    METHOD_SUB(0, "Decrement", 606, 0, 0) \
    METHOD_SUB(0, "BitwiseAnd", 607, 1, 1, QZVT_LONG) \
    METHOD_SUB(0, "BitwiseAnd", 608, 1, 1, QZVT_OBJECT, "BaseKit.Int64") \
    METHOD_SUB(0, "BitwiseOr", 609, 1, 1, QZVT_LONG) \
    METHOD_SUB(0, "BitwiseOr", 610, 1, 1, QZVT_OBJECT, "BaseKit.Int64") \
    METHOD_SUB(0, "BitwiseXOr", 611, 1, 1, QZVT_LONG) \
    METHOD_SUB(0, "BitwiseXOr", 612, 1, 1, QZVT_OBJECT, "BaseKit.Int64") \
    METHOD_SUB(0, "RightShift", 613, 1, 1, QZVT_INTEGER) \
    METHOD_SUB(0, "LeftShift", 614, 1, 1, QZVT_INTEGER) \
    PROPERTY(0, "ValueHigh", -1, 615, QZVT_LONG, nullptr) \
    PROPERTY(0, "ValueLow", -1, 616, QZVT_LONG, nullptr) \
    PROPERTY(0, "ValueDouble", -1, 617, QZVT_DOUBLE, nullptr) \
    METHOD_FUNCTION(0, "IsEven", 618, QZVT_BOOLEAN, nullptr, 0, 0) \
    METHOD_FUNCTION(0, "IsOdd", 619, QZVT_BOOLEAN, nullptr, 0, 0) \
    METHOD_FUNCTION(0, "IsZero", 620, QZVT_BOOLEAN, nullptr, 0, 0) \
    METHOD_FUNCTION(0, "IsGreaterThan", 621, QZVT_BOOLEAN, nullptr, 1, 1, QZVT_LONG) \
    METHOD_FUNCTION(0, "IsGreaterThan", 622, QZVT_BOOLEAN, nullptr, 1, 1, QZVT_OBJECT, "BaseKit.Int64") \
    METHOD_FUNCTION(0, "IsGreaterThanOrEqual", 623, QZVT_BOOLEAN, nullptr, 1, 1, QZVT_LONG) \
    METHOD_FUNCTION(0, "IsGreaterThanOrEqual", 624, QZVT_BOOLEAN, nullptr, 1, 1, QZVT_OBJECT, "BaseKit.Int64") \
    METHOD_FUNCTION(0, "IsLessThan", 625, QZVT_BOOLEAN, nullptr, 1, 1, QZVT_LONG) \
    METHOD_FUNCTION(0, "IsLessThan", 626, QZVT_BOOLEAN, nullptr, 1, 1, QZVT_OBJECT, "BaseKit.Int64") \
    METHOD_FUNCTION(0, "IsLessThanOrEqual", 627, QZVT_BOOLEAN, nullptr, 1, 1, QZVT_LONG) \
    METHOD_FUNCTION(0, "IsLessThanOrEqual", 628, QZVT_BOOLEAN, nullptr, 1, 1, QZVT_OBJECT, "BaseKit.Int64") \
    METHOD_SUB(0, "AssignFileTimeFromNTP", 629, 1, 1, QZVT_OBJECT, "BaseKit.Int64") \
    METHOD_SUB(0, "AssignFileTimeFromUnix", 630, 1, 1, QZVT_OBJECT, "BaseKit.Int64") \
    METHOD_SUB(0, "AssignNTPFromFileTime", 631, 1, 1, QZVT_OBJECT, "BaseKit.Int64") \
    METHOD_SUB(0, "AssignNTPFromUnix", 632, 1, 1, QZVT_OBJECT, "BaseKit.Int64") \
    METHOD_SUB(0, "AssignUnixFromNTP", 633, 1, 1, QZVT_OBJECT, "BaseKit.Int64") \
    METHOD_SUB(0, "AssignUnixFromFileTime", 634, 1, 1, QZVT_OBJECT, "BaseKit.Int64") \
    OBJECT_CONSTANT("PRNG") \
    OBJECT_CONSTANT("Clock") \
    OBJECT_CONSTANT("Debug") \
    OBJECT_CONSTANT("Rte") \
    OBJECT_CONSTANT("TargetRegion") \
    FUNCTION(0, "CRteObjectFromAddress", 635, QZVT_OBJECT, "RteObject", 1, 1, QZVT_LONG) \
    FUNCTION(0, "CDevice", 636, QZVT_OBJECT, "Device", 1, 1, QZVT_OBJECT, "RteObject") \
    FUNCTION(0, "CDeviceManager", 637, QZVT_OBJECT, "DeviceManager", 1, 1, QZVT_OBJECT, "RteObject") \
    FUNCTION(0, "CEchoClient", 638, QZVT_OBJECT, "EchoClient", 1, 1, QZVT_OBJECT, "RteObject") \
    FUNCTION(0, "CEchoClientCollection", 639, QZVT_OBJECT, "EchoClientCollection", 1, 1, QZVT_OBJECT, "RteObject") \
    FUNCTION(0, "CEchoClientManager", 640, QZVT_OBJECT, "EchoClientManager", 1, 1, QZVT_OBJECT, "RteObject") \
    FUNCTION(0, "CSummation", 641, QZVT_OBJECT, "Summation", 1, 1, QZVT_OBJECT, "RteObject") \
    FUNCTION(0, "CLoggableSummation", 642, QZVT_OBJECT, "LoggableSummation", 1, 1, QZVT_OBJECT, "RteObject") \
    FUNCTION(0, "CLoggableSummationCollection", 643, QZVT_OBJECT, "LoggableSummationCollection", 1, 1, QZVT_OBJECT, "RteObject") \
    FUNCTION(0, "CInputDevice", 644, QZVT_OBJECT, "InputDevice", 1, 1, QZVT_OBJECT, "RteObject") \
    FUNCTION(0, "CInputFilterDevice", 645, QZVT_OBJECT, "InputFilterDevice", 1, 1, QZVT_OBJECT, "RteObject") \
    FUNCTION(0, "CInputHistoryManager", 646, QZVT_OBJECT, "InputHistoryManager", 1, 1, QZVT_OBJECT, "RteObject") \
    FUNCTION(0, "CInputMask", 647, QZVT_OBJECT, "InputMask", 1, 1, QZVT_OBJECT, "RteObject") \
    FUNCTION(0, "CInputMaskFilter", 648, QZVT_OBJECT, "InputMaskFilter", 1, 1, QZVT_OBJECT, "RteObject") \
    FUNCTION(0, "CInputMaskCollection", 649, QZVT_OBJECT, "InputMaskCollection", 1, 1, QZVT_OBJECT, "RteObject") \
    FUNCTION(0, "CInputMaskManager", 650, QZVT_OBJECT, "InputMaskManager", 1, 1, QZVT_OBJECT, "RteObject") \
    FUNCTION(0, "CProcedure", 651, QZVT_OBJECT, "Procedure", 1, 1, QZVT_OBJECT, "RteObject") \
    FUNCTION(0, "CResponseData", 652, QZVT_OBJECT, "ResponseData", 1, 1, QZVT_OBJECT, "RteObject") \
    FUNCTION(0, "CResponseDataCollection", 653, QZVT_OBJECT, "ResponseDataCollection", 1, 1, QZVT_OBJECT, "RteObject") \
    FUNCTION(0, "CRteAuditObject", 654, QZVT_OBJECT, "RteAuditObject", 1, 1, QZVT_OBJECT, "RteObject") \
    FUNCTION(0, "CRteCollection", 655, QZVT_OBJECT, "RteCollection", 1, 1, QZVT_OBJECT, "RteObject") \
    FUNCTION(0, "CRteRunnableInputObject", 656, QZVT_OBJECT, "RteRunnableInputObject", 1, 1, QZVT_OBJECT, "RteObject") \
    FUNCTION(0, "CRteRunnableObject", 657, QZVT_OBJECT, "RteRunnableObject", 1, 1, QZVT_OBJECT, "RteObject") \
    FUNCTION(0, "CRteVersion", 658, QZVT_OBJECT, "RteVersion", 1, 1, QZVT_OBJECT, "RteObject") \
    FUNCTION(0, "CWait", 659, QZVT_OBJECT, "Wait", 1, 1, QZVT_OBJECT, "RteObject") \
    FUNCTION(0, "CRteColor", 660, QZVT_OBJECT, "RteColor", 1, 1, QZVT_OBJECT, "RteObject") \
    FUNCTION(0, "CSimpleContext", 661, QZVT_OBJECT, "SimpleContext", 1, 1, QZVT_OBJECT, "RteObject") \
    FUNCTION(0, "CStartupInfo", 662, QZVT_OBJECT, "StartupInfo", 1, 1, QZVT_OBJECT, "RteObject") \
    FUNCTION(0, "CStartupInfoFile", 663, QZVT_OBJECT, "StartupInfoFile", 1, 1, QZVT_OBJECT, "RteObject") \
    FUNCTION(0, "CAutoResponse", 664, QZVT_OBJECT, "AutoResponse", 1, 1, QZVT_OBJECT, "RteObject") \
    FUNCTION(0, "CAutoResponseCollection", 665, QZVT_OBJECT, "AutoResponseCollection", 1, 1, QZVT_OBJECT, "RteObject") \
    FUNCTION(0, "CInt64", 666, QZVT_OBJECT, "Int64", 1, 1, QZVT_OBJECT, "RteObject") \
    FUNCTION(0, "CTarget", 667, QZVT_OBJECT, "Target", 1, 1, QZVT_OBJECT, "RteObject") \
    FUNCTION(0, "CTargetRect", 668, QZVT_OBJECT, "TargetRect", 1, 1, QZVT_OBJECT, "RteObject") \
    FUNCTION(0, "CTargetCircle", 669, QZVT_OBJECT, "TargetCircle", 1, 1, QZVT_OBJECT, "RteObject") \
    FUNCTION(0, "CTargetManager", 670, QZVT_OBJECT, "TargetManager", 1, 1, QZVT_OBJECT, "RteObject") \
    FUNCTION(0, "CTargetManagerNotSupported", 671, QZVT_OBJECT, "TargetManagerNotSupported", 1, 1, QZVT_OBJECT, "RteObject") \
    FUNCTION(0, "CTargetCollection", 672, QZVT_OBJECT, "TargetCollection", 1, 1, QZVT_OBJECT, "RteObject") \
    FUNCTION(0, "CTargetObservation", 673, QZVT_OBJECT, "TargetObservation", 1, 1, QZVT_OBJECT, "RteObject") \
    FUNCTION(0, "CTargetObservationCollection", 674, QZVT_OBJECT, "TargetObservationCollection", 1, 1, QZVT_OBJECT, "RteObject") \
    FUNCTION(0, "CTargetObservationManager", 675, QZVT_OBJECT, "TargetObservationManager", 1, 1, QZVT_OBJECT, "RteObject") \
    FUNCTION(0, "CTargetResponse", 676, QZVT_OBJECT, "TargetResponse", 1, 1, QZVT_OBJECT, "RteObject") \
    FUNCTION(0, "CTargetResponseCollection", 677, QZVT_OBJECT, "TargetResponseCollection", 1, 1, QZVT_OBJECT, "RteObject") \
    FUNCTION(0, "CRteEvent", 678, QZVT_OBJECT, "RteEvent", 1, 1, QZVT_OBJECT, "RteObject") \
    FUNCTION(0, "CTask", 679, QZVT_OBJECT, "Task", 1, 1, QZVT_OBJECT, "RteObject") \
    FUNCTION(0, "CTaskCollection", 680, QZVT_OBJECT, "TaskCollection", 1, 1, QZVT_OBJECT, "RteObject") \
    FUNCTION(0, "CTaskManager", 681, QZVT_OBJECT, "TaskManager", 1, 1, QZVT_OBJECT, "RteObject") \
    FUNCTION(0, "CEventData", 682, QZVT_OBJECT, "EventData", 1, 1, QZVT_OBJECT, "RteObject") \
    FUNCTION(0, "CTaskAction", 683, QZVT_OBJECT, "TaskAction", 1, 1, QZVT_OBJECT, "RteObject") \
    FUNCTION(0, "CTaskActionManager", 684, QZVT_OBJECT, "TaskActionManager", 1, 1, QZVT_OBJECT, "RteObject") \
    FUNCTION(0, "CTaskScheduleManager", 685, QZVT_OBJECT, "TaskScheduleManager", 1, 1, QZVT_OBJECT, "RteObject") \
    FUNCTION(0, "CEventManager", 686, QZVT_OBJECT, "EventManager", 1, 1, QZVT_OBJECT, "RteObject")
// clang-format on
