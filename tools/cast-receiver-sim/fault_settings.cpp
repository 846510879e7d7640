/*
 * Seeds the map from the table, so that value(), which uses at(), finds each listed fault.
 */
#include "cast-receiver-sim/fault_settings.h"

namespace reelhome::sim {

FaultSettings::FaultSettings()
{
    for (const FaultEntry& entry : fault_table())
        _values[entry.fault] = entry.initial;
}

}  // namespace reelhome::sim
