/* The Quill engine's C interface: what extension modules and the script host call.
 *
 * Every operation is a plain C function with native handles. Ownership rule of thumb: a getter lends
 * (the engine keeps what it returns, valid until the call or the lock ends), a setter adopts (what a
 * setter receives, a string handle or one object reference, belongs to the engine from then on). No
 * function here throws; failures come back as null handles or nonzero numbers. Texts are UTF-8. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define QZVM_EXTERN_C extern "C"
#else
#define QZVM_EXTERN_C
#endif
#define QZVM_API QZVM_EXTERN_C __attribute__((visibility("default")))

/* ---- Handles ------------------------------------------------------------------------------------ */

typedef struct QzvmInstance* qzHINSTANCE;  /* an engine instance with its loaded modules */
typedef struct QzvmThread* qzHTHREAD;      /* a script thread; handed to every binding */
typedef struct QzvmScript* qzHSCRIPT;      /* a runnable script made from compiled code */
typedef struct QzvmCode* qzHCODE;          /* compiled code */
typedef struct QzvmPrototypeList* qzHPROTOLIST; /* a module's declarations while it registers */
typedef struct QzvmModule* qzHMODULE;      /* a registered module */
typedef struct QzvmString* qzHSTRING;      /* an engine string; null reads as the empty string */
typedef struct QzvmArray* qzHARRAY;        /* an engine array */
typedef struct QzvmArgBlock qzARGS;        /* the argument slots of one call (slot 0 = result) */
typedef struct QzvmVariableList* qzHVARLIST; /* a debugger listing of variables */
typedef void* qzHANDLE;                    /* an instance or a thread, for QzvmControl */

/* ---- Limits ------------------------------------------------------------------------------------- */

#define QZVM_MAX_NAME_CHARS 80           /* characters of a procedure name in an entry descriptor */
#define QZVM_NAME_BYTES (QZVM_MAX_NAME_CHARS * 4 + 4) /* the same in UTF-8 bytes with terminator */
#define QZVM_MAX_ENTRY_ARGS 8            /* arguments an entry procedure may take */
#define QZVM_MAX_DIMENSIONS 8            /* dimensions of an array */
#define QZVM_MAX_PATH 4096               /* bytes of a path buffer, terminator included */
#define QZVM_NO_INDEX 0xFFFF             /* "no dispatch index" (a class without life-cycle entry) */
#define QZVM_PERSIST_VERSION 301         /* GetRuntimeVersionPersist of every module and host */
#define QZVM_INSTANCE_VERSION 19         /* first argument of QzvmCreateInstance */

/* ---- Variants ----------------------------------------------------------------------------------- */

/* Variant type codes. The same codes name argument and field types in registrations (with the
 * modifier bits QZTW_*) and the type of a variable in the debugger (QZVT_TYPEMASK). */
enum
{
    QZVT_EMPTY = 0,
    QZVT_NULL = 1,
    QZVT_INTEGER = 2,  /* int16_t */
    QZVT_LONG = 3,     /* int32_t */
    QZVT_SINGLE = 4,   /* float */
    QZVT_DOUBLE = 5,   /* double */
    QZVT_CURRENCY = 6, /* int64_t, scaled by 10,000 */
    QZVT_DATE = 7,     /* double days since 1899-12-30 */
    QZVT_STRING = 8,   /* qzHSTRING */
    QZVT_DISPATCH = 9, /* an engine-internal object ("Object" that no module made): modules neither copy
                          nor reference its value */
    QZVT_ERROR = 10,   /* int32_t error number (also "missing" for an omitted Optional Variant) */
    QZVT_BOOLEAN = 11, /* int16_t: 0 or -1 */
    QZVT_VARIANT = 12, /* only as a declared type: "any" */
    QZVT_OBJECT = 13,  /* a module object: the pointer the module handed out; Nothing is null */
    QZVT_DIALOG = 14,  /* reserved: the name "Dialog" in the debugger's type list */
    QZVT_RECORD = 15,  /* a user type or module record: pointer to the record */
    QZVT_BYTE = 17,    /* uint8_t */
    QZVT_TYPEMASK = 0x00FF,
    QZVT_ARRAY = 0x2000, /* added to the element type: the value is a qzHARRAY */

