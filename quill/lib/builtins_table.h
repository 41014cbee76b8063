// The table of built-in functions: X(Name, minArgs, maxArgs, hasDollarForm),
// each implemented by a function LibName in the lib_*.cpp files. A maximum of
// -1 takes any number of arguments.
#pragma once

#include "quill/lib/builtins.h"

// Each user defines X, expands the list and undefines X, so one row yields both the LibName
// declaration below and the kBuiltins entry. Row order is the order AllBuiltins reports. Example:
// X(Mid, 2, 3, true) declares LibMid and becomes {"Mid", 2, 3, true, &LibMid, nullptr}.
// CallBuiltin then rejects 1 or 4 arguments, and FindBuiltin accepts "Mid$". A false hasDollarForm
// makes any "$" spelling unknown. Counts are int8_t, so they must fit -128..127, and any negative
// maximum removes the upper bound. A row whose LibName is never defined fails at link time, since
// its address is taken.
#define QUILL_BUILTINS(X)                                                                                    \
    /* strings */                                                                                            \
    X(Len, 1, 1, false)                                                                                      \
    X(Left, 2, 2, true)                                                                                      \
    X(Right, 2, 2, true)                                                                                     \
    X(Mid, 2, 3, true)                                                                                       \
    X(InStr, 2, 4, false)                                                                                    \
    X(InStrRev, 2, 4, false)                                                                                 \
    X(LCase, 1, 1, true)                                                                                     \
    X(UCase, 1, 1, true)                                                                                     \
    X(Trim, 1, 1, true)                                                                                      \
    X(LTrim, 1, 1, true)                                                                                     \
    X(RTrim, 1, 1, true)                                                                                     \
    X(Space, 1, 1, true)                                                                                     \
    X(String, 2, 2, true)                                                                                    \
    X(Chr, 1, 1, true)                                                                                       \
    X(ChrW, 1, 1, true)                                                                                      \
    X(Asc, 1, 1, false)                                                                                      \
    X(AscW, 1, 1, false)                                                                                     \
    X(Str, 1, 1, true)                                                                                       \
    X(Val, 1, 1, false)                                                                                      \
    X(Hex, 1, 1, true)                                                                                       \
    X(Oct, 1, 1, true)                                                                                       \
    X(Format, 1, 4, true)                                                                                    \
    X(StrComp, 2, 3, false)                                                                                  \
    X(Replace, 3, 6, false)                                                                                  \
    X(Split, 1, 4, false)                                                                                    \
    X(Join, 1, 2, false)                                                                                     \
    X(StrReverse, 1, 1, false)                                                                               \
    X(Error, 0, 1, true)                                                                                     \
    X(StrConv, 2, 3, false)                                                                                  \
    /* bytes */                                                                                              \
    X(LenB, 1, 1, false)                                                                                     \
    X(LeftB, 2, 2, true)                                                                                     \
    X(RightB, 2, 2, true)                                                                                    \
    X(MidB, 2, 3, true)                                                                                      \
    X(InStrB, 2, 4, false)                                                                                   \
    X(AscB, 1, 1, false)                                                                                     \
    X(ChrB, 1, 1, true)                                                                                      \
    /* numbers */                                                                                            \
    X(Abs, 1, 1, false)                                                                                      \
    X(Sgn, 1, 1, false)                                                                                      \
    X(Int, 1, 1, false)                                                                                      \
    X(Fix, 1, 1, false)                                                                                      \
    X(Round, 1, 2, false)                                                                                    \
    X(Sqr, 1, 1, false)                                                                                      \
    X(Exp, 1, 1, false)                                                                                      \
    X(Log, 1, 1, false)                                                                                      \
    X(Sin, 1, 1, false)                                                                                      \
    X(Cos, 1, 1, false)                                                                                      \
    X(Tan, 1, 1, false)                                                                                      \
    X(Atn, 1, 1, false)                                                                                      \
    /* conversions */                                                                                        \
    X(CBool, 1, 1, false)                                                                                    \
    X(CByte, 1, 1, false)                                                                                    \
    X(CInt, 1, 1, false)                                                                                     \
    X(CLng, 1, 1, false)                                                                                     \
    X(CSng, 1, 1, false)                                                                                     \
    X(CDbl, 1, 1, false)                                                                                     \
    X(CCur, 1, 1, false)                                                                                     \
    X(CDate, 1, 1, false)                                                                                    \
    X(CStr, 1, 1, false)                                                                                     \
    X(CVar, 1, 1, false)                                                                                     \
    X(CVErr, 1, 1, false)                                                                                    \
    X(CVDate, 1, 1, false)                                                                                   \
    X(CDec, 1, 1, false)                                                                                     \
    /* types */                                                                                              \
    X(IsNumeric, 1, 1, false)                                                                                \
    X(IsDate, 1, 1, false)                                                                                   \
    X(IsEmpty, 1, 1, false)                                                                                  \
    X(IsNull, 1, 1, false)                                                                                   \
    X(IsObject, 1, 1, false)                                                                                 \
    X(IsArray, 1, 1, false)                                                                                  \
    X(IsMissing, 1, 1, false)                                                                                \
    X(IsError, 1, 1, false)                                                                                  \
    X(VarType, 1, 1, false)                                                                                  \
    X(TypeName, 1, 1, false)                                                                                 \
    X(LBound, 1, 2, false)                                                                                   \
    X(UBound, 1, 2, false)                                                                                   \
    X(Array, 0, -1, false)                                                                                   \
    /* dates and times */                                                                                    \
    X(Now, 0, 0, false)                                                                                      \
    X(Date, 0, 0, true)                                                                                      \
    X(Time, 0, 0, true)                                                                                      \
    X(Timer, 0, 0, false)                                                                                    \
    X(Year, 1, 1, false)                                                                                     \
    X(Month, 1, 1, false)                                                                                    \
    X(Day, 1, 1, false)                                                                                      \
    X(Hour, 1, 1, false)                                                                                     \
    X(Minute, 1, 1, false)                                                                                   \
    X(Second, 1, 1, false)                                                                                   \
    X(Weekday, 1, 2, false)                                                                                  \
    X(DateSerial, 3, 3, false)                                                                               \
    X(TimeSerial, 3, 3, false)                                                                               \
    X(DateValue, 1, 1, false)                                                                                \
    X(TimeValue, 1, 1, false)                                                                                \
    X(DateAdd, 3, 3, false)                                                                                  \
    X(DateDiff, 3, 5, false)                                                                                 \
    X(DatePart, 2, 4, false)                                                                                 \
    /* files */                                                                                              \
    X(Eof, 1, 1, false)                                                                                      \
    X(FreeFile, 0, 1, false)                                                                                 \
    X(LOF, 1, 1, false)                                                                                      \
    X(Dir, 0, 2, true)                                                                                       \
    X(Kill, 1, 1, false)                                                                                     \
    X(Put, 4, 4, false)                                                                                      \
    X(Get, 4, 4, false)                                                                                      \
    X(Seek, 1, 2, false)                                                                                     \
    X(Loc, 1, 1, false)                                                                                      \
    X(Input, 2, 2, true)                                                                                     \
    X(FileLen, 1, 1, false)                                                                                  \
    X(GetAttr, 1, 1, false)                                                                                  \
    X(FileCopy, 2, 2, false)                                                                                 \
    X(MkDir, 1, 1, false)                                                                                    \
    X(RmDir, 1, 1, false)                                                                                    \
    X(ChDir, 1, 1, false)                                                                                    \
    X(CurDir, 0, 1, true)                                                                                    \
    /* the run's environment */                                                                              \
    X(Environ, 1, 1, true)                                                                                   \
    X(DoEvents, 0, 0, false)                                                                                 \
    /* choosing */                                                                                           \
    X(IIf, 3, 3, false)                                                                                      \
    X(Choose, 2, -1, false)                                                                                  \
    X(Switch, 2, -1, false)                                                                                  \
    X(Partition, 4, 4, false)                                                                                \
    /* display */                                                                                            \
    X(FormatNumber, 1, 5, false)                                                                             \
    X(FormatPercent, 1, 5, false)                                                                            \
    X(FormatCurrency, 1, 5, false)                                                                           \
    X(FormatDateTime, 1, 2, false)                                                                           \
    X(MonthName, 1, 2, false)                                                                                \
    X(WeekdayName, 1, 3, false)                                                                              \
    X(QBColor, 1, 1, false)                                                                                  \
    /* finance */                                                                                            \
    X(Pmt, 3, 5, false)                                                                                      \
    X(IPmt, 4, 6, false)                                                                                     \
    X(PPmt, 4, 6, false)                                                                                     \
    X(PV, 3, 5, false)                                                                                       \
    X(FV, 3, 5, false)                                                                                       \
    X(NPer, 3, 5, false)                                                                                     \
    X(Rate, 3, 6, false)                                                                                     \
    X(NPV, 2, 2, false)                                                                                      \
    X(IRR, 1, 2, false)                                                                                      \
    X(MIRR, 3, 3, false)                                                                                     \
    X(DDB, 4, 5, false)                                                                                      \
    X(SLN, 3, 3, false)                                                                                      \
    X(SYD, 4, 4, false)

