// Everything DesignKit declares to the engine, in registration order, as one
// X-macro list; each item names its dispatch index and its binding, so the
// declarations and the binding table come from one place. Indices are fixed
// numbers that compiled scripts rely on.
//
// CONSTANT(name, value)                                       a Long constant
// FUNCTION(flags, name, index, bind, type, class, min, max, argument types...)
// CLASS(ex, name, lifeIndex, bind, base)                      ex: declared with QzvmRegisterClassEx
// METHOD_FUNCTION / METHOD_SUB(flags, name, index, bind, [type, class,] min, max, argument types...)
// PROPERTY(name, setIndex, setBind, getIndex, getBind, type, class)
// READ_ONLY(name, getIndex, getBind, type, class)
// CAST(index, function, script class, implementing class): a global function
//   of one BaseKit.RteObject argument, bound to BindCast<function>
//
// An object type is followed by its class name; other types by nothing.
// Index 122 is shared: Context's Depth and GetLevel reach one binding.
#pragma once

#include "quill/qzvm.h"

// String type code. As a return type it still fills the class slot, with nullptr, as in CString's
// DK_S, nullptr. As an argument it stands alone, as in GetFactorSpaceByName's single DK_S. A DK_S
// first argument is also what tells the by-name overloads from the by-number ones, as with
// Factor's SetAttrib at 59 against 58.
#define DK_S QZVT_STRING
// Long type code, used for index-like and count-like values: PickOne, OffsetOrder and
// PermutationOrder each take one Long, and Order's Count returns one. TimedMsecs takes a Long,
// while TimedSeconds and TimedMinutes take DK_I. The constants at the top do not use this code;
// DeclarePrototypes registers them as QZVT_LONG directly.
#define DK_L QZVT_LONG
// Integer type code, used by the Cycles, Samples and LatinSquares constructors and by the optional
// count in GetPrevious, GetPrevAttrib and Prev. Context's Depth and GetLevel both return it.
// Moving an item between DK_I and DK_L changes the prototype the engine is given, which compiled
// scripts rely on.
#define DK_I QZVT_INTEGER
// Boolean type code. It often fills an optional last argument: AddAttrib takes 1 or 2 arguments,
// DK_S then DK_B, so the flag may be left out, and InteractiveOrder's Prompt takes 0 or 1. As a
// property type, as in ResetEveryRun, it serves both the setter at 26 and the getter at 27.
#define DK_B QZVT_BOOLEAN

