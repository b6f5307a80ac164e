// The discovery dialog's "Manual Selection": a device entered by hand is
// listed unless it is listed already or does not answer with the caller's
// stored SNMP settings. The device is asked by a check job; the user waits
// for its answer under a wait cursor while the dialog goes on painting.
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QWidget>

#include "discovery/discovery_settings.h"
#include "discovery/manual_entry.h"
#include "platform/message_box.h"
#include "store/community.h"
#include "store/snmp_credentials.h"
#include "store/snmp_settings_values.h"
#include "ui/device_list_model.h"
#include "ui/discovery_dialog.h"
#include "ui/discovery_dialog_template.h"
#include "ui/list_view.h"
#include "ui/manual_selection_dialog.h"
#include "ui/native_window.h"

namespace ui {

namespace {

using namespace discovery_ids;

// These are ids of strings in the language library. kErrorCaption titles each message box opened
// here, and the two version texts fill the version column of a row entered by hand.
enum : unsigned {
    kListFull = 47,
    kErrorCaption = 46,
    kListedAlready = 60,
    kV1V2Text = 192,
    kV3Text = 193,
    kIdFileUnreadable = 206,
    kNoV3Answer = 211,
    kNoV1Answer = 246,
};

constexpr int kManualRowLimit = 64;

}  // namespace

void DiscoveryDialog::OnManualSelection() {
    if (!language_) {
        ReportMissingLanguage();
        return;
    }
    const auto showError = [this](unsigned id) {
        platform::ShowMessageBox(NativeHandle(this), language_.String(id), language_.String(kErrorCaption),
                                 platform::kMbOk | platform::kMbIconError);
    };
    ListView* list = List(kDeviceList);
    if (list->RowCount() >= kManualRowLimit) {
        showError(kListFull);
        return;
    }

    discovery::DiscoverySettings availability = session_.settings;
    discovery::ApplyCallerIpxRule(availability, session_.caller);
    ManualSelectionDialog entry(session_.caller, this);
    entry.SetUsable(availability.m_bIpxInstalled != 0, availability.m_bTcpIpInstalled != 0,
                    availability.m_bIPv4Installed != 0, availability.m_bIPv6Installed != 0);
    entry.SetOpenerTop(parentWidget() ? parentWidget()->frameGeometry().top() : 0);
    if (entry.RunModal() != platform::kIdOk) return;

    if (discovery::IsListedAlready(session_.devices.Devices(), entry.address(), entry.name())) {
        showError(kListedAlready);
        entry.RestoreCommunity();
        return;
    }

    ManualEntry entered{entry.name(), entry.address(), entry.location(), entry.communityAtStart()};
    HoldButtonsForCheck();
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    waitCursorShown_ = true;
    engine_->checks().Submit(
        discovery::CheckJobs::Kind::Other, [this, entered = std::move(entered), caller = session_.caller] {
            discovery::ManualEntryCheck check;
            try {
                check = discovery::CheckManualEntryDevice(entered.address, caller);
            } catch (...) {
                check.result = discovery::ManualEntryCheck::Result::NoV1Answer;
            }
            PostToDialog([this, entered, check] { OnManualEntryChecked(entered, check); });
        });
}

void DiscoveryDialog::OnManualEntryChecked(const ManualEntry& entry,
                                           const discovery::ManualEntryCheck& check) {
    if (waitCursorShown_) {
        QGuiApplication::restoreOverrideCursor();
        waitCursorShown_ = false;
    }
    ReleaseButtonsAfterCheck();
    const auto showError = [this](unsigned id) {
        platform::ShowMessageBox(NativeHandle(this), language_.String(id), language_.String(kErrorCaption),
                                 platform::kMbOk | platform::kMbIconError);
    };
    // What "SNMP Settings" of the entry dialog changed goes back when the
    // device is not listed.
    const auto restoreCommunity = [this, &entry] {
        store::WriteBackOwnCommunity(entry.communityAtStart, session_.caller, language_);
    };
    using Result = discovery::ManualEntryCheck::Result;
    switch (check.result) {
        case Result::IdFileUnreadable:
            showError(kIdFileUnreadable);
            return;
        case Result::NoV3Answer:
            showError(kNoV3Answer);
            return;
        case Result::NoV1Answer:
            showError(kNoV1Answer);
            restoreCommunity();
            return;
        case Result::List:
            break;
    }
    if (check.versionCode == store::kVersionCodeV3) {
        // Rows found with other SNMPv3 credentials than those now stored.
        if (check.removeV3Rows) DeleteRowsOfKind(true);
    } else if (check.askedWithCommunity) {
        RemoveV1V2Devices(entry.communityAtStart, store::ReadCommName());
    }
    AddManualRow(entry.name, entry.address, check.versionCode, entry.location);
    // The keyboard goes on from the new row: Space selects it.
    ListView* list = List(kDeviceList);
    list->selectionModel()->setCurrentIndex(model_->index(list->RowCount() - 1, 0),
                                            QItemSelectionModel::NoUpdate);
    FocusControl(kDeviceList);
}

void DiscoveryDialog::AddManualRow(const std::string& name, const std::string& address, int32_t versionCode,
                                   const std::string& location) {
    const bool v3 = versionCode == store::kVersionCodeV3;
    discovery::DiscoveredDevice row;
    row.name = name;
    row.address = address;
    row.snmpVersion = language_.String(v3 ? kV3Text : kV1V2Text);
    row.location = location;
    row.answeredVersion = v3 ? snmp::SnmpVersion::V3 : snmp::SnmpVersion::V1;
    model_->Append({std::move(row)});
}

}  // namespace ui
