// An IPv4 address control: one line edit that takes only what can still
// become a dotted address of four fields, each 0-255. It is kept one text
// field so that a screen reader reads and edits the address as one value.
//
// From the keyboard it behaves as four fields: a dot moves on to the next
// field, a digit that completes a field adds the dot after it, Backspace at
// the start of a field steps back over the dot, and a pasted whole address
// replaces the contents. The validator stays the last word on every change.
#pragma once

#include <QLineEdit>
#include <QString>

class QContextMenuEvent;
class QKeyEvent;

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

public slots:
    // Clipboard text that, trimmed, is a whole address replaces the contents
    // wherever the cursor is; any other text is inserted as QLineEdit does.
    // QLineEdit::paste() is not virtual, so this hides it: it is what a call
    // on an IpAddressEdit, the paste keys and the context menu reach, but a
    // call through a QLineEdit pointer still gets the plain insertion.
    void paste();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    bool TypeCharacter(QChar typed);
    bool StepBackOverDot();
    // Makes the contents `wanted` in one validated, undoable change and puts
    // the cursor at `cursor`; false when the validator refuses it.
    bool ChangeTo(const QString& wanted, int cursor);
    bool CanBecomeAddress(const QString& candidate) const;
};

}  // namespace ui
