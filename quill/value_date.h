// Dates of the Quill language: days since 1899-12-30 as a double, the time
// of day as the fraction. Calendar arithmetic, parsing and the default text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quill
{

struct DateParts
{
    int year = 1899;
    int month = 12;
    int day = 30;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int weekday = 7; // 1 = Sunday
};

// Days from 1899-12-30 to a proleptic Gregorian date (no normalisation).
int64_t DaysFromCivil(int64_t year, int month, int day);
bool IsLeapYear(int64_t year);
int DaysInMonth(int64_t year, int month);

// The calendar fields of a date serial, time rounded to the nearest second.
// A negative serial counts its fraction forward from its day, as stored dates
// do. Error 6 for a serial outside the date range (or not a number).
DateParts SplitDate(double serial);
// Day and time parts to a serial, keeping the sign convention of SplitDate.
double JoinDate(int64_t days, double timeFraction);
// The whole-day and time-of-day parts of a serial.
int64_t DatePart(double serial);
double TimePart(double serial);

// DateSerial and TimeSerial: out-of-range months, days, hours... carry over;
// years 0..29 mean 2000..2029 and 30..99 mean 1930..1999. Error 5 outside
// the date range.
double DateSerial(int64_t year, int64_t month, int64_t day);
double TimeSerial(int64_t hour, int64_t minute, int64_t second);

// Week of the year of a date: weeks start on `firstDay` (1 = Sunday); week 1
// holds Jan 1 (firstWeek 1), or is the first with four days (2) or seven (3).
// Days before week 1 belong to the previous year's last week; late December
// days stay in their own year (53 rather than next year's 1).
int WeekOfYear(double serial, int firstDay, int firstWeek);
// First day (days from 1899-12-30) of the week starting on `firstDay` that holds `day`.
int64_t WeekStart(int64_t day, int firstDay);

// Dates and times as text: "12/13/2026", "10:30:00 AM", "#2026-12-13#"...
// Accepts ISO dates, m/d/y (d/m/y when the month cannot be one), month names
// and times with optional seconds and AM/PM. Nothing else.
std::optional<double> ParseDate(std::u16string_view text);
// The General Date text: date only, time only, or both.
std::u16string DateToText(double serial);

} // namespace quill
