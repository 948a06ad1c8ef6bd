// Membership of the calling thread in a COM apartment for one scope.
#pragma once

#include "common/Platform.h"

namespace testsupport::windows {

class ComApartment {
public:
    explicit ComApartment(DWORD model = COINIT_MULTITHREADED) : result(CoInitializeEx(nullptr, model)) {}
    ~ComApartment()
    {
        if (SUCCEEDED(result)) {
            CoUninitialize();
        }
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

    HRESULT Result() const { return result; }

private:
    const HRESULT result;
};

}  // namespace testsupport::windows
