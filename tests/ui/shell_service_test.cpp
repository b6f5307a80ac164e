// Opening targets: the desktop's way by default, through QDesktopServices,
// or the installed handler.
#include "ui/shell_service.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QObject>
#include <QUrl>

namespace {

// Stands in for the desktop's programs: QDesktopServices hands the URLs of
// the schemes it is registered for to Open instead of starting a program.
class DesktopRecorder : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kSchemes[] = {"http", "file", "x-discovery-test"};

    DesktopRecorder() {
        for (const char* scheme : kSchemes) QDesktopServices::setUrlHandler(scheme, this, "Open");
    }
    ~DesktopRecorder() override {
        for (const char* scheme : kSchemes) QDesktopServices::unsetUrlHandler(scheme);
    }

    QList<QUrl> opened;

public slots:
    void Open(const QUrl& url) { opened.append(url); }
};

TEST(ShellService, WithoutAHandlerTheDesktopOpensTheTargetReadAsAnAddress) {
    struct Row {
        QString target;
        QUrl opened;
    };
    const Row rows[] = {
        {"x-discovery-test:printer/status", QUrl("x-discovery-test:printer/status")},
        // A bare host name is a web address, a path a local file.
        {"printer.example/status", QUrl("http://printer.example/status")},
        {"/usr/share/doc/readme.html", QUrl::fromLocalFile("/usr/share/doc/readme.html")},
    };
    for (const Row& row : rows) {
        DesktopRecorder desktop;
        EXPECT_TRUE(ui::OpenWithShell(row.target)) << row.target.toStdString();
        EXPECT_EQ(desktop.opened, QList<QUrl>{row.opened}) << row.target.toStdString();
    }
}

TEST(ShellService, AnEmptyTargetOpensNothing) {
    DesktopRecorder desktop;
    int handled = 0;
    const ui::OpenUrlHandler previous = ui::SetOpenUrlHandler([&](const QString&) { return ++handled > 0; });
    EXPECT_FALSE(ui::OpenWithShell(QString()));
    EXPECT_FALSE(ui::OpenWithShell("   "));
    ui::SetOpenUrlHandler(previous);
    EXPECT_FALSE(ui::OpenWithShell(QString()));
    EXPECT_EQ(handled, 0);
    EXPECT_TRUE(desktop.opened.isEmpty());
}

TEST(ShellService, AHandlerReplacesTheDesktopUntilItIsTakenAway) {
    DesktopRecorder desktop;
    QStringList first;
    QStringList second;
    const ui::OpenUrlHandler original = ui::SetOpenUrlHandler([&](const QString& target) {
        first.append(target);
        return false;
    });
    EXPECT_FALSE(ui::OpenWithShell("x-discovery-test:one"));
    ui::OpenUrlHandler replaced = ui::SetOpenUrlHandler([&](const QString& target) {
        second.append(target);
        return true;
    });
    EXPECT_TRUE(ui::OpenWithShell("x-discovery-test:two"));
    // The handler handed back is the one that was installed.
    ASSERT_TRUE(replaced);
    EXPECT_FALSE(replaced("x-discovery-test:three"));
    ui::SetOpenUrlHandler({});
    EXPECT_TRUE(ui::OpenWithShell("x-discovery-test:four"));
    ui::SetOpenUrlHandler(original);

    EXPECT_EQ(first, (QStringList{"x-discovery-test:one", "x-discovery-test:three"}));
    EXPECT_EQ(second, QStringList{"x-discovery-test:two"});
    EXPECT_EQ(desktop.opened, QList<QUrl>{QUrl("x-discovery-test:four")});
}

}  // namespace

#include "shell_service_test.moc"
