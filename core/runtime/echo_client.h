// Echo clients show responses as they arrive (on a display, on lamps or
// LEDs); the base keeps the text and the enabled state. The collection
// holds echo clients only; the manager detaches every client it loses.
#pragma once

#include <string>
#include <string_view>

#include "core/object/rte_collection.h"

class TESSALY_EXPORT CEchoClient : public CRteObject
{
public:
    CEchoClient() = default;

    // Appends the text and marks the client modified; subclasses show it.
    virtual void AddEchoData(std::string_view text);
    // Lets go of what the client echoes on and of its owner, for good.
    virtual void Detach() = 0;

    bool GetEnabled() const { return m_bEnabled; }
    // A change stores the value, marks the client modified and calls
    // OnChangeEnabled.
    void SetEnabled(bool enabled);
    std::string GetEchoData() const { return m_strEchoData; }
    bool IsModified() const { return m_bModified; }

protected:
    ~CEchoClient() override = default;
    void Shutdown() override;
    // Enabling empties the text.
    virtual void OnChangeEnabled();
    void SetModifiedFlag(bool modified) { m_bModified = modified; }
    // Replaces the text (a client that edits it, such as by backspace).
    void SetEchoData(std::string text) { m_strEchoData = std::move(text); }

private:
    std::string m_strEchoData;
    bool m_bModified = false;
    bool m_bEnabled = false;
};

class TESSALY_EXPORT CEchoClientCollection : public CRteCollection
{
public:
    CEchoClientCollection(bool add, bool remove, bool removeAll) : CRteCollection(add, remove, removeAll) {}

protected:
    ~CEchoClientCollection() override = default;
    bool CanAdd(CRteObject* item) override { return dynamic_cast<CEchoClient*>(item) != nullptr; }
};

class TESSALY_EXPORT CEchoClientManager : public CEchoClientCollection
{
public:
    CEchoClientManager() : CEchoClientCollection(false, false, false) {}

protected:
    ~CEchoClientManager() override = default;
    void OnRemoving(CRteObject* item) override;
};
