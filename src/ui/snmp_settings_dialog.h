// The SNMP settings dialog: the SNMP versions an application uses, the
// SNMPv1/v2c read community (for configurations that keep one of their own)
// and the SNMPv3 credentials, as an existing user ID file or as a user name,
// protocols and passwords from which it generates the application's ID file.
// OK stores the choice (INI file or registry by the kind of caller); Cancel
// stores nothing.
#pragma once

#include <QPoint>
#include <cstdint>
#include <optional>
#include <string>

#include "caller/caller.h"
#include "caller/language_library.h"
#include "platform/module_loader.h"
#include "store/id_file_cipher.h"
#include "store/snmp_settings_values.h"
#include "ui/dialog.h"

namespace ui {

// Whether the dialogs that can open this one show their "SNMP Settings"
// button: never when the configuration's "SNMP_SUPPORT" is "OFF"; always
// for a configured caller that keeps a read community of its own; else when
// the call allows SNMPv3.
bool OffersSnmpSettings(const caller::Caller& caller);

class SnmpSettingsDialog : public Dialog {
public:
    // `caller` as the opener has it.
    explicit SnmpSettingsDialog(const caller::Caller& caller, QWidget* parent = nullptr);
    ~SnmpSettingsDialog() override;

    // Set by the opener before the dialog runs.
    void SetV3Allowed(bool allowed) { values_.m_bV3Allowed = allowed; }
    // Where the enlarged community layout places the dialog (screen pixels).
    void SetOrigin(QPoint origin) { origin_ = origin; }

    enum class Layout { Template, Enlarged, Compact };
    Layout layout() const { return layout_; }
    const store::SnmpSettingsValues& values() const { return values_; }

protected:
    bool OnInitDialog() override;
    void OnCommand(int id) override;
    void OnEditChange(int id) override;
    void OnOK() override;
    void OnCancel() override;

private:
    void UpdateControls();
    void PullValues();
    void PushValues();
    void FilterText(int editId);
    void RestoreDefault();
    void Browse();
    void ApplyCommunityLayout(bool enlarged);
    bool StoreVersionChoice(bool withCommunity);
    void ReportNotStored();
    void EnableV3Controls(bool on);
    void WipeSecrets();
    QString Text(unsigned id) const;
    int32_t AuthProtocolCode() const;
    int32_t PrivProtocolCode() const;
    // Whether the passwords that the chosen protocols use have at least 8
    // characters; if not, says so and puts the focus on the short one.
    bool PasswordsLongEnough();

    caller::LanguageLibrary language_;
    store::IdFileCipher cipher_;
    platform::LoadedModule support_;
    store::SnmpSettingsValues values_;
    std::string userName_;
    std::string authPassword_;
    std::string privPassword_;
    QPoint origin_;
    Layout layout_ = Layout::Template;
    bool updating_ = false;
};

}  // namespace ui
