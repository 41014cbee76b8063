#include "design/script/module_entry.h"

#include <string>

#include "common/integer.h"
#include "common/rte_exception.h"
#include "core/runtime/simple_context.h"
#include "core/script/thread_interrupt.h"
#include "design/lists/context.h"
#include "design/lists/design_state.h"
#include "design/lists/interactive_order.h"
#include "design/script/design_strings.h"
#include "design/script/display_dialog_host.h"
#include "design/script/registration.h"

namespace designkit
{
namespace
{
constexpr int32_t kInternalError = 10110;

struct PendingError
{
    bool pending = false;
    bool fatal = false;
    int32_t number = 0;
    std::string text;
};

void RaiseInternalError(qzHTHREAD thread) noexcept
{
    try
    {
        QzvmRaiseError(thread, 1, kInternalError, DesignString(kInternalError).c_str());
    }
    catch (...)
    {
        QzvmRaiseError(thread, 1, kInternalError, "Internal Error");
    }
}
} // namespace

int32_t ModuleInit(qzHINSTANCE)
{
    // A run starts with nothing of an earlier one in the same process: no
    // name spelled as an earlier script spelled it, no registered list, the
    // default names counted from 0; the random orders draw from BaseKit's
    // generator and each level's procedure is found by name.
    ResetDesignState();
    SetInteractiveListDialogHost(&DisplayDialogHost());
    return 1;
}

qzHMODULE ModuleRegister()
{
    try
    {
        qzHPROTOLIST list = QzvmBeginPrototypes();
        if (!list)
            return nullptr;
        DeclarePrototypes(list);
        qzHMODULE module = nullptr;
        return QzvmEndPrototypes(list, &module, 0) != 0 ? module : nullptr;
    }
    catch (...)
    {
        return nullptr;
    }
}

void Dispatch(qzHTHREAD thread, uint16_t index, int32_t count, qzARGS* args) noexcept
{
    PendingError error;
    try
    {
        const BindingTable& table = GetBindingTable();
        if (index == 0 || index >= table.size() || !table[index])
        {
            RaiseInternalError(thread);
            return;
        }
        table[index](thread, count, args);
    }
    catch (const CRteException& e)
    {
        error = {true, e.IsFatal(), static_cast<int32_t>(e.ErrNum()), e.ErrMsg()};
    }
    catch (const CRteException* e)
    {
        if (e)
            QzvmRaiseError(thread, e->IsFatal() ? 1 : 0, static_cast<int32_t>(e->ErrNum()), e->ErrMsg());
    }
    catch (const CThreadInterrupt& e)
    {
        // A script thread the list ran (a level's procedure) ended with an
        // error: the list's run cannot go on, so the error ends the script,
        // with the nested error's text where it carries one.
        error = {true, true, e.GetNumber(), e.GetText()};
    }
    catch (const CInteger::CIntegerException& e)
    {
        QzvmRaiseError(thread, 1, e.GetNumber(), e.GetText().c_str());
    }
    catch (...)
    {
        // Anything else (memory exhaustion in a container, a library's own
        // error) must not unwind into the engine either.
        RaiseInternalError(thread);
        return;
    }
    if (error.pending)
        QzvmRaiseError(thread, error.fatal ? -1 : 0, error.number, error.text.c_str());
}

void ModuleRuntimeCallback(qzHTHREAD thread, uint16_t index, int32_t count, qzARGS* args)
{
    Dispatch(thread, index, count, args);
}

int32_t ModuleTerm(int32_t)
{
    return 1;
}

CSimpleContext* ConvertToSimpleContext(CRteObject* object)
{
    if (!object)
        return nullptr;
    auto* context = dynamic_cast<CContext*>(object);
    if (!context)
        return nullptr;
    context->AddRef();
    return context;
}
} // namespace designkit
