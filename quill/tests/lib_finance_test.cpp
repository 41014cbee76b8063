// Financial functions, each checked against the annuity equation, a
// period-by-period amortisation or a direct sum computed here.
#include "quill/array.h"
#include "quill/tests/lib_test_support.h"

#include <cmath>

using namespace quill;
using namespace quill::test;

namespace
{

// Calls a library function in a fresh context, expects a Double back and returns it as a number.
double Num(const char* name, std::vector<Value> args)
{
    CallContext cx;
    Value r = Call(cx, name, std::move(args));
    EXPECT_EQ(r.Type(), VType::Double) << name;
    return ToDouble(r);
}

// What is left owing after nper periods; zero when pv, pmt and fv settle.
double Balance(double rate, double nper, double pmt, double pv, double fv, int type)
{
    // With a zero rate there is no growth, and the formula below would divide by zero, so the
    // flows simply add up.
    if (rate == 0)
        return pv + pmt * nper + fv;
    double g = std::pow(1 + rate, nper);
    // Type 1 payments fall at the start of each period and earn one extra period: factor (1 +
    // rate). For example, rate 0.1, nper 2, pmt -100, pv 0: -100 × 0.21 / 0.1 = -210, which
    // settles fv 210.
    return pv * g + pmt * (1 + rate * type) * (g - 1) / rate + fv;
}

// Wraps plain numbers into the array value that NPV, IRR and MIRR take.
Value Flows(std::vector<double> values)
{
    std::vector<Value> items;
    for (double v : values)
        items.push_back(D(v));
    return MakeVariantArray(items, 0);
}

struct Annuity
{
    double rate, nper, pv, fv;
    int type;
};

// The cases cover a 360-month loan, start-of-period payments, a zero rate, a nonzero fv and a
// negative rate.
const Annuity kAnnuities[] = {
    {0.08 / 12, 360, 100000, 0, 0}, {0.05, 10, -1000, 5000, 1}, {0, 12, 1200, 0, 0},
    {0.01, 24, 5000, -1000, 0},     {0.2, 3, 100, 0, 1},        {-0.01, 10, 1000, 0, 0},
};

} // namespace

TEST(LibFinance, AnnuityFunctionsSettleTheAnnuityEquation)
{
    for (const auto& a : kAnnuities)
    {
        SCOPED_TRACE(testing::Message() << "rate " << a.rate << " nper " << a.nper << " type " << a.type);
        Value type = Value::Integer(int16_t(a.type));
        // Each Pmt answer is checked against the equation itself, then fed back into PV, FV, NPer
        // and Rate, which must each recover the input they solve for.
        double pmt = Num("Pmt", {D(a.rate), D(a.nper), D(a.pv), D(a.fv), type});
        // Tolerances scale with |pv|, so the 100000 loan and the 100 loan are held to the same
        // relative accuracy.
        EXPECT_NEAR(Balance(a.rate, a.nper, pmt, a.pv, a.fv, a.type), 0, 1e-6 * std::fabs(a.pv));
        EXPECT_NEAR(Num("PV", {D(a.rate), D(a.nper), D(pmt), D(a.fv), type}), a.pv, 1e-7 * std::fabs(a.pv));
        EXPECT_NEAR(Num("FV", {D(a.rate), D(a.nper), D(pmt), D(a.pv), type}), a.fv, 1e-6 * std::fabs(a.pv));
        EXPECT_NEAR(Num("NPer", {D(a.rate), D(pmt), D(a.pv), D(a.fv), type}), a.nper, 1e-6);
        // Rate is checked only for the cases with a nonzero rate.
        if (a.rate != 0)
        {
            EXPECT_NEAR(Num("Rate", {D(a.nper), D(pmt), D(a.pv), D(a.fv), type}), a.rate, 1e-8);
        }
    }
    // The figure every mortgage table shows: 100,000 at 8% over 30 years.
    EXPECT_NEAR(Num("Pmt", {D(0.08 / 12), D(360), D(100000)}), -733.76, 0.005);
    // Defaults: fv 0, end-of-period payments.
    EXPECT_DOUBLE_EQ(Num("Pmt", {D(0.1), D(2), D(100)}), Num("Pmt", {D(0.1), D(2), D(100), D(0), D(0)}));
    // Paying 100 at the end of each of two periods at 10%: 100 × 1.1 + 100 = 210.
    EXPECT_NEAR(Num("FV", {D(0.1), D(2), D(-100)}), 210, 1e-9);
}

