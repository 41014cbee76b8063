// The report's progress display. No dialog can be drawn on this platform's
// window back-ends yet, so creation reports that no dialog window exists;
// with progress enabled each step is then written as one log line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/referenced_object.h"
#include "core/runtime/runtime_state.h"

class TESSALY_EXPORT CAdvisorProgressDlg : public CReferencedObject
{
public:
    CAdvisorProgressDlg(WindowHandle parent, const void* instance);

    // 0 on success; -1 without a parent window, -3 without an instance, -4
    // when no dialog window exists after creation.
    int32_t Create();
    // Shows the dialog; without one, later updates are logged.
    void Show();
    void Update(std::string_view text, int32_t position);
    void Close();

    bool IsShown() const { return m_bShown; }
    // The lines logged so far (tests read them).
    const std::string& GetLog() const { return m_strLog; }

private:
    WindowHandle m_parent;
    const void* m_instance;
    bool m_bLogOnly = false;
    bool m_bShown = false;
    std::string m_strLog;
};
