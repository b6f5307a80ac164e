// For the tests of controls that open targets: while a ShellRecorder lives,
// OpenWithShell records each target instead of opening it (answering with
// `opens`) and Beep counts the beeps.
#pragma once

#include <QString>
#include <QStringList>

#include "ui/beep.h"
#include "ui/shell_service.h"

class ShellRecorder {
public:
    explicit ShellRecorder(bool answer = true) : opens(answer) {
        previousOpen_ = ui::SetOpenUrlHandler([this](const QString& target) {
            opened.append(target);
            return opens;
        });
        previousBeep_ = ui::SetBeepHandler([this] { ++beeps; });
    }
    ~ShellRecorder() {
        ui::SetOpenUrlHandler(previousOpen_);
        ui::SetBeepHandler(previousBeep_);
    }
    ShellRecorder(const ShellRecorder&) = delete;
    ShellRecorder& operator=(const ShellRecorder&) = delete;

    bool opens;
    QStringList opened;
    int beeps = 0;

private:
    ui::OpenUrlHandler previousOpen_;
    ui::BeepHandler previousBeep_;
};
