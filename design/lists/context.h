// CContext: the experiment context. A stack of frames (session, block,
// trial, ...) of named text attributes, through which the running design,
// the stimuli and the responses meet; values may refer to other attributes
// in square brackets, resolved when read; a ':N' suffix reads a list's
// history or looks ahead. The context also writes each logged frame into
// the run's text data log.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/rte_ptr.h"
#include "core/runtime/simple_context.h"
#include "design/lists/cell_spec.h"
#include "platform/export.h"

class CFactorSpace;
class CDataFile;
class CRteEvent;

class TESSALY_EXPORT CContext : public CSimpleContext
{
public:
    static constexpr int32_t kLevelNames = 10;

    CContext();
    std::string GetTypeName() const override { return "Context"; }

    // Names compare without regard to case and are reported in the form
    // the module first met them.
    void GetAttribNames(std::vector<std::string>& names, bool currentLevelOnly) override;
    // Appends the resolved value to value. "Name:-N" reads N levels back in
    // the history of the list that holds Name, "Name:N" N levels ahead.
    bool GetAttrib(const std::string& name, std::string& value, int32_t raiseIfMissing) override;
    // Mode 0 logs the attribute; mode 2 logs it only when a frame already
    // logs it; any other mode does not.
    void SetAttrib(const std::string& name, const std::string& value, int32_t mode) override;
    bool SetAttribWhereDefined(const std::string& name, const std::string& value,
                               bool raiseIfMissing) override;
    bool AttribExists(const std::string& name, bool currentLevelOnly) override;
    bool GetAttribLogFlag(const std::string& name) override;
    void SetAttribLogFlag(const std::string& name, bool flag) override;
    int32_t GetLevel() const override { return static_cast<int32_t>(m_frames.size()); }
    bool GetLevelName(std::string& name) const override;

    void PushNewFrame();
    void PopFrame();
    // Adds the list to the top frame.
    void Add(CFactorSpace* list);
    // Announces and drops the top frame's entries and lists; the frame stays.
    void ClearTopFrame();
    // Every frame copies the current value and log flag of every attribute
    // of each of its lists.
    void Update();
    // The union of the current cells of the top frame's lists.
    void GetCellSpec(CellSpec& spec);
    // The first list, from the bottom frame up, with a current value for
    // the name; a "List.Attr" name looks at that list only. No reference.
    CFactorSpace* FindFactorSpace(const std::string& name);

    // Writes the top frame as one log frame; raises on an empty context
    // before writing anything.
    void Log();
    void LogHeader();
    bool GetLogLevelName(int32_t index, std::string& name) const;
    void SetLogLevelName(int32_t index, const std::string& name);

    // The data file: any object; only a data file is kept, anything else
    // detaches it.
    void SetDataFile(CRteObject* dataFile);
    CDataFile* GetDataFile() const; // with a reference added, or null

    // Sets the session values that the advisor report and the data log
    // carry: Experiment, SessionDate (mm-dd-yyyy) and SessionTime
    // (hh:mm:ss), in the current frame, logged.
    void SetSessionValues(const std::string& experiment, int year, int month, int day, int hour, int minute,
                          int second);
    // The same with the local time now.
    void SetSessionValues(const std::string& experiment);

    void Shutdown() override;

protected:
    ~CContext() override;

private:
    struct Entry
    {
        std::string value;
        bool log = true;
    };
    struct Frame
    {
        std::map<uint32_t, Entry> entries; // by name key: the order of first interning
        std::vector<CFactorSpace*> lists;  // not counted: the run that added them is running
        // Logged, and nothing stored into the frame since: the end of the
        // run does not log it a second time.
        bool logged = false;
        // Logged at some time, whatever came after; a frame below it logged.
        bool everLogged = false;
        bool childLogged = false;
    };

    Frame& TopFrame(); // "Attempt to use empty context." without one
    // The frame's store: 12002 for a new illegal name, 12003 for a value
    // with unbalanced brackets.
    void Store(Frame& frame, const std::string& name, const std::string& value, bool log, bool checkName);
    void AnnounceLeaving(Frame& frame, size_t below);
    // The logged attributes of the frame at index, resolved as the frames
    // above it were gone.
    void WriteAttributeLines(size_t index);
    void WriteFrame(size_t index);
    // The frames below the top that the end of the run would log, kept
    // beside the log for a run that never reaches its end.
    void WriteOpenFrames();
    void FireContextLog();
    bool LookUp(const std::string& name, std::string& value, int32_t raiseIfMissing);

    std::vector<std::unique_ptr<Frame>> m_frames;
    // The frames a lookup sees, from the bottom; 0 for all.
    size_t m_visibleFrames = 0;
    std::unique_ptr<std::set<uint32_t>> m_pChain;
    CRtePtr<CDataFile> m_pDataFile;
    std::array<std::string, kLevelNames> m_levelNames;
    CRteEvent* m_pContextLog = nullptr;
};
