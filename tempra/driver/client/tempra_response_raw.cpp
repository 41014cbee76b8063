/*
 * Answers a script's button test by sending the request kind to the matching event check on the
 * stored event, so request numbers outside the enum, such as 7, answer false.
 */
#include "tempra/driver/client/tempra_response_raw.h"

bool CTempraResponseRaw::IsButton(int n, int request) const
{
    switch (request)
    {
    case TEMPRA_BUTTON_PRESSED:
        return TempraEventIsPressed(m_event, n);
    case TEMPRA_BUTTON_PRESSING:
        return TempraEventIsPressing(m_event, n);
    case TEMPRA_BUTTON_RELEASED:
        return TempraEventIsReleased(m_event, n);
    case TEMPRA_BUTTON_RELEASING:
        return TempraEventIsReleasing(m_event, n);
    case TEMPRA_BUTTON_CHANGING:
        return TempraEventIsChanging(m_event, n);
    default:
        return false;
    }
}
