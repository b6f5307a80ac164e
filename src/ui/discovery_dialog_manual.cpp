// The discovery dialog's "Manual Selection": a device entered by hand is
// listed unless it is listed already or does not answer with the caller's
// stored SNMP settings.
#include <QApplication>
#include <QGuiApplication>
#include <QWidget>

#include "discovery/discovery_settings.h"
#include "discovery/manual_entry.h"
#include "platform/message_box.h"
#include "store/community.h"
#include "store/snmp_credentials.h"
#include "store/snmp_settings_values.h"
#include "ui/discovery_dialog.h"
#include "ui/discovery_dialog_template.h"
#include "ui/list_view.h"
#include "ui/manual_selection_dialog.h"
#include "ui/native_window.h"

namespace ui {

namespace {

using namespace discovery_ids;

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
constexpr int kPrinterRowIcon = 2;

// A wait cursor while the dialog's thread asks a device (up to the request's
// time-out).
class WaitCursor {
public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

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

    if (discovery::IsListedAlready(ListedRows(), entry.address(), entry.name())) {
        showError(kListedAlready);
        entry.RestoreCommunity();
        return;
    }

    discovery::ManualEntryCheck check;
    {
        const WaitCursor busy;
        check = discovery::CheckManualEntryDevice(entry.address(), session_.caller);
    }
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
            entry.RestoreCommunity();
            return;
        case Result::List:
            break;
    }
    if (check.versionCode == store::kVersionCodeV3) {
        // Rows found with other SNMPv3 credentials than those now stored.
        if (check.removeV3Rows) DeleteRowsOfVersion(discovery::kV3VersionText);
    } else if (check.askedWithCommunity) {
        RemoveV1V2Devices(entry.communityAtStart(), store::ReadCommName());
    }
    AddManualRow(entry.name(), entry.address(), check.versionCode, entry.location());
    // The keyboard goes on from the new row: Space selects it.
    list->setCurrentCell(list->RowCount() - 1, 0, QItemSelectionModel::NoUpdate);
    FocusControl(kDeviceList);
}

void DiscoveryDialog::AddManualRow(const std::string& name, const std::string& address, int32_t versionCode,
                                   const std::string& location) {
    const QString version = Text(versionCode == store::kVersionCodeV3 ? kV3Text : kV1V2Text);
    List(kDeviceList)
        ->AddRow({QString::fromStdString(name), QString::fromStdString(address), version,
                  QString::fromStdString(location), QString()},
                 kPrinterRowIcon);
}

}  // namespace ui
