// The snmpd.conf fragment of one lab device: what the agent answers and to
// whom. The lab script adds the listening address, the persistent folder and
// the engine id.
#pragma once

#include <string>

#include "lab/lab.h"

namespace lab {

// Throws std::invalid_argument when a field cannot be written into a
// configuration line as it is (line breaks, blanks in names, unknown
// protocols), so that a typo fails loudly instead of configuring something
// else.
std::string AgentConfig(const DeviceSetup& device);

// `text` as one quoted snmpd.conf word.
std::string QuoteConfigWord(const std::string& text);

}  // namespace lab
