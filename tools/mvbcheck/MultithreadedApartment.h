// This thread's membership of the multithreaded apartment for one scope.
#pragma once

#include "common/Platform.h"

namespace mvbcheck {

class MultithreadedApartment {
public:
    MultithreadedApartment() : result(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~MultithreadedApartment()
    {
        if (SUCCEEDED(result)) {
            CoUninitialize();
        }
    }
    MultithreadedApartment(const MultithreadedApartment&) = delete;
    MultithreadedApartment& operator=(const MultithreadedApartment&) = delete;

    HRESULT Result() const { return result; }

private:
    const HRESULT result;
};

}  // namespace mvbcheck