    /* Registration type words: a QZVT_ code plus these modifier bits (one enumeration, so that C++ may combine
     * them without casts). A type 13 or 15 is followed, in the variadic lists, by its class or record type name
     * (const char*, "Module.Name" or "Name"). */
    QZTW_BYREF = 0x0400, /* passed by reference: the binding may write the argument's slot */
    QZTW_ARRAY = 0x4000  /* an array of the type; QZTW_ARRAY alone (code 0) is an array of any type */
};

/* The engine's variant: 16 bytes, passed by value. */
typedef struct tagqzVARIANT
{
    uint16_t type;      /* QZVT_* */
    uint16_t reserved1; /* QZVT_OBJECT: the engine's class id of the object (0: unknown, the engine then takes
                           the declared class of the slot it lands in); copy it with the value; else zero */
    uint32_t reserved2; /* zero */
    union
    {
        int16_t iVal;
        int32_t lVal;
        float fltVal;
        double dblVal;
        int64_t cyVal;
        double date;
        int16_t boolVal;
        uint8_t bVal;
        int32_t scode;
        qzHSTRING strVal;
        void* objVal;
        void* recVal;
        qzHARRAY arrVal;
        int64_t raw;
    };
} qzVARIANT;

#ifdef __cplusplus
static_assert(sizeof(qzVARIANT) == 16, "the engine variant is 16 bytes");
#endif

/* ---- Registration flags ------------------------------------------------------------------------- */

/* Member flags. QZMF_DEFAULT makes the member the default member of its class: an object used with
 * an argument list or where a value is needed stands for it (`coll(2)` is `coll.Item(2)`). When a class
 * flags members of different names, the first flagged name in registration order is the default;
 * overloads of that name share the role. Overloads themselves need no flag: members of one name with
 * different dispatch indices are overloads. Other bits (0x0001 among them) are accepted and ignored. */
enum
{
    QZMF_DEFAULT = 0x4000
};

/* Class flags. QZCF_PREDECLARED marks a class whose one instance is module-wide and reached through an
 * object constant: `New` of it is a compile error, and its object values are opaque tokens that the engine
 * never counts (no AddRef or Release, no life-cycle calls) and never reads; a member call passes the
 * constant's value in slot 1 like any object. */
enum
{
    QZCF_PREDECLARED = 0x0001
};

/* Operation codes passed as the argument count to a class's life-cycle index. */
enum
{
    QZVM_LIFE_CREATE = 0,  /* slot 0 receives the new object with its one reference */
    QZVM_LIFE_ADDREF = 1,  /* slot 1 holds the object */
    QZVM_LIFE_RELEASE = 2  /* slot 1 holds the object */
};

/* ---- Callbacks the host supplies ---------------------------------------------------------------- */

/* Module names, pulled during QzvmCreateInstance: write one full path (NUL-terminated, at most `size`
 * bytes with the terminator) and answer -1; answer 0 when there are no more. */
typedef int16_t (*QzvmModuleNameCallback)(char* buffer, size_t size, void* context);

/* Compile and run-time errors: the text, the number, the 1-based line and column in the compiled source
 * (0 when unknown), whether the error is fatal (run-time) and the thread (null for compile errors). */
typedef void (*QzvmErrorCallback)(void* data, const char* text, int32_t number, int32_t line, int32_t column,
                                  int32_t fatal, qzHTHREAD thread, intptr_t reserved);

/* Compile progress: called with the line being compiled; the result is ignored. */
typedef int32_t (*QzvmProgressCallback)(void* context, int32_t line);

/* Yield: called on the running thread between statements and on loop back-edges (see QZCI_LOOP_YIELDS)
 * while the thread may yield. It may run other threads (QzvmRunThread is re-entrant). */
typedef void (*QzvmYieldCallback)(qzHTHREAD thread, void* context);

/* Host strings: answer the length in bytes written into `buffer` (terminator included in `size`), or -1
 * when the request is unknown or the text does not fit. `value` is the wParam given with the callback. */
typedef int32_t (*QzvmHostStringCallback)(intptr_t value, int16_t request, char* buffer, uint16_t size);