namespace quill
{

// Gives every LibName exactly the BuiltinFn signature, so &LibName in kBuiltins converts without a
// cast. A definition with another parameter list would be a separate overload and leave this one
// undefined.
#define QUILL_BUILTIN_DECLARE(name, minArgs, maxArgs, dollar) Value Lib##name(std::span<Value> args, CallContext& context);
// Expanding inside namespace quill puts every LibName in that namespace, which is where kBuiltins
// in builtins.cpp looks them up.
QUILL_BUILTINS(QUILL_BUILTIN_DECLARE)
#undef QUILL_BUILTIN_DECLARE
// String forms that are not the plain form's text.
Value LibDateDollar(std::span<Value> args, CallContext& context);
// These two have no row of their own. OwnDollarForm attaches them as the dollarFn of Date and
// Time, and CallBuiltin calls them only for the "$" spelling.
Value LibTimeDollar(std::span<Value> args, CallContext& context);

// Argument helpers shared by the library files.
inline bool HasArg(std::span<Value> args, size_t i)
{
    // A Missing value in the middle and a place past args.size() both count as absent. Example:
    // Mid(s, 2) has size 2, so HasArg(args, 2) is false without reading args[2]. The size test
    // must come first to stay inside the span.
    return i < args.size() && !args[i].IsMissing();
}
// A non-negative count argument (5 when negative) and a 1-based position (5 below 1, 94 for Null).
int64_t CountArg(const Value& v);
// Positions start at 1, so Mid(s, 1) begins at the first character. A start of 0 is rejected
// rather than read as the first.
int64_t PositionArg(const Value& v);
// InStr's two forms, (s1, s2) and (start, s1, s2[, compare]): the index of s1 among the arguments, with
// `start` read (1 when not given); 450 for another count.
size_t InStrForm(std::span<Value> args, int64_t& start);
// Text comparison for a compare argument (-1 or absent: the module's Option
// Compare; 0 binary; 1 and 2 text); 5 for any other number.
bool TextCompareArg(std::span<Value> args, size_t i, const CallContext& context);

} // namespace quill
