// The dialogs with the user's font half as large again: every label, button,
// check box, radio button and group box shows its whole text (the dialog
// units follow the font, so the places grow with it).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <string>

#include "caller/caller.h"
#include "config/discovery_module.h"
#include "discovery/discovery_settings.h"
#include "support/shared_state.h"
#include "support/temp_dir.h"
#include "support/test_caller.h"
#include "support/test_environment.h"
#include "ui/dialog.h"
#include "ui/discovery_dialog.h"
#include "ui/discovery_settings_dialog.h"
#include "ui/manual_selection_dialog.h"
#include "ui/mnemonic.h"
#include "ui/snmp_settings_dialog.h"
#include "ui/snmp_settings_dialog_template.h"

namespace {

using testing_support::ScopedEnv;

QStringList WithoutMnemonicWords(const QString& text) {
    return ui::WithoutMnemonic(text).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

std::string Name(const QWidget& control) {
    return control.objectName().toStdString();
}

// A description of every control of `dialog` whose text needs more room
// than the control has.
std::vector<std::string> CutTexts(const QWidget& dialog) {
    std::vector<std::string> cut;
    const auto report = [&](const QWidget& control, const QString& text, QSize needed) {
        cut.push_back(Name(control) + " '" + text.toStdString() + "' needs " +
                      std::to_string(needed.width()) + "x" + std::to_string(needed.height()) + ", has " +
                      std::to_string(control.width()) + "x" + std::to_string(control.height()));
    };
    for (const QWidget* control : dialog.findChildren<QWidget*>()) {
        if (!control->isVisibleTo(&dialog) || control->window() != &dialog) continue;
        if (const auto* label = qobject_cast<const QLabel*>(control)) {
            const QString text = label->text();
            if (text.isEmpty() || control->objectName().isEmpty()) continue;
            const QRect room = label->contentsRect();
            const QFontMetrics metrics = label->fontMetrics();
            if (label->wordWrap()) {
                int longestWord = 0;
                for (const QString& word : WithoutMnemonicWords(text))
                    // Its ink: a word that overflows only by the space after
                    // its last glyph is whole.
                    longestWord = std::max(longestWord, metrics.boundingRect(word).right() + 1);
                const int height = label->heightForWidth(label->width());
                if (longestWord > room.width() || height > label->height())
                    report(*label, text, QSize(longestWord, height));
            } else if (label->sizeHint().width() > label->width() || metrics.height() > room.height()) {
                report(*label, text, label->sizeHint());
            }
        } else if (const auto* push = qobject_cast<const QPushButton*>(control)) {
            const QString text = ui::WithoutMnemonic(push->text());
            if (text.isEmpty()) continue;
            QStyleOptionButton options;
            options.initFrom(push);
            options.text = push->text();
            options.features =
                push->isDefault() ? QStyleOptionButton::DefaultButton : QStyleOptionButton::None;
            const QRect room = push->style()->subElementRect(QStyle::SE_PushButtonContents, &options, push);
            const QSize needed(push->fontMetrics().horizontalAdvance(text), push->fontMetrics().height());
            if (needed.width() > room.width() || needed.height() > room.height()) report(*push, text, needed);
        } else if (qobject_cast<const QCheckBox*>(control) || qobject_cast<const QRadioButton*>(control)) {
            const auto* button = static_cast<const QAbstractButton*>(control);
            // Across: the indicator, the spacing and the text; down: the text
            // (the hint's extra pixels for the focus frame cut nothing).
            const QSize needed(button->sizeHint().width(), button->fontMetrics().height());
            if (needed.width() > button->width() || needed.height() > button->height())
                report(*button, button->text(), needed);
        } else if (const auto* box = qobject_cast<const QGroupBox*>(control)) {
            const QSize needed = box->minimumSizeHint();
            if (!box->title().isEmpty() && needed.width() > box->width()) report(*box, box->title(), needed);
        }
    }
    return cut;
}

class LargeFont : public ::testing::Test {
protected:
    void SetUp() override {
        QFont larger = normal_;
        if (normal_.pointSizeF() > 0)
            larger.setPointSizeF(normal_.pointSizeF() * 1.5);
        else
            larger.setPixelSize(normal_.pixelSize() * 3 / 2);
        QApplication::setFont(larger);
        testing_support::CallAs(caller::kLegacyDiscoveryCaller163);
        testing_support::AllowV3(1);
    }
    void TearDown() override {
        QApplication::setFont(normal_);
        testing_support::ResetSharedCallState();
    }

    static void Configure(const char* caller) {
        const std::string path = std::string(DISCOVERY_EXAMPLES_DIR) + "/" + caller + ".bin";
        ASSERT_EQ(LDDM::CDiscoveryModule::GetInstance()->LoadArchive(path.c_str()), 0) << path;
        testing_support::CallAs(caller::kConfiguredCaller);
    }

    // Opens `dialog`, lets `prepare` set it up, and checks its texts.
    static void ExpectWholeTexts(ui::Dialog& dialog, const std::function<void(ui::Dialog&)>& prepare = {}) {
        QTimer::singleShot(0, &dialog, [&] {
            if (prepare) prepare(dialog);
            QCoreApplication::processEvents();
            const std::vector<std::string> cut = CutTexts(dialog);
            std::string all;
            for (const std::string& one : cut) all += "\n  " + one;
            EXPECT_TRUE(cut.empty()) << "cut at " << dialog.font().pointSizeF() << " pt:" << all;
            dialog.EndDialog(2);
        });
        dialog.RunModal();
    }

    const QFont normal_ = QApplication::font();
    testing_support::TempDir dir_;
    testing_support::ScopedRegistry registry_;
    testing_support::ScopedTestUser user_{dir_};
    ScopedEnv osMajor_{"DISCOVERY_OS_MAJOR", "10"};
};

TEST_F(LargeFont, TheSnmpSettingsDialogInEachLayout) {
    using namespace ui::snmp_ids;
    {
        SCOPED_TRACE("template, user and passwords");
        ui::SnmpSettingsDialog dialog(testing_support::CallerOf(caller::kLegacyDiscoveryCaller163));
        dialog.SetV3Allowed(true);
        ExpectWholeTexts(dialog, [](ui::Dialog& shown) {
            qobject_cast<QAbstractButton*>(shown.Control(kVersionBoth))->click();
            qobject_cast<QAbstractButton*>(shown.Control(kOptionUserPassword))->click();
        });
    }
    Configure("pd");
    {
        SCOPED_TRACE("enlarged");
        ui::SnmpSettingsDialog dialog(testing_support::CallerOf(caller::kConfiguredCaller));
        dialog.SetV3Allowed(true);
        ExpectWholeTexts(dialog);
    }
    LDDM::CDiscoveryModule::GetInstance()->GetChecks().SetAt("SNMP", "v1:v2");
    {
        SCOPED_TRACE("compact");
        ui::SnmpSettingsDialog dialog(testing_support::CallerOf(caller::kConfiguredCaller));
        dialog.SetV3Allowed(false);
        ExpectWholeTexts(dialog);
    }
}

TEST_F(LargeFont, ManualSelectionWithIpAndWithIpx) {
    for (const bool ipx : {false, true}) {
        SCOPED_TRACE(ipx ? "IPX" : "IP");
        ui::ManualSelectionDialog dialog(testing_support::CallerOf(caller::kLegacyDiscoveryCaller163));
        dialog.SetUsable(ipx, !ipx, !ipx, !ipx);
        ExpectWholeTexts(dialog);
    }
}

TEST_F(LargeFont, TheDiscoverySettingsDialogCollapsedAndExpanded) {
    for (const int32_t mode : {caller::kLegacyDiscoveryCaller141, caller::kLegacyDiscoveryCaller163}) {
        SCOPED_TRACE(mode);
        testing_support::CallAs(mode);
        discovery::DiscoverySettings settings;
        settings.m_bTcpIpInstalled = settings.m_bIPv4Installed = settings.m_bIPv6Installed = 1;
        settings.m_bIpxInstalled = 1;
        settings.m_bDoIpDiscovery = settings.m_bIPv4 = settings.m_bIPv6 = 1;
        discovery::ApplyModeFamilyDefaults(settings, testing_support::CallerOf(mode));
        for (const bool expanded : {false, true}) {
            SCOPED_TRACE(expanded ? "expanded" : "collapsed");
            ui::DiscoverySettingsDialog dialog(settings, testing_support::CallerOf(mode));
            ExpectWholeTexts(dialog, [&](ui::Dialog&) {
                if (expanded) dialog.ToggleFamilyList();
            });
        }
    }
}

TEST_F(LargeFont, TheDiscoveryDialog) {
    ui::DiscoveryDialog dialog(testing_support::CallerOf(caller::kLegacyDiscoveryCaller163));
    ExpectWholeTexts(dialog);
}

}  // namespace