/* ---- Extension-module entry points (exported by each module, found by dlsym) --------------------- */

typedef int32_t (*QzvmModuleInitFn)(qzHINSTANCE instance);     /* "Init": 1 on success */
typedef qzHMODULE (*QzvmModuleRegisterFn)(void);               /* "Register": the module or null */
typedef void (*QzvmRuntimeCallbackFn)(qzHTHREAD thread, uint16_t index, int32_t count,
                                      qzARGS* args);           /* "RuntimeCallback" */
typedef int32_t (*QzvmModuleTermFn)(int32_t reserved);         /* "Term": the result is ignored */
typedef int32_t (*QzvmModuleVersionFn)(void);                  /* "GetRuntimeVersionPersist": 301 */

/* ---- QzvmControl codes -------------------------------------------------------------------------- */

/* X(name, code, what wParam and lParam carry / what the call answers). An unknown code does nothing and
 * answers 0. "Pair" reads write the callback's data through wParam (void**) and its function through
 * lParam (a pointer to the function pointer); either may be null. */
#define QZVM_INSTANCE_CONTROLS(X)                                                                           \
    X(QZCI_STACK_LIMIT, 0, "wParam: bytes of call and value stack per thread (0: default); deeper recursion " \
                           "raises error 28")                                                               \
    X(QZCI_SET_RUNTIME_ERROR_CALLBACK, 2, "wParam: data, lParam: QzvmErrorCallback for run-time errors")    \
    X(QZCI_SET_DIALOG_WINDOW, 4, "lParam: the window that owns the engine's dialogs (null: none)")         \
    X(QZCI_TRACE, 5, "wParam: nonzero prints each statement's line to the debug output")                    \
    X(QZCI_GET_DIALOG_WINDOW, 6, "answers the window set with code 4")                                     \
    X(QZCI_SET_COMPILE_ERROR_CALLBACK, 7, "wParam: data, lParam: QzvmErrorCallback for compile errors")    \
    X(QZCI_GET_RUNTIME_ERROR_CALLBACK, 9, "pair read of code 2")                                           \
    X(QZCI_SET_YIELD_CALLBACK, 10, "wParam: data (context), lParam: QzvmYieldCallback (null: none)")       \
    X(QZCI_GET_YIELD_CALLBACK, 11, "pair read of code 10")                                                 \
    X(QZCI_GET_SETTINGS, 13, "lParam: QzvmSettings* the engine fills (its size field set by the caller)")  \
    X(QZCI_SET_SETTINGS, 14, "lParam: const QzvmSettings* the engine copies")                              \
    X(QZCI_RELEASE_UNUSED, 18, "frees what destroyed scripts left behind; answers the number of engine "  \
                               "strings still alive")                                                       \
    X(QZCI_SET_HOST_STRING_CALLBACK, 22, "wParam: value passed back, lParam: QzvmHostStringCallback")     \
    X(QZCI_SET_CONTEXT, 24, "lParam: the host's context pointer")                                          \
    X(QZCI_GET_CONTEXT, 25, "answers the context of code 24")                                              \
    X(QZCI_SET_APPLICATION_NAME, 28, "lParam: const char* name (copied); the default Err.Source")         \
    X(QZCI_LOOP_YIELDS, 33, "wParam: nonzero calls the yield callback on loop back-edges as well")

