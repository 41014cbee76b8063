// Bindings of Summation: running statistics a script keeps itself or reads
// from a feedback display.
#include "core/runtime/summation.h"
#include "display/script/visual_bindings.h"

namespace visualkit
{

// Scripts can create Summation objects and cast other objects to it, as with the display classes.
VISUALKIT_CREATABLE_LIFE(LifeSummation, CSummation)
VISUALKIT_CAST(BindCastSummation, CSummation)

void BindSummationAddObservation(qzHTHREAD thread, int32_t, qzARGS* args)
{
    // The "d" format reads argument 1 as a double, the observation to add.
    CBSArgs a(args, "d", thread, true);
    Self<CSummation>(a)->AddObservation(a.Double(1));
}

void BindSummationRemoveObservation(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "d", thread, true);
    // The same one-double form as AddObservation.
    Self<CSummation>(a)->RemoveObservation(a.Double(1));
}

void BindSummationReset(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    Self<CSummation>(a)->Reset();
}

void BindSummationN(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // The count is handed back through ReturnLong, unlike the double-valued statistics below.
    a.ReturnLong(Self<CSummation>(a)->N());
}

// Defines one no-argument binding per statistic, named after its member and returning that
// member's result as a double: VK_SUMMATION_DOUBLE(Mean) yields BindSummationMean, which returns
// Mean().
#define VK_SUMMATION_DOUBLE(member)                                                                          \
    void BindSummation##member(qzHTHREAD thread, int32_t, qzARGS* args)                                      \
    {                                                                                                        \
        CBSArgs a(args, nullptr, thread, true);                                                              \
        a.ReturnDouble(Self<CSummation>(a)->member());                                                       \
    }
VK_SUMMATION_DOUBLE(Max)
VK_SUMMATION_DOUBLE(Mean)
VK_SUMMATION_DOUBLE(Min)
VK_SUMMATION_DOUBLE(StdDevP)
VK_SUMMATION_DOUBLE(StdDevS)
VK_SUMMATION_DOUBLE(Total)
VK_SUMMATION_DOUBLE(VarP)
VK_SUMMATION_DOUBLE(VarS)
#undef VK_SUMMATION_DOUBLE
} // namespace visualkit
