// Rows whose texts the fixed columns of old cut: locations longer than a
// column's old width, IPv6 addresses, and a dual-stack device listed once by
// each of its addresses.
#pragma once

#include <vector>

#include "discovery/discovery_window.h"

namespace sample {

// Rows that all fit the list of a dialog at its template size.
inline const std::vector<discovery::DiscoveredDevice>& DualStackRows() {
    static const std::vector<discovery::DiscoveredDevice> kRows{
        {"Lobby MFP", "198.51.100.2", "V1/V2", "Ground floor, lobby", "Rowan 2400"},
        {"Office MFP", "198.51.100.3", "V3", "First floor, open office", "Hazel 1430"},
        {"Studio MFP", "198.51.100.8", "V1/V2", "Second floor, studio", "Hazel 1480"},
        {"Studio MFP", "2001:db8:40::a8", "V1/V2", "Second floor, studio", "Hazel 1480"},
    };
    return kRows;
}

// A row wider than the list of a dialog at its template size: a full
// (uncompressible) IPv6 address and a long location.
inline const discovery::DiscoveredDevice kWideRow{"Archive scanner", "2001:db8:40:a17:5e26:aff:fe4b:1d29",
                                                  "V3", "Basement, archive, behind the shelves",
                                                  "Rowan 2650"};

}  // namespace sample
