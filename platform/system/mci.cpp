#include "platform/system/mci.h"

MCIERROR mciSendStringW(const WCHAR*, WCHAR* returnText, std::uint32_t returnLength, void*) {
    if (returnText != nullptr && returnLength > 0) {
        returnText[0] = 0;
    }
    return MCIERR_UNSUPPORTED_FUNCTION;
}
