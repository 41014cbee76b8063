#include "design/lists/context.h"

#include <algorithm>
#include <charconv>
#include <ctime>

#include "common/guid.h"
#include "core/runtime/clock.h"
#include "core/runtime/event.h"
#include "core/runtime/runtime_state.h"
#include "design/datafile/data_file.h"
#include "design/lists/design_state.h"
#include "design/lists/factor_exception.h"
#include "design/lists/factor_space.h"
#include "design/lists/order.h"
#include "platform/text/format.h"

namespace
{
// A chain of references longer than this is refused as unresolvable rather
// than followed until the stack runs out.
constexpr size_t kMaxReferenceChain = 256;

// The usual stream reading of a number: optional blanks and sign, digits;
// anything else gives 0.
int32_t ParseSuffix(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    if (i < text.size() && text[i] == '+')
        ++i;
    int32_t value = 0;
    auto [end, error] = std::from_chars(text.data() + i, text.data() + text.size(), value);
    (void)end;
    return error == std::errc() ? value : 0;
}

// Set in the frame of a level the run stopped in before the script logged it.
const char* const kAbortedAttribute = "Aborted";

const char* const kDefaultLevelNames[CContext::kLevelNames] = {
    "Session",   "Block",     "Trial",     "SubTrial",  "LogLevel5",
    "LogLevel6", "LogLevel7", "LogLevel8", "LogLevel9", "LogLevel10"};
} // namespace

CContext::CContext()
{
    std::copy(std::begin(kDefaultLevelNames), std::end(kDefaultLevelNames), m_levelNames.begin());
    CGuid guid;
    guid.Parse("{AFA80391-5D00-41DC-B5AC-03C1D37884E2}");
    m_pContextLog = new CRteEvent(guid.GetValue(), "", "ContextLog", nullptr);
}

CContext::~CContext()
{
    if (m_pContextLog)
    {
        m_pContextLog->Close();
        m_pContextLog->Release();
    }
}

CContext::Frame& CContext::TopFrame()
{
    if (m_frames.empty())
        throw CFactorException("Attempt to use empty context.");
    return *m_frames.back();
}

void CContext::GetAttribNames(std::vector<std::string>& names, bool currentLevelOnly)
{
    std::vector<uint32_t> seen;
    for (auto frame = m_frames.rbegin(); frame != m_frames.rend(); ++frame)
    {
        for (const auto& entry : (*frame)->entries)
        {
            if (std::find(seen.begin(), seen.end(), entry.first) == seen.end())
            {
                seen.push_back(entry.first);
                names.push_back(designkit::NameText(entry.first));
            }
        }
        if (currentLevelOnly)
            break;
    }
}

bool CContext::AttribExists(const std::string& name, bool currentLevelOnly)
{
    auto key = designkit::FindName(name);
    if (!key)
        return false;
    for (auto frame = m_frames.rbegin(); frame != m_frames.rend(); ++frame)
    {
        if ((*frame)->entries.count(*key))
            return true;
        if (currentLevelOnly)
            break;
    }
    return false;
}

bool CContext::GetAttrib(const std::string& name, std::string& value, int32_t raiseIfMissing)
{
    const bool outermost = !m_pChain;
    if (outermost)
        m_pChain = std::make_unique<std::set<uint32_t>>();
    try
    {
        const bool found = LookUp(name, value, raiseIfMissing);
        if (outermost)
            m_pChain.reset();
        return found;
    }
    catch (...)
    {
        if (outermost)
            m_pChain.reset();
        throw;
    }
}

