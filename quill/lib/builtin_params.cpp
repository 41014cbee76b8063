/*
 * Holds the documented parameter names of the built-in functions, each list in call order, and
 * looks them up by function name. Entries keeps the table in a static vector that is built on
 * first use. BuiltinParams builds a hash index over that table once, keyed through NameKey, and
 * answers with a span onto the stored list. An unknown function gets an empty span.
 */
#include "quill/lib/builtin_params.h"

#include "quill/token.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace quill
{

namespace
{

// One table row: a function's name and its parameters in call order.
struct Entry
{
    // Stays as written; lookups always go through NameKey, so this text is normalised the same way
    // as the queried name.
    const char* function;
    // The position of each parameter in this vector is its position in a call. Most entries give
    // only a name, but the first parameter of InStr and InStrB also carries true and 1.
    std::vector<BuiltinParam> params;
};

// The names the language documents for each function's parameters.
const std::vector<Entry>& Entries()
{
    // A function-local static is built once, on the first call, and that start-up is thread-safe
    // in C++11 and later. The vector is never changed afterwards, so the pointers stored into its
    // rows by BuiltinParams stay valid for the rest of the program.
    static const std::vector<Entry> entries = {
        {"Len", {{"String"}}},
        {"Left", {{"String"}, {"Length"}}},
        {"Right", {{"String"}, {"Length"}}},
        {"Mid", {{"String"}, {"Start"}, {"Length"}}},
        {"InStr", {{"Start", true, 1}, {"String1"}, {"String2"}, {"Compare"}}},
        {"InStrRev", {{"StringCheck"}, {"StringMatch"}, {"Start"}, {"Compare"}}},
        {"LCase", {{"String"}}},
        {"UCase", {{"String"}}},
        {"Trim", {{"String"}}},
        {"LTrim", {{"String"}}},
        {"RTrim", {{"String"}}},
        {"Space", {{"Number"}}},
        {"String", {{"Number"}, {"Character"}}},
        {"Chr", {{"CharCode"}}},
        {"ChrW", {{"CharCode"}}},
        {"Asc", {{"String"}}},
        {"AscW", {{"String"}}},
        {"Str", {{"Number"}}},
        {"Val", {{"String"}}},
        {"Hex", {{"Number"}}},
        {"Oct", {{"Number"}}},
        {"Format", {{"Expression"}, {"Format"}, {"FirstDayOfWeek"}, {"FirstWeekOfYear"}}},
        {"StrComp", {{"String1"}, {"String2"}, {"Compare"}}},
        {"Replace", {{"Expression"}, {"Find"}, {"Replace"}, {"Start"}, {"Count"}, {"Compare"}}},
        {"Split", {{"Expression"}, {"Delimiter"}, {"Limit"}, {"Compare"}}},
        {"Join", {{"SourceArray"}, {"Delimiter"}}},
        {"StrReverse", {{"Expression"}}},
        {"Error", {{"ErrorNumber"}}},
        {"StrConv", {{"String"}, {"Conversion"}, {"LCID"}}},
        {"LenB", {{"String"}}},
        {"LeftB", {{"String"}, {"Length"}}},
        {"RightB", {{"String"}, {"Length"}}},
        {"MidB", {{"String"}, {"Start"}, {"Length"}}},
        {"InStrB", {{"Start", true, 1}, {"String1"}, {"String2"}, {"Compare"}}},
        {"AscB", {{"String"}}},
        {"ChrB", {{"CharCode"}}},
        {"QBColor", {{"Color"}}},
        {"Abs", {{"Number"}}},
        {"Sgn", {{"Number"}}},
        {"Int", {{"Number"}}},
        {"Fix", {{"Number"}}},
        {"Round", {{"Number"}, {"NumDigitsAfterDecimal"}}},
        {"Sqr", {{"Number"}}},
        {"Exp", {{"Number"}}},
        {"Log", {{"Number"}}},
        {"Sin", {{"Number"}}},
        {"Cos", {{"Number"}}},
        {"Tan", {{"Number"}}},
        {"Atn", {{"Number"}}},
        {"CBool", {{"Expression"}}},
        {"CByte", {{"Expression"}}},
        {"CInt", {{"Expression"}}},
        {"CLng", {{"Expression"}}},
        {"CSng", {{"Expression"}}},
        {"CDbl", {{"Expression"}}},
        {"CCur", {{"Expression"}}},
        {"CDate", {{"Expression"}}},
        {"CStr", {{"Expression"}}},
        {"CVar", {{"Expression"}}},
        {"CVErr", {{"Expression"}}},
        {"CVDate", {{"Expression"}}},
        {"CDec", {{"Expression"}}},
        {"IsNumeric", {{"Expression"}}},
        {"IsDate", {{"Expression"}}},
        {"IsEmpty", {{"Expression"}}},
        {"IsNull", {{"Expression"}}},
        {"IsObject", {{"Identifier"}}},
        {"IsArray", {{"VarName"}}},
        {"IsMissing", {{"ArgName"}}},
        {"IsError", {{"Expression"}}},
        {"VarType", {{"VarName"}}},
        {"TypeName", {{"VarName"}}},
        {"LBound", {{"ArrayName"}, {"Dimension"}}},
        {"UBound", {{"ArrayName"}, {"Dimension"}}},
        {"Year", {{"Date"}}},
        {"Month", {{"Date"}}},
        {"Day", {{"Date"}}},
        {"Hour", {{"Time"}}},
        {"Minute", {{"Time"}}},
        {"Second", {{"Time"}}},
        {"Weekday", {{"Date"}, {"FirstDayOfWeek"}}},
        {"DateSerial", {{"Year"}, {"Month"}, {"Day"}}},
        {"TimeSerial", {{"Hour"}, {"Minute"}, {"Second"}}},
        {"DateValue", {{"Date"}}},
        {"TimeValue", {{"Time"}}},
        {"DateAdd", {{"Interval"}, {"Number"}, {"Date"}}},
        {"DateDiff", {{"Interval"}, {"Date1"}, {"Date2"}, {"FirstDayOfWeek"}, {"FirstWeekOfYear"}}},
        {"DatePart", {{"Interval"}, {"Date"}, {"FirstDayOfWeek"}, {"FirstWeekOfYear"}}},
        {"Eof", {{"FileNumber"}}},
        {"FreeFile", {{"RangeNumber"}}},
        {"LOF", {{"FileNumber"}}},
        {"Dir", {{"PathName"}, {"Attributes"}}},
        {"Kill", {{"PathName"}}},
        {"IIf", {{"Expression"}, {"TruePart"}, {"FalsePart"}}},
        {"Put", {{"FileNumber"}, {"RecNumber"}, {"VarName"}, {"Layout"}}},
        {"Get", {{"FileNumber"}, {"RecNumber"}, {"VarName"}, {"Layout"}}},
        {"Seek", {{"FileNumber"}, {"Position"}}},
        {"Loc", {{"FileNumber"}}},
        {"Input", {{"Number"}, {"FileNumber"}}},
        {"FileLen", {{"PathName"}}},
        {"GetAttr", {{"PathName"}}},
        {"FileCopy", {{"Source"}, {"Destination"}}},
        {"MkDir", {{"Path"}}},
        {"RmDir", {{"Path"}}},
        {"ChDir", {{"Path"}}},
        {"CurDir", {{"Drive"}}},
        {"Environ", {{"Expression"}}},
        {"Choose", {{"Index"}}},
        {"Partition", {{"Number"}, {"Start"}, {"Stop"}, {"Interval"}}},
        {"FormatNumber",
         {{"Expression"},
          {"NumDigitsAfterDecimal"},
          {"IncludeLeadingDigit"},
          {"UseParensForNegativeNumbers"},
          {"GroupDigits"}}},
        {"FormatPercent",
         {{"Expression"},
          {"NumDigitsAfterDecimal"},
          {"IncludeLeadingDigit"},
          {"UseParensForNegativeNumbers"},
          {"GroupDigits"}}},
        {"FormatCurrency",
         {{"Expression"},
          {"NumDigitsAfterDecimal"},
          {"IncludeLeadingDigit"},
          {"UseParensForNegativeNumbers"},
          {"GroupDigits"}}},
        {"FormatDateTime", {{"Date"}, {"NamedFormat"}}},
        {"MonthName", {{"Month"}, {"Abbreviate"}}},
        {"WeekdayName", {{"Weekday"}, {"Abbreviate"}, {"FirstDayOfWeek"}}},
        {"Pmt", {{"Rate"}, {"NPer"}, {"PV"}, {"FV"}, {"Type"}}},
        {"IPmt", {{"Rate"}, {"Per"}, {"NPer"}, {"PV"}, {"FV"}, {"Type"}}},
        {"PPmt", {{"Rate"}, {"Per"}, {"NPer"}, {"PV"}, {"FV"}, {"Type"}}},
        {"PV", {{"Rate"}, {"NPer"}, {"Pmt"}, {"FV"}, {"Type"}}},
        {"FV", {{"Rate"}, {"NPer"}, {"Pmt"}, {"PV"}, {"Type"}}},
        {"NPer", {{"Rate"}, {"Pmt"}, {"PV"}, {"FV"}, {"Type"}}},
        {"Rate", {{"NPer"}, {"Pmt"}, {"PV"}, {"FV"}, {"Type"}, {"Guess"}}},
        {"NPV", {{"Rate"}, {"ValueArray"}}},
        {"IRR", {{"ValueArray"}, {"Guess"}}},
        {"MIRR", {{"ValueArray"}, {"Finance_Rate"}, {"Reinvest_Rate"}}},
        {"DDB", {{"Cost"}, {"Salvage"}, {"Life"}, {"Period"}, {"Factor"}}},
        {"SLN", {{"Cost"}, {"Salvage"}, {"Life"}}},
        {"SYD", {{"Cost"}, {"Salvage"}, {"Life"}, {"Period"}}},
    };
    // Returned by reference, so callers never copy the table.
    return entries;
}

} // namespace

// The returned span views storage that lives as long as the program, so callers may keep it. An
// unknown name gives an empty span rather than an error.
std::span<const BuiltinParam> BuiltinParams(const Builtin& builtin)
{
    // The index is built by a lambda called once, so every later call costs only a hash lookup.
    // Its pointers are safe because Entries returns the same static vector every time.
    static const auto index = []
    {
        // The map points at each row's vector rather than copying it, so the table exists only
        // once in memory.
        std::unordered_map<std::string, const std::vector<BuiltinParam>*> map;
        // emplace does not overwrite, so if two names ever produced the same NameKey, the earlier
        // row would win and the later one could never be found.
        for (const auto& e : Entries())
            map.emplace(NameKey(e.function), &e.params);
        return map;
    }();
    // The query goes through the same NameKey as the keys, so builtin.name only has to match a
    // table name after that mapping.
    auto it = index.find(NameKey(builtin.name));
    // Builtins missing from the table, such as ones whose parameters are not named here, take this
    // path.
    if (it == index.end())
        return {};
    // The vector converts to a span of const elements covering all its parameters.
    return *it->second;
}

} // namespace quill
