// The XML source form of a caller's configuration: a "DISCOVERY" document
// with one "Module" element, read into the configuration model.
//
//   <DISCOVERY>
//     <Module Key="WIA">
//       <GenericResIDs> <Entry ID="HELP" Val="185"/> ... </GenericResIDs>
//       <TYPEx32bit> <LangDLLPath32>DiscoveryLang.dll</LangDLLPath32> </TYPEx32bit>
//       <Products>
//         <Product ID="..." ModelType="7" DriverTypes="WIA:TWAIN" SupportedDriversResIDs="SCAN_DRIVER"
//                  Enabled="TRUE" DefChecked="TRUE" Checked="TRUE" Found="FALSE" Priority="0"
//                  Family="11" Key="Rowan">
//           <SpecificResIDs> <Entry ID="FIND" Val="181"/> </SpecificResIDs>
//         </Product>
//       </Products>
//       <Checks> <Entry ID="SNMP" Val="v1:v2:v3"/> </Checks>
//     </Module>
//   </DISCOVERY>
//
// Element names compare without regard to case, attribute names exactly;
// children are read in document order; white space between elements is not
// a node. The reader adds to the model and never empties it first, and
// keeps whatever it stored before a failure.
#pragma once

#include <cstdint>
#include <string>

namespace pugi {
class xml_node;
}

namespace LDDM {

class CDiscoveryModule;

// The largest XML source that is read; a larger file is refused after fstat,
// before a byte of it is read, with kXmlDocumentLoadFailed and a detail that
// gives both sizes. A configuration lists the product families of one maker:
// one family element with its eleven attributes and a dozen resource-id
// entries is about 800 bytes (the shipped examples are 2 to 4 KiB for three
// to six families), so 10,000 families with comments between them come to
// some 8 MiB. 16 MiB leaves room to spare while a document that size still
// parses in well under a second and some 100 MB (the file, the parser's copy
// and its nodes).
inline constexpr uint64_t kMaxXmlSourceBytes = uint64_t{16} << 20;

// COM-level failure codes a load can end with (HRESULT values).
inline constexpr int32_t kComInvalidPointer = static_cast<int32_t>(0x80004003);  // E_POINTER
inline constexpr int32_t kComOutOfMemory = static_cast<int32_t>(0x8007000E);     // E_OUTOFMEMORY
inline constexpr int32_t kComUnexpected = static_cast<int32_t>(0x8000FFFF);      // E_UNEXPECTED

// The message texts of a failed load (shown in a plain box with OK).
inline constexpr const char* kXmlComInitFailed =
    "Failed to load the XML file. Error with COM initialization.";
inline constexpr const char* kXmlDocumentCreationFailed =
    "Failed to load the XML file. Error with Document instance creation. COM Error: ";
inline constexpr const char* kXmlDocumentLoadFailed =
    "Failed to load the document from XML file. Error with load of DOM Document.";
inline constexpr const char* kXmlWalkFailed =
    "Failed to get the data from the XML document. GetAllNodesAndPopulateData() failed.";

struct XmlLoadOutcome {
    int result = 1;        // 0: the document was read completely; 1: it was not
    int32_t comError = 0;  // nonzero: the COM-level failure that ended the load (no box shown)
    std::string message;   // the text of the box that was shown, or a description of comError
    std::string detail;    // why the file did not load, for a user who needs more than the box
};

// Reads the document at `path` into `model`: the reader behind
// CDiscoveryModule::LoadFromXml.
XmlLoadOutcome LoadModuleFromXml(CDiscoveryModule& model, const char* path);

// The parser options that give the DOM's view of a document: comments and
// processing instructions are nodes, white space between elements is not.
unsigned XmlParseOptions();

// The walk of a parsed document from its document element: 0 when it was
// read, 1 when an element is missing or misnamed. A node that is not an
// element where an element is read, and a product element without any
// child, raise ComFailure (kComInvalidPointer).
int GetAllNodesAndPopulateData(CDiscoveryModule& model, const pugi::xml_node& root);

// A COM-level failure of a DOM operation during the walk.
struct ComFailure {
    int32_t code;
};

// The error text of a COM failure code: the system's text where there is
// one, "IDispatch error #N" for 0x80040201-0x8004FFFF, else
// "Unknown error 0x%0lX".
std::string ComErrorText(int32_t code);

// The document's integer conversion: leading white space, an optional sign,
// then digits up to the first other character; 0 without digits; values
// beyond the 32-bit range saturate.
int32_t XmlInteger(const std::string& text);

// A flag is true exactly when its text is "TRUE", ignoring case.
bool XmlFlag(const std::string& text);

}  // namespace LDDM
