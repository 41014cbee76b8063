// Startup info: name and value pairs kept in XML files (one global file in
// the user's experiments folder, one beside the experiment) that are loaded
// into the experiment's context as attributes before the trials run, so an
// experiment can be parametrised without changing its script.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/object/rte_object.h"
#include "platform/export.h"
#include "platform/xml/xml_document.h"

class CSimpleContext;
class CStartupInfo;

class TESSALY_EXPORT CStartupInfoFile : public CRteObject
{
public:
    // Holds one reference of the owner.
    CStartupInfoFile(std::string fileName, CStartupInfo* owner);

    const std::string& GetFilename() const { return m_strFileName; }
    bool GetModified() const { return m_bModified; }
    bool GetAutoSave() const { return m_bAutoSave; }
    void SetAutoSave(bool autoSave) { m_bAutoSave = autoSave; }
    bool GetTransferAllowed() const { return m_bTransferAllowed; }

    // Closes (saving when AutoSave is on), then reads the file; a missing or
    // unreadable file, or one without a StartupInfo root, starts from an
    // empty root. Throws 10076 when no document can be made.
    void Load();
    // Writes the file when a document is held and it was modified.
    void Save();
    // Saves when AutoSave is on, then drops the document.
    void Close();

    bool HasProperty(const std::string& name) const;
    // The item's value as text; empty for an unknown name or a value of a
    // type that has no text.
    std::string GetProperty(const std::string& name) const;
    // Nothing for an empty name, a null value or without a document.
    void SetProperty(const std::string& name, const char* value);
    void RemoveProperty(const std::string& name);
    void GetPropertyNames(std::vector<std::string>& names) const;
    // Sets every valid item as an attribute of the owner's context.
    void Transfer();

    void Shutdown() override;

protected:
    ~CStartupInfoFile() override;

private:
    tessaly::xml::XmlNode FindItem(const std::string& name) const;
    void Report(const char* text) const;

    bool m_bTransferAllowed = true;
    bool m_bModified = false;
    bool m_bAutoSave = true;
    std::string m_strFileName;
    CStartupInfo* m_pOwner = nullptr;
    tessaly::xml::XmlDocument m_document;
    tessaly::xml::XmlNode m_root; // null: no document held
};

class TESSALY_EXPORT CStartupInfo : public CRteObject
{
public:
    CStartupInfo() = default;

    // Closes both files and takes the context (null for none); with a
    // context, new global and local files are made. Throws 10074 when the
    // context has no "Experiment" attribute.
    void SetContext(CSimpleContext* context);
    // The context with a reference added, or null.
    CSimpleContext* GetContext() const;

    // These throw 10075 without a context. The files come with a reference.
    CStartupInfoFile* GetGlobal() const;
    CStartupInfoFile* GetLocal() const;
    bool GetModified() const;
    void Load();
    void Save();
    void Transfer();

    // Closes both files and drops the context.
    void Close();

    bool GetMessagesEnabled() const { return m_bMessages; }
    void SetMessagesEnabled(bool enabled) { m_bMessages = enabled; }

    // Throws 10075 without a context; prints "text for file" on the debug
    // object when messages are on.
    void Report(const std::string& text, const std::string& fileName) const;

    void Shutdown() override;

    // Global.startupInfo3 in the experiments folder; the experiment's file
    // for the experiment name beside the current directory.
    static std::string GlobalFilePath();
    static std::string LocalFilePath(const std::string& experimentName);

protected:
    ~CStartupInfo() override;

private:
    void RequireContext() const;
    void ReleaseFiles();

    CSimpleContext* m_pContext = nullptr;
    CStartupInfoFile* m_pGlobal = nullptr;
    CStartupInfoFile* m_pLocal = nullptr;
    bool m_bMessages = false;
};

// The module's startup info, created on first use, with a reference added.
TESSALY_EXPORT CStartupInfo* GetModuleStartupInfo();
// What Term does: messages off, close, release.
void ReleaseModuleStartupInfo();
