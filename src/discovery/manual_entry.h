// What the discovery dialog does with a device the user entered by hand
// before it lists it: the test against the rows already listed, and the
// check that the device answers with the caller's stored SNMP settings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "caller/caller.h"
#include "discovery/discovery_window.h"

namespace discovery {

// True when a listed row has the entered address and name. Names compare
// without case; IPv6 addresses compare in their full form, so that another
// way of writing the same address is the same address.
bool IsListedAlready(const std::vector<DiscoveredDevice>& rows, const std::string& address,
                     const std::string& name);

struct ManualEntryCheck {
    enum class Result {
        List,              // list the device
        IdFileUnreadable,  // the stored ID file does not decrypt; nothing was asked
        NoV3Answer,        // no answer with the ID file's credentials
        NoV1Answer,        // no answer with the caller's read community
    };
    Result result = Result::List;
    // The caller's stored version code: the listed row is "V3" for code 3
    // only.
    int32_t versionCode = 0;
    // The device was asked with SNMPv1 and the caller's read community.
    bool askedWithCommunity = false;
    // SNMPv3: whether the stored ID file holds the credentials of the
    // last-selected copy (false when there is nothing to compare with), and
    // whether the rows found with other credentials must go.
    bool idFileUnchanged = false;
    bool removeV3Rows = false;
};

// Reads the caller's stored version and ID file and checks the device at
// `address` as the stored settings require:
// - code 3: asked with the ID file's SNMPv3 credentials. Without an answer
//   the last-selected copy of the ID file (when there is one) is put back
//   over the stored file. With one, the stored file is compared with that
//   copy and becomes the copy unless it was unchanged.
// - other codes, for a configured caller that keeps a read community of its
//   own: asked with SNMPv1 and that community.
// - otherwise nothing is asked.
// Sends a request, so it belongs on the caller's network only.
ManualEntryCheck CheckManualEntryDevice(const std::string& address, const caller::Caller& caller);

}  // namespace discovery
