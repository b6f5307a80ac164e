/*
 * Turns a label into a link whose text is also the address it opens. Mouse, keyboard and screen
 * reader all end in StaticLink::Activate, which copies the text to target and lets Navigate hand
 * it to the desktop. A label with a pixmap, movie or picture acts as a plain image instead;
 * ShowsText makes that distinction, and UpdateLinkState adjusts cursor and focus to it. Subclass
 * swaps an existing QLabel for a StaticLink in place.
 */
#include "ui/hyperlink.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPicture>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <algorithm>

#include "ui/beep.h"
#include "ui/shell_service.h"

namespace ui {

namespace {

// A link for screen readers: role Link, named by the text it opens, with the
// press action of a click.
class StaticLinkAccessible : public QAccessibleWidget {
public:
    explicit StaticLinkAccessible(StaticLink* link) : QAccessibleWidget(link, QAccessible::Link) {}

    // Asked afresh on each query, so the role follows a later change between text and picture,
    // unlike the role given to the base constructor.
    QAccessible::Role role() const override {
        return link()->ShowsText() ? QAccessible::Link : QAccessible::Graphic;
    }

    QString text(QAccessible::Text kind) const override {
        // An accessible name set explicitly takes precedence over the link text.
        if (kind == QAccessible::Name && link()->accessibleName().isEmpty()) return link()->LinkText();
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.linked = link()->ShowsText();
        return state;
    }

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (link()->ShowsText()) names.prepend(pressAction());
        return names;
    }

    void doAction(const QString& name) override {
        if (name == pressAction()) {
            link()->Activate();
        } else {
            QAccessibleWidget::doAction(name);
        }
    }

private:
    // The cast holds because the constructor accepts only a StaticLink.
    StaticLink* link() const { return static_cast<StaticLink*>(widget()); }
};

QAccessibleInterface* StaticLinkAccessibleFactory(const QString& className, QObject* object) {
    // Returning null leaves other classes to Qt's remaining factories.
    if (className != QLatin1String(StaticLink::staticMetaObject.className())) return nullptr;
    auto* link = qobject_cast<StaticLink*>(object);
    return link ? new StaticLinkAccessible(link) : nullptr;
}

void InstallAccessibleFactoryOnce() {
    // The comma expression installs the factory and yields true; being a static initialiser, it
    // runs once however many links are created.
    static const bool installed = (QAccessible::installFactory(&StaticLinkAccessibleFactory), true);
    (void)installed;
}

// Puts `link`, which was just created, where `label` stands in its window's
// focus chain. Qt reorders only widgets that take the focus, so both take it
// for the move (the label is about to go).
void TakeFocusChainPlace(QWidget* label, QWidget* link) {
    const Qt::FocusPolicy linkPolicy = link->focusPolicy();
    label->setFocusPolicy(Qt::TabFocus);
    link->setFocusPolicy(Qt::TabFocus);
    // With the chain A, label, B this gives A, label, link, B; deleting the label then leaves the
    // link in its place.
    QWidget::setTabOrder(label, link);
    // Only the link's policy needs restoring, and a picture must get its NoFocus back.
    link->setFocusPolicy(linkPolicy);
}

}  // namespace

bool Hyperlink::Navigate() {
    if (target.isEmpty()) return false;
    return OpenWithShell(target);
}

StaticLink::StaticLink(QWidget* parent) : StaticLink(QString(), parent) {}

StaticLink::StaticLink(const QString& text, QWidget* parent) : QLabel(text, parent) {
    InstallAccessibleFactoryOnce();
    // Plain text keeps an address containing '<' from being interpreted as markup.
    setTextFormat(Qt::PlainText);
    // The dialog's background shows through.
    setAutoFillBackground(false);
    UpdateLinkState();
}

// Returns the widget to use from now on. Unless the label is already a StaticLink, it is deleted,
// so callers must drop their pointers to it.
StaticLink* StaticLink::Subclass(QLabel* existing) {
    if (existing == nullptr) return nullptr;
    if (auto* link = qobject_cast<StaticLink*>(existing)) return link;

    QWidget* parent = existing->parentWidget();
    auto* link = new StaticLink(parent);
    link->setObjectName(existing->objectName());
    for (const QByteArray& name : existing->dynamicPropertyNames()) {
        link->setProperty(name.constData(), existing->property(name.constData()));
    }
    if (!existing->pixmap().isNull()) {
        link->setPixmap(existing->pixmap());
    } else if (existing->movie() != nullptr) {
        link->setMovie(existing->movie());
    } else if (!existing->picture().isNull()) {
        link->setPicture(existing->picture());
    } else {
        link->setText(existing->text());
    }
    link->setAlignment(existing->alignment());
    link->setWordWrap(existing->wordWrap());
    link->setMargin(existing->margin());
    link->setIndent(existing->indent());
    // An inherited font is not copied: setting it explicitly would stop the link from following
    // its parent's font.
    if (existing->testAttribute(Qt::WA_SetFont)) link->setFont(existing->font());
    link->setToolTip(existing->toolTip());
    link->setWhatsThis(existing->whatsThis());
    link->setAccessibleDescription(existing->accessibleDescription());
    link->setSizePolicy(existing->sizePolicy());
    link->setMinimumSize(existing->minimumSize());
    link->setMaximumSize(existing->maximumSize());
    // WA_ForceDisabled tells a label disabled itself from one whose parent is disabled. Testing
    // isEnabled() would leave the link disabled after the parent is enabled again.
    link->setEnabled(!existing->testAttribute(Qt::WA_ForceDisabled));
    link->setGeometry(existing->geometry());
    // Must precede TakeFocusChainPlace, which saves and restores the focus policy chosen here.
    link->UpdateLinkState();

    if (parent != nullptr && parent->layout() != nullptr) {
        // replaceWidget returns the old layout item, which the caller owns; deleting it does not
        // delete the label.
        delete parent->layout()->replaceWidget(existing, link);
    }
    link->stackUnder(existing);
    TakeFocusChainPlace(existing, link);
    // In a dialog not yet shown, isVisible() is false for every child and would hide the link for
    // good; isVisibleTo() ignores the parent's own state.
    link->setVisible(parent != nullptr ? existing->isVisibleTo(parent) : existing->isVisible());
    delete existing;
    return link;
}

