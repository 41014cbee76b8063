// Dispatch indices and binding functions of input devices, input masks, their filters, collections and manager,
// listed apart so that each family's bindings live beside their own list.
#pragma once

// X(index, function) for every bound member of the family.
#define BASEKIT_INPUT_BINDINGS(X)

// X(class) for every cast of the family's classes; the binding functions are
// defined with BASEKIT_DEFINE_CAST where the classes' headers are included.
#define BASEKIT_INPUT_CASTS(X)
