// An IPv4 address control: one line edit that takes only what can still
// become a dotted address of four fields, each 0-255.
#pragma once

#include <QLineEdit>
#include <QString>

namespace ui {

class IpAddressEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit IpAddressEdit(QWidget* parent = nullptr);

    // "a.b.c.d"; empty when every field is blank. A blank field reads as 0,
    // as the address control of the original dialogs reports it.
    QString Text() const;
    // Shows `address` when it is a dotted address of four fields 0-255;
    // anything else leaves the control blank.
    void SetText(const QString& address);
    bool IsBlank() const;
    // How many of the four fields hold a number.
    int FilledFieldCount() const;
};

}  // namespace ui
