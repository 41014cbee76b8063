/* The engine's listing of what an instance offers a script: every declaration of its modules and the
 * language's own built-ins, for tools that document them. Apart from quill/qzvm.h, which every module
 * includes, since only such tools need it. */
#pragma once

#include "quill/qzvm.h"

/* One declaration as QzvmListDeclarations hands it out. Texts and arrays are lent for the callback only. */
typedef struct QzvmDeclaration
{
    uint16_t kind;           /* QZDK_* */
    uint16_t flags;          /* QZDF_* */
    const char* module;      /* the declaring module's name; "Quill" for the engine's own */
    const char* owner;       /* the class of a member, the record type of a field; null otherwise */
    const char* name;
    uint32_t type;           /* the type word of a result, property, field or constant; QZVT_VARIANT if none */
    const char* typeName;    /* the class or record type name of a type 13 or 15, else null */
    int32_t minArgs;         /* functions and subs */
    int32_t maxArgs;         /* -1: any number */
    const uint32_t* argTypes;           /* maxArgs type words, or null when the types are not declared */
    const char* const* argTypeNames;    /* each argument's class or record name, or null */
    const char* const* argNames;        /* each argument's name, or null when they have none */
    const char* const* argDefaults;     /* what an omitted argument stands for (text), or null each */
    const char* value;       /* a constant's value as a script writes it ("a", Chr$(13) & Chr$(10)), a class's base, an
                                error's text */
    int32_t number;          /* an error's number */
} QzvmDeclaration;

enum
{
    QZDK_CONSTANT = 1,
    QZDK_TYPE = 2,       /* a record type; its fields follow as QZDK_FIELD */
    QZDK_FIELD = 3,
    QZDK_CLASS = 4,      /* a class; its members follow with owner set */
    QZDK_FUNCTION = 5,
    QZDK_SUB = 6,
    QZDK_PROPERTY = 7,
    QZDK_RUNTIME_ERROR = 8, /* the engine's own run-time errors */
    QZDK_COMPILE_ERROR = 9  /* the compiler's errors */
};

enum
{
    QZDF_READ = 0x0001,        /* a property that can be read */
    QZDF_WRITE = 0x0002,       /* a property that can be assigned (Let, or Set for an object) */
    QZDF_DEFAULT = 0x0004,     /* the default member of its class */
    QZDF_PREDECLARED = 0x0008, /* a class reached only through its object constant */
    QZDF_DOLLAR = 0x0010,      /* a built-in with a Name$ form that returns a String */
    QZDF_BUILTIN = 0x0020      /* part of the language, not of a module */
};

typedef void (*QzvmDeclarationCallback)(const QzvmDeclaration* declaration, void* context);

/* Hands every declaration of the instance's modules, in registration order, then the engine's own built-in
 * functions, constants and error numbers, to `visit`. Answers the number handed out (0 for a null
 * instance or callback). */
QZVM_API int32_t QzvmListDeclarations(qzHINSTANCE instance, QzvmDeclarationCallback visit, void* context);
