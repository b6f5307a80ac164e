// Hyperlinks: a target that opens with the desktop, and a static text
// control that shows its text as a link and opens it when clicked.
#pragma once

#include <QFont>
#include <QLabel>
#include <QString>
#include <optional>
#include <utility>

namespace ui {

// A target (a web address or a file) that Navigate opens with the desktop.
class Hyperlink {
public:
    Hyperlink() = default;
    explicit Hyperlink(QString linkTarget) : target(std::move(linkTarget)) {}
    virtual ~Hyperlink() = default;

    // Opens the target with OpenWithShell. An empty target opens nothing and
    // returns false.
    virtual bool Navigate();

    QString target;
};

// A static text shown as a link: blue RGB(0,0,255) and underlined, on a
// transparent background, with the hand cursor. A left click, or Enter or
// Space while it has the focus, opens its text: the target is taken from the
// text on every activation, with each "&&" read as "&"; an empty text opens
// nothing, and a target that does not open sounds Beep(). The link takes the
// focus from the Tab key and is exposed to screen readers as a link named by
// that target text.
//
// Only a text static looks like a link. While the control shows a picture
// (a pixmap, movie or picture) it is drawn as a plain label, without the
// hand cursor or focus; its text is empty then, so a click opens nothing.
class StaticLink : public QLabel, public Hyperlink {
    Q_OBJECT

public:
    static constexpr QRgb kLinkColour = qRgb(0, 0, 255);

    explicit StaticLink(QWidget* parent = nullptr);
    explicit StaticLink(const QString& text, QWidget* parent = nullptr);

    // Qt cannot change the class of a widget that exists, so a label of a
    // dialog becomes a link by replacement: a StaticLink takes the label's
    // place in its parent (geometry, place in a layout, stacking and tab
    // order) with its object name, dynamic properties, text or picture,
    // alignment, word wrap, margin, indent, explicitly set font, tool tip,
    // size constraints, enabled state and visibility. The label is destroyed;
    // the returned link replaces every pointer to it. A label that already is
    // a StaticLink is returned as it is; null gives null.
    static StaticLink* Subclass(QLabel* existing);

    // The target an activation opens now: the text with "&&" read as "&".
    QString LinkText() const;

    // What a click does: refreshes `target` from the text, then opens it
    // unless it is empty, and beeps when that fails. True when it opened.
    bool Activate();

    // True while the control shows text rather than a picture.
    bool ShowsText() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The cursor and focus policy of a link, or of a plain picture.
    void UpdateLinkState();
    // An underlined copy of the control's font, made on first use and again
    // after the font changes.
    const QFont& LinkFont();

    std::optional<QFont> linkFont_;
    bool leftPressed_ = false;
};

}  // namespace ui
