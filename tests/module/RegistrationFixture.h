// Shared by the host registration tests: a clean registry and class table for
// every test, and the checks that no key and no object was left behind.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Platform.h"
#include "common/RegistryKey.h"
#include "hostplatform/TestHooks.h"
#include "testsupport/LiveObjects.h"
#include "testsupport/doubles/ComObject.h"

namespace tests {

class RegistrationFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        hostplatform::Reset();
        openKeysBefore = hostplatform::OpenRegistryKeyCount();
        objects = testsupport::LiveObjects{};
    }
    void TearDown() override
    {
        ExpectNoKeyLeftOpen();
        EXPECT_EQ(objects.Added(), 0) << "a COM object of the module was left alive";
        hostplatform::Reset();
    }

    void ExpectNoKeyLeftOpen() const
    {
        EXPECT_EQ(hostplatform::OpenRegistryKeyCount(), openKeysBefore) << "a registry key was left open";
    }

    // Creates `path` under `root` through the platform, with one value, and closes it.
    static void CreateKey(HKEY root, const std::u16string& path)
    {
        orvantek::RegistryKey key;
        ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.Receive(), nullptr),
                  static_cast<LONG>(ERROR_SUCCESS));
        const BYTE data[4] = {1, 2, 3, 4};
        ASSERT_EQ(RegSetValueExW(key.Get(), u"Foreign", 0, REG_BINARY, data, sizeof(data)),
                  static_cast<LONG>(ERROR_SUCCESS));
    }

    // A module handle; the host reports the file name set by the test for any handle.
    HMODULE const module = reinterpret_cast<HMODULE>(static_cast<ULONG_PTR>(0x10000000u));

private:
    int openKeysBefore = 0;
    testsupport::LiveObjects objects;
};

// An IAMovieSetup with scripted answers that logs its calls under its label.
class SetupDouble : public testsupport::ComObject<IAMovieSetup> {
public:
    explicit SetupDouble(std::string setupLabel, std::vector<std::string>& sharedLog)
        : label(std::move(setupLabel)), log(sharedLog)
    {
    }

    HRESULT STDMETHODCALLTYPE Register() override
    {
        log.push_back(label + ":Register");
        return registerResult;
    }
    HRESULT STDMETHODCALLTYPE Unregister() override
    {
        log.push_back(label + ":Unregister");
        return unregisterResult;
    }

    HRESULT registerResult = S_OK;
    HRESULT unregisterResult = S_OK;

private:
    std::string label;
    std::vector<std::string>& log;
};

}  // namespace tests
