// Bindings of the experiment context (the members DesignKit adds to
// BaseKit's SimpleContext) and of the run's data file.
#include "design/datafile/data_file.h"
#include "design/lists/context.h"
#include "design/lists/factor_space.h"
#include "design/script/design_bindings.h"
#include "design/script/registration.h"

using designkit::ReturnCellSpec;
using designkit::ScriptBool;

namespace
{
// Exposes CContext and CDataFile members to scripts. Each binding wraps the argument block in a
// CBSArgs, gets the receiving object through BindingSelf, calls one member and returns the result
// in the script's type. Script argument 1 is the first one after the object. The count passed to
// bindings with optional arguments includes the object, so a count of 3 means two arguments were
// given. The helpers in the unnamed namespace serve GetAttribNames, which fills a script-owned
// String array in place, and Convert, whose negative results are remapped.
constexpr uint32_t kNamesArrayNotAcceptable = 12004;
constexpr uint32_t kResizeFailed = 12005;

// Raised directly, not thrown: the binding goes on to return normally.
void RaiseDirect(qzHTHREAD thread, uint32_t id)
{
    // The message is the text DesignString gives for the same ID, so the ID and its message always
    // match; every caller returns straight after this call.
    QzvmRaiseError(thread, 0, static_cast<int32_t>(id), designkit::DesignString(id).c_str());
}

// A one-dimensional (or not yet dimensioned) dynamic String array.
bool IsAcceptableNamesArray(qzHTHREAD thread, qzHARRAY array)
{
    if (!array)
        return false;
    // A failed lock counts as not acceptable; each successful lock is matched by the unlock below,
    // whatever the test decides.
    QzvmArrayDesc* desc = QzvmLockArray(thread, array);
    if (!desc)
        return false;
    // Zero dimensions is accepted, so an array declared without bounds can still be filled; a
    // fixed array is refused because the only caller redimensions it.
    const bool acceptable =
        desc->type == QZVT_STRING && desc->dimensions <= 1 && (desc->flags & QZAF_FIXED) == 0;
    QzvmUnlockArray(thread, array);
    return acceptable;
}

// The status codes scripts compare Convert's result with.
int32_t ScriptConvertStatus(int32_t status)
{
    // Only these four negative codes are mapped, to values just below 256: for example -3 becomes
    // 253. Zero and every other result, negative ones included, pass through unchanged.
    switch (status)
    {
    case -1:
        return 255; // still open
    case -2:
        return 254; // no file name
    case -3:
        return 253; // progress mode out of range
    case -4:
        return 252; // the conversion failed
    default:
        return status;
    }
}
} // namespace

DESIGNKIT_CREATABLE_LIFE(LifeContext, CContext)

DESIGNKIT_CREATABLE_LIFE(LifeDataFile, CDataFile)

// ---- Context ----

void BindContextAdd(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "o", thread, true);
    CContext* self = BindingSelf<CContext>(a);
    // An object that is not a CFactorSpace, or no object, is ignored without any error.
    if (auto* list = dynamic_cast<CFactorSpace*>(a.Object(1)))
        self->Add(list);
}

void BindContextGetLevel(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnInt(BindingSelf<CContext>(a)->GetLevel());
}

void BindContextGetLevelName(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    std::string name;
    // When the lookup fails, the script gets an empty string rather than whatever GetLevelName
    // left in name.
    if (!BindingSelf<CContext>(a)->GetLevelName(name))
        name.clear();
    a.ReturnStr(name);
}

void BindContextGetCellSpec(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    CellSpec spec;
    BindingSelf<CContext>(a)->GetCellSpec(spec);
    ReturnCellSpec(a, spec);
}

void BindContextPopFrame(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    BindingSelf<CContext>(a)->PopFrame();
}

void BindContextPushNewFrame(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    BindingSelf<CContext>(a)->PushNewFrame();
}

void BindContextUpdate(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    BindingSelf<CContext>(a)->Update();
}

void BindContextSetDataFile(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "o", thread, true);
    BindingSelf<CContext>(a)->SetDataFile(a.Object(1));
}

void BindContextGetDataFile(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnObject(BindingSelf<CContext>(a)->GetDataFile());
}

void BindContextLog(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    BindingSelf<CContext>(a)->Log();
}

void BindContextLogHeader(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    BindingSelf<CContext>(a)->LogHeader();
}

