// The module's one creatable class. Kept apart from the table code so that
// tests of that code can run their own tables without linking the handler.
#include "common/MacrovisionBroadcast.h"
#include "handler/CreateHandlerInstance.h"
#include "module/FactoryTemplate.h"

namespace orvantek {

const FactoryTemplate g_factoryTemplates[] = {
    {HANDLER_NAME.Get(), &GUID_MacrovisionBroadcast, &CreateHandlerInstance, nullptr},
};
const int g_factoryTemplateCount = static_cast<int>(sizeof(g_factoryTemplates) / sizeof(g_factoryTemplates[0]));

FactoryTemplateTable ModuleFactoryTemplates()
{
    return {g_factoryTemplates, g_factoryTemplateCount};
}

}  // namespace orvantek
