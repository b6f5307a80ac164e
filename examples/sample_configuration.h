// The scanner driver's sample configuration (caller "WIA") as a model: the
// tests use it as their fixture. Its one source is examples/wia.xml.in.
#pragma once

#include "config/discovery_module.h"

namespace examples {

// Reads the sample document into `model`: three product families of the
// maker, the generic resource ids and the checks a configured caller has.
// Throws std::runtime_error when the document does not load.
void BuildSampleConfiguration(LDDM::CDiscoveryModule& model);

}  // namespace examples