bool CContext::LookUp(const std::string& name, std::string& value, int32_t raiseIfMissing)
{
    const size_t colon = name.find(':');
    const std::string base = name.substr(0, colon);
    const int32_t n = colon == std::string::npos ? 0 : ParseSuffix(std::string_view(name).substr(colon + 1));
    auto key = designkit::FindName(base);
    const size_t prefix = base.find('.');
    if (!key && n != 0 && prefix != std::string::npos)
    {
        // "List.Attr:N" reads the history of List's attribute Attr; the
        // whole name is never stored anywhere.
        key = designkit::FindName(base.substr(prefix + 1));
    }
    if (!key)
    {
        if (raiseIfMissing)
            designkit::ThrowNoSuchAttribute(base);
        return false;
    }
    if (m_pChain->count(*key))
        designkit::ThrowCircularReference(base);
    m_pChain->insert(*key);
    struct Leave
    {
        std::set<uint32_t>& chain;
        uint32_t key;
        ~Leave() { chain.erase(key); }
    } leave{*m_pChain, *key};

    std::string raw;
    bool found = false;
    if (n == 0)
    {
        const size_t visible =
            m_visibleFrames == 0 ? m_frames.size() : std::min(m_visibleFrames, m_frames.size());
        for (size_t i = visible; i-- > 0 && !found;)
        {
            auto entry = m_frames[i]->entries.find(*key);
            if (entry != m_frames[i]->entries.end())
            {
                raw = entry->second.value;
                found = true;
            }
        }
    }
    else if (CFactorSpace* list = FindFactorSpace(base))
    {
        // A "List.Attr" name reads the list's attribute Attr: the list has
        // no column named with its own prefix.
        const std::string attribute =
            (prefix != std::string::npos && designkit::FindName(base.substr(0, prefix)) == list->GetNameKey())
                ? base.substr(prefix + 1)
                : base;
        found =
            n < 0 ? list->GetPrevAttrib(attribute, raw, -static_cast<int64_t>(n) > INT32_MAX ? INT32_MAX : -n)
                  : list->PeekAttrib(attribute, raw, n);
    }
    if (!found)
    {
        if (raiseIfMissing)
            designkit::ThrowNoSuchAttribute(base);
        return false;
    }
    if (m_pChain->size() > kMaxReferenceChain)
        designkit::ThrowCantResolve(raw);
    std::string resolved;
    if (!ResolveReferences(raw, resolved, true))
        designkit::ThrowCantResolve(raw);
    value += resolved;
    return true;
}

void CContext::Store(Frame& frame, const std::string& name, const std::string& value, bool log,
                     bool checkName)
{
    if (checkName && !designkit::FindName(name) && !designkit::IsValidAttributeName(name))
        designkit::ThrowIllegalAttributeName(name, 84);
    if (checkName && !designkit::HasBalancedBrackets(value))
        designkit::ThrowIllegalAttributeValue(value, 93);
    const uint32_t key = designkit::InternName(name);
    NotifyCallbacks(AttribSet, designkit::NameText(key).c_str(), value.c_str());
    auto [slot, added] = frame.entries.try_emplace(key);
    Entry& entry = slot->second;
    // Only what the frame's log lines show makes a logged frame new again:
    // the objects of a trial keep setting their unlogged values after it.
    if (added ? log : (log || entry.log) && (entry.value != value || entry.log != log))
        frame.logged = false;
    entry.value = value;
    entry.log = log;
}

void CContext::SetAttrib(const std::string& name, const std::string& value, int32_t mode)
{
    bool log = mode == 0;
    if (mode == 2)
    {
        // A name that a lower frame already logs stays logged.
        log = AttribExists(name, false) && GetAttribLogFlag(name);
    }
    Store(TopFrame(), name, value, log, true);
}

bool CContext::SetAttribWhereDefined(const std::string& name, const std::string& value, bool raiseIfMissing)
{
    auto key = designkit::FindName(name);
    if (key)
    {
        for (auto frame = m_frames.rbegin(); frame != m_frames.rend(); ++frame)
        {
            if ((*frame)->entries.count(*key))
            {
                Store(**frame, name, value, true, true);
                return true;
            }
        }
    }
    if (raiseIfMissing)
        designkit::ThrowNoSuchAttribute(name);
    return false;
}

bool CContext::GetAttribLogFlag(const std::string& name)
{
    auto key = designkit::FindName(name);
    if (key)
    {
        for (auto frame = m_frames.rbegin(); frame != m_frames.rend(); ++frame)
        {
            auto entry = (*frame)->entries.find(*key);
            if (entry != (*frame)->entries.end())
                return entry->second.log;
        }
    }
    designkit::ThrowNoSuchAttribute(name);
}

void CContext::SetAttribLogFlag(const std::string& name, bool flag)
{
    auto key = designkit::FindName(name);
    if (key)
    {
        for (auto frame = m_frames.rbegin(); frame != m_frames.rend(); ++frame)
        {
            auto entry = (*frame)->entries.find(*key);
            if (entry != (*frame)->entries.end())
            {
                if (entry->second.log != flag)
                    (*frame)->logged = false;
                entry->second.log = flag;
                return;
            }
        }
    }
    designkit::ThrowNoSuchAttribute(name);
}

bool CContext::GetLevelName(std::string& name) const
{
    const int32_t level = GetLevel();
    if (level < 1 || level > 9)
        return false;
    name = m_levelNames[level - 1];
    return true;
}