void BindContextSetAttribAtSource(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "ss", thread, true);
    CContext* self = BindingSelf<CContext>(a);
    const std::string name = a.Str(1);
    const std::string value = a.Str(2);
    // The attribute name doubles as a list name. When a factor space of that name is found, the
    // value is first stored on that list for the cells the context currently points at, taken from
    // the context's own CellSpec; the context itself gets the value in every case.
    if (CFactorSpace* list = self->FindFactorSpace(name))
    {
        CellSpec cells;
        self->GetCellSpec(cells);
        list->SetAttribBySpec(cells, name, value);
    }
    self->SetAttrib(name, value, 0);
}

void BindContextSetLogLevelName(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "ls", thread, true);
    // The script numbers log levels from 1 and the context from 0, so script level 1 arrives as 0.
    BindingSelf<CContext>(a)->SetLogLevelName(a.Long(1) - 1, a.Str(2));
}

void BindContextGetLogLevelName(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, true);
    std::string name;
    // Same 1-to-0 conversion; when the lookup fails the script gets an empty string.
    if (!BindingSelf<CContext>(a)->GetLogLevelName(a.Long(1) - 1, name))
        name.clear();
    a.ReturnStr(name);
}

void BindContextSetAttribLogFlag(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "sb", thread, true);
    BindingSelf<CContext>(a)->SetAttribLogFlag(a.Str(1), a.Bool(2) != 0);
}

void BindContextGetAttribLogFlag(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "s", thread, true);
    a.ReturnBool(ScriptBool(BindingSelf<CContext>(a)->GetAttribLogFlag(a.Str(1))));
}

void BindContextGetAttribNames(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    // With the object counted, 3 means the optional Boolean was given; without it currentLevelOnly
    // stays false.
    CBSArgs a(args, "ab", thread, true, count);
    CContext* self = BindingSelf<CContext>(a);
    qzHARRAY array = QzvmGetArgArray(args, 2);
    const bool currentLevelOnly = count == 3 ? a.Bool(2) != 0 : false;
    // The array is checked before any names are fetched, so a bad array only raises the error and
    // is left as it was.
    if (!IsAcceptableNamesArray(thread, array))
    {
        RaiseDirect(thread, kNamesArrayNotAcceptable);
        return;
    }
    std::vector<std::string> names;
    self->GetAttribNames(names, currentLevelOnly);
    // The array is resized to exactly the number of names, so no names leaves it empty; a failed
    // resize raises its own error and nothing is written.
    if (QzvmRedimArray(thread, array, static_cast<int32_t>(names.size())) != 0)
    {
        RaiseDirect(thread, kResizeFailed);
        return;
    }
    if (names.empty())
        return;
    // The locks nest: the data is unlocked before the array, and the array lock is released even
    // when the data lock fails.
    QzvmArrayDesc* desc = QzvmLockArray(thread, array);
    if (!desc)
        return;
    if (auto* elements = static_cast<qzHSTRING*>(QzvmLockArrayData(thread, desc)))
    {
        for (size_t i = 0; i < names.size(); ++i)
        {
            // A string already in the slot is freed before the new one is stored, so replaced
            // elements are not left allocated.
            if (elements[i])
                QzvmFreeString(thread, elements[i]);
            elements[i] = QzvmCreateString(thread, names[i].c_str());
        }
        QzvmUnlockArrayData(thread, desc);
    }
    QzvmUnlockArray(thread, array);
}

// ---- DataFile ----

void BindDataFileOpen(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    BindingSelf<CDataFile>(a)->Open();
}

void BindDataFileClose(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    BindingSelf<CDataFile>(a)->Close();
}

void BindDataFileFlush(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    BindingSelf<CDataFile>(a)->Flush();
}

void BindDataFileConvert(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    // With the object counted, 3 means the export flag was given and 4 means the column string as
    // well; the missing ones default to false and empty.
    CBSArgs a(args, "lbs", thread, true, count);
    CDataFile* self = BindingSelf<CDataFile>(a);
    const int32_t progress = a.Long(1);
    const bool generateExport = count >= 3 ? a.Bool(2) != 0 : false;
    const std::string columns = count >= 4 ? a.Str(3) : std::string();
    // The result goes through ScriptConvertStatus, so a script sees 254 rather than -2 when no
    // file name is set.
    a.ReturnLong(ScriptConvertStatus(self->Convert(progress, generateExport, columns)));
}

void BindDataFileSetFilename(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "s", thread, true);
    BindingSelf<CDataFile>(a)->SetFilename(a.Str(1));
}

void BindDataFileGetFilename(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnStr(BindingSelf<CDataFile>(a)->GetFilename());
}