#define QZVM_THREAD_CONTROLS(X)                                                                             \
    X(QZCT_GET_LAST_ERROR, 2, "answers the error number the thread's last run ended with (0: none)")        \
    X(QZCT_GET_STATE, 3, "answers QZTS_*")                                                                   \
    X(QZCT_SET_USER_DATA, 5, "lParam: a pointer kept for the caller")                                       \
    X(QZCT_GET_USER_DATA, 6, "answers the pointer of code 5")                                               \
    X(QZCT_GET_INSTANCE, 8, "answers the thread's qzHINSTANCE")                                              \
    X(QZCT_SET_OPTIONS, 9, "wParam: QZTO_* bits")                                                           \
    X(QZCT_SET_YIELD_MODE, 10, "wParam: 1 the thread calls the yield callback, 0 it never does")           \
    X(QZCT_INTERRUPT, 11, "wParam: 1 resumable, 0 not; lParam: error number. (0, 0) asks the thread to "   \
                          "suspend at its next statement; a nonzero number raises it there (resumable: "    \
                          "catchable by On Error; not: ends the thread). On a suspended thread (0, 0) "     \
                          "abandons it. Answers 0")                                                         \
    X(QZCT_SET_ENTRY, 13, "lParam: const QzvmEntry*; answers 0 or a QZVM_ENTRY_* code")                   \
    X(QZCT_SET_ERROR_CALLBACK, 16, "wParam: data, lParam: QzvmErrorCallback; while set, the thread's run " \
                                   "errors go here instead of to the instance's callback")                  \
    X(QZCT_GET_ERROR_CALLBACK, 27, "pair read of code 16")                                                  \
    X(QZCT_GET_SCRIPT, 18, "answers the thread's qzHSCRIPT")                                                 \
    X(QZCT_GET_LINE, 28, "answers the line the thread is at (also while it waits in a binding)")

#define QZVM_CONTROL_ENUM(name, code, doc) name = code,
enum QzvmInstanceControl
{
    QZVM_INSTANCE_CONTROLS(QZVM_CONTROL_ENUM)
};
enum QzvmThreadControl
{
    QZVM_THREAD_CONTROLS(QZVM_CONTROL_ENUM)
};
#undef QZVM_CONTROL_ENUM

/* Thread states (QZCT_GET_STATE). */
enum
{
    QZTS_IDLE = 0,     /* created, or its run ended */
    QZTS_RUNNING = 1,  /* inside QzvmRunThread */
    QZTS_SUSPENDED = 2 /* returned from QzvmRunThread suspended; the next run resumes it */
};

/* Thread options (QZCT_SET_OPTIONS). */
enum
{
    QZTO_NESTED = 0x2000 /* the thread runs inside a call of another thread (a procedure, a task, a
                            debugger snippet): `End` in it ends the outermost run, and its depth counts
                            against the nesting limit */
};

/* Thread creation flags (QzvmCreateThread). */
enum
{
    QZTC_PROCEDURE = 0x0004 /* an ordinary procedure thread; 0 means the same, other bits are reserved */
};

/* ---- Records ------------------------------------------------------------------------------------ */

/* The compile request. The host fills version, size, source and instance (and may set the rest); the
 * engine writes code, errorLine, errorColumn and errorNumber. Compile errors go to errorCallback when it
 * is set, else to the instance's compile-error callback (QZCI_SET_COMPILE_ERROR_CALLBACK). */
typedef struct QzvmCompileRequest
{
    uint16_t version;        /* 1 */
    uint16_t size;           /* sizeof(QzvmCompileRequest) */
    const char* source;      /* UTF-8, NUL-terminated; CRLF or LF line ends */
    qzHCODE code;            /* out: the compiled code, freed with QzvmFreeCode */
    qzHINSTANCE instance;    /* the instance whose modules the source may name */
    uint32_t flags;          /* QZCR_* */
    uint16_t errorLine;      /* out: 1-based line in `source` of the first error, 0 when none */
    uint16_t errorColumn;    /* out: 1-based column (characters) of the first error, 0 when none */
    int32_t errorNumber;     /* out: the first error's number, 0 when none */
    QzvmErrorCallback errorCallback; /* optional */
    void* errorContext;
    QzvmProgressCallback progress;   /* optional, called per line unless QZCR_QUIET */
    void* progressContext;
} QzvmCompileRequest;

enum
{
    QZCR_SNIPPET = 0x00001, /* a debugger snippet: `Stop` is ignored and the names of the stopped script's
                               module classes may be cast to */
    QZCR_QUIET = 0x20000    /* no progress callbacks */
};

/* One argument of an entry procedure. */
typedef struct QzvmEntryArg
{
    uint32_t type;                      /* a type word; QZVT_OBJECT needs className */
    char className[QZVM_NAME_BYTES];    /* class of an object argument ("Context"), else empty */
} QzvmEntryArg;

