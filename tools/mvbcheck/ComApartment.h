// This thread's membership of the multithreaded apartment for one scope.
#pragma once

#include "common/Platform.h"

namespace mvbcheck {

class ComApartment {
public:
    ComApartment() : result(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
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

}  // namespace mvbcheck
