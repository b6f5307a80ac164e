#include "ui/dialog.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTimerEvent>
#include <QWindow>
#include <algorithm>
#include <functional>
#include <utility>

#include "caller/language_library.h"
#include "ui/check_list_box.h"
#include "ui/ip_address_edit.h"
#include "ui/list_view.h"
#include "ui/mnemonic.h"
#include "ui/native_window.h"

namespace ui {

namespace {

// A template's buttons must carry these ids to reach OnOK, OnCancel and OnHelp through OnCommand.
// The first two also serve as results of RunModal, and reject() looks up the Cancel button by its
// id.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdHelp = 9;

// A group box's mnemonic moves the focus to the control after the box; the
// controls it frames are the dialog's children, not its own, so its built-in
// search among its children would find nothing.
class MnemonicGroupBox : public QGroupBox {
public:
    MnemonicGroupBox(const QString& title, QWidget* parent, std::function<void(QWidget*)> onMnemonic)
        : QGroupBox(title, parent), onMnemonic_(std::move(onMnemonic)) {}

protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::Shortcut) {
            // QGroupBox's own handling is skipped. The box passes itself on, because FocusAfter
            // needs it as the starting point of its search.
            onMnemonic_(this);
            return true;
        }
        return QGroupBox::event(event);
    }

private:
    std::function<void(QWidget*)> onMnemonic_;
};

// The kinds that show no text of their own and take their accessible name
// from the static before them.
bool IsNamedByLabel(ControlKind kind) {
    switch (kind) {
        case ControlKind::Edit:
        case ControlKind::IpAddress:
        case ControlKind::DropDownList:
        case ControlKind::CheckListBox:
        case ControlKind::ListView:
            return true;
        default:
            return false;
    }
}

// CenterText wins when both style bits are set; with neither, the text is left-aligned.
Qt::Alignment HorizontalAlignment(uint32_t styles) {
    if (styles & style::CenterText) {
        return Qt::AlignHCenter;
    }
    if (styles & style::RightText) {
        return Qt::AlignRight;
    }
    return Qt::AlignLeft;
}

QWidget* NewEdit(const ControlTemplate& control, QWidget* parent) {
    if (control.styles & style::Multiline) {
        auto* edit = new QPlainTextEdit(control.text, parent);
        edit->setReadOnly(control.styles & style::ReadOnly);
        // Tab moves on, as in every other control of a dialog.
        edit->setTabChangesFocus(true);
        return edit;
    }
    auto* edit = new QLineEdit(control.text, parent);
    if (control.textLimit > 0) {
        edit->setMaxLength(control.textLimit);
    }
    if (control.styles & style::Password) {
        edit->setEchoMode(QLineEdit::Password);
    }
    edit->setReadOnly(control.styles & style::ReadOnly);
    if (control.styles & style::Number) {
        edit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    }
    edit->setAlignment(HorizontalAlignment(control.styles) | Qt::AlignVCenter);
    return edit;
}

}  // namespace

QString ControlObjectName(int id) {
    return QStringLiteral("control-%1").arg(id);
}

