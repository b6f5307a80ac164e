// The discovery dialog's "Advanced...": the discovery settings dialog on a
// copy of the dialog's settings, taken back after OK, and the list tidied
// for what may have changed meanwhile (the SNMPv3 rows that no longer verify
// with the application ID file, the SNMPv1 rows found with another
// community). The SNMPv3 rows are asked by a check job; their removal waits
// for its end, and the buttons that would use the list wait with it.
#include <unordered_set>
#include <utility>
#include <vector>

#include "config/discovery_module.h"
#include "discovery/discovery_session.h"
#include "discovery/discovery_settings.h"
#include "discovery/manual_entry.h"
#include "platform/message_box.h"
#include "store/community.h"
#include "store/id_file_check.h"
#include "store/settings_locations.h"
#include "store/snmp_credentials.h"
#include "ui/device_list_model.h"
#include "ui/discovery_dialog.h"
#include "ui/discovery_dialog_template.h"
#include "ui/discovery_settings_dialog.h"
#include "ui/help_viewer.h"
#include "ui/list_view.h"

namespace ui {

namespace {

using namespace discovery_ids;

// "Checking the SNMPv3 devices with the new settings..."
constexpr unsigned kCheckingV3Rows = 440;
// Any search kind but 0: the dialog reads only whether it is 0.
constexpr int32_t kSearchKindSet = 1;

}  // namespace

void DiscoveryDialog::OnAdvanced() {
    if (!language_) {
        ReportMissingLanguage();
        return;
    }
    discovery::DiscoverySettings& settings = session_.settings;
    const caller::Caller& caller = session_.caller;
    if (!advancedApplied_) {
        settings.m_bFindVK310 = settings.m_bFindVK320 = settings.m_bFindZN2 = 0;
        if (caller.IsConfigured())
            session_.searchKind = 0;
        else
            discovery::ApplyModeFamilyDefaults(settings, caller, &session_.searchKind);
    }

    DiscoverySettingsDialog dialog(settings, caller, this);
    if (dialog.RunModal() != platform::kIdOk) return;

    // The SNMPv3 rows were found with an ID file that "SNMP Settings" may
    // have replaced; the dialog's OK has already made that file the
    // last-selected copy.
    VerifyV3Rows();
    if (HelpWindowIsLive(dialog.helpWindow())) CloseHelp(dialog.helpWindow());

    const discovery::DiscoverySettings& chosen = dialog.settings();
    settings.m_bDoIpDiscovery = chosen.m_bDoIpDiscovery;
    settings.m_bDoIpxDiscovery = chosen.m_bDoIpxDiscovery;
    settings.m_bIPv4 = chosen.m_bIPv4;
    settings.m_bIPv6 = chosen.m_bIPv6;
    settings.m_bFindVK310 = chosen.m_bFindVK310;
    settings.m_bFindVK320 = chosen.m_bFindVK320;
    settings.m_bFindZN2 = chosen.m_bFindZN2;
    settings.m_bFindLarch = chosen.m_bFindLarch;
    settings.m_familyFlags = chosen.m_familyFlags;

    if (caller.IsConfigured() && caller.HasConfiguration()) {
        store::SnmpCredentials stored;
        if (!discovery::ReadStoredSnmpSettings(caller, stored)) stored.version = 0;
        // The SNMPv1 rows were found with the community that "SNMP Settings"
        // may have changed.
        if (stored.version != store::kVersionCodeV3 && caller.UsesCallCommunity())
            RemoveV1V2Devices(dialog.communityAtStart(), store::ReadCommName());
    }

    const bool anyModel =
        settings.m_bFindVK310 || settings.m_bFindVK320 || settings.m_bFindZN2 || settings.m_bFindLarch;
    if (!anyModel || (!settings.m_bDoIpDiscovery && !settings.m_bDoIpxDiscovery))
        session_.searchKind = 0;
    else if (session_.searchKind == 0)
        session_.searchKind = kSearchKindSet;

    settings.m_bUseSubnet = chosen.m_bUseSubnet;
    settings.m_ipv4RangeFrom = chosen.m_ipv4RangeFrom;
    settings.m_ipv4RangeTo = chosen.m_ipv4RangeTo;
    settings.m_strIPv6RangeFrom = chosen.m_strIPv6RangeFrom;
    settings.m_strIPv6RangeTo = chosen.m_strIPv6RangeTo;
    advancedApplied_ = true;
}

void DiscoveryDialog::VerifyV3Rows() {
    std::vector<std::pair<discovery::RowId, std::string>> rows;
    for (const discovery::ListedDevice& row : session_.devices)
        if (discovery::IsV3Row(row.device)) rows.emplace_back(row.id, row.device.address);
    if (rows.empty()) return;
    const store::CSNMPRegistry locations(session_.caller);
    HoldButtonsForCheck();
    statusBeforeCheck_ = ControlText(kStatus);
    SetControlText(kStatus, Text(kCheckingV3Rows));
    engine_->checks().Submit(
        discovery::CheckJobs::Kind::Other,
        [this, rows = std::move(rows), idFile = locations.ApplicationIdFilePath(), caller = session_.caller] {
            // Every device at once: the answers take one time-out in all.
            std::vector<std::string> addresses;
            for (const auto& row : rows) addresses.push_back(row.second);
            std::vector<store::DeviceCheck> checks;
            try {
                checks = store::CheckIdFileWithDevices(idFile, caller, addresses);
            } catch (...) {
                // None verified.
            }
            std::vector<discovery::RowId> unverified;
            for (size_t i = 0; i < rows.size(); ++i) {
                // A row without an address has nothing to ask and stays.
                const bool verified = rows[i].second.empty() ||
                                      (i < checks.size() && checks[i] == store::DeviceCheck::Answered);
                if (!verified) unverified.push_back(rows[i].first);
            }
            PostToDialog([this, unverified = std::move(unverified)] { OnV3RowsVerified(unverified); });
        });
}

void DiscoveryDialog::OnV3RowsVerified(const std::vector<discovery::RowId>& unverified) {
    const std::unordered_set<discovery::RowId> gone(unverified.begin(), unverified.end());
    model_->RemoveIf([&gone](const discovery::ListedDevice& row) { return gone.contains(row.id); });
    SetControlText(kStatus, statusBeforeCheck_);
    ReleaseButtonsAfterCheck();
}

}  // namespace ui
