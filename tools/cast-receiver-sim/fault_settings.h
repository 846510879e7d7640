#pragma once

#include "cast-receiver-sim/fault_table.h"

#include <map>

namespace reelhome::sim {

// The value of every fault of the table, as start flags set it and control
// lines change it; the parts of the TV read it each time they would act.
class FaultSettings {
public:
    FaultSettings();  // each fault as the table starts it

    void set(Fault fault, const FaultValue& value) { _values[fault] = value; }
    const FaultValue& value(Fault fault) const { return _values.at(fault); }

    template <typename T>
    const T& get(Fault fault) const
    {
        return std::get<T>(value(fault));
    }
    bool on(Fault fault) const { return get<bool>(fault); }

private:
    std::map<Fault, FaultValue> _values;
};

}  // namespace reelhome::sim
