// The help viewer: a window of its own that shows one of our HTML help files
// at the topic a dialog's context id names (see help_map.h for the map of
// context ids to topics).
#pragma once

#include <QString>
#include <QTextBrowser>

namespace ui {

// A top-level browser of one help file. Links inside the file and to other
// local files open in the viewer; any other address opens with the desktop
// (OpenWithShell). Tab and Shift+Tab move between links, Enter follows one,
// Alt+Left goes back, and Escape closes the window. The window title is the
// file's <title>. A closed viewer deletes itself.
class HelpViewer : public QTextBrowser {
    Q_OBJECT

public:
    explicit HelpViewer(const QString& helpFilePath);
    ~HelpViewer() override;

    // The help file, as a canonical path.
    const QString& helpFilePath() const { return helpFilePath_; }

    // Shows the window at `topic`, an anchor of the help file, and raises it.
    // `caller` is the window the help is for: a new viewer opens over it, and
    // the viewer is kept a transient window of it, so that it stays usable
    // while the caller is a modal dialog.
    void ShowTopic(const QString& topic, QWidget* caller);

    // The native window id, as the handle ShowHelp returns.
    void* handle();

    // The open viewer of a handle, or null once it is closed.
    static HelpViewer* FromHandle(void* handle);
    // The open viewer of a help file (a canonical path), or null.
    static HelpViewer* ForFile(const QString& canonicalPath);

protected:
    void doSetSource(const QUrl& url, QTextDocument::ResourceType type) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void UpdateTitle();
    void PlaceOver(QWidget* caller);

    QString helpFilePath_;
    bool closed_ = false;
};

// Opens the help viewer of `helpFilePath` at the topic that the file's map
// gives `contextId`, reusing the viewer that already shows that file, and
// returns the viewer's handle. A missing or unreadable help file or map, or
// a context id the map does not list, shows nothing and returns null.
void* ShowHelp(QWidget* caller, const QString& helpFilePath, int contextId);

// Closes the viewer of `handle`; nothing for a null or closed one.
void CloseHelp(void* handle);

// True while the viewer of `handle` is open.
bool HelpWindowIsLive(void* handle);

}  // namespace ui
