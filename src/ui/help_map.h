// The map of a help file: which topic of the HTML file each context id
// opens. It is a text file beside the help file with the same base name and
// the suffix ".map", one "id = topic" a line, where the topic is the name of
// an anchor (an id) in the HTML file. Blank lines and lines starting with '#'
// are skipped, and so is a line that is not of that form.
#pragma once

#include <QHash>
#include <QString>
#include <optional>

namespace ui {

using HelpMap = QHash<int, QString>;

// "<folder>/<base name>.map" for "<folder>/<base name>.<suffix>".
QString HelpMapPath(const QString& helpFilePath);

// The map read from `mapPath`; nothing when the file cannot be read.
std::optional<HelpMap> ReadHelpMap(const QString& mapPath);

// The map read from the text of a map file.
HelpMap ParseHelpMap(const QString& text);

}  // namespace ui
