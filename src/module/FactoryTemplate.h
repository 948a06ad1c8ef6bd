// The module's table of creatable classes: what DllGetClassObject hands out,
// what self-registration writes and what the entry point notifies.
#pragma once

#include "common/NonDelegatingUnknown.h"
#include "common/Platform.h"

namespace orvantek {

// Called for its row with TRUE when the module is loaded and FALSE when it is unloaded.
using InitRoutine = void (*)(BOOL loading, const CLSID* clsid);

struct FactoryTemplate {
    const WCHAR* displayName;
    const CLSID* clsid;
    CreateFunction createFunction;  // null for a class that is registered but has no setup step
    InitRoutine initRoutine;        // may be null
};

// A view of a template table. The table code takes one of these rather than
// reading the globals, so that any table (also an empty one) can be run.
struct FactoryTemplateTable {
    const FactoryTemplate* rows;
    int count;  // 0 or less: no rows
};

extern const FactoryTemplate g_factoryTemplates[];
extern const int g_factoryTemplateCount;

// The module's own table.
FactoryTemplateTable ModuleFactoryTemplates();

// The first row of `table` whose class identifier is `clsid`, or null.
const FactoryTemplate* FindFactoryTemplate(FactoryTemplateTable table, REFCLSID clsid);

// Calls every row's init routine, in table order.
void NotifyFactoryTemplates(FactoryTemplateTable table, BOOL loading);

}  // namespace orvantek
