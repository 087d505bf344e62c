/*
 * Checks the dictation rules that work on plain values, with no fixture, event loop or backend.
 * The first tests cover text and number rules: cutting a spoken stop word, handling blank results,
 * clamping recorder settings and scoring a voice. The later ones cover records with state, namely
 * the input built from a focused field and the book that marks overlapping dictations. Many cases
 * sit on both sides of a limit, so a changed limit shows up as one failing line.
 */
#include "dictation/DictationRecords.h"
#include "dictation/DictationText.h"
#include "dictation/RecordingState.h"

#include <gtest/gtest.h>

using namespace voxlet;
using namespace voxlet::dictation;

TEST(DictationText, StopKeywordIsCutOnlyAfterPunctuationOrAlone) {
    struct Case {
        QString input;
        bool found;
        QString text;
    };
    // A full stop before the keyword stays, as it ends the sentence, while a comma or a dash goes
    // with the keyword. After a bare word, as in "Please don't stop", the keyword is ordinary
    // text.
    const QList<Case> cases = {
        {"Send the report. Stop.", true, "Send the report."},
        {"Send the report, stop recording!", true, "Send the report"},
        {"Please don't stop", false, "Please don't stop"},
        {"stop", true, ""},
        {"nonstop", false, "nonstop"},
        {"All done — Done", true, "All done"},
    };
    for (const Case& c : cases) {
        const auto result = removeStopKeyword(c.input);
        EXPECT_EQ(result.found, c.found) << c.input.toStdString();
        EXPECT_EQ(result.text, c.text) << c.input.toStdString();
    }
}

TEST(DictationText, BlankResultsFollowTheTranscript) {
    using Kind = BlankResultOutcome::Kind;
    // A result with text goes ahead even without a transcript.
    EXPECT_EQ(blankResultOutcome("x", "text", std::nullopt).kind, Kind::proceed);
    // A blank command result does not fall back to the transcript, however full that is.
    EXPECT_EQ(blankResultOutcome(" ", "command", "make it bold please").kind, Kind::noSpeech);
    // A transcript that only takes words back, or holds only fillers as in the next line, counts
    // as no speech.
    EXPECT_EQ(blankResultOutcome("", "text", "scratch that").kind, Kind::noSpeech);
    EXPECT_EQ(blankResultOutcome("", "text", "ummm hmmm okay").kind, Kind::noSpeech);
    const auto use = blankResultOutcome("", "text", "  call me later ");
    EXPECT_EQ(use.kind, Kind::useTranscript);
    EXPECT_EQ(use.transcript, "call me later");
    // Words come out in lower case and lose the quotes around them, while an apostrophe inside a
    // word and accents stay.
    EXPECT_EQ(transcriptWords("It’s 'Café' naïve"), (QStringList{"it’s", "café", "naïve"}));
    EXPECT_TRUE(isNoiseMarker(" [BLANK_AUDIO] "));
    EXPECT_TRUE(isNoiseMarker("(music)"));
    // The brackets must enclose the whole trimmed text; here a word follows them.
    EXPECT_FALSE(isNoiseMarker("[a] b"));
}

TEST(DictationText, RecorderSettingsClampLevelAndThreshold) {
    const auto high = RecorderSettings::compute(7, 0.0106);
    EXPECT_EQ(high.level, 3);
    EXPECT_DOUBLE_EQ(high.gate, 0.0055);
    EXPECT_DOUBLE_EQ(high.target, 0.175);
    EXPECT_DOUBLE_EQ(high.maxGain, 6);
    EXPECT_EQ(RecorderSettings::compute(-1, 0.0106).level, 0);
    // A small threshold is a fraction of full scale: 0.0106 * 32767 = 347.33. The 500 in the next
    // line is already in sample units and passes unchanged.
    EXPECT_NEAR(RecorderSettings::compute(2, 0.0106).silenceThreshold, 347.33, 0.01);
    EXPECT_NEAR(RecorderSettings::compute(2, 500).silenceThreshold, 500, 1e-9);
    // Fractions are held between 0.001 and 0.1: 0.5 becomes 0.1 * 32767 = 3276.7, and 0.0005
    // becomes 0.001 * 32767 = 32.767.
    EXPECT_NEAR(RecorderSettings::compute(2, 0.5).silenceThreshold, 3276.7, 1e-9);
    EXPECT_NEAR(RecorderSettings::compute(2, 0.0005).silenceThreshold, 32.767, 1e-9);
}

