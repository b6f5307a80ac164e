#include "ui/ip_address_edit.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStringList>
#include <algorithm>
#include <optional>

namespace ui {

namespace {

constexpr int kFields = 4;
constexpr int kLargestField = 255;

// One field: 0-255 without a leading zero.
const QString kField = QStringLiteral("(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])");

QStringList Fields(const QString& text) {
    return text.split(u'.');
}

bool IsField(const QString& text) {
    static const QRegularExpression field(QStringLiteral("^%1$").arg(kField));
    return field.match(text).hasMatch();
}

bool IsAddress(const QString& text) {
    static const QRegularExpression address(QStringLiteral("^%1\\.%1\\.%1\\.%1$").arg(kField));
    return address.match(text).hasMatch();
}

// A field no further digit can be added to: three digits, a zero (no
// leading zeros) or a number that ten times over is past 255.
bool IsCompleteField(const QString& field) {
    return field.size() == 3 || field == u"0" || field.toInt() * 10 > kLargestField;
}

int FieldStart(const QString& text, int position) {
    // lastIndexOf() searches the whole text from -1, so the first field is
    // told apart here.
    return position == 0 ? 0 : text.lastIndexOf(u'.', position - 1) + 1;
}

int FieldEnd(const QString& text, int position) {
    const int dot = text.indexOf(u'.', position);
    return dot < 0 ? text.size() : dot;
}

bool IsLastField(const QString& text, int fieldStart) {
    return text.left(fieldStart).count(u'.') == kFields - 1;
}

struct Typed {
    QString text;
    int cursor;
};

Typed Insert(const QString& text, int position, const QString& inserted) {
    return {text.left(position) + inserted + text.mid(position), position + int(inserted.size())};
}

// A dot steps over the dot at the cursor, adds nothing to an empty field
// (so that no field is left blank by typing), and otherwise ends the field
// while there is a field left to start.
std::optional<Typed> TypeDot(const QString& text, int position) {
    if (position < text.size() && text[position] == u'.') {
        return Typed{text, position + 1};
    }
    if (position == FieldStart(text, position)) {
        return Typed{text, position};
    }
    if (text.count(u'.') >= kFields - 1) {
        return std::nullopt;
    }
    return Insert(text, position, QStringLiteral("."));
}

// A digit goes into the field at the cursor; when it completes a field that
// is not the last, the dot after it is added so that typing goes on in the
// next field. A complete field that cannot take the digit passes it on to
// the start of the next field.
std::optional<Typed> TypeDigit(const QString& text, int position, QChar digit) {
    const int start = FieldStart(text, position);
    const int end = FieldEnd(text, position);
    const QString grown = text.mid(start, position - start) + digit + text.mid(position, end - position);
    if (IsField(grown)) {
        Typed typed = Insert(text, position, QString(digit));
        const bool typedAtTheEnd = position == text.size();
        if (typedAtTheEnd && IsCompleteField(grown) && !IsLastField(text, start)) {
            typed = Insert(typed.text, typed.cursor, QStringLiteral("."));
        }
        return typed;
    }
    if (position != end || !IsCompleteField(text.mid(start, end - start)) || IsLastField(text, start)) {
        return std::nullopt;
    }
    // The dot is missing when it was deleted after the field was completed.
    return end < text.size() ? TypeDigit(text, end + 1, digit) : TypeDigit(text + u'.', end + 1, digit);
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
    setText(IsAddress(address) ? address : QString());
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

void IpAddressEdit::paste() {
    const QString pasted = QGuiApplication::clipboard()->text().trimmed();
    if (!isReadOnly() && IsAddress(pasted)) {
        ChangeTo(pasted, pasted.size());
        return;
    }
    QLineEdit::paste();
}

void IpAddressEdit::keyPressEvent(QKeyEvent* event) {
    if (!isReadOnly()) {
        bool handled = false;
        const Qt::KeyboardModifiers modifiers =
            event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
        const QString typed = event->text();
        if (event->matches(QKeySequence::Paste)) {
            paste();
            handled = true;
        } else if (event->key() == Qt::Key_Backspace && modifiers == Qt::NoModifier) {
            handled = StepBackOverDot();
        } else if (modifiers == Qt::NoModifier && typed.size() == 1 &&
                   (typed[0] == u'.' || (typed[0] >= u'0' && typed[0] <= u'9'))) {
            handled = TypeCharacter(typed[0]);
        }
        if (handled) {
            event->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void IpAddressEdit::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The menu's Paste may be connected to QLineEdit::paste(), which is not
    // virtual; it is told by its label, which QLineEdit translates itself.
    const QString pasteLabel = QLineEdit::tr("&Paste");
    for (QAction* action : menu->actions()) {
        if (action->text().section(u'\t', 0, 0) == pasteLabel) {
            disconnect(action, &QAction::triggered, this, nullptr);
            connect(action, &QAction::triggered, this, &IpAddressEdit::paste);
        }
    }
    menu->popup(event->globalPos());
}

bool IpAddressEdit::TypeCharacter(QChar typed) {
    // What is typed replaces the selection, as in any line edit.
    const int position = hasSelectedText() ? selectionStart() : cursorPosition();
    const QString remaining = QString(text()).remove(position, selectedText().size());
    const std::optional<Typed> result =
        typed == u'.' ? TypeDot(remaining, position) : TypeDigit(remaining, position, typed);
    if (!result || !ChangeTo(result->text, result->cursor)) {
        emit inputRejected();
    }
    return true;
}

bool IpAddressEdit::StepBackOverDot() {
    const QString current = text();
    const int position = cursorPosition();
    const bool atFieldStart = position > 0 && current[position - 1] == u'.';
    if (hasSelectedText() || !atFieldStart || FieldEnd(current, position) == position) {
        return false;
    }
    setCursorPosition(position - 1);
    return true;
}

bool IpAddressEdit::ChangeTo(const QString& wanted, int cursor) {
    const QString current = text();
    if (wanted != current) {
        if (!CanBecomeAddress(wanted)) {
            return false;
        }
        // Only the part that differs is replaced, in one insert(), so that
        // the change is one step of the undo history.
        const int shorter = int(std::min(current.size(), wanted.size()));
        int kept = 0;
        while (kept < shorter && current[kept] == wanted[kept]) {
            ++kept;
        }
        int keptAtEnd = 0;
        while (keptAtEnd < shorter - kept &&
               current[current.size() - 1 - keptAtEnd] == wanted[wanted.size() - 1 - keptAtEnd]) {
            ++keptAtEnd;
        }
        const int replaced = int(current.size()) - kept - keptAtEnd;
        if (replaced > 0) {
            setSelection(kept, replaced);
        } else {
            setCursorPosition(kept);
        }
        insert(wanted.mid(kept, wanted.size() - kept - keptAtEnd));
        if (text() != wanted) {
            return false;
        }
    }
    setCursorPosition(cursor);
    return true;
}

bool IpAddressEdit::CanBecomeAddress(const QString& candidate) const {
    QString copy = candidate;
    int position = 0;
    return candidate.size() <= maxLength() && validator()->validate(copy, position) != QValidator::Invalid;
}

}  // namespace ui
