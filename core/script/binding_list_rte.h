// Dispatch indices and binding functions of Rte's members, script tasks, I/O ports and the port functions,
// listed apart so that each family's bindings live beside their own list.
#pragma once

// X(index, function) for every bound member of the family.
#define BASEKIT_RTE_BINDINGS(X)

// X(class) for every cast of the family's classes; the binding functions are
// defined with BASEKIT_DEFINE_CAST where the classes' headers are included.
#define BASEKIT_RTE_CASTS(X)
