/*
 * Shows help topics in top-level browser windows and lets callers refer to them by an opaque
 * handle. ShowHelp checks the file and its map, finds or creates the viewer of that file and has
 * ShowTopic display it. The handle is the native window id; CloseHelp and HelpWindowIsLive look it
 * up again in a shared list, so a stale handle is not dereferenced. The constructor and destructor
 * maintain that list, which has no lock and belongs to the GUI thread.
 */
#include "ui/help_viewer.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QList>
#include <QPointer>
#include <QScreen>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <optional>

#include "ui/help_map.h"
#include "ui/shell_service.h"

namespace ui {

namespace {

constexpr QSize kViewerSize{640, 520};
// Room between the text and the window's edges.
constexpr int kTextMargin = 12;

QList<QPointer<HelpViewer>>& Viewers() {
    static QList<QPointer<HelpViewer>> viewers;
    return viewers;
}

// Relative links count as local, which keeps a bare "#topic" link in the viewer.
bool OpensInViewer(const QUrl& url) {
    return url.isRelative() || url.isLocalFile() || url.scheme() == QLatin1String("qrc");
}

}  // namespace

HelpViewer::HelpViewer(const QString& helpFilePath) : QTextBrowser(nullptr), helpFilePath_(helpFilePath) {
    setAttribute(Qt::WA_DeleteOnClose);
    document()->setDocumentMargin(kTextMargin);
    resize(kViewerSize);
    connect(this, &QTextBrowser::sourceChanged, this, &HelpViewer::UpdateTitle);
    Viewers().append(this);
}

HelpViewer::~HelpViewer() {
    // The QPointer to this object is not yet cleared while this body runs, hence the comparison
    // with this besides the null test.
    Viewers().removeIf(
        [this](const QPointer<HelpViewer>& viewer) { return viewer.isNull() || viewer == this; });
}

void HelpViewer::ShowTopic(const QString& topic, QWidget* caller) {
    const bool opening = !isVisible();
    if (opening) PlaceOver(caller);
    if (caller != nullptr && caller->window()->windowHandle() != nullptr) {
        // Called for its side effect: windowHandle() is null until winId() has created the native
        // window.
        winId();
        windowHandle()->setTransientParent(caller->window()->windowHandle());
    }
    // Shown first, so that the scroll to the anchor works in the real viewport.
    if (opening) show();
    QUrl url = QUrl::fromLocalFile(helpFilePath_);
    url.setFragment(topic);
    setSource(url);
    raise();
    activateWindow();
}

void* HelpViewer::handle() {
    return reinterpret_cast<void*>(winId());
}

HelpViewer* HelpViewer::FromHandle(void* handle) {
    if (handle == nullptr) return nullptr;
    for (const QPointer<HelpViewer>& viewer : Viewers()) {
        // internalWinId() only reads the id, whereas winId() would create a native window during a
        // mere lookup.
        if (viewer && !viewer->closed_ && viewer->internalWinId() != 0 &&
            reinterpret_cast<void*>(viewer->internalWinId()) == handle) {
            return viewer;
        }
    }
    return nullptr;
}

// Compares the strings exactly, so another spelling of the same path finds nothing.
HelpViewer* HelpViewer::ForFile(const QString& canonicalPath) {
    for (const QPointer<HelpViewer>& viewer : Viewers()) {
        if (viewer && !viewer->closed_ && viewer->helpFilePath_ == canonicalPath) return viewer;
    }
    return nullptr;
}

void HelpViewer::doSetSource(const QUrl& url, QTextDocument::ResourceType type) {
    // Both setSource and followed links arrive here. An external address returns before the base
    // call, so the current page stays displayed.
    if (!OpensInViewer(url)) {
        OpenWithShell(url.toString());
        return;
    }
    QTextBrowser::doSetSource(url, type);
}

void HelpViewer::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        close();
        return;
    }
    QTextBrowser::keyPressEvent(event);
}

void HelpViewer::closeEvent(QCloseEvent* event) {
    QTextBrowser::closeEvent(event);
    // Deletion on close is deferred to the event loop. Until then the object still exists, and
    // closed_ keeps both lookups from returning it.
    if (event->isAccepted()) closed_ = true;
}

void HelpViewer::UpdateTitle() {
    QString title = documentTitle().trimmed();
    if (title.isEmpty()) title = QFileInfo(helpFilePath_).completeBaseName();
    setWindowTitle(title);
    setAccessibleName(title);
}

void HelpViewer::PlaceOver(QWidget* caller) {
    QScreen* screen = caller != nullptr ? caller->window()->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect available = screen->availableGeometry();
    const QPoint centre = caller != nullptr ? caller->window()->frameGeometry().center() : available.center();
    // Limiting the size to the available area also keeps the lower clamp bound from exceeding the
    // upper one, which std::clamp requires.
    QRect placed(QPoint(), size().boundedTo(available.size()));
    placed.moveCenter(centre);
    // QRect::right() is left + width - 1, hence the + 1: on a screen from 0 to 1919, a 640 wide
    // viewer can start at 1280 at most.
    placed.moveLeft(std::clamp(placed.left(), available.left(), available.right() - placed.width() + 1));
    placed.moveTop(std::clamp(placed.top(), available.top(), available.bottom() - placed.height() + 1));
    setGeometry(placed);
}

void* ShowHelp(QWidget* caller, const QString& helpFilePath, int contextId) {
    const QFileInfo info(helpFilePath);
    QFile file(helpFilePath);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) return nullptr;
    // The map is sought beside the path as given, before links are resolved. Failing here leaves
    // an already open viewer untouched.
    const std::optional<HelpMap> map = ReadHelpMap(HelpMapPath(helpFilePath));
    if (!map || !map->contains(contextId)) return nullptr;

    // The canonical path lets different spellings of one file, or a symbolic link to it, share a
    // viewer.
    const QString path = info.canonicalFilePath();
    HelpViewer* viewer = HelpViewer::ForFile(path);
    if (viewer == nullptr) viewer = new HelpViewer(path);
    viewer->ShowTopic(map->value(contextId), caller);
    return viewer->handle();
}

void CloseHelp(void* handle) {
    if (HelpViewer* viewer = HelpViewer::FromHandle(handle)) viewer->close();
}

bool HelpWindowIsLive(void* handle) {
    return HelpViewer::FromHandle(handle) != nullptr;
}

}  // namespace ui
