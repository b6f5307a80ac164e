// A dialog window built from a DialogTemplate, worked on by control id as
// the dialogs of the original were: every control is a child of the dialog
// at its template place (dialog units of the dialog's font), the tab order
// is the template order, and the messages of the window come to virtual
// handlers (OnInitDialog, OnCommand, OnOK, OnCancel, ...).
//
// Keyboard: Tab and the arrow keys move as in any dialog, Alt+letter takes
// a control's mnemonic (a static's mnemonic focuses the edit after it),
// Enter presses the default button, Escape is OnCancel and F1 is OnHelp
// wherever the focus is. The window's close button is OnClose.
//
// Every control carries its id as the property "controlId" and the object
// name "control-<id>". A control that shows a text has it as its accessible
// name without the '&'; an edit, address, drop-down or list is named by the
// static just before it.
#pragma once

#include <QDialog>
#include <QString>
#include <map>
#include <vector>

#include "ui/dialog_template.h"
#include "ui/dialog_units.h"

class QButtonGroup;
class QCloseEvent;
class QComboBox;
class QLabel;
class QListWidget;
class QPaintEvent;
class QPainter;
class QTimerEvent;

namespace ui {

class ListView;

// The property that holds a control's id.
inline constexpr const char* kControlIdProperty = "controlId";

// The object name of the control with `id`.
QString ControlObjectName(int id);

class Dialog : public QDialog {
    Q_OBJECT

public:
    explicit Dialog(const DialogTemplate& dialogTemplate, QWidget* parent = nullptr);
    ~Dialog() override;

    int TemplateId() const { return templateId_; }
    // The base units of the dialog's font, which the template places use.
    BaseUnits base() const { return base_; }

    // The control with `id`, null when there is none. (Several controls may
    // share an id that no code asks for, like the statics' -1; this is the
    // first of them.)
    QWidget* Control(int id) const;
    // Makes `replacement` the control `id`: a widget that has taken the
    // control's place (StaticLink::Subclass replaces a static that way).
    // The calls by id reach it from then on.
    void ReplaceControl(int id, QWidget* replacement);
    ListView* List(int id) const;
    QComboBox* Combo(int id) const;
    QListWidget* CheckList(int id) const;

    void EnableControl(int id, bool enabled);
    // The control's own state: a control counts as enabled while the dialog
    // is disabled, as visible while the dialog is hidden.
    bool IsControlEnabled(int id) const;
    void ShowControl(int id, bool visible);
    bool IsControlVisible(int id) const;

    // Buttons, statics and group boxes: their text ('&' marks the mnemonic).
    // Edits and addresses: their contents. Drop-down lists and check lists:
    // the current item (setting selects the item with that text).
    void SetControlText(int id, const QString& text);
    QString ControlText(int id) const;

    // Places in pixels, in the dialog's client coordinates.
    void SetControlGeometry(int id, const QRect& pixels);
    QRect ControlGeometry(int id) const;
    void SetControlSize(int id, QSize pixels);

    // Check boxes and radio buttons. Checking a radio button unchecks the
    // others of its group.
    void SetChecked(int id, bool checked);
    bool IsChecked(int id) const;
    // Of the radio buttons with ids firstId..lastId, in template order: the
    // index of the checked one, -1 when none is.
    int CheckedRadio(int firstId, int lastId) const;
    // Checks `checkedId` and unchecks the other radio buttons of
    // firstId..lastId (an id outside the range unchecks them all).
    void CheckRadio(int firstId, int lastId, int checkedId);

    void FocusControl(int id);

    // A timer that calls OnTimer(id) every `milliseconds` until stopped or
    // until the dialog ends; starting an id again restarts it. Returns id.
    int StartTimer(int id, int milliseconds);
    void StopTimer(int id);

    // Whether the window's close button closes the dialog. While it does not,
    // a close request is ignored and the button is taken off the frame where
    // the window manager follows the hint.
    void SetCloseEnabled(bool enabled);
    bool IsCloseEnabled() const { return closeEnabled_; }

    // Ends the dialog with `result` (1 OK, 2 Cancel): RunModal returns it.
    void EndDialog(int result);
    // OnInitDialog, then the dialog modally until EndDialog. Returns 2 at
    // once when OnInitDialog returns false, and the result of an EndDialog
    // that OnInitDialog called without showing the dialog.
    int RunModal();

    // The handlers. Each default does nothing unless said otherwise.
    virtual bool OnInitDialog();  // true
    // A button clicked; a check box checked or unchecked, a radio button
    // checked, by whatever means (the user, an accessibility action, code).
    // By default id 1 is OnOK, 2 OnCancel and 9 OnHelp.
    virtual void OnCommand(int id);
    // The text of an edit or address changed, typed or set (SetControlText,
    // an accessibility interface, a paste).
    virtual void OnEditChange(int id);
    virtual void OnOK();      // EndDialog(1)
    virtual void OnCancel();  // EndDialog(2)
    virtual void OnClose();   // OnCancel()
    virtual void OnHelp();
    virtual void OnTimer(int id);
    // Paints over the dialog's background, under its controls.
    virtual void OnPaintOver(QPainter& painter);
    // A list view's row lost or gained the selection.
    virtual void OnListItemChanged(int listId, int row, bool selected);
    // A check list box's item was checked or unchecked.
    virtual void OnCheckListItemChanged(int listId, int row, bool checked);
    // A key pressed anywhere in the dialog, before the control with the
    // focus sees it (F1 excepted, which is OnHelp). True consumes the key.
    virtual bool OnKeyDown(int key, Qt::KeyboardModifiers modifiers);

    // Escape and other rejections are OnCancel; acceptance is OnOK.
    void accept() override;
    void reject() override;

protected:
    // While one lives, the controls' changes call no OnCommand (check boxes
    // and radio buttons) and no OnEditChange: for filling the controls with
    // values whose rules run afterwards, or for a rule that sets its own
    // text. They nest.
    class RulesHeld {
    public:
        explicit RulesHeld(Dialog& dialog) : dialog_(dialog) { ++dialog_.rulesHeld_; }
        ~RulesHeld() { --dialog_.rulesHeld_; }
        RulesHeld(const RulesHeld&) = delete;
        RulesHeld& operator=(const RulesHeld&) = delete;

    private:
        Dialog& dialog_;
    };

    // Tells the user that the language library did not load, in the one
    // text that needs none.
    void ReportMissingLanguage();

    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        int id = 0;
        ControlKind kind = ControlKind::Static;
        QWidget* widget = nullptr;
        QString text;                    // statics: as set, with the '&'
        QLabel* label = nullptr;         // the static that names this control
        QButtonGroup* radios = nullptr;  // radio buttons: their group
    };

    QWidget* Build(const ControlTemplate& control);
    const Entry* Find(int id) const;
    void ShowStaticText(const Entry& entry);
    void FocusAfter(const QWidget* widget);
    void StopAllTimers();
    void EditChanged(int id);

    int templateId_;
    BaseUnits base_;
    std::vector<Entry> controls_;
    std::map<int, int> timers_;  // control-side id -> Qt timer id
    bool closeEnabled_ = true;
    bool ended_ = false;
    int rulesHeld_ = 0;
};

}  // namespace ui