Dialog::Dialog(const DialogTemplate& dialogTemplate, QWidget* parent)
    : QDialog(parent), templateId_(dialogTemplate.id), base_(BaseUnitsOf(font())) {
    setWindowTitle(dialogTemplate.caption);
    setFixedSize(DialogUnitsToPixels(QRect(QPoint(0, 0), dialogTemplate.size), base_).size());

    QButtonGroup* radios = nullptr;
    QWidget* previousInTabOrder = nullptr;
    for (const ControlTemplate& control : dialogTemplate.controls) {
        if (control.styles & style::Group) {
            radios = nullptr;
        }
        QWidget* widget = Build(control);
        Entry entry{control.id, control.kind, widget, control.text, nullptr, nullptr};

        if (control.kind == ControlKind::RadioButton) {
            if (radios == nullptr) {
                radios = new QButtonGroup(this);
            }
            radios->addButton(static_cast<QAbstractButton*>(widget));
            entry.radios = radios;
        }
        if (IsNamedByLabel(control.kind) && !controls_.empty() &&
            controls_.back().kind == ControlKind::Static) {
            entry.label = static_cast<QLabel*>(controls_.back().widget);
            entry.label->setBuddy(widget);
            widget->setAccessibleName(WithoutMnemonic(controls_.back().text));
        }

        widget->setProperty(kControlIdProperty, control.id);
        widget->setObjectName(ControlObjectName(control.id));
        widget->setGeometry(DialogUnitsToPixels(control.place, base_));
        if (control.styles & style::Disabled) {
            widget->setEnabled(false);
        }
        if (control.styles & style::Hidden) {
            widget->setVisible(false);
        }
        if ((control.styles & style::NoTabStop) && (widget->focusPolicy() & Qt::TabFocus)) {
            widget->setFocusPolicy(Qt::ClickFocus);
        }
        if (widget->focusPolicy() != Qt::NoFocus) {
            if (previousInTabOrder != nullptr) {
                setTabOrder(previousInTabOrder, widget);
            }
            previousInTabOrder = widget;
        }
        controls_.push_back(entry);
    }
    // Only now is it known which statics label a control (and so show
    // their mnemonic).
    for (const Entry& entry : controls_) {
        if (entry.kind == ControlKind::Static) {
            ShowStaticText(entry);
        }
    }
    // F1 reaches OnHelp before the focused control sees it.
    QCoreApplication::instance()->installEventFilter(this);
}

Dialog::~Dialog() {
    // Taken off before the members are destroyed, so that events sent while the child widgets go
    // down no longer pass through eventFilter.
    QCoreApplication::instance()->removeEventFilter(this);
}

