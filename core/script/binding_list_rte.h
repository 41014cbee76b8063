// Dispatch indices and binding functions of Rte's members, script tasks, I/O ports and the port functions,
// listed apart so that each family's bindings live beside their own list.
#pragma once

// X(index, function) for every bound member of the family.
// clang-format off
#define BASEKIT_RTE_BINDINGS(X) \
    X(5, BindReadPort) \
    X(22, BindWritePort) \
    X(44, BindCreateScriptTask) \
    X(518, BindIOPortLifeCycle) \
    X(519, BindIOPortSetAddress) \
    X(520, BindIOPortGetAddress) \
    X(521, BindIOPortSetData) \
    X(522, BindIOPortGetData) \
    X(523, BindIOPortWrite) \
    X(524, BindIOPortRead) \
    X(561, BindRteGetRunningApplicationList) \
    X(562, BindRteSetSystemAbortWatchEnabled) \
    X(563, BindRteGetSystemAbortWatchEnabled) \
    X(564, BindRteSetSystemAbortPromptEnabled) \
    X(565, BindRteGetSystemAbortPromptEnabled) \
    X(566, BindRteSetYieldDuringLongOperationsEnabled) \
    X(567, BindRteGetYieldDuringLongOperationsEnabled) \
    X(570, BindRteSetAutoResponseEnabled) \
    X(571, BindRteGetAutoResponseEnabled) \
    X(577, BindRteSetPreventSystemIdle) \
    X(578, BindRteGetPreventSystemIdle)
// clang-format on

// X(class) for every cast of the family's classes; the binding functions are
// defined with BASEKIT_DEFINE_CAST where the classes' headers are included.
// IOPort and Rte have no casts.
#define BASEKIT_RTE_CASTS(X)