void CContext::PushNewFrame()
{
    m_frames.push_back(std::make_unique<Frame>());
    if (m_pDataFile)
        m_pDataFile->IncreaseIndent();
}

void CContext::AnnounceLeaving(Frame& frame, size_t below)
{
    NotifyCallbacks(BeginChanges, nullptr, nullptr);
    for (const auto& entry : frame.entries)
    {
        const std::string* visible = nullptr;
        for (size_t i = below; i-- > 0;)
        {
            auto found = m_frames[i]->entries.find(entry.first);
            if (found != m_frames[i]->entries.end())
            {
                visible = &found->second.value;
                break;
            }
        }
        NotifyCallbacks(AttribSet, designkit::NameText(entry.first).c_str(),
                        visible ? visible->c_str() : nullptr);
    }
    NotifyCallbacks(EndChanges, nullptr, nullptr);
}

void CContext::PopFrame()
{
    if (m_pDataFile)
        m_pDataFile->DecreaseIndent();
    if (m_frames.empty())
        return;
    std::unique_ptr<Frame> top = std::move(m_frames.back());
    m_frames.pop_back();
    AnnounceLeaving(*top, m_frames.size());
}

void CContext::ClearTopFrame()
{
    if (m_frames.empty())
        return;
    Frame& top = *m_frames.back();
    AnnounceLeaving(top, m_frames.size() - 1);
    top.entries.clear();
    top.lists.clear();
    // A list's next level (the next trial) starts here, in the same frame.
    top.logged = false;
    top.everLogged = false;
    top.childLogged = false;
}

void CContext::Add(CFactorSpace* list)
{
    Frame& top = TopFrame();
    top.lists.push_back(list);
    top.logged = false;
}

void CContext::Update()
{
    std::vector<std::string> names;
    std::string value;
    for (auto& frame : m_frames)
    {
        NotifyCallbacks(BeginChanges, nullptr, nullptr);
        for (CFactorSpace* list : frame->lists)
        {
            names.clear();
            list->GetAttribNames(names);
            for (const std::string& name : names)
            {
                value.clear();
                if (list->GetCurrentAttrib(name, value))
                    Store(*frame, name, value, list->GetAttribLogFlag(name), false);
            }
        }
        NotifyCallbacks(EndChanges, nullptr, nullptr);
    }
}

void CContext::GetCellSpec(CellSpec& spec)
{
    for (CFactorSpace* list : TopFrame().lists)
    {
        COrder* order = list->GetOrder();
        if (order && order->HasHistory())
            spec.Add(order->GetCurrent());
    }
}

CFactorSpace* CContext::FindFactorSpace(const std::string& name)
{
    std::string attribute = name;
    std::optional<uint32_t> listKey;
    const size_t dot = name.find('.');
    if (dot != std::string::npos)
    {
        listKey = designkit::FindName(name.substr(0, dot));
        if (!listKey)
            return nullptr;
        attribute = name.substr(dot + 1);
    }
    std::string value;
    for (auto& frame : m_frames)
    {
        for (CFactorSpace* list : frame->lists)
        {
            if (listKey && list->GetNameKey() != *listKey)
                continue;
            value.clear();
            if (list->GetCurrentAttrib(attribute, value))
                return list;
        }
    }
    return nullptr;
}

void CContext::WriteAttributeLines(size_t index)
{
    // A copy of the keys: resolving may not change the frame, but the
    // callbacks a lookup reaches are outside our control.
    std::vector<uint32_t> logged;
    for (const auto& entry : m_frames[index]->entries)
    {
        if (entry.second.log)
            logged.push_back(entry.first);
    }
    for (uint32_t key : logged)
    {
        const std::string name = designkit::NameText(key);
        std::string value;
        try
        {
            if (!GetAttrib(name, value, 0))
                continue;
        }
        catch (const CFactorException&)
        {
            continue; // unresolvable at logging time: left out of the frame
        }
        m_pDataFile->WriteAttribute(name, value);
    }
}

void CContext::FireContextLog()
{
    CClock* clock = qzxGetRealtimeClock();
    if (m_pContextLog)
        m_pContextLog->Fire(clock ? static_cast<int32_t>(clock->GetTime()) : 0);
}

void CContext::WriteFrame(size_t index)
{
    m_pDataFile->WriteText(tessaly::Format("Level: %d\n", static_cast<int32_t>(index + 1)));
    m_pDataFile->WriteText("*** LogFrame Start ***\n");
    WriteAttributeLines(index);
    m_pDataFile->WriteText("*** LogFrame End ***\n");
}

