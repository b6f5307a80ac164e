// Our help file: every topic the map names is there, every link inside the
// file leads somewhere, and the file is well-formed.
#include <gtest/gtest.h>

#include <QFile>
#include <QSet>
#include <QTextBlock>
#include <QTextDocument>
#include <QXmlStreamReader>

#include "support/test_environment.h"
#include "ui/help_map.h"

namespace {

QString HelpFile() {
    return QString::fromStdString(testing_support::BuildBinFolder()) + "/DiscoveryHelp.html";
}

// A file that cannot be opened reads as an empty string, just as an empty file does. SetUp turns
// both into a failure.
QString ReadText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The anchors and the links as the viewer's document sees them.
struct DocumentLinks {
    QSet<QString> anchors;
    QSet<QString> hrefs;
};

// Walks every fragment of every block, since names and links sit in the character format of the
// text they cover. The sets keep a name once, however many fragments carry it.
DocumentLinks LinksOf(const QTextDocument& document) {
    DocumentLinks links;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextCharFormat format = fragment.fragment().charFormat();
            for (const QString& name : format.anchorNames()) links.anchors.insert(name);
            // A fragment can be an anchor by name alone, without leading anywhere, so an empty
            // href is left out.
            if (format.isAnchor() && !format.anchorHref().isEmpty()) links.hrefs.insert(format.anchorHref());
        }
    }
    return links;
}

class HelpFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        html_ = ReadText(HelpFile());
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with an
        // empty document.
        ASSERT_FALSE(html_.isEmpty()) << HelpFile().toStdString();
        document_.setHtml(html_);
    }

    QString html_;
    QTextDocument document_;
};

TEST_F(HelpFileTest, EveryContextIdOfTheMapNamesAnAnchorOfTheFile) {
    const std::optional<ui::HelpMap> map = ui::ReadHelpMap(ui::HelpMapPath(HelpFile()));
    ASSERT_TRUE(map.has_value());
    // Two ids are pinned to their exact topics. The loop below only asks that each topic exists,
    // so it would not notice two ids that were swapped.
    EXPECT_EQ(map->value(1002), "discovery-dialog");
    EXPECT_EQ(map->value(1003), "discovery-settings");
    const QSet<QString> anchors = LinksOf(document_).anchors;
    for (auto entry = map->cbegin(); entry != map->cend(); ++entry) {
        EXPECT_TRUE(anchors.contains(entry.value())) << entry.key() << " = " << entry.value().toStdString();
    }
}

TEST_F(HelpFileTest, EveryLinkInsideTheFileLeadsToAnAnchor) {
    const DocumentLinks links = LinksOf(document_);
    // Without a link the loop below would pass without having checked anything.
    ASSERT_FALSE(links.hrefs.isEmpty());
    for (const QString& href : links.hrefs) {
        ASSERT_TRUE(href.startsWith('#')) << "the help file links only inside itself: " << href.toStdString();
        // The anchor's name is the link without its leading '#': "#discovery-settings" is looked
        // up as "discovery-settings".
        EXPECT_TRUE(links.anchors.contains(href.mid(1))) << href.toStdString();
    }
}

TEST_F(HelpFileTest, TheFileIsWellFormedAndHasATitle) {
    // The XML reader is strict where setHtml accepts broken markup, so the text is read a second
    // time here. An error also makes atEnd() true, which ends the loop.
    QXmlStreamReader reader(html_);
    while (!reader.atEnd()) reader.readNext();
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString() << " at line "
                                    << reader.lineNumber();
    EXPECT_EQ(document_.metaInformation(QTextDocument::DocumentTitle), "Device Discovery Help");
}

}  // namespace
