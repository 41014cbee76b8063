// Pages and link messages of the dialog layer where no window draws them:
// each asked as a message box through the back-end's own Show.
#include "platform/dialog/dialog.h"

namespace tessaly
{
namespace
{
std::string CaptionOf(const PageRequest& request, int32_t id)
{
    for (const PageButton& b : request.buttons)
        if (b.id == id)
            return b.caption;
    return {};
}

std::string OneLine(std::string text)
{
    for (char& c : text)
        if (c == '\n')
            c = ' ';
    return text;
}
} // namespace

int32_t IDialogBackend::ShowPage(const PageRequest& request)
{
    // A page whose only button closes it asks nothing.
    if (CaptionOf(request, request.defaultId).empty())
        return request.cancelId;
    std::string hint = "[OK: " + CaptionOf(request, request.defaultId) + "]";
    if (const std::string cancel = CaptionOf(request, request.cancelId); !cancel.empty())
        hint += "  [Cancel: " + cancel + "]";
    const std::string page = OneLine(request.caption) + "\n\n" + request.text + "\n\n" + hint;
    return Show({page, request.title, DialogOkCancel}) == DialogIdOk ? request.defaultId : request.cancelId;
}

void IDialogBackend::ShowLinkMessage(const LinkMessageRequest& request,
                                     const std::function<void(const std::string& link)>& open)
{
    if (request.offered.empty())
    {
        Show({request.text, request.title, DialogOk});
        return;
    }
    const DialogResult answer = Show(
        {request.text + "\n\n" + request.offerQuestion, request.title, DialogYesNo | DialogDefaultButton2});
    if (answer == DialogIdYes && open)
        open(request.offered);
}
} // namespace tessaly
