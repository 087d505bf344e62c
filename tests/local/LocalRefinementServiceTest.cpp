#include "local/LocalRefinementService.h"

#include "LocalTestSupport.h"
#include "support/LogCapture.h"
#include "support/LoopbackHttpServer.h"
#include "support/TaskRunner.h"

#include <gtest/gtest.h>

using namespace voxlet;
using E = LocalProcessingError;

namespace {

// The model's answer travels as a string inside the chat completion JSON, so JSON passed as
// content is escaped here and has to be parsed a second time by the service.
QByteArray completion(const QString& content) {
    const QJsonObject message{{"role", "assistant"}, {"content", content}};
    return QJsonDocument(QJsonObject{{"choices", QJsonArray{QJsonObject{{"message", message}}}}})
        .toJson();
}

class LocalRefinementServiceTest : public ::testing::Test {
protected:
    QString serverBase() const { return server.baseUrl().toString().chopped(1); }
    // The handler runs later, when a request arrives, so it copies body and status. Calling this
    // again gives the same route a new reply, which the table tests do for each case.
    void answer(const QByteArray& body, int status = 200) {
        server.route("POST", "/v1/chat/completions", [body, status](const test::RecordedRequest&) {
            return test::HttpResponse::json(status, body);
        });
    }

    test::LoopbackHttpServer server;
    test::LogCapture logs;
};

// Text, context and language are padded with spaces to show that each is trimmed before it enters
// the prompt.
TEST_F(LocalRefinementServiceTest, SendsTheCleanUpPromptAsOneUserMessage) {
    answer(completion("Fine."));
    LocalRefinementService service(serverBase());
    const auto answerValue = test::runTask(service.refine(
        " so um it works ", QString(" Dear Ann, "), QString(" German "), QString("formal")));
    EXPECT_EQ(answerValue, (LocalSmartRefinementResponse{"text", std::nullopt, "Fine."}));

    const QJsonObject body = server.requests("/v1/chat/completions").first().jsonBody();
    EXPECT_EQ(body.keys(), QStringList({"max_tokens", "messages", "temperature"}));
    EXPECT_EQ(body.value("temperature").toDouble(), 0.1);
    EXPECT_EQ(body.value("max_tokens").toInt(), 128);
    const QJsonArray messages = body.value("messages").toArray();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].toObject().value("role").toString(), "user");
    const QString prompt = messages[0].toObject().value("content").toString();
    const qsizetype instructionEnd = prompt.indexOf(" Use a ");
    // Counts UTF-16 units, and the next line counts UTF-8 bytes. The difference of 8 comes from
    // characters outside ASCII, so swapping a curly quote for a straight one would keep 575 but
    // change 583. Rewording the instruction means updating both numbers and the slices at 575.
    EXPECT_EQ(instructionEnd, 575);
    EXPECT_EQ(prompt.left(575).toUtf8().size(), 583);
    EXPECT_TRUE(prompt.startsWith("Fix grammar, punctuation, and misheard words in this dictated "
                                  "text. The input comes from speech-to-text"));
    EXPECT_EQ(prompt.mid(575),
              " Use a formal tone. Output in German.\n\nContext: Dear Ann,\n\nText: "
              "so um it works");
    EXPECT_EQ(server.requests().first().header("Content-Type"), "application/json");
}

TEST_F(LocalRefinementServiceTest, ServerRepliesAndWhatRefineMakesOfThem) {
    struct Case {
        QByteArray body;
        LocalSmartRefinementResponse expected;
    };
    // The padding shows that the fallback is the caller's text as given, not the trimmed copy that
    // goes into the prompt.
    const QString fallback = QStringLiteral("  the raw words ");
    // Expected values are type, action and text. The first text key present decides, even when
    // blank: refined_text holding two spaces leads to the fallback although text says "other". A
    // missing type becomes "text" and a blank action becomes none. Content that starts like JSON
    // but cannot be read as an object falls back too, so its braces do not end up in the user's
    // text.
    const Case cases[] = {
        {completion(QStringLiteral("\u201C Quoted. \u201D")), {"text", std::nullopt, "Quoted."}},
        {completion("\"\""), {"text", std::nullopt, fallback}},
        {completion(R"({"refined_text":"  ","text":"other"})"), {"text", std::nullopt, fallback}},
        {completion(R"({"text":"Do it","type":" command ","action":"  "})"),
         {"command", std::nullopt, "Do it"}},
        {completion(R"({"result":"Hi","action":"replace"})"), {"text", QString("replace"), "Hi"}},
        {completion("{not json"), {"text", std::nullopt, fallback}},
        {completion("[1,2]"), {"text", std::nullopt, fallback}},
        {completion(R"({"refined_text": "Hello)"), {"text", std::nullopt, fallback}},
        {completion("```json\n{\"type\":\"text\"}\n```"), {"text", std::nullopt, fallback}},
        {completion("```json\n{\"refined_text\":\"Fenced.\",\"type\":\"text\"}\n```"),
         {"text", std::nullopt, "Fenced."}},
        {completion("```\n Plain words. \n```"), {"text", std::nullopt, "Plain words."}},
        {completion("```json\n{\"refined_text\":\"cut"), {"text", std::nullopt, fallback}},
    };
    LocalRefinementService service(serverBase());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        answer(c.body);
        EXPECT_EQ(test::runTask(service.refine(fallback, std::nullopt, std::nullopt, std::nullopt)),
                  c.expected);
    }
    EXPECT_TRUE(
        logs.contains("Failed to parse local smart response JSON, using plain text fallback"));
}

