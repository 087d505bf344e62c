#include "local/LocalSpeechToTextService.h"

#include "LocalTestSupport.h"
#include "platform/network/URLError.h"
#include "support/LogCapture.h"
#include "support/LoopbackHttpServer.h"
#include "support/TaskRunner.h"

#include <gtest/gtest.h>

using namespace voxlet;
using E = LocalProcessingError;

namespace {

class LocalSpeechToTextServiceTest : public ::testing::Test {
protected:
    // These bytes are no playable recording; they only have to come through the upload unchanged.
    LocalSpeechToTextServiceTest() {
        QFile audio(audioPath);
        EXPECT_TRUE(audio.open(QIODevice::WriteOnly));
        audio.write("RIFFfakewav");
    }
    LocalSpeechToTextRequest request(std::optional<QString> language = std::nullopt,
                                     std::optional<QString> prompt = std::nullopt) const {
        return {QUrl::fromLocalFile(audioPath), std::move(language), std::move(prompt),
                std::nullopt};
    }
    QString serverBase() const { return server.baseUrl().toString().chopped(1); }

    // Must stay ahead of audioPath, whose initialiser asks folder for a path, because members are
    // initialised in declaration order.
    test::LocalRuntimeFolder folder{{"whisper-cli"}};
    QString audioPath = folder.path("recording-1.wav");
    test::LoopbackHttpServer server;
    test::LogCapture logs;
};

TEST_F(LocalSpeechToTextServiceTest, TheServerGetsTheFileAndTheCountingFields) {
    server.route("POST", "/inference", [](const test::RecordedRequest&) {
        return test::HttpResponse::json(
            200, QByteArray(R"({"text":"  Hello there \n","language":"en"})"));
    });
    LocalSpeechToTextService service(serverBase());
    const LocalTranscriptionResult result =
        test::runTask(service.transcribe(request(QString(" de "), QString("Zoë"))));
    EXPECT_EQ(result.text, "Hello there");
    EXPECT_EQ(result.metadata, (QMap<QString, QString>{{"language", "en"}}));
    // rawOutput keeps the body as received, including the padding that text has lost.
    EXPECT_EQ(result.rawOutput, R"({"text":"  Hello there \n","language":"en"})");

    const test::RecordedRequest sent = server.requests("/inference").first();
    const QByteArray contentType = sent.header("Content-Type");
    ASSERT_TRUE(contentType.startsWith("multipart/form-data; boundary="));
    // The prefix checked above is 30 characters long. The boundary is not known beforehand, so the
    // expected body is built around the one received.
    const QByteArray boundary = contentType.mid(30);
    EXPECT_EQ(boundary.size(), 36);
    // Compared byte for byte, which fixes the order of the fields, the CRLF line ends and the
    // closing "--". The language " de " arrives trimmed, and the ë of the prompt as the UTF-8
    // bytes C3 AB.
    const QByteArray expected =
        "--" + boundary +
        "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"recording-1.wav\"\r\n"
        "Content-Type: audio/wav\r\n\r\nRIFFfakewav\r\n"
        "--" +
        boundary +
        "\r\nContent-Disposition: form-data; name=\"response_format\"\r\n\r\njson\r\n"
        "--" +
        boundary +
        "\r\nContent-Disposition: form-data; name=\"temperature\"\r\n\r\n0.0\r\n"
        "--" +
        boundary +
        "\r\nContent-Disposition: form-data; name=\"language\"\r\n\r\nde\r\n"
        "--" +
        boundary +
        "\r\nContent-Disposition: form-data; name=\"prompt\"\r\n\r\nZo\xC3\xAB\r\n"
        "--" +
        boundary + "--\r\n";
    EXPECT_EQ(sent.body, expected);
    EXPECT_EQ(logs.texts(QStringLiteral("LocalSpeechToTextService")).first(),
              "Local STT (server) start | audio=recording-1.wav language=de");
}

TEST_F(LocalSpeechToTextServiceTest, ServerAnswersAndTheirOutcomes) {
    struct Case {
        int status;
        QByteArray body;
        std::optional<QString> text;
        std::optional<E::Case> error;
    };
    // A leading bracket alone does not make a reply JSON: "[BLANK_AUDIO]" is kept as a transcript,
    // while a lone "[" or "{" and a cut-off object count as broken JSON. A blank body is reported
    // without an excerpt, and the 300-character error body is cut to 240.
    const Case cases[] = {
        {200, "  plain words\n ", QString("plain words"), std::nullopt},
        {200, " [BLANK_AUDIO] ", QString("[BLANK_AUDIO]"), std::nullopt},
        {200, R"(["a"])", std::nullopt,
         E::InvalidResponse{"Local Whisper", "No transcript text in server response.",
                            QString(R"(["a"])")}},
        {200, "[", std::nullopt,
         E::InvalidResponse{"Local Whisper", "No transcript text in server response.",
                            QString("[")}},
        {200, "{", std::nullopt,
         E::InvalidResponse{"Local Whisper", "No transcript text in server response.",
                            QString("{")}},
        {200, R"({"text":"Hel)", std::nullopt,
         E::InvalidResponse{"Local Whisper", "No transcript text in server response.",
                            QString(R"({"text":"Hel)")}},
        {200, R"({"text":"   "})", std::nullopt,
         E::InvalidResponse{"Local Whisper", "No transcript text in server response.",
                            QString(R"({"text":"   "})")}},
        {200, " \n", std::nullopt,
         E::InvalidResponse{"Local Whisper", "Empty response from whisper-server.", std::nullopt}},
        {500, QByteArray(300, 'x'), std::nullopt,
         E::ServerRequestFailed{"Local Whisper", 500, QString(240, u'x')}},
    };
    LocalSpeechToTextService service(serverBase());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        server.route("POST", "/inference", [c](const test::RecordedRequest&) {
            return test::HttpResponse::text(c.status, c.body);
        });
        // The branch also picks the language: text cases send a blank one, error cases none. The
        // check on the first request after the loop depends on the table starting with a text
        // case.
        if (c.text) {
            const auto result = test::runTask(service.transcribe(request(QString("   "))));
            EXPECT_EQ(result.text, *c.text);
            EXPECT_TRUE(result.metadata.isEmpty());
        } else {
            EXPECT_EQ(test::localErrorOf(service.transcribe(request())).kind(), *c.error);
        }
    }
    // Blank language: no field sent, and the start line shows it empty; absent: "auto".
    EXPECT_FALSE(server.requests().first().body.contains("name=\"language\""));
    EXPECT_TRUE(logs.contains("Local STT (server) start | audio=recording-1.wav language="));
    EXPECT_TRUE(logs.contains("Local STT (server) start | audio=recording-1.wav language=auto"));
}

TEST_F(LocalSpeechToTextServiceTest, ATransportFailureIsTheURLError) {
    // With no listener on the port the connection fails, and the network error reaches the caller
    // as it is, not wrapped in a LocalProcessingError.
    LocalSpeechToTextService service(QStringLiteral("http://127.0.0.1:%1").arg(test::freePort()));
    EXPECT_THROW(test::runTask(service.transcribe(request())), platform::URLError);
}

TEST_F(LocalSpeechToTextServiceTest, AServiceDroppedMidRequestStillGetsItsAnswer) {
    server.route("POST", "/inference", [](const test::RecordedRequest&) {
        // The 300 ms delay keeps the reply back until the service is gone. The task must therefore
        // own or keep alive whatever it uses after it first suspends.
        return test::HttpResponse::json(200, QByteArray(R"({"text":"late"})")).delayed(300);
    });
    auto service = std::make_shared<LocalSpeechToTextService>(serverBase());
    auto task = service->transcribe(request());
    service.reset();
    EXPECT_EQ(test::runTask(std::move(task)).text, "late");
}

class CLISpeechTest : public LocalSpeechToTextServiceTest {
protected:
    // The script is stored at the model path, which the program receives through -m. This also
    // sets modelPath, so a test must call it before looking up launches.
    LocalCLISpeechToTextService service(const QJsonObject& script) {
        modelPath = test::writeScript(folder.modelsPath() + "/whisper/ggml-base.bin", script);
        LocalRuntimeProcessConfiguration configuration;
        configuration.taskLabel = QStringLiteral("Local Whisper");
        configuration.executablePath = folder.runtimePath("whisper-cli");
        configuration.arguments = {"-m", modelPath, "-t", "4"};
        configuration.timeoutSeconds = 120;
        return LocalCLISpeechToTextService(
            std::make_shared<LocalProcessRuntime>(folder.workFolder()), configuration,
            folder.workFolder());
    }
    QString modelPath;
};

TEST_F(CLISpeechTest, ReadsTheJsonFileAndLeavesNothingBehind) {
    auto cli =
        service({{"json", R"({"transcription":[{"text":" Hello,"},{"offsets":1},{"text":" world."}],
                                    "result":{"language":"en"},"model":"base"})"},
                 {"stdout", "ignored"}});
    const auto result =
        test::runTask(cli.transcribe(request(QString(" en "), QString("Kubernetes, Zoë"))), 10000);
    // Segments are joined with a space and the whole is trimmed, so " Hello," and " world." end up
    // two spaces apart. The entry without text is skipped and adds no space of its own.
    EXPECT_EQ(result.text, "Hello,  world.");
    EXPECT_EQ(result.metadata, (QMap<QString, QString>{{"language", "en"}, {"model", "base"}}));
    EXPECT_EQ(result.rawOutput, "ignored");
    const QStringList argv = test::standInLaunches(modelPath).first();
    // The four configured arguments fill indexes 0 to 3, so the service's first flag sits at 4 and
    // the output path at 6. The recording closes the list.
    EXPECT_EQ(argv.mid(0, 5), QStringList({"-m", modelPath, "-t", "4", "-oj"}));
    EXPECT_TRUE(argv[6].startsWith(folder.workFolder().path() + "/whisper-output-"));
    EXPECT_EQ(argv.mid(7),
              QStringList({"-np", "-l", "en", "--prompt", "Kubernetes, Zoë", audioPath}));
    EXPECT_TRUE(folder.workFiles().isEmpty()) << folder.workFiles().join(u' ').toStdString();
    // The vocabulary prompt never shows in the log.
    const QString running = logs.texts(QStringLiteral("LocalProcessRuntime")).first();
    // "Kubernetes, Zoë" is 15 characters long; counted in UTF-8 bytes it would be 16.
    EXPECT_TRUE(running.contains("--prompt <15 chars> ")) << running.toStdString();
    EXPECT_FALSE(running.contains("Kubernetes"));
}

