/*
 * Loads a configuration file into the model in three stages: the file is read whole into memory
 * within a size limit, parsed into a DOM, and walked from the root down to single entries. The
 * walk helpers return 0 or 1, and a 1 stops each level above, while a node of the wrong kind
 * throws ComFailure past all of them. LoadModuleFromXml turns each ending into an outcome:
 * ordinary failures show a message box, COM-level ones only fill in the error code and text.
 * Values go straight into the model during the walk.
 */
#include "config/xml_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <pugixml.hpp>
#include <string_view>

#include "config/discovery_module.h"
#include "config/oid.h"
#include "config/products.h"
#include "platform/message_box.h"
#include "platform/text_encoding.h"

namespace LDDM {

namespace {

// The type is tested first because a processing instruction also has a name and must not pass for
// an element.
bool NameIs(const pugi::xml_node& node, std::string_view name) {
    return node.type() == pugi::node_element && platform::EqualsIgnoringCase(node.name(), name);
}

// Attributes can only be read from an element; on any other node the DOM
// call fails with an invalid pointer.
const pugi::xml_node& RequireElement(const pugi::xml_node& node) {
    if (node.type() != pugi::node_element) throw ComFailure{kComInvalidPointer};
    return node;
}

// The value of attribute `name` of `element`, or false when it is missing.
bool ReadAttribute(const pugi::xml_node& element, const char* name, std::string& value) {
    const pugi::xml_attribute attribute = RequireElement(element).attribute(name);
    if (!attribute) return false;
    value = attribute.value();
    return true;
}

// An entry list: each child gives one entry, "ID" the key and "Val" the
// value, a later entry replacing an earlier one of the same key.
template <class SetEntry>
int ReadEntries(const pugi::xml_node& list, SetEntry&& set) {
    for (pugi::xml_node child = list.first_child(); child; child = child.next_sibling()) {
        std::string id;
        std::string value;
        // The child's own element name is not checked, only its two attributes. A comment among
        // the entries is a node without attributes and ends the load with ComFailure. Entries set
        // before a failure stay set.
        if (!ReadAttribute(child, "ID", id) || !ReadAttribute(child, "Val", value)) return 1;
        set(id, value);
    }
    return 0;
}

// The last LangDLLPath32 decides the result: an empty one followed by a filled one gives 0, the
// reverse gives 1 although the path was stored. A section without that element gives 0. Only plain
// text as the first child counts, so a leading comment or CDATA section fails.
int ReadTypeSection(CDiscoveryModule& model, const pugi::xml_node& section) {
    int result = 0;
    for (pugi::xml_node child = section.first_child(); child; child = child.next_sibling()) {
        if (!NameIs(child, "LangDLLPath32")) continue;
        const pugi::xml_node text = child.first_child();
        if (text && text.type() == pugi::node_pcdata) {
            model.m_strLangDllPath = text.value();
            result = 0;
        } else {
            result = 1;
        }
    }
    return result;
}

int ReadProduct(CDiscoveryModule& model, const pugi::xml_node& element) {
    // The attributes in the order they are read; the first missing one ends
    // the product before any record is made.
    static constexpr const char* kAttributes[] = {
        "ID",       "ModelType",  "DriverTypes", "SupportedDriversResIDs",
        "Enabled",  "DefChecked", "Checked",     "Found",
        "Priority", "Family",     "Key",
    };
    // Values are used below by their position in kAttributes, so a change to the table's order
    // must be matched in the assignments.
    std::string values[std::size(kAttributes)];
    for (size_t i = 0; i < std::size(kAttributes); ++i) {
        if (!ReadAttribute(element, kAttributes[i], values[i])) return 1;
    }
    // Held locally until Add at the end, so any failure on the way discards the record and the
    // products collection never sees half of one.
    auto record = std::make_unique<COID>(&model);
    record->m_strID = values[0];
    record->m_nModelType = XmlInteger(values[1]);
    record->SetDriverTypes(values[2]);
    record->SetSupportedDriversResIDs(values[3]);
    record->m_bEnabled = XmlFlag(values[4]);
    record->m_bDefChecked = XmlFlag(values[5]);
    record->m_bChecked = XmlFlag(values[6]);
    record->m_bFound = XmlFlag(values[7]);
    record->m_nPriority = XmlInteger(values[8]);
    record->m_nFamily = XmlInteger(values[9]);
    record->m_strKey = values[10];

    const pugi::xml_node first = element.first_child();
    // A product without children raises the COM-level failure, whereas a first child of another
    // name, or a comment in that place, is an ordinary failure.
    if (!first) throw ComFailure{kComInvalidPointer};
    if (!NameIs(first, "SpecificResIDs")) return 1;
    const int entries = ReadEntries(first, [&](const std::string& id, const std::string& value) {
        record->SetSpecificResID(id, XmlInteger(value));
    });
    if (entries != 0) return 1;
    model.GetProducts()->Add(std::move(record));
    return 0;
}

int ReadProducts(CDiscoveryModule& model, const pugi::xml_node& section) {
    for (pugi::xml_node child = section.first_child(); child; child = child.next_sibling()) {
        if (ReadProduct(model, child) != 0) return 1;
    }
    return 0;
}

int ReadModule(CDiscoveryModule& model, const pugi::xml_node& module) {
    if (!NameIs(module, "Module")) return 1;
    std::string key;
    if (!ReadAttribute(module, "Key", key)) return 1;
    // Stored before the sections are read, so the new key remains even if one of them fails.
    model.m_strModuleKey = key;
    for (pugi::xml_node section = module.first_child(); section; section = section.next_sibling()) {
        // Stays 0 for a node that matches no name below, so unknown sections and comments between
        // sections are skipped.
        int result = 0;
        if (NameIs(section, "GenericResIDs")) {
            result = ReadEntries(section, [&](const std::string& id, const std::string& value) {
                model.GetGenericResIDs().SetAt(id, XmlInteger(value));
            });
        } else if (NameIs(section, "TYPEx32bit")) {
            result = ReadTypeSection(model, section);
        } else if (NameIs(section, "Products")) {
            result = ReadProducts(model, section);
        } else if (NameIs(section, "Checks")) {
            result = ReadEntries(section, [&](const std::string& id, const std::string& value) {
                model.GetChecks().SetAt(id, value);
            });
        }
        if (result != 0) return 1;
    }
    return 0;
}

// `size`: "has N bytes", or how much of a file that grew was read.
std::string TooLargeText(const std::string& size) {
    return "the file " + size + "; a configuration source may have at most " +
           std::to_string(kMaxXmlSourceBytes) + " bytes (" + std::to_string(kMaxXmlSourceBytes >> 20) +
           " MiB)";
}

// Reads a regular file whole, unless it is larger than kMaxXmlSourceBytes;
// special files (a FIFO, a device) are refused rather than read, so a load
// can never block on one.
bool ReadRegularFile(const char* path, std::string& contents, std::string& why) {
    // Without O_NONBLOCK, opening a FIFO would wait for a writer before its type could be checked.
    // The checks then use the open descriptor, so they concern the very file that is read.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (!ok) why = "not a regular file";
    if (ok && static_cast<uint64_t>(info.st_size) > kMaxXmlSourceBytes) {
        why = TooLargeText("has " + std::to_string(info.st_size) + " bytes");
        ok = false;
    }
    if (ok) contents.reserve(static_cast<size_t>(info.st_size));
    char buffer[1 << 16];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal interrupted the read before any data arrived; it is simply tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = std::strerror(errno);
            ok = false;
        } else if (n == 0) {
            // Tested before appending, because the file may have grown since fstat; `contents`
            // therefore never exceeds the limit.
            break;
        } else if (contents.size() + static_cast<size_t>(n) > kMaxXmlSourceBytes) {
            why = TooLargeText("grew while it was read");
            ok = false;
        } else {
            contents.append(buffer, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    return ok;
}

XmlLoadOutcome Shown(const char* text, std::string detail = {}) {
    // The outcome's result is left at its default of 1, which marks the load as failed.
    platform::ShowMessageBox(nullptr, text, "", platform::kMbOk);
    XmlLoadOutcome outcome;
    outcome.message = text;
    outcome.detail = std::move(detail);
    return outcome;
}

XmlLoadOutcome ComFailed(int32_t code) {
    XmlLoadOutcome outcome;
    outcome.comError = code;
    char number[16];
    // The cast gives %X the unsigned value it expects; kComInvalidPointer becomes "COM error
    // 0x80004003: Invalid pointer".
    std::snprintf(number, sizeof number, "0x%08X", static_cast<unsigned>(code));
    outcome.message = std::string("COM error ") + number + ": " + ComErrorText(code);
    return outcome;
}

}  // namespace

// Comments and processing instructions must be nodes so that they are seen
// where an element is read.
unsigned XmlParseOptions() {
    // The default options drop both kinds of node, and a comment among entries would then go
    // unnoticed instead of raising ComFailure.
    return pugi::parse_default | pugi::parse_comments | pugi::parse_pi;
}

int32_t XmlInteger(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    // Takes at most one sign, so "+-5" stops at the second sign and gives 0.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Clamping at every digit keeps the next multiplication by ten far inside 64 bits, however
        // long the text. The cap is one above INT32_MAX so that "-2147483648" converts exactly,
        // while "2147483648" becomes 2147483647.
        if (value > int64_t{INT32_MAX} + 1) value = int64_t{INT32_MAX} + 1;  // saturates below
    }
    if (negative) value = -value;
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

bool XmlFlag(const std::string& text) {
    return platform::EqualsIgnoringCase(text, "TRUE");
}

std::string ComErrorText(int32_t code) {
    // Compared as unsigned, since these codes are negative as int32_t and would fall outside the
    // range test below.
    const auto unsignedCode = static_cast<uint32_t>(code);
    switch (unsignedCode) {
        case 0x80004003u:
            return "Invalid pointer";
        case 0x8007000Eu:
            return "Not enough memory resources are available to complete this operation.";
        case 0x8000FFFFu:
            return "Catastrophic failure";
        default:
            break;
    }
    char text[64];
    if (unsignedCode >= 0x80040201u && unsignedCode <= 0x8004FFFFu) {
        // The number is the distance from 0x80040200, so 0x80040205 gives "IDispatch error #5".
        std::snprintf(text, sizeof text, "IDispatch error #%d", static_cast<int>(unsignedCode - 0x80040200u));
    } else {
        std::snprintf(text, sizeof text, "Unknown error 0x%0lX", static_cast<unsigned long>(unsignedCode));
    }
    return text;
}

int GetAllNodesAndPopulateData(CDiscoveryModule& model, const pugi::xml_node& root) {
    if (!NameIs(root, "DISCOVERY")) return 1;
    // Only the first child is read. An empty root succeeds and changes nothing; a comment ahead of
    // the module element makes ReadModule return 1.
    const pugi::xml_node first = root.first_child();
    if (!first) return 0;
    return ReadModule(model, first);
}

XmlLoadOutcome LoadModuleFromXml(CDiscoveryModule& model, const char* path) {
    // There is no COM here to initialise; the document object is the only
    // step before the load that can fail, and only for want of memory.
    std::unique_ptr<pugi::xml_document> document;
    try {
        document = std::make_unique<pugi::xml_document>();
    } catch (const std::bad_alloc&) {
        // The temporary string lives until Shown returns, and Shown copies the text into the
        // outcome.
        return Shown((std::string(kXmlDocumentCreationFailed) + ComErrorText(kComOutOfMemory)).c_str());
    }

    try {
        std::string contents;
        // This text is reported only for a null path; ReadRegularFile overwrites it whenever it
        // fails.
        std::string why = "no file name";
        if (!path || !ReadRegularFile(path, contents, why)) return Shown(kXmlDocumentLoadFailed, why);
        const pugi::xml_parse_result parsed =
            document->load_buffer(contents.data(), contents.size(), XmlParseOptions());
        // These two statuses also count as parse failures, so they must be picked out before the
        // general test, which would show a box and a text offset.
        if (parsed.status == pugi::status_out_of_memory) return ComFailed(kComOutOfMemory);
        if (parsed.status == pugi::status_internal_error) return ComFailed(kComUnexpected);
        if (!parsed) {
            return Shown(kXmlDocumentLoadFailed,
                         std::string(parsed.description()) + " at offset " + std::to_string(parsed.offset));
        }
        if (GetAllNodesAndPopulateData(model, document->document_element()) != 0)
            return Shown(kXmlWalkFailed);
    } catch (const ComFailure& failure) {
        // A ComFailure thrown by the walk ends here, with the values stored so far still in the
        // model.
        return ComFailed(failure.code);
    } catch (const std::bad_alloc&) {
        return ComFailed(kComOutOfMemory);
    }
    XmlLoadOutcome outcome;
    // The default is 1, so success is reported only when every step above has passed.
    outcome.result = 0;
    return outcome;
}

}  // namespace LDDM
