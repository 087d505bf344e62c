// The screenshot program from tests/tools, run as a child into a temporary folder: every image it
// reports is written, window-sized and not flat.
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

int colourCount(const QImage& image, int enough) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            colours.insert(image.pixel(x, y));
            if (colours.size() >= enough)
                return int(colours.size());
        }
    }
    return int(colours.size());
}

TEST(SettingsScreenshots, EveryShotIsWrittenAndNoneIsFlat) {
    QTemporaryDir folder;
    QProcess program;
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(SETTINGS_SCREENSHOTS), {folder.path()});
    ASSERT_TRUE(program.waitForFinished(60000)) << "the screenshot program did not end";
    const QString output = QString::fromUtf8(program.readAll());
    ASSERT_EQ(program.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(program.exitCode(), 0) << output.toStdString();

    QStringList written;
    const QRegularExpression line(QStringLiteral("^wrote (.+\\.png)$"),
                                  QRegularExpression::MultilineOption);
    for (auto match = line.globalMatch(output); match.hasNext();)
        written.append(QFileInfo(match.next().captured(1)).fileName());
    EXPECT_TRUE(written.contains("general.png")) << output.toStdString();
    EXPECT_EQ(QDir(folder.path()).entryList({"*.png"}, QDir::Files, QDir::Name).size(),
              written.size());
    for (const QString& name : written) {
        const QImage image(folder.filePath(name));
        ASSERT_FALSE(image.isNull()) << name.toStdString();
        EXPECT_EQ(image.size(), QSize(780, 580)) << name.toStdString();
        EXPECT_GT(colourCount(image, 2), 1) << name.toStdString() << " is flat";
    }
}

} // namespace
