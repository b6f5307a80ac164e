// The discovery settings dialog: for the discovery dialog that is open, the
// user chooses the transports to search, the local subnet or an IPv4 and
// IPv6 range, the IP versions and the device families. It works on a copy
// of the discovery settings, which the opener takes back after OK; nothing
// is stored here. Cancel also undoes what "SNMP Settings" changed.
//
// The family list shows one row while collapsed; its button (or, while it
// is expanded, Tab or Escape) switches to a list four and a half times as high that
// covers the IPX check box. While it is expanded, Up and Down select a row
// and Space checks or unchecks the selected one.
#pragma once

#include <QPixmap>
#include <cstdint>
#include <string>

#include "caller/caller.h"
#include "caller/language_library.h"
#include "discovery/discovery_settings.h"
#include "ui/dialog.h"

namespace ui {

class DiscoverySettingsDialog : public Dialog {
public:
    DiscoverySettingsDialog(const discovery::DiscoverySettings& settings, const caller::Caller& caller,
                            QWidget* parent = nullptr);

    // The settings as the user left them, after OK. The IPv6 bounds are as
    // typed.
    const discovery::DiscoverySettings& settings() const { return settings_; }
    // The read community when the dialog opened.
    const std::string& communityAtStart() const { return communityAtStart_; }
    // The help window this dialog opened, if any.
    void* helpWindow() const { return helpWindow_; }
    bool listExpanded() const { return listExpanded_; }

    // The family list's button: expands or collapses the list.
    void ToggleFamilyList();

protected:
    bool OnInitDialog() override;
    void OnCommand(int id) override;
    void OnOK() override;
    void OnCancel() override;
    void OnHelp() override;
    bool OnKeyDown(int key, Qt::KeyboardModifiers modifiers) override;

private:
    bool Ipv4Usable() const;
    bool Ipv6Usable() const;
    QString Text(unsigned id) const;
    void LoadValues();
    void FillFamilyList();
    void TakeLegacyChecks();
    void ShowLegacyRows();
    void FitRows();
    void OnTcpIpClicked();
    void OnIpv4Clicked();
    void OnIpv6Clicked();
    void OnRangeClicked();
    void OnSubnetClicked();
    void OnSnmpSettings();
    bool ExchangeOnOk();
    void Refuse(unsigned text, unsigned caption, bool warning, int focusId);
    void SetListExpanded(bool expanded);

    discovery::DiscoverySettings settings_;
    const caller::Caller caller_;
    caller::LanguageLibrary language_;
    bool ipv6OsSupport_ = false;
    int rangeChoice_ = 0;  // 0 the local subnet, 1 a range
    bool rangeSelected_ = false;
    bool listExpanded_ = false;
    int rowHeight_ = 0;  // pixels; taken from the collapsed list
    QPixmap down_;
    QPixmap up_;
    std::string communityAtStart_;
    void* helpWindow_ = nullptr;
};

}  // namespace ui