// clang-format off
#define DESIGNKIT_DECLARATIONS(CONSTANT, FUNCTION, CLASS, METHOD_FUNCTION, METHOD_SUB, PROPERTY, READ_ONLY, CAST) \
    CONSTANT("qzLoadMethodDefault", 0) \
    CONSTANT("qzLoadMethodEmbedded", 0) \
    CONSTANT("qzLoadMethodFile", 1) \
    CONSTANT("qzLoadMethodScript", 2) \
    CONSTANT("qzProgressNone", 0) \
    CONSTANT("qzProgressSimple", 1) \
    CONSTANT("qzProgressVerbose", 2) \
    FUNCTION(0x4000, "CString", 1, BindCString, DK_S, nullptr, 1, 1, QZVT_OBJECT, "CellSpec") \
    FUNCTION(0x4000, "GetFactorSpaceByName", 2, BindGetFactorSpaceByName, QZVT_OBJECT, "FactorSpace", 1, 1, DK_S) \
    FUNCTION(0, "Cycles", 3, BindNewCycles, QZVT_OBJECT, "Cycles", 1, 1, DK_I) \
    FUNCTION(0, "Samples", 4, BindNewSamples, QZVT_OBJECT, "Samples", 1, 1, DK_I) \
    FUNCTION(0, "LatinSquares", 5, BindNewLatinSquares, QZVT_OBJECT, "LatinSquares", 1, 1, DK_I) \
    FUNCTION(0, "PickOne", 6, BindNewPickOne, QZVT_OBJECT, "PickOne", 1, 1, DK_L) \
    FUNCTION(0, "OffsetOrder", 7, BindNewOffsetOrder, QZVT_OBJECT, "OffsetOrder", 1, 1, DK_L) \
    FUNCTION(0, "PermutationOrder", 8, BindNewPermutationOrder, QZVT_OBJECT, "PermutationOrder", 1, 1, DK_L) \
    FUNCTION(0, "Factor", 9, BindNewFactor, QZVT_OBJECT, "Factor", 5, 5, DK_S, QZVT_OBJECT, "Deletion", QZVT_OBJECT, "Order", \
             QZVT_OBJECT, "Trigger", QZVT_OBJECT, "Trigger") \
    FUNCTION(0, "FactorTable", 10, BindNewFactorTable, QZVT_OBJECT, "FactorTable", 5, 5, DK_S, QZVT_OBJECT, "Deletion", \
             QZVT_OBJECT, "Order", QZVT_OBJECT, "Trigger", QZVT_OBJECT, "Trigger") \
    FUNCTION(0, "InteractiveOrder", 11, BindNewInteractiveOrder, QZVT_OBJECT, "InteractiveOrder", 0, 0) \
    FUNCTION(0, "SequentialOrder", 12, BindNewSequentialOrder, QZVT_OBJECT, "SequentialOrder", 0, 0) \
    FUNCTION(0, "RandomOrder", 13, BindNewRandomOrder, QZVT_OBJECT, "RandomOrder", 0, 0) \
    FUNCTION(0, "RandomReplaceOrder", 14, BindNewRandomReplaceOrder, QZVT_OBJECT, "RandomReplaceOrder", 0, 0) \
    FUNCTION(0, "NoDeletion", 15, BindNewNoDeletion, QZVT_OBJECT, "NoDeletion", 0, 0) \
    FUNCTION(0, "TimedMsecs", 16, BindNewTimedMsecs, QZVT_OBJECT, "Timed", 1, 1, DK_L) \
    FUNCTION(0, "TimedSeconds", 17, BindNewTimedSeconds, QZVT_OBJECT, "Timed", 1, 1, DK_I) \
    FUNCTION(0, "TimedMinutes", 18, BindNewTimedMinutes, QZVT_OBJECT, "Timed", 1, 1, DK_I) \
    FUNCTION(0, "ExplicitOrder", 19, BindNewExplicitOrder, QZVT_OBJECT, "ExplicitOrder", 1, 1, DK_S) \
    FUNCTION(0, "ExplicitOrderByName", 20, BindNewExplicitOrderByName, QZVT_OBJECT, "ExplicitOrderByName", 1, 1, DK_S) \
    CLASS(true, "FactorSpace", 21, LifeFactorSpace, "BaseKit.RteRunnableObject") \
    PROPERTY("Order", 22, BindFactorSpaceSetOrder, 23, BindFactorSpaceGetOrder, QZVT_OBJECT, "Order") \
    PROPERTY("Deletion", 24, BindFactorSpaceSetDeletion, 25, BindFactorSpaceGetDeletion, QZVT_OBJECT, "Deletion") \
    PROPERTY("ResetEveryRun", 26, BindFactorSpaceSetResetEveryRun, 27, BindFactorSpaceGetResetEveryRun, DK_B, nullptr) \
    METHOD_SUB(0, "Reset", 28, BindFactorSpaceReset, 0, 0) \
    METHOD_SUB(0, "MakeInteractive", 29, BindFactorSpaceMakeInteractive, 0, 0) \
    METHOD_SUB(0, "MakeNonInteractiveAndReset", 30, BindFactorSpaceMakeNonInteractiveAndReset, 0, 0) \
    METHOD_SUB(0, "AddAttrib", 31, BindFactorSpaceAddAttrib, 1, 2, DK_S, DK_B) \
    METHOD_FUNCTION(0, "GetAttrib", 32, BindFactorSpaceGetAttrib, DK_S, nullptr, 2, 2, QZVT_OBJECT, "CellSpec", DK_S) \
    METHOD_SUB(0, "Run", 33, BindFactorSpaceRun, 0, 1, QZVT_OBJECT, "Context") \
    METHOD_SUB(0, "Terminate", 34, BindFactorSpaceTerminate, 0, 0) \
    PROPERTY("Name", 35, BindFactorSpaceSetName, 36, BindFactorSpaceGetName, DK_S, nullptr) \
    PROPERTY("ResetCondition", 37, BindFactorSpaceSetResetCondition, 38, BindFactorSpaceGetResetCondition, \
             QZVT_OBJECT, "Trigger") \
    PROPERTY("TerminateCondition", 39, BindFactorSpaceSetTerminateCondition, 40, \
             BindFactorSpaceGetTerminateCondition, QZVT_OBJECT, "Trigger") \
    METHOD_SUB(0, "SetProc", 41, BindFactorSpaceSetProcAll, 1, 1, DK_S) \
    METHOD_SUB(0, "SetProc", 42, BindFactorSpaceSetProcAt, 2, 2, QZVT_OBJECT, "CellSpec", DK_S) \
    METHOD_FUNCTION(0, "GetProc", 43, BindFactorSpaceGetProc, DK_S, nullptr, 1, 1, QZVT_OBJECT, "CellSpec") \
    METHOD_FUNCTION(0, "GetNextAttrib", 44, BindFactorSpaceGetNextAttrib, DK_S, nullptr, 1, 1, DK_S) \
    METHOD_FUNCTION(0, "GetPrevAttrib", 45, BindFactorSpaceGetPrevAttrib, DK_S, nullptr, 1, 2, DK_S, DK_I) \
    METHOD_FUNCTION(0, "GetCurrentAttrib", 46, BindFactorSpaceGetCurrentAttrib, DK_S, nullptr, 1, 1, DK_S) \
    METHOD_FUNCTION(0, "PeekAttrib", 47, BindFactorSpacePeekAttrib, DK_S, nullptr, 1, 2, DK_S, DK_L) \
    METHOD_SUB(0, "SetAttribLogFlag", 48, BindFactorSpaceSetAttribLogFlag, 2, 2, DK_S, DK_B) \
    METHOD_FUNCTION(0, "GetAttribLogFlag", 49, BindFactorSpaceGetAttribLogFlag, DK_B, nullptr, 1, 1, DK_S) \
    METHOD_FUNCTION(0, "Size", 50, BindFactorSpaceSize, DK_L, nullptr, 0, 0) \
    METHOD_FUNCTION(0, "SizeWithWeight", 51, BindFactorSpaceSizeWithWeight, DK_L, nullptr, 0, 0) \
    METHOD_SUB(0, "SetNested", 52, BindFactorSpaceSetNested, 2, 2, QZVT_OBJECT, "CellSpec", DK_S) \
    READ_ONLY("Attribs", 53, BindFactorSpaceGetAttribs, QZVT_OBJECT, "FactorAttribCollection") \
    METHOD_FUNCTION(0, "CreateTask", 54, BindFactorSpaceCreateTask, QZVT_OBJECT, "BaseKit.Task", 7, 7, DK_S, DK_L, DK_S, \
                    DK_S, DK_S, DK_S, DK_B) \
    METHOD_SUB(0, "EndOfProcedure", 55, BindFactorSpaceEndOfProcedure, 0, 0) \
    CLASS(false, "Factor", 56, LifeFactor, "FactorSpace") \
    METHOD_SUB(0, "AddLevel", 57, BindFactorAddLevel, 1, 2, DK_S, DK_I) \
    METHOD_SUB(0, "SetAttrib", 58, BindFactorSetAttribByNumber, 3, 3, DK_L, DK_S, DK_S) \
    METHOD_SUB(0, "SetAttrib", 59, BindFactorSetAttribByName, 3, 3, DK_S, DK_S, DK_S) \
    METHOD_SUB(0, "SetProc", 60, BindFactorSetProcByNumber, 2, 2, DK_L, DK_S) \
    METHOD_SUB(0, "SetProc", 61, BindFactorSetProcByName, 1, 2, DK_S, DK_S) \
    METHOD_FUNCTION(0, "GetAttrib", 62, BindFactorGetAttribAt, DK_S, nullptr, 2, 2, QZVT_OBJECT, "CellSpec", DK_S) \
    METHOD_FUNCTION(0, "GetAttrib", 63, BindFactorGetAttribByNumber, DK_S, nullptr, 2, 2, DK_L, DK_S) \
    METHOD_FUNCTION(0, "GetAttrib", 64, BindFactorGetAttribByName, DK_S, nullptr, 2, 2, DK_S, DK_S) \
    METHOD_SUB(0, "SetWeight", 65, BindFactorSetWeightAt, 2, 2, QZVT_OBJECT, "CellSpec", DK_I) \
    METHOD_SUB(0, "SetWeight", 66, BindFactorSetWeightByName, 2, 2, DK_S, DK_I) \
    METHOD_SUB(0, "SetWeight", 67, BindFactorSetWeightByNumber, 2, 2, DK_L, DK_I) \
    PROPERTY("Filename", 68, BindFactorSetFilename, 69, BindFactorGetFilename, DK_S, nullptr) \
    PROPERTY("LoadMethod", 70, BindFactorSetLoadMethod, 71, BindFactorGetLoadMethod, DK_L, nullptr) \
    METHOD_SUB(0, "Load", 72, BindFactorLoad, 0, 0) \
    METHOD_SUB(0x4001, "SetNested", 73, BindFactorSetNestedByNumber, 2, 2, DK_L, DK_S) \
    METHOD_SUB(0x4001, "SetNested", 74, BindFactorSetNestedByName, 2, 2, DK_S, DK_S) \
    READ_ONLY("Levels", 75, BindFactorGetLevels, QZVT_OBJECT, "FactorLevelCollection") \
    METHOD_SUB(0, "Clear", 76, BindFactorClear, 0, 0) \
    CLASS(false, "List", 77, LifeList, "Factor") \
    CLASS(false, "FactorTable", 78, LifeFactorTable, "FactorSpace") \
    METHOD_SUB(0, "AddFactor", 79, BindFactorTableAddFactor, 1, 1, QZVT_OBJECT, "FactorSpace") \
    CLASS(true, "Order", 80, LifeOrder, "BaseKit.RteObject") \
    METHOD_FUNCTION(0, "Count", 81, BindOrderCount, DK_L, nullptr, 0, 0) \
    METHOD_FUNCTION(0, "IsEmpty", 82, BindOrderIsEmpty, DK_B, nullptr, 0, 0) \
    METHOD_FUNCTION(0, "GetNext", 83, BindOrderGetNext, QZVT_OBJECT, "CellSpec", 0, 0) \
    METHOD_FUNCTION(0, "GetFactorSpace", 84, BindOrderGetFactorSpace, QZVT_OBJECT, "FactorSpace", 0, 0) \
    METHOD_FUNCTION(0, "GetCurrent", 85, BindOrderGetCurrent, QZVT_OBJECT, "CellSpec", 0, 0) \
    METHOD_FUNCTION(0, "GetPrevious", 86, BindOrderGetPrevious, QZVT_OBJECT, "CellSpec", 0, 1, DK_I) \
    METHOD_FUNCTION(0, "PeekAhead", 87, BindOrderPeekAhead, QZVT_OBJECT, "CellSpec", 0, 1, DK_L) \
    METHOD_SUB(0, "Advance", 88, BindOrderAdvance, 0, 0) \
    CLASS(false, "InteractiveOrder", 89, LifeInteractiveOrder, "Order") \
    PROPERTY("DisplayName", 90, BindInteractiveOrderSetDisplayName, 91, BindInteractiveOrderGetDisplayName, DK_S, \
             nullptr) \
    PROPERTY("CoverVisualName", 92, BindInteractiveOrderSetCoverVisualName, 93, \
             BindInteractiveOrderGetCoverVisualName, DK_S, nullptr) \
    METHOD_SUB(0, "Prompt", 94, BindInteractiveOrderPrompt, 0, 1, DK_B) \
    CLASS(false, "SequentialOrder", 95, LifeSequentialOrder, "Order") \
    CLASS(false, "RandomOrder", 96, LifeRandomOrder, "SequentialOrder") \
    PROPERTY("NoRepeatAfterReset", 97, BindRandomOrderSetNoRepeatAfterReset, 98, \
             BindRandomOrderGetNoRepeatAfterReset, DK_B, nullptr) \
    CLASS(false, "RandomReplaceOrder", 99, LifeRandomReplaceOrder, "Order") \
    CLASS(false, "OffsetOrder", 100, LifeOffsetOrder, "SequentialOrder") \
    PROPERTY("Offset", 101, BindOffsetOrderSetOffset, 102, BindOffsetOrderGetOffset, DK_L, nullptr) \
    CLASS(false, "PermutationOrder", 103, LifePermutationOrder, "OffsetOrder") \
    CLASS(false, "ExplicitOrder", 104, LifeExplicitOrder, "SequentialOrder") \
    CLASS(false, "ExplicitOrderByName", 105, LifeExplicitOrderByName, "SequentialOrder") \
    CLASS(true, "Deletion", 106, LifeDeletion, "BaseKit.RteObject") \
    METHOD_FUNCTION(0, "Count", 107, BindDeletionCount, DK_L, nullptr, 0, 0) \
    CLASS(false, "NoDeletion", 108, LifeNoDeletion, "Deletion") \
    CLASS(false, "LatinSquares", 109, LifeLatinSquares, "Deletion") \
    PROPERTY("Index", 110, BindLatinSquaresSetIndex, 111, BindLatinSquaresGetIndex, DK_I, nullptr) \
    METHOD_FUNCTION(0, "TotalSamplesNeeded", 112, BindLatinSquaresTotalSamplesNeeded, DK_I, nullptr, 0, 0) \
    METHOD_FUNCTION(0, "TotalRunsNeeded", 113, BindLatinSquaresTotalRunsNeeded, DK_I, nullptr, 0, 0) \
    CLASS(false, "PickOne", 114, LifePickOne, "Deletion") \
    PROPERTY("Index", 115, BindPickOneSetIndex, 116, BindPickOneGetIndex, DK_L, nullptr) \
    CLASS(false, "CellSpec", 117, LifeCellSpec, "BaseKit.RteObject") \
    METHOD_SUB(0, "Add", 118, BindCellSpecAddSpec, 1, 1, QZVT_OBJECT, "CellSpec") \
    METHOD_SUB(0, "Add", 119, BindCellSpecAddCell, 2, 2, QZVT_OBJECT, "Factor", DK_S) \
    CLASS(false, "Context", 120, LifeContext, "BaseKit.SimpleContext") \
    METHOD_SUB(0, "Add", 121, BindContextAdd, 1, 1, QZVT_OBJECT, "FactorSpace") \
    METHOD_FUNCTION(0, "Depth", 122, BindContextGetLevel, DK_I, nullptr, 0, 0) \
    METHOD_FUNCTION(0, "GetLevel", 122, BindContextGetLevel, DK_I, nullptr, 0, 0) \
    METHOD_FUNCTION(0, "GetLevelName", 123, BindContextGetLevelName, DK_S, nullptr, 0, 0) \
    METHOD_FUNCTION(0, "GetCellSpec", 124, BindContextGetCellSpec, QZVT_OBJECT, "CellSpec", 0, 0) \
    METHOD_SUB(0, "PopFrame", 125, BindContextPopFrame, 0, 0) \
    METHOD_SUB(0, "PushNewFrame", 126, BindContextPushNewFrame, 0, 0) \
    METHOD_SUB(0, "Update", 127, BindContextUpdate, 0, 0) \
    PROPERTY("DataFile", 128, BindContextSetDataFile, 129, BindContextGetDataFile, QZVT_OBJECT, "DataFile") \
    METHOD_SUB(0, "Log", 130, BindContextLog, 0, 0) \
    METHOD_SUB(0, "LogHeader", 131, BindContextLogHeader, 0, 0) \
    METHOD_SUB(0, "SetAttribAtSource", 132, BindContextSetAttribAtSource, 2, 2, DK_S, DK_S) \
    METHOD_SUB(0, "SetLogLevelName", 133, BindContextSetLogLevelName, 2, 2, DK_L, DK_S) \
    METHOD_FUNCTION(0, "GetLogLevelName", 134, BindContextGetLogLevelName, DK_S, nullptr, 1, 1, DK_L) \
    METHOD_SUB(0, "SetAttribLogFlag", 135, BindContextSetAttribLogFlag, 2, 2, DK_S, DK_B) \
    METHOD_FUNCTION(0, "GetAttribLogFlag", 136, BindContextGetAttribLogFlag, DK_B, nullptr, 1, 1, DK_S) \
    METHOD_SUB(0, "GetAttribNames", 137, BindContextGetAttribNames, 1, 2, QZTW_ARRAY | QZVT_STRING, DK_B) \
    CLASS(false, "Trigger", 138, LifeTrigger, "BaseKit.RteObject") \
    CLASS(false, "Cycles", 139, LifeCycles, "Trigger") \
    CLASS(false, "Samples", 140, LifeSamples, "Trigger") \
    CLASS(false, "Timed", 141, LifeTimed, "Trigger") \
    CLASS(false, "DataFile", 142, LifeDataFile, "BaseKit.RteObject") \
    METHOD_SUB(0, "Open", 143, BindDataFileOpen, 0, 0) \
    METHOD_SUB(0, "Close", 144, BindDataFileClose, 0, 0) \
    METHOD_SUB(0, "Flush", 145, BindDataFileFlush, 0, 0) \
    METHOD_FUNCTION(0, "Convert", 146, BindDataFileConvert, DK_L, nullptr, 1, 3, DK_L, DK_B, DK_S) \
    PROPERTY("Filename", 147, BindDataFileSetFilename, 148, BindDataFileGetFilename, DK_S, nullptr) \
    CLASS(false, "FactorAttrib", 149, LifeFactorAttrib, "BaseKit.RteObject") \
    PROPERTY("Log", 150, BindFactorAttribSetLog, 151, BindFactorAttribGetLog, DK_B, nullptr) \
    READ_ONLY("Current", 152, BindFactorAttribGetCurrent, DK_S, nullptr) \
    METHOD_FUNCTION(0, "Next", 153, BindFactorAttribNext, DK_S, nullptr, 0, 0) \
    METHOD_FUNCTION(0, "Prev", 154, BindFactorAttribPrev, DK_S, nullptr, 0, 1, DK_I) \
    METHOD_FUNCTION(0, "Peek", 155, BindFactorAttribPeek, DK_S, nullptr, 0, 1, DK_L) \
    CLASS(false, "FactorAttribCollection", 156, LifeFactorAttribCollection, "BaseKit.RteObject") \
    READ_ONLY("Count", 157, BindFactorAttribCollectionGetCount, DK_I, nullptr) \
    METHOD_FUNCTION(0x4000, "Item", 158, BindFactorAttribCollectionItemByName, QZVT_OBJECT, "FactorAttrib", 1, 1, DK_S) \
    METHOD_FUNCTION(0x4000, "Item", 159, BindFactorAttribCollectionItemByIndex, QZVT_OBJECT, "FactorAttrib", 1, 1, DK_L) \
    CLASS(false, "FactorLevel", 160, LifeFactorLevel, "BaseKit.RteObject") \
    READ_ONLY("Name", 161, BindFactorLevelGetName, DK_S, nullptr) \
    READ_ONLY("Index", 162, BindFactorLevelGetIndex, DK_L, nullptr) \
    PROPERTY("Weight", 163, BindFactorLevelSetWeight, 164, BindFactorLevelGetWeight, DK_L, nullptr) \
    PROPERTY("Nested", 165, BindFactorLevelSetNested, 166, BindFactorLevelGetNested, DK_S, nullptr) \
    PROPERTY("Proc", 167, BindFactorLevelSetProc, 168, BindFactorLevelGetProc, DK_S, nullptr) \
    METHOD_SUB(0, "SetAttrib", 169, BindFactorLevelSetAttrib, 2, 2, DK_S, DK_S) \
    METHOD_FUNCTION(0, "GetAttrib", 170, BindFactorLevelGetAttrib, DK_S, nullptr, 1, 1, DK_S) \
    CLASS(false, "FactorLevelCollection", 171, LifeFactorLevelCollection, "BaseKit.RteObject") \
    READ_ONLY("Count", 172, BindFactorLevelCollectionGetCount, DK_L, nullptr) \
    READ_ONLY("Current", 173, BindFactorLevelCollectionGetCurrent, QZVT_OBJECT, "FactorLevel") \
    METHOD_FUNCTION(0x4000, "Item", 174, BindFactorLevelCollectionItemByName, QZVT_OBJECT, "FactorLevel", 1, 1, DK_S) \
    METHOD_FUNCTION(0x4000, "Item", 175, BindFactorLevelCollectionItemByIndex, QZVT_OBJECT, "FactorLevel", 1, 1, DK_L) \
    DESIGNKIT_CAST_LIST(CAST)

