/*
 * Walks a caller's template table from the front, either to find a class or to notify its rows.
 */
#include "module/FactoryTemplate.h"

namespace orvantek {

const FactoryTemplate* FindFactoryTemplate(FactoryTemplateTable table, REFCLSID clsid)
{
    for (int index = 0; index < table.count; ++index) {
        const FactoryTemplate& row = table.rows[index];
        if (row.clsid != nullptr && IsEqualGUID(*row.clsid, clsid)) {
            // Points into the caller's array, not the by-value view, so it outlives this call.
            return &row;
        }
    }
    return nullptr;
}

void NotifyFactoryTemplates(FactoryTemplateTable table, BOOL loading)
{
    for (int index = 0; index < table.count; ++index) {
        const FactoryTemplate& row = table.rows[index];
        if (row.initRoutine != nullptr) {
            // Unlike the lookup, this passes a null clsid on.
            row.initRoutine(loading, row.clsid);
        }
    }
}

}  // namespace orvantek
