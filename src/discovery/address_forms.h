// The text forms of device addresses and the conversions between them: IPv4
// text, the IPv6 full (eight groups of four lowercase digits), short and
// 16-byte forms, and the hexadecimal pieces of IPX addresses. The rules, quirks
// included, are those every stored address and every dialog relies on: a text
// of three groups expands to three groups, and compression shortens only the
// first run of zero groups.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace discovery {

// Longest input the IPv6 operations take (compression: kCompressInputLimit),
// and longest text they work on after trimming and ever produce.
inline constexpr size_t kIPv6InputLimit = 60;
inline constexpr size_t kIPv6CompressInputLimit = 40;
inline constexpr size_t kIPv6TextLimit = 39;

// "%d.%d.%d.%d" of four bytes.
std::string FormatIpv4(const std::array<uint8_t, 4>& bytes);

// Turns the first 2n hexadecimal digits of `text` into n bytes, two digits a
// byte, high half first. False (bytes untouched) when `text` is null, shorter
// or holds a character that is no hexadecimal digit there.
bool HexToBytes(const char* text, uint8_t* bytes, size_t n);

// Drops leading spaces and ends the text at the first space after them.
void TrimAddressText(std::string& text);

// 1 with the full form in `out`, or 0 with `out` untouched. Null text gives 0.
// Texts of fewer groups (and no double colon) expand to fewer groups, so
// callers that need the full form check for a result of 39 characters.
int ExpandIPv6Address(const char* text, std::string& out);
// 1 with the short form of a full-form text in `out`, or 0 (out untouched):
// groups lose their leading zeros, the first run of zero groups becomes "::".
int CompressIPv6Address(const char* text, std::string& out);

// The two members of the parse rule: the discovery settings dialog rejects a
// text with any space, manual selection trims it first.
enum class IPv6SpaceRule { Strict, Trimming };
// 1 with the 16 address bytes in `bytes`, or 0 (bytes untouched). Takes the
// hexadecimal groups with at most one double colon and an optional dotted
// IPv4 tail.
int ParseIPv6Address(const char* text, IPv6SpaceRule rule, std::array<uint8_t, 16>& bytes);

// True when the text holds a ':' and a second ':' after it (IPX texts hold
// one, IPv4 texts none); false for null.
bool IsIPv6AddressText(std::string_view text);
bool IsIPv6AddressText(const char* text);

}  // namespace discovery