TEST(DictationText, VoiceScoreWeighsLevelActivityClippingAndGain) {
    VoiceFilterMetrics loud;
    loud.peakLevel = 0.32;
    loud.voiceActivity = 0.5;
    loud.appliedGain = 1;
    EXPECT_DOUBLE_EQ(voiceConfidenceScore(loud, std::nullopt), 1.0);
    VoiceFilterMetrics clipped = loud;
    clipped.clippedSampleCount = 800;
    clipped.appliedGain = 5;
    // Clipping and high gain together take 0.375 off the full score, leaving 0.625; the extra
    // argument in the next case adds 0.04 for 0.665.
    EXPECT_NEAR(voiceConfidenceScore(clipped, std::nullopt), 1 - 0.175 - 0.2, 1e-9);
    EXPECT_NEAR(voiceConfidenceScore(clipped, 2), 1 - 0.175 - 0.2 + 0.04, 1e-9);
    // The dash and the lone exclamation mark are not words, but the number is.
    EXPECT_EQ(paceWordCount("Hello, world — 42 !"), 3);
}

TEST(DictationRecords, InputKeepsOnlyWhatTheFieldStillHolds) {
    FocusedTextContext focused;
    focused.source = ExistingTextSource::selection;
    focused.replacement = ReplacementTarget{};
    RefinementContext context;
    context.beforeCursor = "before";
    context.fieldHint = "hint";
    // The snapshot was not reused, so the selection, its replacement target and the context read
    // from the field are all dropped.
    const DictationInput empty(focused, context);
    EXPECT_EQ(empty.existingText, "");
    EXPECT_EQ(empty.existingTextSource, ExistingTextSource::none);
    EXPECT_FALSE(empty.replacement);
    EXPECT_FALSE(empty.context); // read at key-down from a field that changed since
    focused.snapshotWasReused = true;
    EXPECT_EQ(DictationInput(focused, context).context, context);
    RefinementContext terms;
    terms.terms = {"Voxlet"};
    // Terms do not come from the field, so they survive without a reused snapshot.
    EXPECT_TRUE(DictationInput(FocusedTextContext{}, terms).context);

    DictationInput input;
    input.existingText = "  word \n";
    EXPECT_EQ(input.localExistingText(), "word");
    // The limit includes 1200 characters; one more gives no text at all, not a shortened one.
    input.existingText = QString(1201, 'a');
    EXPECT_FALSE(input.localExistingText());
    input.existingText = QString(1200, 'a');
    EXPECT_TRUE(input.localExistingText());

    ReplacementTarget target;
    target.rawText = " word ";
    input.existingText = "word";
    input.replacement = target;
    // The target's raw text is compared without its outer spaces but with its case, so " word "
    // matches "word" and not "Word".
    EXPECT_EQ(input.cloudReplacementTarget(), target);
    input.existingText = "Word";
    EXPECT_FALSE(input.cloudReplacementTarget());
}

TEST(DictationRecords, TraceBookMarksOverlapsUntilEachFinishes) {
    DictationTraceBook<int> book;
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid();
    EXPECT_FALSE(book.begin(a, 1));
    EXPECT_TRUE(book.overlapped.isEmpty());
    EXPECT_TRUE(book.begin(b, 2));
    // The first trace began alone, yet the second one's begin marked it too, so both finish as
    // overlapped.
    EXPECT_TRUE(book.finish(a)->overlapped);
    EXPECT_TRUE(book.finish(b)->overlapped);
    // Both earlier traces have finished, so this one starts without an overlap. Finishing it
    // twice, or finishing no id, gives an empty result.
    EXPECT_FALSE(book.begin(c, 3));
    EXPECT_FALSE(book.finish(c)->overlapped);
    EXPECT_FALSE(book.finish(c));
    EXPECT_FALSE(book.finish(std::nullopt));

    DictationTaskBook tasks;
    EXPECT_FALSE(tasks.cancel(a));
    EXPECT_NE(RecordingState::error("a"), RecordingState::error("b"));
    EXPECT_EQ(RecordingState::error("a"), RecordingState::error("a"));
    // The short id is the first eight hex digits in upper case.
    EXPECT_EQ(ProcessingTrace::shortId(QUuid("{0a1b2c3d-0000-0000-0000-000000000000}")),
              "0A1B2C3D");
}
