// Dispatch indices and binding functions of audit and runnable objects, procedures and waits,
// listed apart so that each family's bindings live beside their own list.
#pragma once

// X(index, function) for every bound member of the family.
#define BASEKIT_RUN_BINDINGS(X)

// X(class) for every cast of the family's classes; the binding functions are
// defined with BASEKIT_DEFINE_CAST where the classes' headers are included.
#define BASEKIT_RUN_CASTS(X)
