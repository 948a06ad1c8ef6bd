// The test thread stays in the multithreaded apartment for the whole program,
// which keeps the apartment, and the DLLs the COM loader brought into it,
// alive between tests and while the scenario threads come and go.
#include <gtest/gtest.h>

#include <memory>

#include "testsupport/windows/harness/ComApartment.h"

namespace tests {
namespace {

class MultithreadedApartment : public testing::Environment {
public:
    void SetUp() override
    {
        apartment = std::make_unique<testsupport::windows::ComApartment>(COINIT_MULTITHREADED);
        ASSERT_HRESULT_SUCCEEDED(apartment->Result());
    }
    void TearDown() override { apartment.reset(); }

private:
    std::unique_ptr<testsupport::windows::ComApartment> apartment;
};

[[maybe_unused]] testing::Environment* const APARTMENT_ENVIRONMENT =
    testing::AddGlobalTestEnvironment(new MultithreadedApartment);

}  // namespace
}  // namespace tests
