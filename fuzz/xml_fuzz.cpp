// libFuzzer target: any document walked into a model must never crash; a
// walk ends with a result or a COM-level failure.
#include <cstddef>
#include <cstdint>
#include <pugixml.hpp>

#include "config/discovery_module.h"
#include "config/xml_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pugi::xml_document document;
    if (!document.load_buffer(data, size, LDDM::XmlParseOptions())) return 0;
    LDDM::CDiscoveryModule model;
    try {
        LDDM::GetAllNodesAndPopulateData(model, document.document_element());
    } catch (const LDDM::ComFailure&) {
    }
    return 0;
}
