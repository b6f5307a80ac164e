/*
 * Validates the fields of a hand-entered device and yields either one refusal or the address to
 * list. CheckManualEntry tests name and location first, then hands the form to exactly one of the
 * IPX, IPv4 or IPv6 checks, or to none. Each check returns at its first failure, so the order of
 * the tests decides which message the user sees. Nothing here touches the network or keeps state.
 */
#include "discovery/manual_entry_form.h"

#include <array>
#include <cctype>
#include <string_view>

#include "discovery/address_forms.h"

namespace discovery {

namespace {

// The address stays empty, so a refused entry never carries one.
ManualEntryVerdict Refuse(unsigned refusal, ManualEntryField field) {
    ManualEntryVerdict verdict;
    verdict.refusal = refusal;
    verdict.field = field;
    return verdict;
}

// Characters, not bytes: the limits are what the user sees.
size_t CharacterCount(std::string_view text) {
    // Counts every byte except UTF-8 continuation bytes (10xxxxxx). For "é", stored as C3 A9, C3
    // counts and A9 does not, which gives 1.
    size_t count = 0;
    for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

// Also true for an empty text, which is how a blank name gets refused. Other white space, such as
// a tab, counts as content.
bool OnlySpaces(std::string_view text) {
    return text.find_first_not_of(' ') == std::string_view::npos;
}

// Anything but a space or a hexadecimal digit. Non-ASCII characters count
// as invalid too: they could never form a number.
bool HasInvalidHexCharacter(std::string_view text) {
    // The cast matters: isxdigit is undefined for negative values, which a plain char above 0x7F
    // can have. Spaces pass here because CheckIpx gives them a message of their own.
    for (const char c : text)
        if (c != ' ' && !std::isxdigit(static_cast<unsigned char>(c))) return true;
    return false;
}

ManualEntryVerdict CheckIpx(const ManualEntryForm& form) {
    const std::string_view network = form.ipxNetwork;
    const std::string_view node = form.ipxNode;
    // Characters come first, then length, then spaces. "12 4567" has 7 characters and is refused
    // for its length; "12 45678" has 8 and is refused for its space. After this test the text is
    // pure ASCII, so size() equals the number of characters.
    if (HasInvalidHexCharacter(network))
        return Refuse(manual_refusal::kIpxNetworkCharacter, ManualEntryField::IpxNetwork);
    if (network.size() != kIpxNetworkLength)
        return Refuse(manual_refusal::kIpxNetworkLength, ManualEntryField::IpxNetwork);
    if (network.find(' ') != std::string_view::npos)
        return Refuse(manual_refusal::kIpxNetworkSpace, ManualEntryField::IpxNetwork);
    if (HasInvalidHexCharacter(node))
        return Refuse(manual_refusal::kIpxNodeCharacter, ManualEntryField::IpxNode);
    if (node.size() != kIpxNodeLength)
        return Refuse(manual_refusal::kIpxNodeLength, ManualEntryField::IpxNode);
    if (node.find(' ') != std::string_view::npos)
        return Refuse(manual_refusal::kIpxNodeSpace, ManualEntryField::IpxNode);
    // An all-zero node is well formed, so it needs a test of its own; it shares the
    // invalid-character message.
    if (node == "000000000000") return Refuse(manual_refusal::kIpxNodeCharacter, ManualEntryField::IpxNode);
    ManualEntryVerdict verdict;
    verdict.address = form.ipxNetwork + ":" + form.ipxNode;
    return verdict;
}

ManualEntryVerdict CheckIpv4(const ManualEntryForm& form) {
    // Only the two special addresses are refused; the text is otherwise passed on as the control
    // gave it.
    if (form.ipv4.empty() || form.ipv4 == "0.0.0.0")
        return Refuse(manual_refusal::kIpv4Zero, ManualEntryField::Ipv4);
    if (form.ipv4 == "255.255.255.255") return Refuse(manual_refusal::kIpv4Broadcast, ManualEntryField::Ipv4);
    ManualEntryVerdict verdict;
    verdict.address = form.ipv4;
    return verdict;
}

ManualEntryVerdict CheckIpv6(const ManualEntryForm& form) {
    const std::string& text = form.ipv6;
    std::array<uint8_t, 16> bytes{};
    if (!ParseIPv6Address(text.c_str(), IPv6SpaceRule::Trimming, bytes))
        return Refuse(manual_refusal::kIpv6Invalid, ManualEntryField::Ipv6);
    // A text that parses but has no nonzero digit, such as "::" or "0::0", is the unspecified
    // address and gets the message for an empty field.
    if (text.find_first_of("123456789abcdefABCDEF") == std::string::npos)
        return Refuse(manual_refusal::kIpv6Empty, ManualEntryField::Ipv6);
    // The parse above uses the trimming space rule, so a text can get this far with a space in it.
    if (text.find(' ') != std::string::npos)
        return Refuse(manual_refusal::kIpv6Invalid, ManualEntryField::Ipv6);
    // Eight groups of four digits and seven colons make 39 characters, so at that length only f's
    // and colons means the all-ones address.
    if (text.size() == kManualIpv6Limit && text.find_first_not_of("fF:") == std::string::npos)
        return Refuse(manual_refusal::kIpv6Invalid, ManualEntryField::Ipv6);

    // Going through the full form gives different spellings of one address the same short text.
    std::string full;
    std::string compressed;
    if (!ExpandIPv6Address(text.c_str(), full) || !CompressIPv6Address(full.c_str(), compressed))
        return Refuse(manual_refusal::kIpv6Invalid, ManualEntryField::Ipv6);
    ManualEntryVerdict verdict;
    verdict.address = compressed;
    return verdict;
}

}  // namespace

ManualEntryVerdict CheckManualEntry(const ManualEntryForm& form) {
    if (OnlySpaces(form.name)) return Refuse(manual_refusal::kNameMissing, ManualEntryField::Name);
    if (CharacterCount(form.name) > kManualNameLimit)
        return Refuse(manual_refusal::kNameTooLong, ManualEntryField::Name);
    if (CharacterCount(form.location) > kManualLocationLimit)
        return Refuse(manual_refusal::kLocationTooLong, ManualEntryField::Location);

    // IPX is also chosen when neither IP protocol is usable, even if IPX is not usable either.
    // Otherwise, with IPX usable, a single filled IPX field outranks the IPv4 or IPv6 selection,
    // so a half-filled IPX entry is refused rather than ignored.
    const bool ipxEntry = (!form.tcpIpUsable && !form.ipv6Usable) ||
                          (form.ipxUsable && (!form.ipxNetwork.empty() || !form.ipxNode.empty()));
    if (ipxEntry) return CheckIpx(form);
    if (form.tcpIpUsable && form.ipv4Selected) return CheckIpv4(form);
    if (form.ipv6Usable && form.ipv6Selected) return CheckIpv6(form);
    // No address kind applied: the verdict passes with an empty address, so passed() alone does
    // not prove there is one to list.
    return {};
}

}  // namespace discovery
