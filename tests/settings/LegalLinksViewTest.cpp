/*
 * Builds LegalLinksView from hand-made links and a callback that stands in for opening an address,
 * then inspects the child widgets. The tests cover the texts and their order, the address passed
 * on by a click, the handling of absent links, and the layout under too little space. Buttons are
 * found by object name, so those names are part of what the view must keep.
 */
#include "settings/LegalLinksView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace voxlet {
namespace {

// Sets the fields directly, without fromBundle, so a test can reset single links and see the
// effect on the view alone.
LegalLinks allLinks() {
    LegalLinks links;
    links.privacyURL = QUrl("https://example.test/privacy");
    links.termsURL = QUrl("https://example.test/terms");
    links.supportURL = QUrl("https://example.test/support");
    links.supportMailURL = QUrl("mailto:help@example.test");
    links.supportEmail = QStringLiteral("help@example.test");
    return links;
}

// Lists the texts in child order, with buttons in square brackets, so one comparison checks the
// order and also that a dot is a label and not something to click.
QStringList shownTexts(const QWidget& view) {
    QStringList texts;
    for (const QWidget* child : view.findChildren<QWidget*>()) {
        if (const auto* button = qobject_cast<const QPushButton*>(child))
            texts << "[" + button->text() + "]";
        else if (const auto* label = qobject_cast<const QLabel*>(child))
            texts << label->text();
    }
    return texts;
}

TEST(LegalLinksView, EachLinkOpensItsAddressAndTheDotsAreText) {
    QList<QUrl> opened;
    LegalLinksView view(allLinks(), [&](const QUrl& url) {
        opened.append(url);
        return true;
    });
    // Two rows of two: a dot stands inside each pair, and none between "Terms of Use" and
    // "Support".
    EXPECT_EQ(shownTexts(view), (QStringList{"[Privacy Policy]", "·", "[Terms of Use]", "[Support]",
                                             "·", "[help@example.test]"}));
    for (const char* name : {"privacy-policy", "terms-of-use", "support", "support-email"})
        view.findChild<QPushButton*>(name)->click();
    EXPECT_EQ(opened, (QList<QUrl>{
                          QUrl("https://example.test/privacy"), QUrl("https://example.test/terms"),
                          QUrl("https://example.test/support"), QUrl("mailto:help@example.test")}));
}

TEST(LegalLinksView, AnAbsentLinkIsLeftOutWithItsSeparator) {
    LegalLinks links = allLinks();
    links.termsURL.reset();
    links.supportURL.reset();
    LegalLinksView one(links, [](const QUrl&) { return true; });
    // One link is gone from each row, so neither row has two links left to separate and both dots
    // must vanish.
    EXPECT_EQ(shownTexts(one), (QStringList{"[Privacy Policy]", "[help@example.test]"}));
    LegalLinksView none(LegalLinks{}, [](const QUrl&) { return true; });
    EXPECT_TRUE(shownTexts(none).isEmpty());
}

TEST(LegalLinksView, KeepsItsIdealSizeAndCentredRowsInANarrowContainer) {
    QWidget container;
    auto* layout = new QHBoxLayout(&container);
    // The layout gives the view to the container when it is added, so the container on the stack
    // deletes it.
    auto* view = new LegalLinksView(allLinks(), [](const QUrl&) { return true; });
    layout->addWidget(view);
    // Far narrower than the rows need; a view that gave way to its container would cut off the
    // link texts.
    container.resize(60, 80);
    container.show();
    EXPECT_EQ(view->size(), view->sizeHint());
    auto* privacy = view->findChild<QPushButton*>("privacy-policy");
    auto* terms = view->findChild<QPushButton*>("terms-of-use");
    auto* support = view->findChild<QPushButton*>("support");
    auto* mail = view->findChild<QPushButton*>("support-email");
    for (const QPushButton* link : {privacy, terms, support, mail})
        EXPECT_GE(link->width(), link->sizeHint().width()) << link->text().toStdString();
    const int firstCentre = (privacy->geometry().left() + terms->geometry().right()) / 2;
    const int secondCentre = (support->geometry().left() + mail->geometry().right()) / 2;
    // The halving above rounds to whole pixels, so the two centres may differ by one.
    EXPECT_LE(std::abs(firstCentre - secondCentre), 1);
    EXPECT_LT(privacy->geometry().bottom(), support->geometry().top());
}

} // namespace
} // namespace voxlet
