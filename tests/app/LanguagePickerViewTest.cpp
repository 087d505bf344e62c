/*
 * Checks the labels a language picker builds for its combo box, and that its callback fires for a
 * choice made by the user but not for a selection set by code.
 */
#include "app/LanguagePickerView.h"

#include <gtest/gtest.h>

namespace voxlet {
namespace {

TEST(LanguagePickerView, ListsEveryCaseWithItsNativeNameWhereItDiffers) {
    LanguagePickerView<InputLanguage> picker("Input Language", InputLanguage::auto_, {});
    QComboBox* box = picker.comboBox();
    ASSERT_EQ(box->count(), 42);
    EXPECT_EQ(box->itemText(0), "Auto-detect (Automatic)");
    // English has the same native name, so its label has no parentheses, unlike "Spanish
    // (Español)".
    EXPECT_TRUE(box->findText("English") >= 0);
    EXPECT_TRUE(box->findText("Spanish (Español)") >= 0);
    EXPECT_TRUE(box->findText("Japanese (日本語)") >= 0);
    LanguagePickerView<OutputLanguage> output("Output Language", OutputLanguage::auto_, {});
    EXPECT_EQ(output.comboBox()->itemText(0), "Auto (No Translation)");
}

TEST(LanguagePickerView, OnlyTheUsersChoiceIsReported) {
    QList<InputLanguage> chosen;
    LanguagePickerView<InputLanguage> picker(
        "Input Language", InputLanguage::auto_,
        [&](InputLanguage language) { chosen.append(language); });
    const InputLanguage english = *parseInputLanguage("english");
    picker.setSelection(english); // a reset from outside
    EXPECT_EQ(picker.selection(), english);
    EXPECT_EQ(picker.comboBox()->currentText(), "English");
    EXPECT_TRUE(chosen.isEmpty());

    const int index = picker.comboBox()->findText("Spanish (Español)");
    // setCurrentIndex() doesn't emit activated(), which Qt reserves for user interaction, so the
    // test emits it by hand. The list must then hold exactly one entry: a picker that also
    // reported the index change would add a second.
    picker.comboBox()->setCurrentIndex(index);
    emit picker.comboBox()->activated(index);
    EXPECT_EQ(chosen, QList<InputLanguage>{*parseInputLanguage("spanish")});
}

} // namespace
} // namespace voxlet
