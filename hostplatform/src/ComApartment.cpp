// COM apartments: which one each thread joined, and how many threads are in
// the multithreaded one, which decides whether the implicit one exists.
#include <atomic>

#include "Internal.h"

namespace hostplatform {
namespace {

// The calling thread's own state, so it needs no lock. initCount is how many CoUninitialize calls
// are still owed; model matters only while it is above zero.
struct ThreadApartment {
    int initCount = 0;
    DWORD model = COINIT_MULTITHREADED;
};
thread_local ThreadApartment t_apartment;

// Counts threads, not calls: a thread adds one on its first multithreaded join and takes it back
// when its initCount returns to 0.
std::atomic<int> g_threadsInMta{0};

}  // namespace
}  // namespace hostplatform

HRESULT CoInitializeEx(LPVOID /*reserved*/, DWORD coInit)
{
    if (auto error = hostplatform::internal::InjectedFault(hostplatform::HostFunction::CoInitializeEx)) {
        return static_cast<HRESULT>(*error);
    }
    hostplatform::ThreadApartment& apartment = hostplatform::t_apartment;
    const DWORD model = (coInit & COINIT_APARTMENTTHREADED) != 0 ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED;
    if (apartment.initCount > 0) {
        // A refused change of model leaves initCount alone, so it owes no CoUninitialize, whereas
        // the S_FALSE below does.
        if (apartment.model != model) {
            return RPC_E_CHANGED_MODE;
        }
        ++apartment.initCount;
        return S_FALSE;
    }
    apartment = {1, model};
    if (model == COINIT_MULTITHREADED) {
        ++hostplatform::g_threadsInMta;
    }
    return S_OK;
}

void CoUninitialize()
{
    hostplatform::ThreadApartment& apartment = hostplatform::t_apartment;
    if (apartment.initCount == 0) {
        return;
    }
    // After two successful joins the first call takes initCount from 2 to 1 and stops here; the
    // second reaches 0 and leaves the apartment.
    if (--apartment.initCount == 0 && apartment.model == COINIT_MULTITHREADED) {
        --hostplatform::g_threadsInMta;
    }
}

HRESULT CoGetApartmentType(APTTYPE* type, APTTYPEQUALIFIER* qualifier)
{
    if (type == nullptr || qualifier == nullptr) {
        return E_INVALIDARG;
    }
    const hostplatform::ThreadApartment& apartment = hostplatform::t_apartment;
    *qualifier = APTTYPEQUALIFIER_NONE;
    if (apartment.initCount > 0) {
        *type = apartment.model == COINIT_MULTITHREADED ? APTTYPE_MTA : APTTYPE_STA;
        return S_OK;
    }
    // A thread that has not joined is reported as in the multithreaded apartment while another
    // thread keeps it alive.
    if (hostplatform::g_threadsInMta.load() > 0) {
        *type = APTTYPE_MTA;
        *qualifier = APTTYPEQUALIFIER_IMPLICIT_MTA;
        return S_OK;
    }
    *type = APTTYPE_CURRENT;
    return CO_E_NOTINITIALIZED;
}