// The typed casts, one per class: an object of the implementing class (or
// one derived from it) comes back as that class, anything else as Nothing.
// CAST_ITEM(index, function, script class, implementing class)
#define DESIGNKIT_CAST_LIST(CAST_ITEM) \
    CAST_ITEM(176, CFactorSpace, "FactorSpace", CFactorSpace) \
    CAST_ITEM(177, CFactor, "Factor", CFactor) \
    CAST_ITEM(178, CList, "List", CListObject) \
    CAST_ITEM(179, CFactorTable, "FactorTable", CFactorTable) \
    CAST_ITEM(180, COrder, "Order", COrder) \
    CAST_ITEM(181, CInteractiveOrder, "InteractiveOrder", CInteractiveOrder) \
    CAST_ITEM(182, CSequentialOrder, "SequentialOrder", CSequentialOrder) \
    CAST_ITEM(183, CRandomOrder, "RandomOrder", CRandomOrder) \
    CAST_ITEM(184, CRandomReplaceOrder, "RandomReplaceOrder", CRandomReplaceOrder) \
    CAST_ITEM(185, COffsetOrder, "OffsetOrder", COffsetOrder) \
    CAST_ITEM(186, CPermutationOrder, "PermutationOrder", CPermutationOrder) \
    CAST_ITEM(187, CExplicitOrder, "ExplicitOrder", CExplicitOrder) \
    CAST_ITEM(188, CExplicitOrderByName, "ExplicitOrderByName", CExplicitOrderByName) \
    CAST_ITEM(189, CDeletion, "Deletion", CDeletion) \
    CAST_ITEM(190, CNoDeletion, "NoDeletion", CNoDeletion) \
    CAST_ITEM(191, CLatinSquares, "LatinSquares", CLatinSquares) \
    CAST_ITEM(192, CPickOne, "PickOne", CPickOne) \
    CAST_ITEM(193, CCellSpec, "CellSpec", CCellSpec) \
    CAST_ITEM(194, CContext, "Context", CContext) \
    CAST_ITEM(195, CTrigger, "Trigger", CTrigger) \
    CAST_ITEM(196, CCycles, "Cycles", CCycles) \
    CAST_ITEM(197, CSamples, "Samples", CSamples) \
    CAST_ITEM(198, CTimed, "Timed", CTimed) \
    CAST_ITEM(199, CDataFile, "DataFile", CDataFile) \
    CAST_ITEM(200, CFactorAttrib, "FactorAttrib", CFactorIntrospectAttrib) \
    CAST_ITEM(201, CFactorAttribCollection, "FactorAttribCollection", CFactorIntrospectAttribs) \
    CAST_ITEM(202, CFactorLevel, "FactorLevel", CFactorIntrospectLevel) \
    CAST_ITEM(203, CFactorLevelCollection, "FactorLevelCollection", CFactorIntrospectLevels)

// clang-format on
