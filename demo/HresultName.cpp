/*
 * Turns an HRESULT into text for the demo's output by searching a small fixed table, and falls
 * back to the bare hexadecimal code for a value the table does not hold.
 */
#include "HresultName.h"

#include <cstdio>

#include <vfwmsgs.h>

namespace demo {

std::string HresultName(HRESULT result)
{
    struct Named {
        HRESULT code;
        const char* name;
    };
    static const Named NAMES[] = {
        {S_OK, "S_OK"},
        {S_FALSE, "S_FALSE"},
        {E_FAIL, "E_FAIL"},
        {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
        {E_NOINTERFACE, "E_NOINTERFACE"},
        {E_UNEXPECTED, "E_UNEXPECTED"},
        {VFW_E_NEED_OWNER, "VFW_E_NEED_OWNER"},
        {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG"},
        {E_PROP_ID_UNSUPPORTED, "E_PROP_ID_UNSUPPORTED"},
        {E_PROP_SET_UNSUPPORTED, "E_PROP_SET_UNSUPPORTED"},
        {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)"},
        {HRESULT_FROM_WIN32(ERROR_GEN_FAILURE), "HRESULT_FROM_WIN32(ERROR_GEN_FAILURE)"},
    };
    // The text takes "0x", eight digits and the terminator, 11 characters in all.
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
    for (const Named& named : NAMES) {
        if (named.code == result) {
            // The two success codes go without their number; a failure carries it, as in "E_FAIL
            // (0x80004005)".
            return result == S_OK || result == S_FALSE ? std::string(named.name)
                                                       : std::string(named.name) + " (" + code + ")";
        }
    }
    return code;
}

}  // namespace demo