/* The entry descriptor: which procedure a thread runs and what it takes. */
typedef struct QzvmEntry
{
    char name[QZVM_NAME_BYTES];             /* procedure name, at most QZVM_MAX_NAME_CHARS characters */
    uint32_t flags;                         /* zero */
    uint16_t argCount;                      /* 0 .. QZVM_MAX_ENTRY_ARGS */
    QzvmEntryArg args[QZVM_MAX_ENTRY_ARGS];
} QzvmEntry;

/* QzvmCheckEntry and QZCT_SET_ENTRY results. */
enum
{
    QZVM_ENTRY_OK = 0,
    QZVM_ENTRY_BAD_DESCRIPTOR = 1, /* null, unterminated name or argCount out of range */
    QZVM_ENTRY_NOT_FOUND = 2,      /* no Sub or Function of that name */
    QZVM_ENTRY_TYPES_DIFFER = 10,
    QZVM_ENTRY_COUNT_DIFFERS = 11
};

/* The engine's settings (QZCI_GET_SETTINGS / QZCI_SET_SETTINGS). */
typedef struct QzvmSettings
{
    uint32_t size;                     /* sizeof(QzvmSettings), set by the caller */
    uint32_t maxStringChars;           /* longest string; longer raises error 14 */
    uint32_t maxArrayElements;         /* largest array; larger raises error 7 */
    uint32_t yieldInterval;            /* instructions between yield callbacks */
    char fileFolder[QZVM_MAX_PATH];    /* folder that relative names of file statements resolve against */
} QzvmSettings;

/* An array's description (QzvmLockArray). Elements are stored with the first dimension varying fastest. */
typedef struct QzvmArrayBounds
{
    int32_t lower;
    int32_t upper;
} QzvmArrayBounds;

typedef struct QzvmArrayDesc
{
    uint16_t type;        /* element type code; 15 for records */
    uint16_t reserved;
    uint32_t elementSize; /* bytes per element */
    uint8_t flags;        /* QZAF_* */
    uint8_t dimensions;   /* 0 for an array not yet dimensioned */
    uint16_t reserved2;
    QzvmArrayBounds bounds[QZVM_MAX_DIMENSIONS];
} QzvmArrayDesc;

enum
{
    QZAF_FIXED = 0x01 /* declared with bounds: QzvmRedimArray refuses it */
};

/* A variable as the debugger lists it. */
typedef struct QzvmVariableInfo
{
    char name[QZVM_NAME_BYTES];
    uint16_t typeWord; /* QZVT_* in the low byte; QZVF_* above */
    uint16_t info1;    /* engine's own: the declared record or class id, 0 when none */
    uint16_t info2;    /* engine's own: 0 */
    int32_t scope;     /* QZVM_SCOPE_PUBLIC, QZVM_SCOPE_PRIVATE or a call level */
    const void* variable; /* the engine's identity of the variable, for QzvmGetVariableValue */
} QzvmVariableInfo;

enum
{
    QZVF_CONSTANT = 0x0100, /* a constant */
    QZVF_HIDDEN = 0x2000,   /* an engine temporary */
    QZVF_ARRAY = 0x4000     /* an array */
};

enum
{
    QZVM_SCOPE_PUBLIC = 1,
    QZVM_SCOPE_PRIVATE = 2,
    QZVM_SCOPE_FIRST_LEVEL = 3 /* call levels count from here: the entry procedure is level 3 */
};

/* ---- Instances and modules ---------------------------------------------------------------------- */

/* Creates an instance. The engine pulls module paths through `names` (each loaded with dlopen, RTLD_LOCAL;
 * a module without Init, Register and RuntimeCallback is skipped), calls each module's Init and Register, at
 * most `maxModules` of them (0: no limit). `result` (optional) receives 0 or an error number. Answers the
 * instance or null. */
QZVM_API qzHINSTANCE QzvmCreateInstance(int32_t version, QzvmModuleNameCallback names, int32_t* result,
                                        void* context, int32_t maxModules);

/* Destroys an instance: its threads and scripts, then every module's Term in reverse load order, then
 * dlclose. Null does nothing. */
QZVM_API void QzvmDestroyInstance(qzHINSTANCE instance);

/* Sets or reads one setting of an instance or a thread (the tables above). */
QZVM_API intptr_t QzvmControl(qzHANDLE handle, int32_t code, intptr_t wParam, intptr_t lParam);

/* ---- Registration (only inside a module's Register) --------------------------------------------- */