QWidget* Dialog::Build(const ControlTemplate& control) {
    const int id = control.id;
    switch (control.kind) {
        case ControlKind::PushButton:
        case ControlKind::DefaultPushButton:
        case ControlKind::BitmapButton: {
            auto* button = new QPushButton(control.text, this);
            button->setDefault(control.kind == ControlKind::DefaultPushButton);
            if (control.kind == ControlKind::BitmapButton) {
                // Its picture comes later and shows no text; the text stays
                // its name and tip.
                button->setAccessibleName(WithoutMnemonic(control.text));
                button->setToolTip(WithoutMnemonic(control.text));
            }
            connect(button, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
            return button;
        }
        case ControlKind::Static: {
            auto* label = new QLabel(this);
            // Device and user texts are shown as written, never as markup.
            label->setTextFormat(Qt::PlainText);
            label->setWordWrap(true);
            label->setAlignment(HorizontalAlignment(control.styles) | Qt::AlignTop);
            if (control.styles & style::Border) {
                label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            }
            return label;
        }
        case ControlKind::EtchedLine: {
            auto* line = new QFrame(this);
            line->setFrameShape(control.place.height() > control.place.width() ? QFrame::VLine
                                                                               : QFrame::HLine);
            line->setFrameShadow(QFrame::Sunken);
            return line;
        }
        case ControlKind::GroupBox: {
            return new MnemonicGroupBox(control.text, this, [this](QWidget* box) { FocusAfter(box); });
        }
        case ControlKind::CheckBox:
        case ControlKind::RadioButton: {
            const bool radio = control.kind == ControlKind::RadioButton;
            QAbstractButton* button =
                radio ? static_cast<QAbstractButton*>(new QRadioButton(control.text, this))
                      : new QCheckBox(control.text, this);
            // Not clicked: an accessibility action toggles without a click,
            // and code sets the state too. A radio button counts as it
            // becomes checked; the one it unchecks is part of that change.
            connect(button, &QAbstractButton::toggled, this, [this, id, radio](bool checked) {
                if (rulesHeld_ == 0 && (checked || !radio)) OnCommand(id);
            });
            return button;
        }
        case ControlKind::Edit: {
            QWidget* edit = NewEdit(control, this);
            if (auto* line = qobject_cast<QLineEdit*>(edit)) {
                connect(line, &QLineEdit::textChanged, this, [this, id] { EditChanged(id); });
            } else {
                connect(static_cast<QPlainTextEdit*>(edit), &QPlainTextEdit::textChanged, this,
                        [this, id] { EditChanged(id); });
            }
            return edit;
        }
        case ControlKind::IpAddress: {
            auto* address = new IpAddressEdit(this);
            address->SetText(control.text);
            connect(address, &QLineEdit::textChanged, this, [this, id] { EditChanged(id); });
            return address;
        }
        case ControlKind::DropDownList: {
            auto* combo = new QComboBox(this);
            combo->setEditable(false);
            return combo;
        }
        case ControlKind::CheckListBox: {
            auto* list = new CheckListBox(this);
            connect(list, &CheckListBox::ItemCheckChanged, this,
                    [this, id](int row, bool checked) { OnCheckListItemChanged(id, row, checked); });
            return list;
        }
        case ControlKind::ListView: {
            auto* list = new ListView(this);
            list->SetSingleSelection(control.styles & style::SingleSelection);
            connect(list, &ListView::RowSelectionChanged, this,
                    [this, id](int row, bool selected) { OnListItemChanged(id, row, selected); });
            return list;
        }
    }
    return new QWidget(this);
}

// If several controls share an id, the first in template order is found, and the others cannot be
// reached by id.
const Dialog::Entry* Dialog::Find(int id) const {
    for (const Entry& entry : controls_) {
        if (entry.id == id) {
            return &entry;
        }
    }
    return nullptr;
}

void Dialog::ReplaceControl(int id, QWidget* replacement) {
    auto found =
        std::find_if(controls_.begin(), controls_.end(), [id](const Entry& entry) { return entry.id == id; });
    if (found == controls_.end() || replacement == nullptr) {
        return;
    }
    const QWidget* replaced = found->widget;
    found->widget = replacement;
    for (Entry& entry : controls_) {
        if (entry.label == replaced) {
            entry.label = qobject_cast<QLabel*>(replacement);
        }
    }
    replacement->setProperty(kControlIdProperty, id);
    replacement->setObjectName(ControlObjectName(id));
}

QWidget* Dialog::Control(int id) const {
    const Entry* entry = Find(id);
    return entry != nullptr ? entry->widget : nullptr;
}

// Like Combo and CheckList, this gives null both for an unknown id and for a control of another
// class, since qobject_cast passes null through.
ListView* Dialog::List(int id) const {
    return qobject_cast<ListView*>(Control(id));
}

QComboBox* Dialog::Combo(int id) const {
    return qobject_cast<QComboBox*>(Control(id));
}

QListWidget* Dialog::CheckList(int id) const {
    return qobject_cast<CheckListBox*>(Control(id));
}

void Dialog::EnableControl(int id, bool enabled) {
    if (QWidget* widget = Control(id)) {
        widget->setEnabled(enabled);
    }
}

bool Dialog::IsControlEnabled(int id) const {
    const QWidget* widget = Control(id);
    // Looks only at what lies below the dialog: a control still counts as enabled while the dialog
    // itself is disabled.
    return widget != nullptr && widget->isEnabledTo(this);
}

void Dialog::ShowControl(int id, bool visible) {
    if (QWidget* widget = Control(id)) {
        widget->setVisible(visible);
    }
}

bool Dialog::IsControlVisible(int id) const {
    const QWidget* widget = Control(id);
    // Tells whether the control would show along with the dialog, so the answer is already useful
    // in OnInitDialog, before the window is on screen.
    return widget != nullptr && widget->isVisibleTo(this);
}

void Dialog::ShowStaticText(const Entry& entry) {
    auto* label = static_cast<QLabel*>(entry.widget);
    // A static that labels a control shows its mnemonic and passes it on;
    // any other shows its text plain.
    label->setText(label->buddy() != nullptr ? entry.text : WithoutMnemonic(entry.text));
}

void Dialog::SetControlText(int id, const QString& text) {
    auto found =
        std::find_if(controls_.begin(), controls_.end(), [id](const Entry& entry) { return entry.id == id; });
    if (found == controls_.end()) {
        return;
    }
    Entry& entry = *found;
    QWidget* widget = entry.widget;
    switch (entry.kind) {
        case ControlKind::Static:
            entry.text = text;
            ShowStaticText(entry);
            for (const Entry& named : controls_) {
                if (named.label == widget) {
                    named.widget->setAccessibleName(WithoutMnemonic(text));
                }
            }
            break;
        case ControlKind::BitmapButton:
            widget->setAccessibleName(WithoutMnemonic(text));
            widget->setToolTip(WithoutMnemonic(text));
            static_cast<QAbstractButton*>(widget)->setText(text);
            break;
        case ControlKind::PushButton:
        case ControlKind::DefaultPushButton:
        case ControlKind::CheckBox:
        case ControlKind::RadioButton:
            static_cast<QAbstractButton*>(widget)->setText(text);
            break;
        case ControlKind::GroupBox:
            static_cast<QGroupBox*>(widget)->setTitle(text);
            break;
        case ControlKind::Edit:
            if (auto* line = qobject_cast<QLineEdit*>(widget)) {
                line->setText(text);
            } else {
                static_cast<QPlainTextEdit*>(widget)->setPlainText(text);
            }
            break;
        case ControlKind::IpAddress:
            static_cast<IpAddressEdit*>(widget)->SetText(text);
            break;
        case ControlKind::DropDownList: {
            auto* combo = static_cast<QComboBox*>(widget);
            if (const int index = combo->findText(text, Qt::MatchFixedString); index >= 0) {
                combo->setCurrentIndex(index);
            }
            break;
        }
        case ControlKind::CheckListBox: {
            auto* list = static_cast<QListWidget*>(widget);
            const QList<QListWidgetItem*> items = list->findItems(text, Qt::MatchFixedString);
            if (!items.isEmpty()) {
                list->setCurrentItem(items.first());
            }
            break;
        }
        case ControlKind::EtchedLine:
        case ControlKind::ListView:
            break;
    }
}

// An unknown id, an etched line and a list view all give an empty string, so an empty result does
// not prove that the control exists.
QString Dialog::ControlText(int id) const {
    const Entry* entry = Find(id);
    if (entry == nullptr) {
        return {};
    }
    const QWidget* widget = entry->widget;
    switch (entry->kind) {
        case ControlKind::Static:
            // Taken from the entry and not from the label, which may be showing the text with its
            // mnemonic removed.
            return entry->text;
        case ControlKind::PushButton:
        case ControlKind::DefaultPushButton:
        case ControlKind::BitmapButton:
        case ControlKind::CheckBox:
        case ControlKind::RadioButton:
            return static_cast<const QAbstractButton*>(widget)->text();
        case ControlKind::GroupBox:
            return static_cast<const QGroupBox*>(widget)->title();
        case ControlKind::Edit:
            if (const auto* line = qobject_cast<const QLineEdit*>(widget)) {
                return line->text();
            }
            return static_cast<const QPlainTextEdit*>(widget)->toPlainText();
        case ControlKind::IpAddress:
            return static_cast<const IpAddressEdit*>(widget)->Text();
        case ControlKind::DropDownList:
            return static_cast<const QComboBox*>(widget)->currentText();
        case ControlKind::CheckListBox: {
            const QListWidgetItem* current = static_cast<const QListWidget*>(widget)->currentItem();
            return current != nullptr ? current->text() : QString();
        }
        case ControlKind::EtchedLine:
        case ControlKind::ListView:
            break;
    }
    return {};
}

void Dialog::SetControlGeometry(int id, const QRect& pixels) {
    if (QWidget* widget = Control(id)) {
        widget->setGeometry(pixels);
    }
}

QRect Dialog::ControlGeometry(int id) const {
    const QWidget* widget = Control(id);
    return widget != nullptr ? widget->geometry() : QRect();
}

void Dialog::SetControlSize(int id, QSize pixels) {
    if (QWidget* widget = Control(id)) {
        widget->resize(pixels);
    }
}

void Dialog::SetChecked(int id, bool checked) {
    const Entry* entry = Find(id);
    auto* button = entry != nullptr ? qobject_cast<QAbstractButton*>(entry->widget) : nullptr;
    // Ordinary push buttons are not checkable and are left alone, as is an unknown id. The
    // setChecked calls below do not emit clicked, so a change made here does not run OnCommand.
    if (button == nullptr || !button->isCheckable()) {
        return;
    }
    // An exclusive group keeps one button checked; unchecking it needs the
    // group's rule off for the moment.
    QButtonGroup* radios = entry->radios;
    if (!checked && radios != nullptr && radios->exclusive()) {
        radios->setExclusive(false);
        button->setChecked(false);
        radios->setExclusive(true);
        return;
    }
    button->setChecked(checked);
}

bool Dialog::IsChecked(int id) const {
    const Entry* entry = Find(id);
    const auto* button = entry != nullptr ? qobject_cast<const QAbstractButton*>(entry->widget) : nullptr;
    return button != nullptr && button->isChecked();
}

// The index counts radio buttons in template order and is not the distance between ids. With radio
// buttons 10, 12 and 13 and button 12 checked, button 10 raises the index to 1 and button 12
// returns it. The result is -1 when none in the range is checked.
int Dialog::CheckedRadio(int firstId, int lastId) const {
    int index = 0;
    for (const Entry& entry : controls_) {
        if (entry.kind != ControlKind::RadioButton || entry.id < firstId || entry.id > lastId) {
            continue;
        }
        if (static_cast<const QAbstractButton*>(entry.widget)->isChecked()) {
            return index;
        }
        ++index;
    }
    return -1;
}

// A checkedId that matches no radio button in the range leaves the whole range unchecked, because
// SetChecked can clear the last checked button of a group.
void Dialog::CheckRadio(int firstId, int lastId, int checkedId) {
    for (const Entry& entry : controls_) {
        if (entry.kind == ControlKind::RadioButton && entry.id >= firstId && entry.id <= lastId) {
            SetChecked(entry.id, entry.id == checkedId);
        }
    }
}

void Dialog::FocusControl(int id) {
    if (QWidget* widget = Control(id)) {
        // As from the keyboard: an edit that takes the focus selects its text.
        widget->setFocus(Qt::TabFocusReason);
    }
}

// Goes forward from the widget in template order, passing over controls that are disabled, hidden
// or without a tab stop. The search does not wrap round: if nothing suitable follows, the focus
// stays where it is.
void Dialog::FocusAfter(const QWidget* widget) {
    bool after = false;
    for (const Entry& entry : controls_) {
        if (entry.widget == widget) {
            after = true;
            continue;
        }
        QWidget* candidate = entry.widget;
        if (after && (candidate->focusPolicy() & Qt::TabFocus) && candidate->isEnabled() &&
            candidate->isVisibleTo(this)) {
            candidate->setFocus(Qt::ShortcutFocusReason);
            return;
        }
    }
}

int Dialog::StartTimer(int id, int milliseconds) {
    // Starting an id that is already running replaces its timer; otherwise the old Qt timer would
    // go on with no entry left to stop it by.
    StopTimer(id);
    const int timer = startTimer(milliseconds);
    // Since 0 reports failure and success returns the id, callers need a nonzero id to tell the
    // two apart.
    if (timer == 0) {
        return 0;
    }
    timers_[id] = timer;
    return id;
}

void Dialog::StopTimer(int id) {
    if (auto found = timers_.find(id); found != timers_.end()) {
        killTimer(found->second);
        timers_.erase(found);
    }
}

void Dialog::StopAllTimers() {
    for (const auto& [id, timer] : timers_) {
        killTimer(timer);
    }
    timers_.clear();
}

// Finds the caller's id for Qt's timer number. Qt timers repeat, so OnTimer is called again and
// again until the id is stopped or the dialog ends.
void Dialog::timerEvent(QTimerEvent* event) {
    for (const auto& [id, timer] : timers_) {
        if (timer == event->timerId()) {
            // OnTimer may stop or start timers: the loop ends here.
            const int ours = id;
            OnTimer(ours);
            return;
        }
    }
    QDialog::timerEvent(event);
}

void Dialog::SetCloseEnabled(bool enabled) {
    closeEnabled_ = enabled;
    Qt::WindowFlags flags =
        windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
    flags.setFlag(Qt::WindowCloseButtonHint, enabled);
    if (flags == windowFlags()) {
        return;
    }
    if (QWindow* window = windowHandle()) {
        // Changing a shown widget's flags would hide and re-show it; the
        // native window takes the new hint in place.
        overrideWindowFlags(flags);
        window->setFlags(flags);
    } else {
        setWindowFlags(flags);
    }
}

void Dialog::EndDialog(int result) {
    // Lets RunModal notice an EndDialog made during OnInitDialog, when exec() has not started and
    // done() has no event loop to leave.
    ended_ = true;
    // The window's timers end with it.
    StopAllTimers();
    done(result);
}

int Dialog::RunModal() {
    ended_ = false;
    // A false return means that the window is never shown. Timers that OnInitDialog has already
    // started are stopped, and the caller sees a cancel.
    if (!OnInitDialog()) {
        StopAllTimers();
        setResult(kIdCancel);
        return kIdCancel;
    }
    if (ended_) {
        return result();
    }
    // EndDialog(kIdOk) comes back as 1 unchanged. QDialog::Rejected is 0, which is no button id,
    // so it is reported as kIdCancel, 2.
    const int ended = exec();
    return ended == QDialog::Rejected ? kIdCancel : ended;
}

bool Dialog::OnInitDialog() {
    return true;
}

// Receives the clicks of push buttons, check boxes and radio buttons alike; ids other than these
// three have no effect here.
void Dialog::OnCommand(int id) {
    switch (id) {
        case kIdOk:
            OnOK();
            break;
        case kIdCancel:
            OnCancel();
            break;
        case kIdHelp:
            OnHelp();
            break;
        default:
            break;
    }
}

void Dialog::OnOK() {
    EndDialog(kIdOk);
}

void Dialog::OnCancel() {
    EndDialog(kIdCancel);
}

// Goes straight to OnCancel, so a disabled Cancel button, which stops reject(), does not stop this
// path. SetCloseEnabled(false) does.
void Dialog::OnClose() {
    OnCancel();
}

void Dialog::OnHelp() {}

void Dialog::OnEditChange(int) {}

void Dialog::EditChanged(int id) {
    if (rulesHeld_ == 0) OnEditChange(id);
}

void Dialog::OnTimer(int) {}

void Dialog::OnPaintOver(QPainter&) {}

void Dialog::OnListItemChanged(int, int, bool) {}

void Dialog::OnCheckListItemChanged(int, int, bool) {}

// Qt's own accept() would end the dialog at once. Through OnOK the dialog can stay open, by not
// calling EndDialog.
void Dialog::accept() {
    OnOK();
}

// Without a control of id 2 the request still goes on to OnCancel.
void Dialog::reject() {
    // Escape is the Cancel button's key: while that button is disabled the
    // dialog keeps itself from being ended.
    if (const QWidget* cancel = Control(kIdCancel); cancel != nullptr && !cancel->isEnabled()) {
        return;
    }
    OnCancel();
}

void Dialog::closeEvent(QCloseEvent* event) {
    if (!closeEnabled_) {
        event->ignore();
        return;
    }
    // QDialog::closeEvent is not called, since it would call reject() on a dialog that OnClose has
    // just kept open.
    OnClose();
    // OnClose may keep the dialog open (by not ending it).
    if (isVisible()) {
        event->ignore();
    } else {
        event->accept();
    }
}

// Qt paints child widgets after their parent, so what OnPaintOver draws lies over the dialog's
// background but beneath its controls.
void Dialog::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    QPainter painter(this);
    OnPaintOver(painter);
}

bool Dialog::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if ((type == QEvent::KeyPress || type == QEvent::ShortcutOverride) && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_F1 && key->modifiers() == Qt::NoModifier) {
            if (type == QEvent::ShortcutOverride) {
                // Claimed, so that no shortcut takes F1 away; the key press
                // that follows comes here too.
                event->accept();
            } else {
                OnHelp();
            }
            return true;
        }
        // A key goes to the control with the focus first and then, when that
        // does not take it, to the controls around it: only the first counts.
        const QWidget* first = focusWidget() ? focusWidget() : this;
        if (type == QEvent::KeyPress && watched == first && OnKeyDown(key->key(), key->modifiers()))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

// False lets the key go on to the focused control.
bool Dialog::OnKeyDown(int, Qt::KeyboardModifiers) {
    return false;
}

void Dialog::ReportMissingLanguage() {
    caller::ReportLanguageLibraryMissingInDialog(NativeHandle(this));
}

}  // namespace ui
