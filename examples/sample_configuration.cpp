/*
 * Loads the sample document into the caller's model and turns a nonzero load result into an
 * exception that carries the document's name and the loader's message.
 */
#include "sample_configuration.h"

#include <stdexcept>
#include <string>

#include "config/xml_reader.h"

namespace examples {

void BuildSampleConfiguration(LDDM::CDiscoveryModule& model) {
    const LDDM::XmlLoadOutcome outcome = LDDM::LoadModuleFromXml(model, DISCOVERY_SAMPLE_DOCUMENT);
    if (outcome.result != 0) {
        throw std::runtime_error(std::string("the sample configuration ") + DISCOVERY_SAMPLE_DOCUMENT +
                                 " did not load: " + outcome.message);
    }
}

}  // namespace examples
