// CSimpleContext: the interface through which modules reach the experiment's
// context (the attributes of the trial and the experiment), and the list of
// callbacks that learn of its attribute changes. The experiment design module
// implements the attribute operations.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

    // Every context enters the module-wide list of contexts for as long as
    // it lives, so that the current one is found without walking the table.
    CSimpleContext();

    // The current context: the first registered object that is a context
    // (the one with the lowest ID still alive), with a reference; or null.
    static CSimpleContext* GetFirst();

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

    // The names visible from the innermost level down (or of the innermost
    // level only), each once. A context without names lists none.
    virtual void GetAttribNames(std::vector<std::string>& names, bool innermostOnly);
    // Sets the value on the innermost level that has the attribute; false
    // (or with report a CRteException -990) when no level has it.
    virtual bool SetAttribWhereDefined(const std::string& name, const std::string& value, bool report);
    // Appends text to result with every "[name]" replaced by the attribute's
    // value (inner references first, so "[[Which]Label]" reads the attribute
    // named by Which's value followed by Label). False when a reference
    // cannot be resolved, when the text nests brackets deeper than
    // kMaxReferenceDepth, or with checkBalance when its '[' and ']' differ
    // in number (nothing appended then).
    virtual bool ResolveReferences(const std::string& text, std::string& result, bool checkBalance);
    // Whether the attribute is logged; a CRteException -990 when no level
    // has it.
    virtual bool GetAttribLogFlag(const std::string& name);
    virtual void SetAttribLogFlag(const std::string& name, bool flag);
    // The number of frames the context holds (its logging depth) and the
    // name given to the level of that depth; a context without frames
    // answers 0 and no name.
    virtual int32_t GetLevel() const { return 0; }
    virtual bool GetLevelName(std::string& name) const
    {
        (void)name;
        return false;
    }
    // result becomes text with its references resolved; false when they
    // cannot be.
    bool ResolveText(const std::string& text, std::string& result, bool checkBalance);

    // Deeper nesting of brackets inside one value is refused rather than
    // followed, so a hostile value cannot exhaust the stack.
    static constexpr int kMaxReferenceDepth = 64;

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
    bool ResolveAt(const std::string& text, std::string& result, int depth);

    struct Registration
    {
        Registration* next;
        Callback callback;
        void* data;
    };
    Registration* m_pCallbacks = nullptr;
};
