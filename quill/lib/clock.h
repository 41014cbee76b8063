// Where Now, Date, Time and Timer read the time: the system's local clock in
// a run, a fixed settable clock in tests.
#pragma once

namespace quill
{

class Clock
{
public:
    virtual ~Clock() = default;
    // The local date and time as a date serial, with fractions of a second.
    virtual double Now() const = 0;
};

class SystemClock final : public Clock
{
public:
    double Now() const override;
};

// A clock that stays where it is set; for tests.
class FixedClock final : public Clock
{
public:
    explicit FixedClock(double serial = 0) : m_serial(serial) {}
    double Now() const override { return m_serial; }
    void Set(double serial) { m_serial = serial; }

private:
    double m_serial;
};

} // namespace quill
