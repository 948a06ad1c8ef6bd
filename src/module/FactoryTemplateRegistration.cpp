#include "common/InterfaceHolder.h"
#include "module/RegistryText.h"
#include "module/SelfRegistration.h"

namespace orvantek {
namespace {

// A class that cannot be made on its own, or has no IAMovieSetup, has nothing to set up.
bool HasNothingToSetUp(HRESULT created)
{
    return created == E_NOINTERFACE || created == VFW_E_NEED_OWNER;
}

// Result of the class's setup object, or S_OK when it has none.
template <typename SetupSteps>
HRESULT RunSetupSteps(const CLSID& clsid, SetupSteps steps)
{
    InterfaceHolder<IAMovieSetup> setup;
    const HRESULT created =
        CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IAMovieSetup, setup.ReceiveVoid());
    if (FAILED(created)) {
        return HasNothingToSetUp(created) ? S_OK : created;
    }
    if (!setup) {
        return S_OK;  // a success without an object: nothing to call
    }
    return steps(*setup.Get());
}

HRESULT SetUpClass(const CLSID& clsid)
{
    return RunSetupSteps(clsid, [](IAMovieSetup& setup) {
        const HRESULT unregistered = setup.Unregister();
        return FAILED(unregistered) ? unregistered : setup.Register();
    });
}

HRESULT TearDownClass(const CLSID& clsid)
{
    return RunSetupSteps(clsid, [](IAMovieSetup& setup) { return setup.Unregister(); });
}

}  // namespace

HRESULT RegisterFactoryTemplates(HMODULE module, FactoryTemplateTable table)
{
    WCHAR modulePath[MAX_PATH] = {};
    const HRESULT pathResult = ServerFilePath(module, modulePath);
    if (FAILED(pathResult)) {
        return pathResult;
    }

    HRESULT result = S_OK;
    for (int index = 0; index < table.count; ++index) {
        const FactoryTemplate& row = table.rows[index];
        result = RegisterInprocServer(*row.clsid, row.displayName, modulePath, THREADING_MODEL_BOTH.Get(),
                                      INPROC_SERVER_KEY.Get());
        if (FAILED(result)) {
            return result;
        }
        if (row.createFunction != nullptr) {
            result = SetUpClass(*row.clsid);
            if (FAILED(result)) {
                return result;
            }
        }
    }
    return result;
}

HRESULT UnregisterFactoryTemplates(FactoryTemplateTable table)
{
    HRESULT result = S_OK;
    for (int index = table.count - 1; index >= 0; --index) {
        const FactoryTemplate& row = table.rows[index];
        if (row.createFunction != nullptr) {
            result = TearDownClass(*row.clsid);
        }
        // The classes of this row and every row before it stay registered.
        if (FAILED(result)) {
            return result;
        }
        result = UnregisterInprocServer(*row.clsid);
    }
    return result;
}

}  // namespace orvantek