TEST(LibFinance, InterestAndPrincipalFollowTheAmortisation)
{
    for (const auto& a : kAnnuities)
    {
        // The 360-period loan is skipped, which keeps the period-by-period loop short.
        if (a.nper > 60)
            continue;
        SCOPED_TRACE(testing::Message() << "rate " << a.rate << " nper " << a.nper << " type " << a.type);
        Value type = Value::Integer(int16_t(a.type));
        double pmt = Num("Pmt", {D(a.rate), D(a.nper), D(a.pv), D(a.fv), type});
        // Owing after each payment; interest is charged at the end of each period
        // on what was owed through it and paid with the next payment.
        double owed = a.pv, interestDue = 0;
        for (int per = 1; per <= int(a.nper); ++per)
        {
            double interest;
            if (a.type == 0)
            {
                // End-of-period payments: interest accrues on what was owed through the period and
                // is settled by that period's payment.
                interest = -owed * a.rate;
                owed += owed * a.rate + pmt;
            }
            else
            {
                // Start-of-period payments: the payment comes first, and the interest on the
                // reduced balance is due with the next payment, so period 1 pays no interest.
                interest = interestDue;
                owed += pmt;
                interestDue = -owed * a.rate;
                owed += owed * a.rate;
            }
            std::vector<Value> args = {D(a.rate), D(per), D(a.nper), D(a.pv), D(a.fv), type};
            EXPECT_NEAR(Num("IPmt", args), interest, 1e-7 * std::fabs(a.pv)) << "period " << per;
            EXPECT_NEAR(Num("PPmt", args), pmt - interest, 1e-7 * std::fabs(a.pv)) << "period " << per;
        }
        // After the last period the balance must match -fv, which shows the walk itself is
        // consistent.
        EXPECT_NEAR(owed, -a.fv, 1e-6 * std::fabs(a.pv));
    }
}

TEST(LibFinance, CashFlowSeries)
{
    std::vector<double> flows = {-10000, 3000, 4200, 6800};
    double npv = 0;
    for (size_t t = 0; t < flows.size(); ++t)
        npv += flows[t] / std::pow(1.1, double(t + 1));
    EXPECT_NEAR(Num("NPV", {D(0.1), Flows(flows)}), npv, 1e-9);

    double irr = Num("IRR", {Flows(flows)});
    double atIrr = 0;
    for (size_t t = 0; t < flows.size(); ++t)
        atIrr += flows[t] / std::pow(1 + irr, double(t));
    EXPECT_NEAR(atIrr, 0, 1e-4);
    // For these flows the rate is about 16.34%.
    EXPECT_NEAR(irr, 0.1634, 1e-4);
    // Starting from a guess of 0.3 must converge to the same rate.
    EXPECT_NEAR(Num("IRR", {Flows(flows), D(0.3)}), irr, 1e-7);

    // MIRR: receipts carried forward at the reinvestment rate, payments
    // brought back at the finance rate.
    double finance = 0.1, reinvest = 0.12, n = double(flows.size());
    double future = 0, present = 0;
    for (size_t t = 0; t < flows.size(); ++t)
        if (flows[t] > 0)
            future += flows[t] * std::pow(1 + reinvest, n - 1 - double(t));
        else
            present += flows[t] / std::pow(1 + finance, double(t));
    // n - 1 periods separate the first flow from the last, so the ratio of future to present value
    // is annualised over n - 1.
    double mirr = std::pow(future / -present, 1 / (n - 1)) - 1;
    EXPECT_NEAR(Num("MIRR", {Flows(flows), D(finance), D(reinvest)}), mirr, 1e-12);
}