QString StaticLink::LinkText() const {
    QString text = this->text();
    // A doubled ampersand stands for one, so "a?x=1&&y=2" opens and displays as "a?x=1&y=2"; a
    // single one is kept.
    return text.replace(QStringLiteral("&&"), QStringLiteral("&"));
}

bool StaticLink::Activate() {
    // Overwrites target on each activation, so a value assigned earlier has no effect here. Empty
    // text fails silently; only a failed launch beeps.
    target = LinkText();
    if (target.isEmpty()) return false;
    if (Navigate()) return true;
    Beep();
    return false;
}

bool StaticLink::ShowsText() const {
    return pixmap().isNull() && movie() == nullptr && picture().isNull();
}

bool StaticLink::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::FontChange:
            // Drops the cached underlined font, which LinkFont rebuilds from the new one at the
            // next paint.
            linkFont_.reset();
            break;
        case QEvent::Polish:
        case QEvent::Enter:
            UpdateLinkState();
            break;
        default:
            break;
    }
    return QLabel::event(event);
}

void StaticLink::paintEvent(QPaintEvent* event) {
    // QLabel's setters are not virtual, so a change between text and picture
    // is only seen here.
    UpdateLinkState();
    if (!ShowsText()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    const int inset = margin();
    QRect area = contentsRect().adjusted(inset, inset, -inset, -inset);
    // Resolves the alignment for the layout direction: right to left, AlignLeft becomes AlignRight
    // and the indent is taken from the other edge.
    const Qt::Alignment alignment = QStyle::visualAlignment(layoutDirection(), this->alignment());
    // A positive indent moves the text away from the edge it is aligned to.
    const int indent = std::max(0, this->indent());
    if (alignment & Qt::AlignLeft) {
        area.setLeft(area.left() + indent);
    } else if (alignment & Qt::AlignRight) {
        area.setRight(area.right() - indent);
    }
    int flags = static_cast<int>(alignment);
    if (wordWrap()) flags |= Qt::TextWordWrap;
    painter.setFont(LinkFont());
    painter.setPen(isEnabled() ? QColor(kLinkColour)
                               : palette().color(QPalette::Disabled, QPalette::WindowText));
    QRect drawn;
    // drawText reports the box the text really occupies, so the focus frame surrounds the text
    // rather than the whole widget.
    painter.drawText(area, flags, LinkText(), &drawn);
    if (hasFocus() && !drawn.isEmpty()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        // Widens the frame by a pixel on each side, clipped to the widget: text spanning x 0 to 49
        // gets a frame from 0 to 50.
        option.rect = drawn.adjusted(-1, 0, 1, 0) & rect();
        option.backgroundColor = palette().color(backgroundRole());
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

void StaticLink::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && ShowsText()) {
        leftPressed_ = true;
        event->accept();
        return;
    }
    QLabel::mousePressEvent(event);
}

void StaticLink::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && leftPressed_) {
        // Cleared before activation, so one press opens the link at most once.
        leftPressed_ = false;
        event->accept();
        // A press that is dragged off the link and released there is no click.
        if (rect().contains(event->position().toPoint())) Activate();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

void StaticLink::keyPressEvent(QKeyEvent* event) {
    const bool activates =
        event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space;
    // Enter on the numeric keypad carries KeypadModifier, which is therefore ignored; Ctrl+Enter
    // and the like go to QLabel.
    if (activates && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && ShowsText()) {
        event->accept();
        Activate();
        return;
    }
    QLabel::keyPressEvent(event);
}

// Runs on every paint, so the cursor is set only when it differs. A focus policy assigned from
// outside lasts only until the next call.
void StaticLink::UpdateLinkState() {
    if (ShowsText()) {
        if (!testAttribute(Qt::WA_SetCursor) || cursor().shape() != Qt::PointingHandCursor) {
            setCursor(Qt::PointingHandCursor);
        }
        setFocusPolicy(Qt::StrongFocus);
    } else {
        if (testAttribute(Qt::WA_SetCursor)) unsetCursor();
        setFocusPolicy(Qt::NoFocus);
    }
}

// The reference points into the cache and holds only until the next font change.
const QFont& StaticLink::LinkFont() {
    if (!linkFont_) {
        linkFont_ = font();
        linkFont_->setUnderline(true);
    }
    return *linkFont_;
}

}  // namespace ui
