/*
 * Keeps an echo client's text and enabled state, marking the client modified on each change, and
 * detaches any echo client the manager removes.
 */
#include "core/runtime/echo_client.h"

void CEchoClient::AddEchoData(std::string_view text)
{
    m_strEchoData += text;
    m_bModified = true;
}

void CEchoClient::SetEnabled(bool enabled)
{
    if (enabled == m_bEnabled)
        return;
    m_bEnabled = enabled;
    m_bModified = true;
    OnChangeEnabled();
}

void CEchoClient::OnChangeEnabled()
{
    // Only enabling clears the text; disabling keeps it.
    if (m_bEnabled)
        m_strEchoData.clear();
}

void CEchoClient::Shutdown()
{
    m_strEchoData.clear();
    CRteObject::Shutdown();
}

void CEchoClientManager::OnRemoving(CRteObject* item)
{
    if (auto* client = dynamic_cast<CEchoClient*>(item))
        client->Detach();
}
