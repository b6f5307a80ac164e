// What the discovery dialog does with its rows besides showing them: the web
// page address of a device, and the record of the listed devices and the
// chosen one in the user's section of the per-user INI file, which is how the
// calling application learns the choice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "caller/caller.h"
#include "caller/language_library.h"
#include "discovery/discovery_window.h"
#include "snmp/snmp_version.h"

namespace discovery {

// The object a selected device is asked for before its link is shown.
inline constexpr const char* kSysObjectIdInstanceOid = "1.3.6.1.2.1.1.2.0";
inline constexpr int kSelectedDeviceTimeoutSeconds = 3;

// "http://" + address + ":8080", an IPv6 address in brackets. A scope
// ("fe80::1%eth0") is written "%25" in a URL, so that the '%' is not read as
// the start of an escape.
std::string WebPageAddress(std::string_view address);

// A configured caller whose product was found keeps the link as it was for
// an address that is no IPv6 address and has this many characters or more.
inline constexpr size_t kLongAddressLength = 21;
bool LinkStaysForFoundProduct(std::string_view address);

// What a selected device answered when asked for its sysObjectID, in the
// version its row was found with: SNMPv1 or SNMPv2c with the read community
// (the call's community for configured callers that use one), SNMPv3 with
// the caller's stored ID file when its stored version uses SNMPv3. Waits up
// to the request's time-out: not on a dialog's thread.
struct SelectedDeviceReply {
    bool idFileFailed = false;               // the stored ID file did not decrypt; nothing was asked
    std::optional<std::string> sysObjectId;  // none: no answer
};
SelectedDeviceReply AskSelectedDevice(const std::string& address, snmp::SnmpVersion version,
                                      const caller::Caller& caller);

enum class SelectionStored {
    Stored,
    NoUserFile,   // no user profile, no user name, or the folder cannot be made
    WriteFailed,  // the file could not be written; it is as it was
};

// Replaces the user's section of the per-user INI file by the rows in list
// order (Address<i>, Name<i>, Location<i>, Model<i>, "SNMP Version<i>"), the
// five "Last Selected" keys of the selected row when there is one, and
// "SNMPCommunityName" when `community` is given and not empty. One rewrite:
// the section is either the old one or the new one. Line breaks in device
// texts are written as spaces, since a value cannot hold one.
SelectionStored StoreDeviceSelection(const std::vector<DiscoveredDevice>& rows,
                                     std::optional<size_t> selected,
                                     const std::optional<std::string>& community,
                                     const caller::LanguageLibrary& language);

// True when the per-user INI file exists, the user's name is among its
// section names (those that fit one 256-byte read) and that section has a
// non-empty "SNMPCommunityName".
bool HasUserCommunity(const caller::LanguageLibrary& language);

}  // namespace discovery