void CContext::Log()
{
    if (!m_pDataFile)
        return;
    // Checked before the first line: an empty context writes nothing, so no
    // half frame reaches the log.
    TopFrame();
    WriteFrame(m_frames.size() - 1);
    m_pDataFile->ThrowIfWriteFailed();
    m_frames.back()->logged = true;
    m_frames.back()->everLogged = true;
    if (m_frames.size() > 1)
        m_frames[m_frames.size() - 2]->childLogged = true;
    WriteOpenFrames();
    FireContextLog();
}

void CContext::WriteOpenFrames()
{
    // The lines the end of the run would add (Shutdown): each frame below
    // the top that is not in the log yet, innermost first, one indentation
    // less each, its values resolved as the frames above it were popped.
    m_pDataFile->BeginOpenFrames();
    const int32_t indent = m_pDataFile->GetIndentCount();
    bool whole = true;
    try
    {
        for (size_t i = m_frames.size() - 1; i-- > 0;)
        {
            m_pDataFile->DecreaseIndent();
            if (m_frames[i]->logged)
                continue;
            m_visibleFrames = i + 1;
            WriteFrame(i);
        }
    }
    catch (...)
    {
        // The file keeps the frames as they were: the log itself is whole.
        whole = false;
    }
    m_visibleFrames = 0;
    while (m_pDataFile->GetIndentCount() < indent)
        m_pDataFile->IncreaseIndent();
    m_pDataFile->EndOpenFrames(whole);
}

void CContext::LogHeader()
{
    if (!m_pDataFile)
        return;
    TopFrame();
    m_pDataFile->WriteText("*** Header Start ***\n");
    m_pDataFile->WriteVersionPersist();
    for (const std::string& levelName : m_levelNames)
        m_pDataFile->WriteText("LevelName: " + levelName + "\n");
    WriteAttributeLines(m_frames.size() - 1);
    m_pDataFile->WriteText("*** Header End ***\n");
    m_pDataFile->ThrowIfWriteFailed();
}

bool CContext::GetLogLevelName(int32_t index, std::string& name) const
{
    if (index < 0 || index >= kLevelNames)
        return false;
    name = m_levelNames[index];
    return true;
}

void CContext::SetLogLevelName(int32_t index, const std::string& name)
{
    if (index < 1 || index >= kLevelNames || name.empty())
        return;
    if (std::find(m_levelNames.begin(), m_levelNames.end(), name) != m_levelNames.end())
        return;
    m_levelNames[index] = name;
}

void CContext::SetDataFile(CRteObject* dataFile)
{
    m_pDataFile = dataFile;
}

CDataFile* CContext::GetDataFile() const
{
    if (m_pDataFile)
        m_pDataFile->AddRef();
    return m_pDataFile.Get();
}

void CContext::SetSessionValues(const std::string& experiment, int year, int month, int day, int hour,
                                int minute, int second)
{
    SetAttrib("Experiment", experiment, 0);
    SetAttrib("SessionDate", tessaly::Format("%02d-%02d-%04d", month, day, year), 0);
    SetAttrib("SessionTime", tessaly::Format("%02d:%02d:%02d", hour, minute, second), 0);
}

void CContext::SetSessionValues(const std::string& experiment)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    SetSessionValues(experiment, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                     local.tm_min, local.tm_sec);
}

void CContext::Shutdown()
{
    if (m_pDataFile)
    {
        // Every frame still open at the end of the run is logged, innermost
        // first, so a trial cut short keeps what it had. A frame the script
        // logged and has not changed since is already in the file: a run
        // ended between a trial's Log and its PopFrame would otherwise hold
        // that trial twice. A frame below the session that was never logged
        // and has none logged below it (the trial the run stopped in) would
        // be a row like any trial's: it says that it was cut short.
        while (!m_frames.empty())
        {
            try
            {
                Frame& top = *m_frames.back();
                if (!top.logged)
                {
                    if (m_frames.size() > 1 && !top.everLogged && !top.childLogged)
                        Store(top, kAbortedAttribute, "1", true, false);
                    Log();
                }
            }
            catch (const CRteException&)
            {
            }
            PopFrame();
        }
    }
    while (!m_frames.empty())
        PopFrame();
    m_pDataFile = nullptr;
    m_pChain.reset();
    if (m_pContextLog)
    {
        m_pContextLog->Close();
        m_pContextLog->Release();
        m_pContextLog = nullptr;
    }
    CSimpleContext::Shutdown();
}
