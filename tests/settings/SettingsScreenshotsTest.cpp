// The screenshot program from tests/tools, run as a child into a temporary folder: every image it
// reports is written, sized as its window (settings, popover, app picker, indicator bubble) and
// not flat.
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Looks at every second pixel of every second row and stops once `enough` different colours are
// found, so the result is capped: with `enough` at 8, a return of 8 means eight or more. A null
// image has no pixels and gives 0.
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

// The size checks run over the names the program reported, not over the expected list, so an extra
// shot is checked too. A name that fits no known group must have the size of the settings window,
// 780 x 580.
TEST(SettingsScreenshots, EveryShotIsWrittenAndNoneIsFlat) {
    QTemporaryDir folder;
    QProcess program;
    // Error output lands in the same text, so the failure messages below show it.
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(SETTINGS_SCREENSHOTS), {folder.path()});
    // A program that could not be started also ends up here, since the wait then returns false as
    // well.
    ASSERT_TRUE(program.waitForFinished(60000)) << "the screenshot program did not end";
    const QString output = QString::fromUtf8(program.readAll());
    ASSERT_EQ(program.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(program.exitCode(), 0) << output.toStdString();

    QStringList written;
    // With the multiline option ^ and $ match at each line of the output, not just at its two
    // ends.
    const QRegularExpression line(QStringLiteral("^wrote (.+\\.png)$"),
                                  QRegularExpression::MultilineOption);
    for (auto match = line.globalMatch(output); match.hasNext();)
        written.append(QFileInfo(match.next().captured(1)).fileName());
    for (const char* expected :
         {"general.png", "permissions-off.png", "writing-never-read.png", "app-picker.png",
          "popover-signed-out.png", "popover-signed-in.png", "popover-permission-needed.png",
          "indicator-recording.png", "indicator-processing.png", "indicator-done.png",
          "indicator-error.png", "indicator-copied.png"})
        EXPECT_TRUE(written.contains(QString::fromLatin1(expected)))
            << expected << " missing: " << output.toStdString();
    // The counts differ when an image was written but not reported, or when two reports share a
    // file name.
    EXPECT_EQ(QDir(folder.path()).entryList({"*.png"}, QDir::Files, QDir::Name).size(),
              written.size());
    for (const QString& name : written) {
        const QImage image(folder.filePath(name));
        ASSERT_FALSE(image.isNull()) << name.toStdString();
        if (name.startsWith(QLatin1String("popover-"))) {
            EXPECT_EQ(image.size(), QSize(320, 400)) << name.toStdString();
        } else if (name.startsWith(QLatin1String("indicator-"))) {
            // The bubble (at least its compact 200 x 44) inside a 16-pixel backdrop.
            EXPECT_GE(image.width(), 232) << name.toStdString();
            // The backdrop counts on both sides: 200 + 2 x 16 = 232 wide and 44 + 2 x 16 = 76
            // high. These are minimums because the bubble may be larger than its compact size.
            EXPECT_GE(image.height(), 76) << name.toStdString();
            // Backdrop, bubble, tint, symbol and text: never only the backdrop and a fill.
            EXPECT_GT(colourCount(image, 8), 7) << name.toStdString() << " is nearly flat";
        } else if (name == QLatin1String("app-picker.png")) {
            EXPECT_EQ(image.size(), QSize(420, 460));
        } else {
            EXPECT_EQ(image.size(), QSize(780, 580)) << name.toStdString();
        }
        // Counting stops at two colours, which is enough to rule out a flat image.
        EXPECT_GT(colourCount(image, 2), 1) << name.toStdString() << " is flat";
    }
}

} // namespace