/* Opens the calling module's declaration list; null outside Register or on a second call. */
QZVM_API qzHPROTOLIST QzvmBeginPrototypes(void);

/* A constant. value: the number for numeric types, a const char* text for QZVT_STRING (copied), the object
 * token for QZVT_OBJECT (of `className`; never counted). */
QZVM_API int32_t QzvmRegisterConstant(qzHPROTOLIST list, const char* name, uint32_t type, const char* className,
                                      intptr_t value);

/* A record type, then its fields in order. Records are laid out like the matching C struct: each field at
 * its natural alignment (String fields are qzHSTRING, Long int32_t, Double double, ...). */
QZVM_API int32_t QzvmRegisterType(qzHPROTOLIST list, const char* name);
QZVM_API int32_t QzvmRegisterTypeField(qzHPROTOLIST list, const char* name, uint32_t type, const char* className);

/* A global function or sub. Variadic: maxArgs type words (uint32_t), each 13 or 15 followed by its name. Counts
 * outside 0 <= minArgs <= maxArgs <= 64 refuse the declaration (nonzero) before any variadic argument is read.
 * Every registration call answers 0 on success, nonzero when refused (null list or name, no class yet). */
QZVM_API int32_t QzvmRegisterFunction(qzHPROTOLIST list, uint32_t flags, const char* name, int32_t index,
                                      uint32_t resultType, const char* resultClass, int32_t minArgs,
                                      int32_t maxArgs, ...);
QZVM_API int32_t QzvmRegisterSub(qzHPROTOLIST list, uint32_t flags, const char* name, int32_t index,
                                 int32_t minArgs, int32_t maxArgs, ...);

/* A class; the members declared after it belong to it. lifeIndex QZVM_NO_INDEX: none. base: null, "Name"
 * or "Module.Name", possibly declared later or by another module. */
QZVM_API int32_t QzvmRegisterClass(qzHPROTOLIST list, const char* name, int32_t lifeIndex, const char* base);
QZVM_API int32_t QzvmRegisterClassEx(qzHPROTOLIST list, uint32_t classFlags, const char* name, int32_t lifeIndex,
                                     const char* base);

/* Members of the class declared last; variadic as above. setIndex -1: read-only. */
QZVM_API int32_t QzvmRegisterMethodSub(qzHPROTOLIST list, uint32_t flags, const char* name, int32_t index,
                                       int32_t minArgs, int32_t maxArgs, ...);
QZVM_API int32_t QzvmRegisterMethodFunction(qzHPROTOLIST list, uint32_t flags, const char* name, int32_t index,
                                            uint32_t resultType, const char* resultClass, int32_t minArgs,
                                            int32_t maxArgs, ...);
QZVM_API int32_t QzvmRegisterProperty(qzHPROTOLIST list, uint32_t flags, const char* name, int32_t setIndex,
                                      int32_t getIndex, uint32_t type, const char* className);

/* Closes the list; writes the module handle and answers nonzero on success. */
QZVM_API int16_t QzvmEndPrototypes(qzHPROTOLIST list, qzHMODULE* module, int32_t reserved);

/* ---- Argument slots (inside RuntimeCallback) ---------------------------------------------------- */

/* Slot 0 is the result, slot 1 a method's object, then the arguments. A slot the call did not fill reads
 * as empty (0, null). Readers convert like an assignment would (a failed conversion reads 0 and raises
 * nothing). Nothing read is owned by the caller, except what QzvmGetArgVariant/LPVariant return. */
