/*
 * Maps each result code to its string-table key text exactly as written, with an empty view for a
 * code without one.
 */
#include "tempra/driver/tempra_result.h"

std::string_view TempraResultText(int32_t code)
{
    // The texts are string literals, so the returned views stay valid for the whole run.
    switch (code)
    {
    case -1:
        return "IDS_ERROR_CWINUSB_NOT_ATTACHED";
    // Keys that end in a tab are returned with the tab, so anything that looks them up must use
    // the same text.
    case -2:
        return "IDS_ERROR_CWINUSB_UNKNOWN\t";
    case -3:
        return "IDS_ERROR_CWINUSB_ALLOC_FAIL";
    case -4:
        return "IDS_ERROR_CWINUSB_NOT_CONNECTED";
    case -5:
        return "IDS_ERROR_CWINUSB_TRANSFER_FAILE";
    case -6:
        return "IDS_ERROR_CWINUSB_MULTIPLE_DEVICE";
    case -7:
        return "IDS_ERROR_CWINUSB_INIT_FAILED";
    case -8:
        return "IDS_ERROR_CWINUSB_ALREADY_OPENE";
    case -9:
        return "IDS_ERROR_CWINUSB_TIMEOUT\t";
    case -10:
        return "IDS_ERROR_CWINUSB_CREATEFILE_FAILE";
    case -11:
        return "IDS_ERROR_CWINUSB_WINUSB_MISSIN";
    case -12:
        return "IDS_ERROR_CWINUSB_DEVICE_REMOVE";
    case -13:
        return "IDS_ERROR_CWINUSB_ABORT_FAILED";
    case -14:
        return "IDS_ERROR_CWINUSB_SERIAL_NOT_FOUN";
    case -32:
        return "IDS_ERROR_TEMPRA_NOTESSALYCLOCK";
    case -33:
        return "IDS_ERROR_TEMPRA_BAD_PARAMETER";
    case -34:
        return "IDS_ERROR_TEMPRA_THREAD_FAIL";
    case -35:
        return "IDS_ERROR_TEMPRA_LOW_RSQ\t";
    case -36:
        return "IDS_ERROR_TEMPRA_INITIALIZING";
    case -37:
        return "IDS_ERROR_TEMPRA_NOCONTEXT\t";
    case -38:
        return "IDS_ERROR_TEMPRA_AUTHFAILED";
    case -39:
        return "IDS_ERROR_TEMPRA_ADC_SAMPLERATE";
    case -40:
        return "IDS_ERROR_TEMPRA_ALREADY_PLAYING";
    case -41:
        return "IDS_ERROR_TEMPRA_NOT_IMPLEMENTED";
    case -42:
        return "IDS_ERROR_TEMPRA_NOT_SUPPORTED";
    case -43:
        return "IDS_ERROR_TEMPRA_AGGREGATE_NOT_SUPPORTED";
    // Codes -15 to -31, and any code outside -1 to -43, land here.
    default:
        return {};
    }
}