TEST_F(CLISpeechTest, OutputsAndTheirOutcomes) {
    const QString longPlain = QString(300, u'y');
    struct Case {
        QJsonObject script;
        std::optional<QString> text;
        // When text and error are both empty, the run itself must fail, and only the kind of error
        // is checked.
        std::optional<E::Case> error;
    };
    // A JSON file, once written, shuts out stdout: a blank one is an error although stdout holds
    // "unused". Likewise a transcription list wins over result.text even when it is empty. Error
    // excerpts stop at 240 characters plus an ellipsis: the opening of the "x" object takes 6,
    // which leaves 234 of the 300 y's. Transcripts are not cut, so the one of 288 characters
    // arrives whole.
    const Case cases[] = {
        {{{"stdout", "  from stdout \n"}}, QString("from stdout"), std::nullopt},
        {{{"json", R"({"text":"  direct  "})"}}, QString("direct"), std::nullopt},
        {{{"json", R"({"result":{"text":"nested"}})"}}, QString("nested"), std::nullopt},
        {{{"json", "not json at all"}}, QString("not json at all"), std::nullopt},
        {{{"stdout", "[Music] la la\n"}}, QString("[Music] la la"), std::nullopt},
        {{{"json", R"({"text":"cut)"}},
         std::nullopt,
         E::InvalidResponse{"Local Whisper", "JSON output is missing a non-empty transcript field.",
                            QString(R"({"text":"cut)")}},
        {{{"stdout", " [ \n"}},
         std::nullopt,
         E::InvalidResponse{"Local Whisper", "JSON output is missing a non-empty transcript field.",
                            QString("[")}},
        {{{"json", R"([{"text":"a"}])"}},
         std::nullopt,
         E::InvalidResponse{"Local Whisper", "JSON output is missing a non-empty transcript field.",
                            QString(R"([{"text":"a"}])")}},
        {{{"json", " \n "}, {"stdout", "unused"}},
         std::nullopt,
         E::InvalidResponse{"Local Whisper",
                            "No output was returned from local transcription runtime.",
                            std::nullopt}},
        {{{"json", R"({"transcription":[],"result":{"text":"skipped"}})"}},
         std::nullopt,
         E::InvalidResponse{"Local Whisper", "JSON output is missing a non-empty transcript field.",
                            QString(R"({"transcription":[],"result":{"text":"skipped"}})")}},
        {{{"json", R"({"text":")" + longPlain.chopped(12) + R"(", "x":1}  )"}},
         QString(longPlain.chopped(12)),
         std::nullopt},
        {{{"json", R"({"x":")" + longPlain + R"("})"}},
         std::nullopt,
         E::InvalidResponse{"Local Whisper", "JSON output is missing a non-empty transcript field.",
                            QString(R"({"x":")" + longPlain).left(240) + QStringLiteral("…")}},
        {{{"exit_code", 2}, {"stderr", "bad model"}}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QJsonDocument(c.script).toJson().toStdString());
        auto cli = service(c.script);
        if (c.text) {
            EXPECT_EQ(test::runTask(cli.transcribe(request()), 10000).text, *c.text);
        } else {
            const E error = test::localErrorOf(cli.transcribe(request()));
            if (c.error)
                EXPECT_EQ(error.kind(), *c.error);
            else
                EXPECT_TRUE(std::holds_alternative<E::CommandFailed>(error.kind()));
        }
        // Checked after failures as well, since an output file left behind would hold what was
        // said.
        EXPECT_TRUE(folder.workFiles().isEmpty()) << folder.workFiles().join(u' ').toStdString();
    }
}

TEST_F(CLISpeechTest, ARequestLimitBelowOneSecondRunsWithOneSecond) {
    auto cli = service({{"hang", true}});
    LocalSpeechToTextRequest slow = request();
    // The request's limit takes the place of the configured 120 s and is then raised from 0.2 to 1
    // s. The error reports the limit that was applied, not the one asked for.
    slow.timeoutSeconds = 0.2;
    const E error = test::localErrorOf(cli.transcribe(slow));
    const auto* timedOut = std::get_if<E::CommandTimedOut>(&error.kind());
    ASSERT_NE(timedOut, nullptr);
    EXPECT_EQ(timedOut->timeoutSeconds, 1.0);
    EXPECT_TRUE(folder.workFiles().isEmpty());
}

} // namespace
