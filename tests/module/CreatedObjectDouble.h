// An object for the class factory to make: a non-delegating IUnknown whose
// life and calls the tests read, and a creation function that follows a plan.
#pragma once

#include <string>
#include <vector>

#include "common/NonDelegatingUnknown.h"
#include "common/Platform.h"

namespace tests {

// What the creation function does on its next call.
struct CreationPlan {
    bool returnObject = true;
    HRESULT result = S_OK;  // stored in the result code
};

// Everything the doubles saw since Begin(); creation functions are plain
// function pointers, so the record is shared.
struct CreationRecord {
    CreationPlan plan;
    int creations = 0;
    IUnknown* outerSeen = nullptr;
    int liveObjects = 0;
    std::vector<std::string> calls;  // "AddRef", "QueryInterface", "Release", "destroyed"

    static CreationRecord& Begin(CreationPlan plan = {});
    static CreationRecord& Current();
};

class CreatedObjectDouble : public orvantek::NonDelegatingUnknown {
public:
    CreatedObjectDouble() { ++CreationRecord::Current().liveObjects; }
    ~CreatedObjectDouble() override
    {
        --CreationRecord::Current().liveObjects;
        CreationRecord::Current().calls.emplace_back("destroyed");
    }

    // Answers IID_IUnknown with itself, nothing else.
    HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID riid, void** object) override
    {
        CreationRecord::Current().calls.emplace_back("QueryInterface");
        if (object == nullptr) {
            return E_POINTER;
        }
        if (!IsEqualGUID(riid, IID_IUnknown)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<orvantek::NonDelegatingUnknown*>(this);
        ++references;
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE InnerAddRef() override
    {
        CreationRecord::Current().calls.emplace_back("AddRef");
        return static_cast<ULONG>(++references);
    }
    ULONG STDMETHODCALLTYPE InnerRelease() override
    {
        CreationRecord::Current().calls.emplace_back("Release");
        const long remaining = --references;
        if (remaining == 0) {
            delete this;
        }
        return static_cast<ULONG>(remaining);
    }

    long References() const { return references; }

private:
    long references = 0;
};

// A creation function that follows CreationRecord::Current().plan.
orvantek::NonDelegatingUnknown* CreateFromPlan(IUnknown* outer, HRESULT* result);

}  // namespace tests