TEST(LibFinance, Depreciation)
{
    double cost = 10000, salvage = 1000, life = 5;
    double book = cost, total = 0;
    for (int period = 1; period <= 5; ++period)
    {
        // Double declining balance takes 2/life of the book value, capped so the book never drops
        // below salvage. Here: 4000, 2400, 1440, 864, then the cap gives 296 instead of 518.4,
        // ending at 1000.
        double charge = std::min(book * 2 / life, book - salvage);
        EXPECT_NEAR(Num("DDB", {D(cost), D(salvage), D(life), D(period)}), charge, 1e-9)
            << "period " << period;
        book -= charge;
        // The weights are life - period + 1 over 1+2+3+4+5 = 15; period 1 takes 9000 × 5/15 =
        // 3000.
        double syd = (cost - salvage) * (life - period + 1) / (life * (life + 1) / 2);
        EXPECT_NEAR(Num("SYD", {D(cost), D(salvage), D(life), D(period)}), syd, 1e-9);
        total += syd;
    }
    EXPECT_NEAR(total, cost - salvage, 1e-9);
    EXPECT_GE(book, salvage);
    // A factor of 1.5 gives a rate of 0.3: period 1 takes 3000, so period 2 takes 7000 × 0.3 =
    // 2100.
    EXPECT_NEAR(Num("DDB", {D(cost), D(salvage), D(life), D(2), D(1.5)}), (cost - cost * 0.3) * 0.3, 1e-9);
    // (10000 - 1000) / 5 = 1800.
    EXPECT_NEAR(Num("SLN", {D(cost), D(salvage), D(life)}), 1800, 1e-12);
}

TEST(LibFinance, InvalidArgumentsRaiseInvalidProcedureCall)
{
    CallContext cx;
    Value flat = Flows({100, 200});
    // Out-of-range or unsolvable arguments give 5, such as a period outside 1..nper. A scalar in
    // place of the flow array and a non-numeric string give 13, Null gives 94, and too few
    // arguments give 450.
    RunCases(cx, {
                     {"Pmt", {D(0.1), D(0), D(100)}, "", 5},
                     {"IPmt", {D(0.1), D(0), D(12), D(100)}, "", 5},
                     {"IPmt", {D(0.1), D(13), D(12), D(100)}, "", 5},
                     {"PPmt", {D(0.1), D(13), D(12), D(100)}, "", 5},
                     {"NPer", {D(0), D(0), D(100)}, "", 5},
                     {"NPer", {D(0.1), D(-5), D(100)}, "", 5}, // the payment never covers the interest
                     {"Rate", {D(0), D(-10), D(100)}, "", 5},
                     {"Rate", {D(10), D(10), D(100)}, "", 5}, // no rate settles it
                     {"NPV", {D(-1), flat}, "", 5},
                     {"NPV", {D(0.1), D(5)}, "", 13},
                     {"IRR", {flat}, "", 5},
                     {"IRR", {Flows({-100, 300, -250})}, "", 5}, // no rate makes it zero
                     {"MIRR", {flat, D(0.1), D(0.1)}, "", 5},
                     {"MIRR", {Flows({-100, 200}), D(-1), D(0.1)}, "", 5},
                     {"DDB", {D(1000), D(100), D(0), D(1)}, "", 5},
                     {"DDB", {D(1000), D(100), D(5), D(6)}, "", 5},
                     {"DDB", {D(-1000), D(100), D(5), D(1)}, "", 5},
                     {"DDB", {D(1000), D(100), D(5), D(1), D(0)}, "", 5},
                     {"SLN", {D(1000), D(100), D(0)}, "", 5},
                     {"SYD", {D(1000), D(100), D(5), D(0)}, "", 5},
                     {"SYD", {D(1000), D(100), D(5), D(6)}, "", 5},
                     {"Pmt", {Value::Null(), D(2), D(100)}, "", 94},
                     {"Pmt", {S("x"), D(2), D(100)}, "", 13},
                     {"Pmt", {D(0.1), D(2)}, "", 450},
                 });
    // Numbers in strings are taken as numbers.
    EXPECT_NEAR(Num("SLN", {S("1000"), S("100"), S("9")}), 100, 1e-12);
}
