// A realistic configuration of a scanner driver caller, built in code: the
// demo writes it as an archive, and the tests use it as their fixture.
#pragma once

#include "config/discovery_module.h"

namespace examples {

// Fills `model` with the sample caller "WIA": three product families of the
// maker, the generic resource ids and the checks a configured caller has.
void BuildSampleConfiguration(LDDM::CDiscoveryModule& model);

}  // namespace examples