// These fail one level above the fallback: the server refuses the request, or the chat completion
// has no string content, so there is no model answer to judge. The number 5 is rejected, not
// turned into "5".
TEST_F(LocalRefinementServiceTest, UnusableAnswersAreErrors) {
    struct Case {
        int status;
        QByteArray body;
        E::Case error;
    };
    const Case cases[] = {
        {503, "busy", E::ServerRequestFailed{"Local LLM", 503, "busy"}},
        {200, R"({"choices":[]})",
         E::InvalidResponse{"Local LLM", "Could not parse chat completion response.",
                            QString(R"({"choices":[]})")}},
        {200, R"({"choices":[{"message":{"content":5}}]})",
         E::InvalidResponse{"Local LLM", "Could not parse chat completion response.",
                            QString(R"({"choices":[{"message":{"content":5}}]})")}},
    };
    LocalRefinementService service(serverBase());
    for (const Case& c : cases) {
        answer(c.body, c.status);
        EXPECT_EQ(test::localErrorOf(service.refine("x", {}, {}, {})).kind(), c.error);
    }
}

// Prompts depend only on the request and the format, so no process is needed. The smart prompt
// carries context and language, and the blank tone leaves no empty label behind. In the plain
// request below, the context "ignored" is dropped.
TEST(LocalRefinementPromptTest, TemplatesAndSmartInstruction) {
    LocalTextRefinementRequest smart{" hi there ", QString("  "),     QString("field"),
                                     true,         QString("French"), std::nullopt};
    const QString llama = LocalCLIRefinementService::cliPrompt(smart, LocalPromptFormat::llama3);
    EXPECT_EQ(llama,
              "<|begin_of_text|><|start_header_id|>system<|end_header_id|>\nYou are a writing "
              "assistant. Return valid JSON only in this schema: "
              "{\"type\":\"text\"|\"command\",\"action\":string|null,\"result\":string}. Output "
              "language must be: French.<|eot_id|><|start_header_id|>user<|end_header_id|>\nRaw "
              "text: hi there\nExisting text context: field<|eot_id|><|start_header_id|>"
              "assistant<|end_header_id|>");
    LocalTextRefinementRequest plain{"hi",  QString("casual"), QString("ignored"),
                                     false, std::nullopt,      std::nullopt};
    EXPECT_EQ(LocalCLIRefinementService::cliPrompt(plain, LocalPromptFormat::gemma),
              "<start_of_turn>user\nRefine this dictated text for clarity while preserving "
              "meaning. Tone: casual.\nhi<end_of_turn>\n<start_of_turn>model\n");
    EXPECT_EQ(LocalCLIRefinementService::cliPrompt(plain, LocalPromptFormat::phi3),
              "<|system|>\nRefine this dictated text for clarity while preserving meaning. Tone: "
              "casual.<|end|>\n<|user|>\nhi<|end|>\n<|assistant|>\n");
}

class CLIRefinementTest : public ::testing::Test {
protected:
    LocalCLIRefinementService service(const QJsonObject& script, double timeout = 12) {
        modelPath = test::writeScript(folder.modelsPath() + "/llm/model.gguf", script);
        LocalRuntimeProcessConfiguration configuration;
        configuration.taskLabel = QStringLiteral("Local LLM");
        configuration.executablePath = folder.runtimePath("llama-cli");
        configuration.arguments = {"-m", modelPath, "-c", "1024", "-n", "64"};
        configuration.timeoutSeconds = timeout;
        configuration.promptFormat = LocalPromptFormat::phi3;
        return LocalCLIRefinementService(std::make_shared<LocalProcessRuntime>(folder.workFolder()),
                                         configuration, folder.workFolder());
    }

