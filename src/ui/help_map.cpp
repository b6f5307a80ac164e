/*
 * Finds, loads and parses the map that ties context ids to help topics. Reading is kept apart from
 * parsing, so ParseHelpMap works on text from any source.
 */
#include "ui/help_map.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>

namespace ui {

QString HelpMapPath(const QString& helpFilePath) {
    const QFileInfo info(helpFilePath);
    // Only the last suffix is replaced: "guide.v2.html" gives "guide.v2.map".
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".map"));
}

std::optional<HelpMap> ReadHelpMap(const QString& mapPath) {
    QFile file(mapPath);
    // An unreadable file gives nothing, while an empty one gives an empty map.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return std::nullopt;
    return ParseHelpMap(QString::fromUtf8(file.readAll()));
}

HelpMap ParseHelpMap(const QString& text) {
    HelpMap map;
    for (const QString& rawLine : text.split(QLatin1Char('\n'))) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        // The first '=' splits the line, so "12 = a=b" maps 12 to "a=b".
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0) continue;
        bool isNumber = false;
        const int id = line.left(equals).trimmed().toInt(&isNumber, 10);
        const QString topic = line.mid(equals + 1).trimmed();
        const bool oneWord = std::none_of(topic.cbegin(), topic.cend(), [](QChar c) { return c.isSpace(); });
        if (!isNumber || topic.isEmpty() || !oneWord) continue;
        // A repeated id replaces the earlier topic: the last line wins.
        map.insert(id, topic);
    }
    return map;
}

}  // namespace ui
