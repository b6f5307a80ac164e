#include "ui/platform_probe.h"

#include <xcb/xcb.h>

#include <QByteArray>
#include <QList>
#include <QtGlobal>

namespace ui {

namespace {

std::optional<std::string> Variable(const char* name) {
    if (!qEnvironmentVariableIsSet(name)) {
        return std::nullopt;
    }
    return qgetenv(name).toStdString();
}

// The plugin names in the order Qt tries them: QT_QPA_PLATFORM is a list
// separated by ';', each name possibly followed by ':' and its options.
QList<QByteArray> PlatformNames(const PlatformEnvironment& environment) {
    if (!environment.qpaPlatform || environment.qpaPlatform->empty()) {
        return {QByteArrayLiteral("xcb")};
    }
    QList<QByteArray> names;
    for (const QByteArray& entry : QByteArray::fromStdString(*environment.qpaPlatform).split(';')) {
        const qsizetype options = entry.indexOf(':');
        names.append((options < 0 ? entry : entry.left(options)).trimmed().toLower());
    }
    return names;
}

}  // namespace

PlatformEnvironment CurrentPlatformEnvironment() {
    return {Variable("QT_QPA_PLATFORM"), Variable("DISPLAY")};
}

bool PlatformCanStart(const PlatformEnvironment& environment, std::string& why) {
    bool triedXcb = false;
    std::string unchecked;
    for (const QByteArray& name : PlatformNames(environment)) {
        if (name == "offscreen" || name == "minimal") {
            return true;
        }
        if (name == "xcb") {
            triedXcb = true;
            if (environment.display && !environment.display->empty() &&
                XDisplayAnswers(*environment.display)) {
                return true;
            }
        } else if (unchecked.empty() && !name.isEmpty()) {
            unchecked = name.toStdString();
        }
    }
    // A platform that is not checked here might end the process when it
    // fails, so only the ones checked count.
    why = triedXcb || unchecked.empty()
              ? "no display"
              : "the window platform \"" + unchecked + "\" cannot be checked before it starts";
    return false;
}

bool PlatformCanStart(std::string& why) {
    return PlatformCanStart(CurrentPlatformEnvironment(), why);
}

bool XDisplayAnswers(const std::string& display) {
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    const bool answers = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return answers;
}

}  // namespace ui
