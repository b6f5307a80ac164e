#include "ui/snmp_settings_dialog.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <algorithm>
#include <filesystem>
#include <span>

#include "config/discovery_module.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/message_box.h"
#include "snmp/dev_snmp.h"
#include "snmp/protocol_codes.h"
#include "snmp/protocol_names.h"
#include "store/community.h"
#include "store/id_file_sync.h"
#include "store/settings_locations.h"
#include "store/snmp_libraries.h"
#include "ui/dialog_units.h"
#include "ui/file_open_dialog.h"
#include "ui/native_window.h"
#include "ui/snmp_settings_dialog_template.h"

namespace ui {

namespace {

using namespace snmp_ids;

// Language strings of the dialog.
enum : unsigned {
    kCancelText = 3,
    kOkText = 4,
    kErrorCaption = 46,
    kVersionText = 191,
    kV1V2Text = 192,
    kV3Text = 193,
    kBothText = 194,
    kV3GroupText = 196,
    kIdFileOptionText = 197,
    kUserPasswordOptionText = 198,
    kUserNameText = 199,
    kAuthProtocolText = 200,
    kAuthPasswordText = 201,
    kPrivProtocolText = 202,
    kPrivPasswordText = 203,
    kRestoreDefaultText = 204,
    kIdFileUnreadable = 206,
    kHmacMd5 = 207,
    kHmacSha = 208,
    kNoPrivacy = 209,
    kCbcDes = 210,
    kBrowseText = 212,
    kCaption = 213,
    kCommunityGroupText = 244,
    kCommunityLabelText = 245,
    kCommunityCaption = 263,
    kCommunityStartsWithSpace = 264,
    kCfbAes = 310,
    kHmacSha224 = 311,
    kHmacSha256 = 312,
    kHmacSha384 = 313,
    kHmacSha512 = 314,
    kCfbAes192 = 315,
    kCfbAes256 = 316,
    kAuthPasswordTooShort = 317,
    kPrivPasswordTooShort = 318,
    kSettingsNotStored = 430,
};

// The list texts in list order, which is the order of snmp::AuthProtocolNames
// and snmp::PrivProtocolNames: items are only ever appended, so a stored
// list position keeps its meaning.
constexpr unsigned kAuthProtocolTexts[] = {kHmacMd5,    kHmacSha,    kHmacSha224,
                                           kHmacSha256, kHmacSha384, kHmacSha512};
constexpr unsigned kPrivProtocolTexts[] = {kNoPrivacy, kCbcDes, kCfbAes, kCfbAes192, kCfbAes256};

// USM makes no key of a shorter password (RFC 3414).
constexpr qsizetype kMinPasswordLength = 8;

constexpr int kVersionOnlyV1 = 0;
constexpr int kVersionOnlyV3 = 1;
constexpr int kVersionBothIndex = 2;
// How many characters of an edit the text filter looks at.
constexpr int kFilterLimit = 259;

constexpr int kV3Labels[] = {kUserNameLabel, kAuthProtocolLabel, kAuthPasswordLabel, kPrivProtocolLabel,
                             kPrivPasswordLabel};

// Null when the control is no line edit, which callers test for.
QLineEdit* LineEdit(const Dialog& dialog, int id) {
    return qobject_cast<QLineEdit*>(dialog.Control(id));
}

}  // namespace

SnmpSettingsDialog::SnmpSettingsDialog(const caller::Caller& caller, QWidget* parent)
    : Dialog(SnmpSettingsDialogTemplate(), parent), language_(caller.LoadLanguageLibrary()) {
    values_.m_caller = caller;
    if (auto* privacy = Combo(kPrivProtocol))
        connect(privacy, &QComboBox::currentIndexChanged, this, [this] { UpdateControls(); });
}

// Covers the ways out that pass neither OnOK nor OnCancel, such as a failed OnInitDialog. The
// edits still exist here, since the base class destroys its children later.
SnmpSettingsDialog::~SnmpSettingsDialog() {
    WipeSecrets();
}

QString SnmpSettingsDialog::Text(unsigned id) const {
    return QString::fromStdString(language_.String(id));
}

bool SnmpSettingsDialog::OnInitDialog() {
    cipher_ = store::IdFileCipher::Load(values_.m_caller);
    if (language_)
        support_ = platform::LoadedModule::Load(language_.String(store::kSnmpV3SupportModuleString));
    if (!language_) {
        ReportMissingLanguage();
        return false;
    }
    const caller::Caller& caller = values_.m_caller;
    if (caller.UsesCallCommunity()) {
        const bool allVersions = caller.Check(caller::kSnmpVersionsCheck) == caller::kSnmpAllVersions;
        ApplyCommunityLayout(allVersions && cipher_.loaded() && support_);
    }

    EnableControl(kVersionBoth, values_.m_bV3Allowed);
    setWindowTitle(Text(kCaption));
    const std::pair<int, unsigned> texts[] = {
        {kVersionGroup, kVersionText},
        {kVersionV1V2, kV1V2Text},
        {kVersionV3, kV3Text},
        {kVersionBoth, kBothText},
        {kV3Group, kV3GroupText},
        {kOptionIdFile, kIdFileOptionText},
        {kOptionUserPassword, kUserPasswordOptionText},
        {kBrowse, kBrowseText},
        {kUserNameLabel, kUserNameText},
        {kAuthProtocolLabel, kAuthProtocolText},
        {kAuthPasswordLabel, kAuthPasswordText},
        {kPrivProtocolLabel, kPrivProtocolText},
        {kPrivPasswordLabel, kPrivPasswordText},
        {kRestoreDefault, kRestoreDefaultText},
        {kOk, kOkText},
        {kCancel, kCancelText},
        {kCommunityGroup, kCommunityGroupText},
        {kCommunityLabel, kCommunityLabelText},
    };
    for (const auto& [id, text] : texts) SetControlText(id, Text(text));
    // The ID-file edit follows its option's radio, which names it.
    Control(kIdFile)->setAccessibleName(ControlText(kOptionIdFile).remove('&'));
    for (const unsigned text : kAuthProtocolTexts) Combo(kAuthProtocol)->addItem(Text(text));
    for (const unsigned text : kPrivProtocolTexts) Combo(kPrivProtocol)->addItem(Text(text));
    Combo(kAuthProtocol)->setCurrentIndex(0);
    Combo(kPrivProtocol)->setCurrentIndex(0);
    for (const int id : kV3Labels) EnableControl(id, false);

    store::ComputeSettingsLocations(values_);
    RestoreDefault();
    if (layout_ != Layout::Template)
        SetControlText(kCommunity, QString::fromStdString(store::ReadCommName()));

    if (!cipher_.loaded()) {
        EnableControl(kVersionV3, false);
        EnableControl(kVersionBoth, false);
        return true;
    }
    if (store::DriverModule(caller))
        store::ReadFromIni(values_, language_);
    else
        store::ReadFromRegistry(values_);
    PushValues();
    UpdateControls();
    return true;
}

void SnmpSettingsDialog::ApplyCommunityLayout(bool enlarged) {
    layout_ = enlarged ? Layout::Enlarged : Layout::Compact;
    const BaseUnits units = base();
    const auto scaled = [&units](const QRect& place) {
        return QRect(ScaleReferencePixelsX(place.x(), units), ScaleReferencePixelsY(place.y(), units),
                     ScaleReferencePixelsX(place.width(), units),
                     ScaleReferencePixelsY(place.height(), units));
    };
    for (const CommunityLayoutPlace& place : CommunityLayoutPlaces()) {
        const QRect& rect = enlarged ? place.enlarged : place.compact;
        if (rect.isNull()) {
            // Enlarged: the template's place; compact: not shown.
            ShowControl(place.id, enlarged);
            continue;
        }
        SetControlGeometry(place.id, scaled(rect));
        ShowControl(place.id, true);
    }
    const QSize size = enlarged ? kEnlargedSize : kCompactSize;
    setFixedSize(ScaleReferencePixelsX(size.width(), units), ScaleReferencePixelsY(size.height(), units));
    move(enlarged ? origin_ : kCompactOrigin);
}

void SnmpSettingsDialog::PullValues() {
    values_.m_nSNMPVersion = std::max(0, CheckedRadio(kVersionV1V2, kVersionBoth));
    values_.m_nSNMPV3Option = std::max(0, CheckedRadio(kOptionIdFile, kOptionUserPassword));
    userName_ = ControlText(kUserName).toStdString();
    authPassword_ = ControlText(kAuthPassword).toStdString();
    privPassword_ = ControlText(kPrivPassword).toStdString();
    // The ID-file edit is read-only and shows the member in the file
    // system's form: the member, in its stored form, is what counts.
    if (layout_ != Layout::Template) values_.m_strCommunity = ControlText(kCommunity).toStdString();
}

void SnmpSettingsDialog::PushValues() {
    // Checking a radio here must not start an update that reads the
    // controls before they all hold the new values.
    const bool wasUpdating = updating_;
    updating_ = true;
    const int versions[] = {kVersionV1V2, kVersionV3, kVersionBoth};
    const int version = std::clamp(values_.m_nSNMPVersion, 0, 2);
    CheckRadio(kVersionV1V2, kVersionBoth, versions[version]);
    CheckRadio(kOptionIdFile, kOptionUserPassword,
               values_.m_nSNMPV3Option == store::kV3OptionUserPassword ? kOptionUserPassword : kOptionIdFile);
    const auto set = [this](int id, const std::string& text) {
        const QString value = QString::fromStdString(text);
        if (ControlText(id) != value) SetControlText(id, value);
    };
    set(kUserName, userName_);
    set(kAuthPassword, authPassword_);
    set(kPrivPassword, privPassword_);
    set(kIdFile, platform::FileSystemPath(values_.m_strIDFile));
    updating_ = wasUpdating;
}

void SnmpSettingsDialog::EnableV3Controls(bool on) {
    for (const int id : {kOptionIdFile, kOptionUserPassword, kIdFile, kBrowse, kUserName, kAuthPassword,
                         kPrivPassword, kAuthProtocol, kPrivProtocol})
        EnableControl(id, on);
    for (const int id : kV3Labels) EnableControl(id, on);
}

void SnmpSettingsDialog::UpdateControls() {
    if (updating_) return;
    updating_ = true;
    const int32_t option = values_.m_nSNMPV3Option;
    PullValues();
    values_.m_nSNMPV3Option = option;

    const bool community = layout_ != Layout::Template;
    const bool communityEmpty = community && ControlText(kCommunity).isEmpty();
    const auto enableCommunity = [this, community](bool on) {
        if (!community) return;
        for (const int id : {kCommunityGroup, kCommunityLabel, kCommunity}) EnableControl(id, on);
    };
    bool communityMissing = false;
    switch (values_.m_nSNMPVersion) {
        case kVersionOnlyV1:
            EnableV3Controls(false);
            enableCommunity(true);
            EnableControl(kOk, !communityEmpty);
            PushValues();
            updating_ = false;
            return;
        case kVersionOnlyV3:
            enableCommunity(false);
            break;
        default:
            enableCommunity(true);
            communityMissing = communityEmpty;
            break;
    }

    EnableControl(kOptionIdFile, true);
    EnableControl(kOptionUserPassword, true);
    EnableControl(kOk, false);
    for (const int id : kV3Labels) EnableControl(id, false);
    if (values_.m_nSNMPV3Option == store::kV3OptionUserPassword) {
        for (const int id : kV3Labels) EnableControl(id, true);
        for (const int id : {kUserName, kAuthPassword, kPrivPassword, kAuthProtocol, kPrivProtocol})
            EnableControl(id, true);
        EnableControl(kIdFile, false);
        EnableControl(kBrowse, false);
        const bool noPrivacy = Combo(kPrivProtocol)->currentIndex() == 0;
        if (noPrivacy) {
            store::WipeSecret(privPassword_);
            privPassword_.clear();
            EnableControl(kPrivPassword, false);
        }
        EnableControl(kOk, !userName_.empty() && !authPassword_.empty() &&
                               (noPrivacy || !privPassword_.empty()) && !communityMissing);
    } else {
        EnableControl(kIdFile, true);
        EnableControl(kBrowse, true);
        for (const int id : {kUserName, kAuthPassword, kPrivPassword, kAuthProtocol, kPrivProtocol})
            EnableControl(id, false);
        EnableControl(kOk, !values_.m_strIDFile.empty() && !communityMissing);
    }
    PushValues();
    updating_ = false;
}

void SnmpSettingsDialog::OnEditChange(int id) {
    // Every change counts, typed or not: Restore Default, a paste, an
    // accessibility interface.
    if (id == kUserName || id == kAuthPassword || id == kPrivPassword || id == kCommunity) FilterText(id);
}

void SnmpSettingsDialog::FilterText(int editId) {
    QLineEdit* edit = LineEdit(*this, editId);
    if (!edit) return;
    const QString text = edit->text().left(kFilterLimit);
    QString ascii;
    for (const QChar c : text)
        if (c.unicode() < 0x80) ascii += c;
    if (ascii != edit->text()) {
        const int cursor = edit->cursorPosition() - static_cast<int>(edit->text().size() - ascii.size());
        // The filtered text is the change that the rules below answer.
        const RulesHeld held(*this);
        edit->setText(ascii);
        edit->setCursorPosition(std::max(0, cursor));
    }
    UpdateControls();
}

void SnmpSettingsDialog::RestoreDefault() {
    PullValues();
    values_.m_nSNMPVersion = store::kRadioV1V2;
    values_.m_nSNMPV3Option = store::kV3OptionIdFile;
    FocusControl(kRestoreDefault);
    Combo(kAuthProtocol)->setCurrentIndex(0);
    Combo(kPrivProtocol)->setCurrentIndex(0);
    store::WipeSecret(authPassword_);
    store::WipeSecret(privPassword_);
    userName_.clear();
    authPassword_.clear();
    privPassword_.clear();
    values_.m_strIDFilePath.clear();
    PushValues();
    UpdateControls();
    values_.m_strIDFile.clear();
    SetControlText(kIdFile, QString());
    if (layout_ != Layout::Template)
        SetControlText(kCommunity, QString::fromStdString(snmp::DefaultReadCommunity()));
}

void SnmpSettingsDialog::OnCommand(int id) {
    switch (id) {
        case kBrowse:
            Browse();
            return;
        case kRestoreDefault:
            RestoreDefault();
            return;
        case kVersionV1V2:
        case kVersionV3:
        case kVersionBoth:
            UpdateControls();
            return;
        case kOptionIdFile:
        case kOptionUserPassword:
            // The option is the one member that UpdateControls keeps, so a
            // radio checked by the user sets it first; one checked while the
            // values are pushed already holds it.
            if (updating_) return;
            values_.m_nSNMPV3Option =
                id == kOptionUserPassword ? store::kV3OptionUserPassword : store::kV3OptionIdFile;
            UpdateControls();
            return;
        default:
            Dialog::OnCommand(id);
    }
}

void SnmpSettingsDialog::Browse() {
    const std::optional<QString> chosen = AskFileToOpen(
        this, Text(kBrowseText).remove('&'), QStringLiteral("ID Files (*.id)"), QStringLiteral("*.id"));
    if (!chosen) return;
    const std::string path = chosen->toStdString();
    std::optional<store::IdFileItems> items = cipher_.canDecrypt() ? cipher_.Decrypt(path) : std::nullopt;
    if (!items) {
        // An unreadable file is not taken: OK must not store it.
        values_.m_strIDFile.clear();
        SetControlText(kIdFile, QString());
        platform::ShowMessageBox(NativeHandle(this), language_.String(kIdFileUnreadable),
                                 language_.String(kErrorCaption), platform::kMbOk | platform::kMbIconError);
        UpdateControls();
        return;
    }
    store::WipeSecret(items->authPassword);
    store::WipeSecret(items->privPassword);
    values_.m_strIDFile = path;
    SetControlText(kIdFile, *chosen);
    UpdateControls();
}

namespace {

int32_t CodeAt(std::span<const snmp::ProtocolName> names, int index) {
    return names[static_cast<size_t>(std::clamp(index, 0, static_cast<int>(names.size()) - 1))].code;
}

}  // namespace

int32_t SnmpSettingsDialog::AuthProtocolCode() const {
    return CodeAt(snmp::AuthProtocolNames(), Combo(kAuthProtocol)->currentIndex());
}

int32_t SnmpSettingsDialog::PrivProtocolCode() const {
    return CodeAt(snmp::PrivProtocolNames(), Combo(kPrivProtocol)->currentIndex());
}

bool SnmpSettingsDialog::PasswordsLongEnough() {
    const struct {
        int edit;
        unsigned message;
        bool used;
    } passwords[] = {
        {kAuthPassword, kAuthPasswordTooShort, true},
        {kPrivPassword, kPrivPasswordTooShort, PrivProtocolCode() != snmp::kPrivNone},
    };
    for (const auto& password : passwords) {
        if (!password.used || ControlText(password.edit).size() >= kMinPasswordLength) continue;
        platform::ShowMessageBox(NativeHandle(this), language_.String(password.message),
                                 language_.String(kErrorCaption), platform::kMbOk | platform::kMbIconError);
        FocusControl(password.edit);
        return false;
    }
    return true;
}

bool SnmpSettingsDialog::StoreVersionChoice(bool withCommunity) {
    const caller::Caller& caller = values_.m_caller;
    const bool ini = store::DriverModule(caller);
    const bool stored = ini ? store::WriteToIni(values_, language_) : store::WriteToRegistry(values_);
    if (withCommunity && caller.UsesCallCommunity() && values_.m_nSNMPVersion != kVersionOnlyV3) {
        if (ini)
            store::WriteCommNameToIni(values_.m_strCommunity, language_);
        else
            store::WriteCommNameToRegistry(store::GetCommNameKeyPath(caller), values_.m_strCommunity);
    }
    return stored;
}

// The dialog stays open: closing with OK would tell the opener that settings
// were stored when the next call will not find them.
void SnmpSettingsDialog::ReportNotStored() {
    platform::ShowMessageBox(NativeHandle(this), language_.String(kSettingsNotStored),
                             language_.String(kErrorCaption), platform::kMbOk | platform::kMbIconError);
}

void SnmpSettingsDialog::OnOK() {
    PullValues();
    if (layout_ != Layout::Template && values_.m_nSNMPVersion != kVersionOnlyV3 &&
        ControlText(kCommunity).startsWith(' ')) {
        platform::ShowMessageBox(NativeHandle(this), language_.String(kCommunityStartsWithSpace),
                                 language_.String(kCommunityCaption),
                                 platform::kMbOk | platform::kMbIconError);
        FocusControl(kCommunity);
        return;
    }
    // Checked before anything is stored: a refused password leaves the
    // stored settings as they were.
    if (values_.m_nSNMPVersion != kVersionOnlyV1 && values_.m_nSNMPV3Option == store::kV3OptionUserPassword &&
        !PasswordsLongEnough())
        return;
    if (!StoreVersionChoice(true)) {
        ReportNotStored();
        return;
    }
    if (values_.m_nSNMPVersion == kVersionOnlyV1) {
        WipeSecrets();
        EndDialog(platform::kIdOk);
        return;
    }
    const std::string& appIdFile = values_.m_strAppIDFilePath;
    const std::string folder =
        std::filesystem::path(platform::FileSystemPath(appIdFile)).parent_path().string();
    if (!platform::FolderExists(folder)) platform::CreateFolder(folder);

    if (values_.m_nSNMPV3Option == store::kV3OptionUserPassword) {
        store::IdFileItems items;
        items.tag = store::kDefaultIdFileTag;
        items.user = userName_;
        items.authPassword = authPassword_;
        items.privPassword = privPassword_;
        items.authProtocol = AuthProtocolCode();
        items.privProtocol = PrivProtocolCode();
        const bool generated = cipher_.canEncrypt() && cipher_.Encrypt(appIdFile, items);
        store::WipeSecret(items.authPassword);
        store::WipeSecret(items.privPassword);
        if (!generated) {
            store::ReportIdFileNotGenerated(NativeHandle(this));
            return;
        }
        values_.m_strIDFilePath = appIdFile;
    } else if (!platform::CopyFileOver(values_.m_strIDFile, appIdFile)) {
        // The chosen file did not reach the application's place: storing
        // its path would name a file that is not there.
        store::ReportIdFileNotGenerated(NativeHandle(this));
        return;
    }
    if (!StoreVersionChoice(false)) {
        ReportNotStored();
        return;
    }
    store::SyncLastSelectedIDFile(values_.m_caller, store::kSyncFirstCopy);
    WipeSecrets();
    EndDialog(platform::kIdOk);
}

void SnmpSettingsDialog::OnCancel() {
    WipeSecrets();
    EndDialog(platform::kIdCancel);
}

void SnmpSettingsDialog::WipeSecrets() {
    // Emptying the fields must not run the rules, which would copy the
    // password not yet emptied back out of its field.
    const RulesHeld held(*this);
    store::WipeSecret(authPassword_);
    store::WipeSecret(privPassword_);
    for (const int id : {kAuthPassword, kPrivPassword})
        if (QLineEdit* edit = LineEdit(*this, id)) edit->clear();
}

bool OffersSnmpSettings(const caller::Caller& caller) {
    if (caller.Check("SNMP_SUPPORT") == "OFF") return false;
    if (caller.UsesCallCommunity()) return true;
    return caller.v3Allowed();
}

}  // namespace ui