QZVM_API int16_t QzvmGetArgInteger(qzARGS* args, int32_t slot);
QZVM_API int16_t QzvmGetArgBoolean(qzARGS* args, int32_t slot); /* 0 or -1 */
QZVM_API int32_t QzvmGetArgLong(qzARGS* args, int32_t slot);
QZVM_API float QzvmGetArgSingle(qzARGS* args, int32_t slot);
QZVM_API double QzvmGetArgDouble(qzARGS* args, int32_t slot);
QZVM_API double QzvmGetArgDate(qzARGS* args, int32_t slot);
QZVM_API qzHSTRING QzvmGetArgString(qzARGS* args, int32_t slot);  /* lent; null for none */
QZVM_API void* QzvmGetArgObject(qzARGS* args, int32_t slot);      /* lent: no reference is added */
QZVM_API void* QzvmGetArgRecord(qzARGS* args, int32_t slot);      /* the script's record, in place */
QZVM_API qzHARRAY QzvmGetArgArray(qzARGS* args, int32_t slot);    /* lent; null for none */
/* A copy the caller owns (its own string, one object reference): end it with QzvmClearVariant. */
QZVM_API qzVARIANT QzvmGetArgVariant(qzARGS* args, int32_t slot);
QZVM_API void QzvmGetArgLPVariant(qzARGS* args, int32_t slot, qzVARIANT* variant);

/* Writers: slot 0 (the result) or a ByRef argument's slot; the value is converted to the slot's type.
 * QzvmSetArgString adopts the handle, QzvmSetArgObject one reference of the object, QzvmSetArgVariant
 * what the variant holds (the caller's variant must not be cleared afterwards). */
QZVM_API void QzvmSetArgInteger(qzARGS* args, int32_t slot, int16_t value);
QZVM_API void QzvmSetArgBoolean(qzARGS* args, int32_t slot, int16_t value);
QZVM_API void QzvmSetArgLong(qzARGS* args, int32_t slot, int32_t value);
QZVM_API void QzvmSetArgSingle(qzARGS* args, int32_t slot, float value);
QZVM_API void QzvmSetArgDouble(qzARGS* args, int32_t slot, double value);
QZVM_API void QzvmSetArgDate(qzARGS* args, int32_t slot, double value);
QZVM_API void QzvmSetArgString(qzARGS* args, int32_t slot, qzHSTRING value);
QZVM_API void QzvmSetArgObject(qzARGS* args, int32_t slot, void* object);
QZVM_API void QzvmSetArgVariant(qzARGS* args, int32_t slot, const qzVARIANT* value);

/* ---- Strings, variants, arrays ------------------------------------------------------------------ */

/* A new engine string, owned by the caller until a setter adopts it or QzvmFreeString frees it. Strings belong
 * to the engine, not to a thread: every `thread` argument below may be null. */
QZVM_API qzHSTRING QzvmCreateString(qzHTHREAD thread, const char* text);
QZVM_API qzHSTRING QzvmCreateStringN(qzHTHREAD thread, const char* text, size_t bytes);
QZVM_API void QzvmFreeString(qzHTHREAD thread, qzHSTRING string);
/* The text (NUL-terminated, never null; "" for a null handle), valid until QzvmUnlockString. */
QZVM_API const char* QzvmLockString(qzHTHREAD thread, qzHSTRING string);
QZVM_API void QzvmUnlockString(qzHTHREAD thread, qzHSTRING string);
QZVM_API size_t QzvmGetStringLength(qzHTHREAD thread, qzHSTRING string); /* bytes */

/* Frees a variant's string, drops its object reference (through the life-cycle index of the class named by
 * reserved1) or array, and makes it Empty. */
QZVM_API void QzvmClearVariant(qzVARIANT* variant);
/* Converts in place to `type` (the old content is released); answers 0 or the error number (13). */
QZVM_API int32_t QzvmConvertVariant(qzVARIANT* variant, uint16_t type);

/* The array's description, valid until QzvmUnlockArray; null for a bad handle. */
QZVM_API QzvmArrayDesc* QzvmLockArray(qzHTHREAD thread, qzHARRAY array);
QZVM_API void QzvmUnlockArray(qzHTHREAD thread, qzHARRAY array);
/* The element storage of a locked array, valid until QzvmUnlockArrayData; null when empty. */
QZVM_API void* QzvmLockArrayData(qzHTHREAD thread, QzvmArrayDesc* desc);
QZVM_API void QzvmUnlockArrayData(qzHTHREAD thread, QzvmArrayDesc* desc);
/* Makes a dynamic array one-dimensional with `count` elements (bounds lower..lower+count-1, keeping the
 * lower bound); answers 0, or nonzero for a fixed, locked or bad array or a count out of range. */
QZVM_API int32_t QzvmRedimArray(qzHTHREAD thread, qzHARRAY array, int32_t count);

