// The virtual machine's instruction set: one X-macro list from which the enumeration, the names and
// the dispatch table are generated.
#pragma once

#include <cstdint>

// X(name): operands live in the instruction's t (8 bits), a (16 bits) and b (32 bits).
//  variable modes (t of the *Var and *Elem instructions): 0 local slot a, 1 global a, 2 ByRef parameter a
#define QUILL_OPCODES(X)                                                                                     \
    X(Nop)                                                                                                   \
    X(Line)      /* b: source line; a statement starts here */                                               \
    X(Place)     /* a part of a statement with a Resume Next place of its own (a Case's test): no stop for   \
                    stepping, and errors keep the line of the statement that ran last */                     \
    X(PushConst) /* b: constant index */                                                                     \
    X(PushLong)  /* b: the Long */                                                                           \
    X(PushEmpty)                                                                                             \
    X(PushMissing)                                                                                           \
    X(Pop)                                                                                                   \
    X(Dup)                                                                                                   \
    X(LoadLocal)  /* a: slot */                                                                              \
    X(StoreLocal) /* a: slot; pops */                                                                        \
    X(LoadVar)    /* t: mode, a: index */                                                                    \
    X(StoreVar)   /* t: mode, a: index; converts to a ByRef target's declared type */                        \
    X(SetVar)     /* t: mode, a: index; object assignment */                                                 \
    X(Convert)    /* t: VType; a: 1 to an array of it (a String's bytes); to an Object, a: a checked cast    \
                     to class a (b: the statement's line) */                                                 \
    X(FixLength)  /* b: characters of String * n */                                                          \
    X(CastVar) /* t: mode, a: index, b: class id; the object variable's checked cast to the class, in place  \
                  (a ByRef argument for a parameter of that class) */                                        \
    X(Binary)  /* t: ValueOp, a: bit 0 left typed, bit 1 right typed, bit 2 no widening */                   \
    X(AddLong)                                                                                               \
    X(SubLong)                                                                                               \
    X(MulLong)                                                                                               \
    X(ModLong)                                                                                               \
    X(IntDivLong)                                                                                            \
    X(CmpLong) /* t: ValueOp of the comparison */                                                            \
    X(AddDouble)                                                                                             \
    X(SubDouble)                                                                                             \
    X(MulDouble)                                                                                             \
    X(DivDouble)                                                                                             \
    X(CmpDouble) /* t: ValueOp */                                                                            \
    X(ToDouble) /* t: the VType (Long, Integer or Byte) of the value a below the top (0 or 1); a Double then \
                 */                                                                                          \
    X(Concat)                                                                                                \
    X(ConcatText)  /* the top as the right operand of & sees it: a String, "" for Null/Empty */              \
    X(AppendLocal) /* a: String slot, b: part count; pops the parts (Strings) and appends them in place */   \
    X(Negate)      /* a: nonzero typed (no widening) */                                                      \
    X(Not)                                                                                                   \
    X(Is)                                                                                                    \
    X(Jump)      /* b: target */                                                                             \
    X(JumpHead)  /* b: the Line of a loop that tests at its head; does that Line's work and goes past it */  \
    X(JumpFalse) /* b: target; pops the condition */                                                         \
    X(JumpTrue)                                                                                              \
    X(ForTest)     /* a: slot of limit (step at a + 1), b: exit target; pops the counter */                  \
    X(ForStep)     /* a: slot of step, b: the Next's place (where its counter is loaded); pops the counter,  \
                      pushes counter + step */                                                               \
    X(ForLongTest) /* a: counter slot, b: exit target; limit and step in the next two slots after the        \
                      loop's temporaries (t: temporaries slot offset from a) */                              \
    X(ForLongStep) /* a: counter slot, t: as above, b: the test to jump back to */                           \
    X(Call)        /* a: procedure, b: argument count; t: the last t arguments' empty references to push     \
                      (values passed without a PushNoRef of their own) */                                    \
    X(PushRef)     /* t: mode, a: index; the next call's ByRef argument */                                   \
    X(PushNoRef)   /* the next call's argument is a value */                                                 \
    X(Return)                                                                                                \
    X(CallBuiltin) /* a: builtin index, t: 1 the String form, b: argument count */                           \
    X(CallExtern)  /* a: external member, b: argument count (a method's object below the arguments; t:       \
                      nonzero  lends local slot t - 1's object into that slot, pushed as a placeholder) */   \
    X(CallLate)    /* a: name constant, b: argument count, t: LateKind; object below the arguments */        \
    X(New)         /* a: class id */                                                                         \
    X(AutoNew)  /* t: mode, a: index, b: class id; `As New`: creates the object when the variable is Nothing \
                 */                                                                                          \
    X(TypeOfIs) /* a: class id */                                                                            \
    X(PrintItem)                                                                                             \
    X(PrintZone)                                                                                             \
    X(PrintSpc)                                                                                              \
    X(PrintTab)                                                                                              \
    X(PrintEnd)       /* t: 1 ends the line; a: 1 to a file (number below), 2 pushes the text */             \
    X(DimArray)       /* t: mode, a: index, b: array spec; pops the bounds */                                \
    X(Erase)          /* t: mode, a: index */                                                                \
    X(LoadElem)       /* t: mode, a: index, b: subscripts */                                                 \
    X(StoreElem)      /* t: mode, a: index, b: subscripts; value above the subscripts */                     \
    X(IndexValue)     /* b: subscripts below the value... the value is below its subscripts */               \
    X(LoadField)      /* a: field; pops the record */                                                        \
    X(StoreField)     /* t: mode, a: index, b: field; pops the value */                                      \
    X(StoreElemField) /* t: mode, a: index, b: field; subscripts count in the next instruction's b */        \
    X(MakeArray)      /* b: items, a: lower bound (ParamArray) */                                            \
    X(OnErrorGoto)    /* b: handler, or -1 for On Error GoTo 0 */                                            \
    X(OnErrorResumeNext)                                                                                     \
    X(Resume)   /* t: 0 Resume, 1 Resume Next, 2 Resume label (b) */                                         \
    X(ErrGet)   /* t: 0 Number, 1 Description, 2 Source, 3 Erl, 4 the Err object */                          \
    X(ErrSet)   /* t: field; pops */                                                                         \
    X(ErrRaise) /* b: argument count (number, source, description) */                                        \
    X(ErrClear)                                                                                              \
    X(RaiseError) /* Error n */                                                                              \
    X(GoSub)      /* b: target */                                                                            \
    X(GoSubReturn)                                                                                           \
    X(OnGoTo) /* b: table size (targets in the following Jump instructions), t: 1 GoSub */                   \
    X(End)                                                                                                   \
    X(Stop)                                                                                                  \
    X(MidAssign)   /* t: mode, a: index, b: 1 with a length */                                               \
    X(ForEachInit) /* a: state slot (three slots), b: exit target; pops the collection */                    \
    X(ForEachNext) /* a: state slot, b: exit target; pushes the next element. The Next's place itself */     \
    X(FileOpen)    /* t: mode */                                                                             \
    X(FileClose)   /* b: count of numbers (0: all) */                                                        \
    X(FileWrite)   /* b: items; number below the items */                                                    \
    X(FileInput)   /* pushes the next field; number popped */                                                \
    X(FileLineInput)                                                                                         \
    X(Beep)                                                                                                  \
    X(Halt) /* the end of a procedure's code: falls into its return */                                       \
    /* Fused heads: only in a script's running copy of the code, never emitted. Each replaces the first of   \
       a run of instructions it does in one dispatch, reading their operands where they stand, and goes on   \
       after the run; the instructions after the head stay, for jumps into the run. */                       \
    X(LongLocalLocal)   /* LoadLocal, LoadLocal, a typed Long operation */                                   \
    X(LongLocalConst)   /* LoadLocal, PushLong, a typed Long operation */                                    \
    X(LongConst)        /* PushLong, a typed Long operation */                                               \
    X(DoubleLocalConst) /* LoadLocal, PushConst of a Double, a typed Double operation */                     \
    X(DoubleLocalLocal) /* LoadLocal, LoadLocal, a typed Double operation */                                 \
    X(DoubleOpLocal)    /* LoadLocal, a typed Double operation on the value below it */                      \
    X(ElemLocal)        /* LoadLocal of a subscript, LoadElem of one subscript */                            \
    X(StoreElemLocals)  /* LoadLocal of a subscript, LoadLocal of the value, StoreElem of one subscript */   \
    X(CopyLocal)        /* LoadLocal, StoreLocal */                                                          \
    X(LoadLocals)       /* LoadLocal, LoadLocal */                                                           \
    X(TextLocalConst)   /* LoadLocal, PushConst of a String, Binary comparison */                            \
    X(MathDouble)       /* CallBuiltin of Sqr, Sin, Cos, Atn, Exp or Log (t: which, MathFn) */               \
    X(MidChar)          /* CallBuiltin of Mid with three arguments (t: the String form, as it was) */        \
    X(CallLentNoArgs)   /* [AutoNew of the local,] PushEmpty, CallExtern of no arguments lending a local's   \
                           object */

namespace quill
{

enum class Op : uint8_t
{
#define QUILL_OP_ENUM(name) name,
    QUILL_OPCODES(QUILL_OP_ENUM)
#undef QUILL_OP_ENUM
        Count
};

const char* OpName(Op op);

// How a late-bound member is reached.
enum class LateKind : uint8_t
{
    Call,         // a method call or property read
    Let,          // a property assignment: value above the arguments
    Set,          // an object property assignment
    CallStatement // a method call whose value is not used: a Sub overload before a Function
};

struct Instr
{
    Op op;
    uint8_t t = 0;
    uint16_t a = 0;
    int32_t b = 0;
};
static_assert(sizeof(Instr) == 8, "instructions stay compact");

} // namespace quill
