// Operators of the Quill language over values: arithmetic with the type
// promotion and overflow rules, concatenation, comparisons under Option
// Compare, the logical/bitwise operators with Null's three-valued rules, and Like.
#pragma once

#include "quill/value.h"

#include <optional>

namespace quill
{

#define QUILL_VALUE_OPS(X)                                                                                  \
    X(Add, "+")                                                                                              \
    X(Sub, "-")                                                                                              \
    X(Mul, "*")                                                                                              \
    X(Div, "/")                                                                                              \
    X(IntDiv, "\\")                                                                                          \
    X(Mod, "Mod")                                                                                            \
    X(Pow, "^")                                                                                              \
    X(Concat, "&")                                                                                           \
    X(Eq, "=")                                                                                               \
    X(Ne, "<>")                                                                                              \
    X(Lt, "<")                                                                                               \
    X(Gt, ">")                                                                                               \
    X(Le, "<=")                                                                                              \
    X(Ge, ">=")                                                                                              \
    X(Like, "Like")                                                                                          \
    X(And, "And")                                                                                            \
    X(Or, "Or")                                                                                              \
    X(Xor, "Xor")                                                                                            \
    X(Eqv, "Eqv")                                                                                            \
    X(Imp, "Imp")

enum class ValueOp : uint8_t
{
#define QUILL_OP_ENUM(name, text) name,
    QUILL_VALUE_OPS(QUILL_OP_ENUM)
#undef QUILL_OP_ENUM
};

const char* ValueOpText(ValueOp op);

struct OpOptions
{
    // Option Compare Text: comparisons and Like ignore case.
    bool textCompare = false;
    // A Variant operation: an Integer result that overflows becomes Long, a
    // Long one Double (Byte -> Integer, Single -> Double). An operation on
    // typed operands raises error 6 instead.
    bool widen = true;
    // The operand's declared type is not Variant. A number compared with a
    // string converts the string when either side is typed; two Variants
    // compare a number as less than any string.
    bool leftTyped = false;
    bool rightTyped = false;
};

Value Binary(ValueOp op, const Value& a, const Value& b, const OpOptions& options = {});

Value Add(const Value& a, const Value& b, const OpOptions& options = {});
Value Subtract(const Value& a, const Value& b, const OpOptions& options = {});
Value Multiply(const Value& a, const Value& b, const OpOptions& options = {});
Value Divide(const Value& a, const Value& b, const OpOptions& options = {});
Value IntDivide(const Value& a, const Value& b, const OpOptions& options = {});
Value Modulo(const Value& a, const Value& b, const OpOptions& options = {});
Value Power(const Value& a, const Value& b);
Value Concat(const Value& a, const Value& b);
// The same, appending to `a`'s own string body when nothing else shares it:
// `s = s & t` in a loop stays linear when the VM hands over s.
Value Concat(Value&& a, const Value& b);
Value Negate(const Value& a, bool widen = true);
Value Not(const Value& a);

// -1, 0 or 1; nothing when either side is Null.
std::optional<int> Compare(const Value& a, const Value& b, const OpOptions& options = {});

// `text Like pattern`; raises 93 for a malformed pattern.
bool LikeMatch(std::u16string_view text, std::u16string_view pattern, bool textCompare);

// `a Is b`: the same object (Nothing Is Nothing); 424 when either is not an object.
bool IsSameObject(const Value& a, const Value& b);

// The truth of an If/While condition: false for Null, 13 when not convertible.
bool IsTrue(const Value& condition);

} // namespace quill
