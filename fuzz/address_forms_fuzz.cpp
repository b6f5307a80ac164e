// libFuzzer target: arbitrary texts given to the address conversions must
// never crash, never give more than 39 characters, and full forms must survive
// compression, re-expansion and parsing unchanged.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "discovery/address_forms.h"

namespace {

using discovery::IPv6SpaceRule;

void Require(bool holds) {
    if (!holds) std::abort();
}

// The 16 bytes a full-form text stands for, group by group.
std::array<uint8_t, 16> BytesOfFullForm(const std::string& full) {
    std::array<uint8_t, 16> bytes{};
    for (size_t group = 0; group < 8; ++group) {
        Require(discovery::HexToBytes(full.c_str() + 5 * group, bytes.data() + 2 * group, 2));
    }
    return bytes;
}

void CheckParseOfFullForm(const char* text, const std::string& full, IPv6SpaceRule rule) {
    std::array<uint8_t, 16> parsed{};
    Require(discovery::ParseIPv6Address(text, rule, parsed) == 1);
    Require(parsed == BytesOfFullForm(full));
}

// `full`: an expansion result of 39 characters.
void CheckFullForm(const std::string& full) {
    std::string compressed;
    Require(discovery::CompressIPv6Address(full.c_str(), compressed) == 1);
    Require(compressed.size() <= discovery::kIPv6TextLimit);
    std::string expandedAgain;
    Require(discovery::ExpandIPv6Address(compressed.c_str(), expandedAgain) == 1);
    Require(expandedAgain == full);
    CheckParseOfFullForm(full.c_str(), full, IPv6SpaceRule::Strict);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The conversions read C texts: everything up to the first NUL.
    const std::string input(reinterpret_cast<const char*>(data), size);
    const char* text = input.c_str();

    std::string expanded;
    if (discovery::ExpandIPv6Address(text, expanded) == 1) {
        Require(expanded.size() <= discovery::kIPv6TextLimit);
        if (expanded.size() == discovery::kIPv6TextLimit) CheckFullForm(expanded);
    }

    // Compression takes only full forms (after trimming), so a success tells
    // that the input is one, and the trimming parse must read its bytes.
    std::string compressed;
    if (discovery::CompressIPv6Address(text, compressed) == 1) {
        Require(compressed.size() <= discovery::kIPv6TextLimit);
        std::string trimmed = text;
        discovery::TrimAddressText(trimmed);
        CheckParseOfFullForm(text, trimmed, IPv6SpaceRule::Trimming);
    }

    std::array<uint8_t, 16> bytes{};
    discovery::ParseIPv6Address(text, IPv6SpaceRule::Strict, bytes);
    discovery::ParseIPv6Address(text, IPv6SpaceRule::Trimming, bytes);
    discovery::IsIPv6AddressText(text);

    std::string trimmed = text;
    discovery::TrimAddressText(trimmed);
    Require(trimmed.size() <= input.size() && trimmed.find(' ') == std::string::npos);
    return 0;
}