/* ---- Errors ------------------------------------------------------------------------------------- */

/* Raises a run-time error on the thread; it takes effect when the binding returns. Only the first error
 * raised during one binding call counts. fatal: nonzero ends the script whatever its handlers. */
QZVM_API void QzvmRaiseError(qzHTHREAD thread, int32_t fatal, int32_t number, const char* text);

/* ---- Compile, scripts, threads ------------------------------------------------------------------ */

/* Compiles request->source; answers 0 or the first error's number (then request->code is null). */
QZVM_API int32_t QzvmCompile(QzvmCompileRequest* request);
/* Frees compiled code; scripts made from it keep working. Null does nothing. */
QZVM_API void QzvmFreeCode(qzHCODE code);

/* Whether the code has the entry procedure: QZVM_ENTRY_*. */
QZVM_API int32_t QzvmCheckEntry(qzHCODE code, const QzvmEntry* entry);

/* A script from compiled code; the script keeps what it needs, so the code may be freed right after. The
 * buffer is the host's work buffer: the engine accepts any size and any content, null included, and keeps
 * nothing in it. `error` (optional) receives 0 or the error number. */
QZVM_API qzHSCRIPT QzvmCreateScript(qzHINSTANCE instance, qzHCODE code, int32_t* error, void* buffer,
                                    size_t bufferSize);
/* Destroys a script and the threads still made from it. Null does nothing. */
QZVM_API void QzvmDestroyScript(qzHSCRIPT script);

/* A thread that runs `entry` of the script (flags QZTC_*). `error` (optional) receives 0 or a
 * QZVM_ENTRY_* code. */
QZVM_API qzHTHREAD QzvmCreateThread(qzHSCRIPT script, const QzvmEntry* entry, int32_t flags, int32_t* error);
/* Destroys a thread that is not running (a suspended one is abandoned first); its arguments are released. */
QZVM_API void QzvmDestroyThread(qzHTHREAD thread);

/* The variant that holds argument n (1-based) of the entry for the thread's next run; null out of range.
 * The caller writes a type and value; the engine then owns it (one object reference, a string) and clears
 * the arguments when the run ends. */
QZVM_API qzVARIANT* QzvmGetThreadArgSlot(qzHTHREAD thread, int32_t n);

/* Runs (or resumes) the thread on the calling OS thread until its entry returns, an error ends it, or it
 * suspends. Re-entrant. Answers the error number the run ended with (0: none or suspended). */
QZVM_API int32_t QzvmRunThread(qzHTHREAD thread);

/* ---- Debugger ----------------------------------------------------------------------------------- */

/* The thread's current line, call level (QZVM_SCOPE_FIRST_LEVEL for the entry procedure) and column;
 * answers 0, or nonzero for a thread that has not started. Any pointer may be null. */
QZVM_API int32_t QzvmGetThreadPosition(qzHTHREAD thread, int32_t* line, int32_t* callLevel, int32_t* column);

/* Variables of a scope: QZVM_SCOPE_PUBLIC, QZVM_SCOPE_PRIVATE or a call level. */
QZVM_API qzHVARLIST QzvmBeginVariableList(qzHTHREAD thread, int32_t scope);
QZVM_API int32_t QzvmNextVariable(qzHVARLIST list, QzvmVariableInfo* info); /* 0 at the end */
QZVM_API void QzvmEndVariableList(qzHVARLIST list);

/* A listed variable's value as a variant the caller owns (clear it); answers 0 or an error number. */
QZVM_API int32_t QzvmGetVariableValue(qzHTHREAD thread, const QzvmVariableInfo* info, qzVARIANT* value);
/* The class name of an object variable; answers its length in bytes, or -1 when it does not fit. */
QZVM_API int32_t QzvmGetObjectClassName(qzHTHREAD thread, const QzvmVariableInfo* info, char* buffer,
                                        size_t size);
/* Sets a module-level variable of the thread's script by name (the value is copied); answers 0 or an error
 * number. */
QZVM_API int32_t QzvmSetVariable(qzHTHREAD thread, const char* name, const qzVARIANT* value);
/* Asks a thread to suspend before its next statement (single step). */
QZVM_API void QzvmStopThread(qzHTHREAD thread);