    test::LocalRuntimeFolder folder{{"llama-cli"}};
    QString modelPath;
    test::LogCapture logs;
};

TEST_F(CLIRefinementTest, ThePromptTravelsInAPrivateFileNeverOnTheCommandLine) {
    auto cli = service(
        {{"stdout", R"({"type":"command","action":" ","result":" Bold it ","model":"m1"})"}});
    // The blank line and the quotes check that the prompt survives transport unchanged; the digits
    // are what the log is searched for at the end.
    const QString secret = QStringLiteral("my PIN is 4821\n\nand \"quotes\" ");
    const LocalTextRefinementResponse response = test::runTask(
        cli.refineRequest({secret, std::nullopt, std::nullopt, true, QString("de"), 0.5}), 10000);
    EXPECT_EQ(response.refinedText, "Bold it");
    EXPECT_EQ(response.type, QString("command"));
    EXPECT_EQ(response.action, std::nullopt);
    EXPECT_EQ(response.metadata, (QMap<QString, QString>{{"model", "m1"}}));

    const QJsonObject call = test::standInCalls(modelPath).first();
    LocalTextRefinementRequest same{secret, std::nullopt, std::nullopt, true, QString("de"), 0.5};
    EXPECT_EQ(call.value("prompt").toString(),
              LocalCLIRefinementService::cliPrompt(same, LocalPromptFormat::phi3));
    // Hexadecimal, because QFileDevice permissions use one hex digit per class: 0x0600 is ReadUser
    // and WriteUser, with no bit for group or others. The mask drops the separate owner bits.
    EXPECT_EQ(call.value("prompt_file_mode").toInt() & 0x0777, 0x0600);
    const QStringList argv = test::standInLaunches(modelPath).first();
    // The six configured arguments fill indexes 0 to 5, so the seven added by the service start at
    // 6 and end with the prompt file's path.
    EXPECT_EQ(argv.mid(6, 7), QStringList({"--simple-io", "--no-display-prompt", "--no-warmup",
                                           "--temp", "0.1", "-f", argv.last()}));
    EXPECT_TRUE(argv.last().startsWith(folder.workFolder().path() + "/llama-prompt-"));
    EXPECT_TRUE(folder.workFiles().isEmpty()) << folder.workFiles().join(u' ').toStdString();
    for (const QString& line : logs.texts())
        EXPECT_FALSE(line.contains("4821")) << line.toStdString();
}

TEST_F(CLIRefinementTest, OutputsAndTheirOutcomes) {
    // An opening fence without a closing one is tolerated when plain text follows, so "ok then"
    // comes through, but a lone fence leaves nothing and gives "raw". An array is valid JSON yet
    // no answer, because the keys are looked up in an object.
    const std::pair<QString, LocalSmartRefinementResponse> cases[] = {
        {"  {not json  ", {"text", std::nullopt, "raw"}},
        {" [1, 2] ", {"text", std::nullopt, "raw"}},
        {R"({"refined_text": "Hello)", {"text", std::nullopt, "raw"}},
        {"```json\n{\"refined_text\":\"Fenced\",\"type\":\"command\"}\n```\n",
         {"command", std::nullopt, "Fenced"}},
        {"```\nok then", {"text", std::nullopt, "ok then"}},
        {"```", {"text", std::nullopt, "raw"}},
        {"plain words", {"text", std::nullopt, "plain words"}},
        {R"({"text":"  "})", {"text", std::nullopt, "raw"}},
        {"", {"text", std::nullopt, "raw"}},
        {R"({"type":"text","action":null,"result":"ok"})", {"text", std::nullopt, "ok"}},
    };
    for (const auto& [output, expected] : cases) {
        SCOPED_TRACE(output.toStdString());
        auto cli = service({{"stdout", output}});
        EXPECT_EQ(test::runTask(cli.refine("raw", {}, {}, {}), 10000), expected);
    }
}

// A non-zero exit is an error, not a fallback to the raw text. The prompt file has to go on this
// path too, since it holds the dictated words.
TEST_F(CLIRefinementTest, RunnerErrorsPassThroughAndThePromptFileGoes) {
    auto cli = service({{"exit_code", 1}});
    const E error = test::localErrorOf(cli.refine("raw", {}, {}, {}));
    EXPECT_TRUE(std::holds_alternative<E::CommandFailed>(error.kind()));
    EXPECT_TRUE(folder.workFiles().isEmpty());
}

} // namespace
