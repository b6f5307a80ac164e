// The manual selection dialog: the user enters a device by its IPv4, IPv6
// or IPX address with a name and a location. OK checks the entry (the first
// failing check tells why and puts the focus on the field to correct);
// Cancel also undoes what "SNMP Settings" changed meanwhile, the ID file and
// the read community.
#pragma once

#include <cstdint>
#include <string>

#include "caller/caller.h"
#include "caller/language_library.h"
#include "ui/dialog.h"

namespace ui {

class ManualSelectionDialog : public Dialog {
public:
    // `caller` as the discovery dialog has it; the language library is the
    // caller's.
    explicit ManualSelectionDialog(const caller::Caller& caller, QWidget* parent = nullptr);

    // What this computer can search, set by the opener before the dialog
    // runs.
    void SetUsable(bool ipx, bool tcpIp, bool ipv4, bool ipv6);
    // The top edge of the opener's parent window: where the SNMP settings
    // dialog opened from here is placed.
    void SetOpenerTop(int top) { openerTop_ = top; }

    // The entry, after OK. An IPv6 address is in its short form.
    const std::string& address() const { return address_; }
    const std::string& name() const { return name_; }
    const std::string& location() const { return location_; }
    // The read community when the dialog opened.
    const std::string& communityAtStart() const { return communityAtStart_; }
    // Writes that community back, for a caller that keeps one of its own
    // (the only one "SNMP Settings" can change): on Cancel, and when the
    // opener does not list the entry.
    void RestoreCommunity() const;

protected:
    bool OnInitDialog() override;
    void OnCommand(int id) override;
    void OnOK() override;
    void OnCancel() override;

private:
    QString Text(unsigned id) const;
    void SelectIpv4();
    void SelectIpv6();
    void OpenSnmpSettings();
    void ShowError(unsigned id);

    const caller::Caller caller_;
    caller::LanguageLibrary language_;
    bool ipxUsable_ = false;
    bool tcpIpUsable_ = false;
    bool ipv4Usable_ = false;
    bool ipv6Usable_ = false;
    bool ipv4Selected_ = false;
    bool ipv6Selected_ = false;
    int openerTop_ = 0;
    std::string communityAtStart_;
    std::string address_;
    std::string name_;
    std::string location_;
};

}  // namespace ui
