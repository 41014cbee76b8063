// Financial functions of the built-in library: annuities (Pmt, IPmt, PPmt,
// PV, FV, NPer, Rate), cash-flow series (NPV, IRR, MIRR) and depreciation
// (DDB, SLN, SYD). All work in Double; an argument outside a function's
// domain, a result that is not a finite number, and an iteration that does
// not converge raise error 5 rather than handing back a NaN a script would
// carry silently into its data.
#include "quill/array.h"
#include "quill/lib/builtins_table.h"
#include "quill/value_convert.h"

#include <cmath>
#include <vector>

namespace quill
{

namespace
{

double Arg(std::span<Value> args, size_t i, double fallback = 0)
{
    return HasArg(args, i) ? ToDouble(args[i]) : fallback;
}

// Payments due at the start of each period (1) or at the end (0).
double TypeArg(std::span<Value> args, size_t i)
{
    return Arg(args, i) != 0 ? 1 : 0;
}

Value Result(double x)
{
    if (!std::isfinite(x))
        Raise(RunError::InvalidCall);
    return Value::Double(x);
}

// (1 + rate)^nper, and the annuity factor ((1 + rate)^nper - 1) / rate, which
// is nper at a zero rate.
double Growth(double rate, double nper)
{
    return std::pow(1 + rate, nper);
}

double AnnuityFactor(double rate, double nper)
{
    return rate == 0 ? nper : std::expm1(nper * std::log1p(rate)) / rate;
}

// The annuity balance: pv grown over nper periods plus the payments made
// (pv + payments + fv = 0 settles a loan).
double FutureValue(double rate, double nper, double pmt, double pv, double type)
{
    return -(pv * Growth(rate, nper) + pmt * (1 + rate * type) * AnnuityFactor(rate, nper));
}

double Payment(double rate, double nper, double pv, double fv, double type)
{
    if (nper == 0)
        Raise(RunError::InvalidCall);
    return -(pv * Growth(rate, nper) + fv) / ((1 + rate * type) * AnnuityFactor(rate, nper));
}

// The interest part of payment `per`: interest accrues on the balance owed
// during the period; with payments at the start, the first payment carries none.
double InterestPart(double rate, double per, double nper, double pv, double fv, double type)
{
    if (per < 1 || per > nper)
        Raise(RunError::InvalidCall);
    double pmt = Payment(rate, nper, pv, fv, type);
    if (type == 0)
        return FutureValue(rate, per - 1, pmt, pv, 0) * rate;
    if (per < 2)
        return 0;
    return (FutureValue(rate, per - 2, pmt, pv, 1) - pmt) * rate;
}

// The numeric elements of a one-dimensional array of cash flows.
std::vector<double> CashFlows(const Value& v)
{
    if (!v.IsArray())
        Raise(RunError::TypeMismatch);
    const ArrayRep& a = *v.RawArray();
    if (a.dims != 1)
        Raise(RunError::InvalidCall);
    std::vector<double> flows;
    flows.reserve(size_t(a.total));
    for (int64_t i = 0; i < a.total; ++i)
    {
        Value item = GetElement(a, i);
        if (item.IsObject() || item.IsArray() || item.IsRecord())
            Raise(RunError::TypeMismatch);
        flows.push_back(ToDouble(item));
    }
    return flows;
}

// IRR and MIRR need money both paid and received.
void RequireBothSigns(const std::vector<double>& flows)
{
    bool paid = false, received = false;
    for (double f : flows)
    {
        paid |= f < 0;
        received |= f > 0;
    }
    if (!paid || !received)
        Raise(RunError::InvalidCall);
}

// Net present value of flows at the end of periods 1, 2, ...
double PresentValue(double rate, const std::vector<double>& flows)
{
    double sum = 0, discount = 1;
    for (double f : flows)
    {
        discount *= 1 + rate;
        sum += f / discount;
    }
    return sum;
}

// Newton's method from `guess`, guarded: once two rates give values of
// opposite signs, a step that leaves that bracket, or does not at least halve
// the one before, bisects it instead. Done when a step moves the rate by no
// more than 0.00001 percent; error 5 when that does not happen in 100 steps.
template <typename F> double SolveRate(double guess, F valueAndSlope)
{
    double rate = guess;
    double below = NAN, above = NAN; // rates with a negative and a positive value
    double lastStep = INFINITY;
    for (int step = 0; step < 100; ++step)
    {
        double value = 0, slope = 0;
        valueAndSlope(rate, value, slope);
        if (!std::isfinite(value))
            break;
        if (value == 0)
            return rate;
        (value < 0 ? below : above) = rate;
        bool bracketed = !std::isnan(below) && !std::isnan(above);
        double next = slope != 0 && std::isfinite(slope) ? rate - value / slope : NAN;
        if (bracketed)
        {
            double lo = std::min(below, above), hi = std::max(below, above);
            if (!(next > lo && next < hi) || 2 * std::fabs(next - rate) > lastStep)
                next = (lo + hi) / 2;
        }
        else if (!std::isfinite(next))
            break;
        else if (next <= -1)
            next = (rate - 1) / 2; // halfway to -1: rates at or below it have no meaning
        double moved = std::fabs(next - rate);
        if (moved <= 1e-7 * std::max(1.0, std::fabs(next)))
            return next;
        lastStep = moved;
        rate = next;
    }
    Raise(RunError::InvalidCall);
}

} // namespace

Value LibPmt(std::span<Value> args, CallContext&)
{
    return Result(Payment(Arg(args, 0), Arg(args, 1), Arg(args, 2), Arg(args, 3), TypeArg(args, 4)));
}

Value LibIPmt(std::span<Value> args, CallContext&)
{
    return Result(
        InterestPart(Arg(args, 0), Arg(args, 1), Arg(args, 2), Arg(args, 3), Arg(args, 4), TypeArg(args, 5)));
}

Value LibPPmt(std::span<Value> args, CallContext&)
{
    double rate = Arg(args, 0), per = Arg(args, 1), nper = Arg(args, 2), pv = Arg(args, 3), fv = Arg(args, 4);
    double type = TypeArg(args, 5);
    double interest = InterestPart(rate, per, nper, pv, fv, type);
    return Result(Payment(rate, nper, pv, fv, type) - interest);
}

Value LibFV(std::span<Value> args, CallContext&)
{
    return Result(FutureValue(Arg(args, 0), Arg(args, 1), Arg(args, 2), Arg(args, 3), TypeArg(args, 4)));
}

Value LibPV(std::span<Value> args, CallContext&)
{
    double rate = Arg(args, 0), nper = Arg(args, 1), pmt = Arg(args, 2), fv = Arg(args, 3);
    double type = TypeArg(args, 4);
    return Result(-(fv + pmt * (1 + rate * type) * AnnuityFactor(rate, nper)) / Growth(rate, nper));
}

Value LibNPer(std::span<Value> args, CallContext&)
{
    double rate = Arg(args, 0), pmt = Arg(args, 1), pv = Arg(args, 2), fv = Arg(args, 3);
    double type = TypeArg(args, 4);
    if (rate == 0)
    {
        if (pmt == 0)
            Raise(RunError::InvalidCall);
        return Result(-(pv + fv) / pmt);
    }
    // Solve pv*g + pmt*(1+rate*type)*(g-1)/rate + fv = 0 for g = (1+rate)^nper.
    double p = pmt * (1 + rate * type) / rate;
    double g = (p - fv) / (p + pv);
    if (!(g > 0) || rate <= -1)
        Raise(RunError::InvalidCall);
    return Result(std::log(g) / std::log1p(rate));
}

Value LibRate(std::span<Value> args, CallContext&)
{
    double nper = Arg(args, 0), pmt = Arg(args, 1), pv = Arg(args, 2), fv = Arg(args, 3);
    double type = TypeArg(args, 4), guess = Arg(args, 5, 0.1);
    if (nper <= 0)
        Raise(RunError::InvalidCall);
    double h = 1e-7;
    return Result(SolveRate(guess,
                            [&](double r, double& value, double& slope)
                            {
                                // The equation in present-value terms, which stays near-linear in the
                                // rate over long terms where the future-value form explodes.
                                auto balance = [&](double x) {
                                    return pv + (pmt * (1 + x * type) * AnnuityFactor(x, nper) + fv) /
                                                    Growth(x, nper);
                                };
                                value = balance(r);
                                double step = h * std::max(1.0, std::fabs(r));
                                slope = (balance(r + step) - balance(r - step)) / (2 * step);
                            }));
}

Value LibNPV(std::span<Value> args, CallContext&)
{
    double rate = Arg(args, 0);
    std::vector<double> flows = CashFlows(args[1]);
    if (rate == -1 || flows.empty())
        Raise(RunError::InvalidCall);
    return Result(PresentValue(rate, flows));
}

Value LibIRR(std::span<Value> args, CallContext&)
{
    std::vector<double> flows = CashFlows(args[0]);
    RequireBothSigns(flows);
    double guess = Arg(args, 1, 0.1);
    return Result(SolveRate(guess,
                            [&](double r, double& value, double& slope)
                            {
                                // Flows at periods 0, 1, ...: value = sum f_t (1+r)^-t.
                                value = 0;
                                slope = 0;
                                double discount = 1;
                                for (size_t t = 0; t < flows.size(); ++t)
                                {
                                    value += flows[t] / discount;
                                    slope -= double(t) * flows[t] / (discount * (1 + r));
                                    discount *= 1 + r;
                                }
                            }));
}

Value LibMIRR(std::span<Value> args, CallContext&)
{
    std::vector<double> flows = CashFlows(args[0]);
    double financeRate = Arg(args, 1), reinvestRate = Arg(args, 2);
    if (financeRate == -1 || reinvestRate == -1 || flows.size() < 2)
        Raise(RunError::InvalidCall);
    RequireBothSigns(flows);
    std::vector<double> paid, received;
    for (double f : flows)
    {
        paid.push_back(f < 0 ? f : 0);
        received.push_back(f > 0 ? f : 0);
    }
    double n = double(flows.size());
    double futureOfReceipts = PresentValue(reinvestRate, received) * Growth(reinvestRate, n);
    double presentOfPayments = PresentValue(financeRate, paid) * (1 + financeRate);
    double ratio = -futureOfReceipts / presentOfPayments;
    if (!(ratio > 0))
        Raise(RunError::InvalidCall);
    return Result(std::pow(ratio, 1 / (n - 1)) - 1);
}

Value LibDDB(std::span<Value> args, CallContext&)
{
    double cost = Arg(args, 0), salvage = Arg(args, 1), life = Arg(args, 2), period = Arg(args, 3);
    double factor = Arg(args, 4, 2);
    if (cost < 0 || salvage < 0 || life <= 0 || period <= 0 || period > life || factor <= 0)
        Raise(RunError::InvalidCall);
    // Book value at the start of the period; the charge never takes it below salvage.
    double rate = factor / life;
    double book = rate >= 1 ? (period > 1 ? 0 : cost) : cost * std::pow(1 - rate, period - 1);
    double charge = std::min(book * std::min(rate, 1.0), book - salvage);
    return Result(std::max(charge, 0.0));
}

Value LibSLN(std::span<Value> args, CallContext&)
{
    double cost = Arg(args, 0), salvage = Arg(args, 1), life = Arg(args, 2);
    if (life == 0)
        Raise(RunError::InvalidCall);
    return Result((cost - salvage) / life);
}

Value LibSYD(std::span<Value> args, CallContext&)
{
    double cost = Arg(args, 0), salvage = Arg(args, 1), life = Arg(args, 2), period = Arg(args, 3);
    if (life <= 0 || period <= 0 || period > life)
        Raise(RunError::InvalidCall);
    return Result((cost - salvage) * (life - period + 1) * 2 / (life * (life + 1)));
}

} // namespace quill
