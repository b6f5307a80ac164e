#include "ui/ip_address_edit.h"

#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStringList>

namespace ui {

namespace {

constexpr int kFields = 4;

// One field: 0-255 without a leading zero.
const QString kField = QStringLiteral("(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])");

QStringList Fields(const QString& text) {
    return text.split(u'.');
}

}  // namespace

IpAddressEdit::IpAddressEdit(QWidget* parent) : QLineEdit(parent) {
    // Up to four fields, any of them still blank while the user types.
    const QRegularExpression partial(QStringLiteral("^(%1?\\.){0,3}%1?$").arg(kField));
    setValidator(new QRegularExpressionValidator(partial, this));
    setMaxLength(15);
}

QString IpAddressEdit::Text() const {
    if (IsBlank()) {
        return {};
    }
    QStringList fields = Fields(text());
    while (fields.size() < kFields) {
        fields.append(QString());
    }
    QStringList numbers;
    for (int i = 0; i < kFields; ++i) {
        numbers.append(QString::number(fields[i].toInt()));
    }
    return numbers.join(u'.');
}

void IpAddressEdit::SetText(const QString& address) {
    static const QRegularExpression complete(QStringLiteral("^%1\\.%1\\.%1\\.%1$").arg(kField));
    setText(complete.match(address).hasMatch() ? address : QString());
}

bool IpAddressEdit::IsBlank() const {
    return FilledFieldCount() == 0;
}

int IpAddressEdit::FilledFieldCount() const {
    int filled = 0;
    for (const QString& field : Fields(text())) {
        filled += field.isEmpty() ? 0 : 1;
    }
    return filled;
}

}  // namespace ui
