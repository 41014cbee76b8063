// Bindings of DisplayDeviceEchoClient and DisplayDeviceEchoClientManager:
// each passes its value to the client's own setter, which marks the client
// or its font for redrawing.
#include "display/engine/echo_client.h"
#include "display/script/visual_bindings.h"

namespace visualkit
{
namespace
{
// Every property macro below gets the bound client through this accessor, so all of them act on
// the object the script called.
CDisplayEchoClient* Client(const CBSArgs& a)
{
    return Self<CDisplayEchoClient>(a);
}
} // namespace

VISUALKIT_CAST(BindCastDisplayDeviceEchoClient, CDisplayEchoClient)

VISUALKIT_BOOL_PROPERTY(EchoClient, bool, Client, WordWrap, SetWordWrap, GetWordWrap)
VISUALKIT_BOOL_PROPERTY(EchoClient, bool, Client, ShowPositionMarker, SetShowPositionMarker,
                        GetShowPositionMarker)
VISUALKIT_BOOL_PROPERTY(EchoClient, bool, Client, ClearAfter, SetClearAfter, GetClearAfter)
VISUALKIT_TEXT_PROPERTY(EchoClient, std::string, Client, FontName, SetFontName, GetFontName)
VISUALKIT_TEXT_PROPERTY(EchoClient, std::string, Client, FontSize, SetFontSize, GetFontSize)
VISUALKIT_BOOL_PROPERTY(EchoClient, bool, Client, FontBold, SetFontBold, GetFontBold)
VISUALKIT_BOOL_PROPERTY(EchoClient, bool, Client, FontItalic, SetFontItalic, GetFontItalic)
VISUALKIT_BOOL_PROPERTY(EchoClient, bool, Client, FontUnderline, SetFontUnderline, GetFontUnderline)
VISUALKIT_BOOL_PROPERTY(EchoClient, bool, Client, FontStrikeout, SetFontStrikeout, GetFontStrikeout)
VISUALKIT_LONG_PROPERTY(EchoClient, uint32_t, Client, ForeColor, SetForeColor, GetForeColor)
VISUALKIT_LONG_PROPERTY(EchoClient, uint32_t, Client, BackColor, SetBackColor, GetBackColor)
VISUALKIT_TEXT_PROPERTY(EchoClient, std::string, Client, BackStyle, SetBackStyle, GetBackStyle)
VISUALKIT_LONG_PROPERTY(EchoClient, uint32_t, Client, BorderColor, SetBorderColor, GetBorderColor)
VISUALKIT_LONG_PROPERTY(EchoClient, int32_t, Client, BorderWidth, SetBorderWidth, GetBorderWidth)

void BindEchoClientDraw(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // The script method takes no argument, so Draw receives a null pointer instead of a target.
    Client(a)->Draw(nullptr);
}

// ---- DisplayDeviceEchoClientManager

VISUALKIT_CREATABLE_LIFE(LifeDisplayDeviceEchoClientManager, CDisplayEchoClientManager)
VISUALKIT_CAST(BindCastDisplayDeviceEchoClientManager, CDisplayEchoClientManager)

void BindEchoClientManagerCreateEchoClient(qzHTHREAD thread, int32_t, qzARGS* args)
{
    // A manager of no display makes no client: the script gets Nothing.
    CBSArgs a(args, "ssss", thread, true);
    CDisplayEchoClientManager* manager = Self<CDisplayEchoClientManager>(a);
    // The four texts are passed to CreateEchoClient in the order the script gave them. Whatever it
    // returns, including null, goes back to the script as the result.
    a.ReturnObject(manager->CreateEchoClient(a.Str(1), a.Str(2), a.Str(3), a.Str(4)));
}
} // namespace visualkit
