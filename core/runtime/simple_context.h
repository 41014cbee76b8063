// CSimpleContext: the interface through which modules reach the experiment's
// context (the attributes of the trial and the experiment), and the list of
// callbacks that learn of its attribute changes. The experiment design module
// implements the attribute operations.
#pragma once

#include <cstdint>
#include <string>

#include "core/object/rte_object.h"
#include "platform/export.h"

class TESSALY_EXPORT CSimpleContext : public CRteObject
{
public:
    enum CallbackMessage : int32_t
    {
        // One attribute was set: its name and its new value.
        AttribSet = 0,
        // Before and after a group of attributes is applied at once; no texts.
        BeginChanges = 1,
        EndChanges = 2
    };
    using Callback = void (*)(void* data, CallbackMessage message, const char* first, const char* second);

    CSimpleContext() = default;

    // The attribute's value into value and true when the context resolves
    // it (names compared without regard to case); false when it has none,
    // or with report set a CRteException -990.
    virtual bool GetAttrib(const std::string& name, std::string& value, int32_t report) = 0;
    // Sets the attribute on the context's current level; the mode is the
    // context's own. May throw CRteException for a value the context refuses.
    virtual void SetAttrib(const std::string& name, const std::string& value, int32_t mode) = 0;
    // Whether the innermost level (innermostOnly) or any level has the
    // attribute.
    virtual bool AttribExists(const std::string& name, bool innermostOnly) = 0;

    // A null callback is ignored; the same function may be registered more
    // than once.
    void RegisterCallback(Callback callback, void* data);
    // Removes the most recent registration of the function, whatever its data.
    void UnRegisterCallback(Callback callback);
    // Every registration, most recent first.
    void NotifyCallbacks(CallbackMessage message, const char* first, const char* second);

protected:
    ~CSimpleContext() override;

private:
    struct Registration
    {
        Registration* next;
        Callback callback;
        void* data;
    };
    Registration* m_pCallbacks = nullptr;
};
