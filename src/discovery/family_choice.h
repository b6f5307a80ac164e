// The configured caller's family choice as a run sees it: a copy of the
// configuration's product families taken on the starting thread, so that the
// identification decides without touching the shared configuration, and the
// replay of each decision onto the live configuration's found marks, made on
// the thread that owns the configuration (the dialog's).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace discovery {

// One product family of the configuration, in the configuration's order.
struct FamilyChoice {
    std::string id;  // the sysObjectID fragment that identifies the family
    bool enabled = false;
    bool checked = false;

    bool operator==(const FamilyChoice&) const = default;
};

// The families of the shared configuration now; empty without one.
std::vector<FamilyChoice> SnapshotFamilies();

// A configured caller's decision on one sysObjectID.
struct FamilyDecision {
    // The families were searched for the sysObjectID (some family is
    // enabled and checked): the configuration's found marks follow the
    // search (MarkFamilyFound), whether it found one or not.
    bool searched = false;
    bool accepted = false;  // an enabled, checked family's text is in the sysObjectID
};

// The first enabled, checked family whose text occurs in `sysObjectId` at a
// character boundary decides, as the configuration's own search does.
FamilyDecision DecideFamily(const std::vector<FamilyChoice>& families, std::string_view sysObjectId);

// Replays one searched decision on the shared configuration: the search
// clears the marks of the checked families it passes and the family it finds
// is marked found. Replayed in the order of the decisions it leaves the marks
// as deciding one device after the other on the configuration would.
void MarkFamilyFound(std::string_view sysObjectId);

}  // namespace discovery
