// The least a dictation can cost once the speech is recorded: for each "go" line on standard
// input, posts the WAV file to the backend's file transcription route, puts the answer's text on
// the clipboard and presses Ctrl+V through XTest into whatever has the keyboard focus (Ctrl+Shift+V
// for a "go terminal" line, a terminal's paste), then prints "pasted" (or "failed <why>").
//   paste_floor URL WAV [TOKEN]
#include "platform/network/LowDelaySockets.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSocketNotifier>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <unistd.h>

#include <cstdio>

namespace {

// The flush matters when standard output is a pipe: without it the line would sit in the buffer
// while the reader waits.
void say(const QByteArray& line) {
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Looks up every key it needs before sending the first event, so a failure leaves no key held
// down. Keys are released in the reverse order of their pressing.
bool pressPaste(Display* display, bool withShift) {
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    const KeyCode v = XKeysymToKeycode(display, XK_v);
    if (!control || !v || (withShift && !shift))
        return false;
    XTestFakeKeyEvent(display, control, True, 0);
    if (withShift)
        XTestFakeKeyEvent(display, shift, True, 0);
    XTestFakeKeyEvent(display, v, True, 0);
    XTestFakeKeyEvent(display, v, False, 0);
    if (withShift)
        XTestFakeKeyEvent(display, shift, False, 0);
    XTestFakeKeyEvent(display, control, False, 0);
    // Sends the buffered events and waits until the server has processed them. No event loop runs
    // on this connection to flush them otherwise.
    XSync(display, False);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s URL WAV [TOKEN]\n", argv[0]);
        return 2;
    }
    const QUrl url(QString::fromLocal8Bit(argv[1]));
    const QByteArray token = argc > 3 ? QByteArray(argv[3]) : QByteArray();
    QFile file(QString::fromLocal8Bit(argv[2]));
    if (!url.isValid() || !file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 2;
    }
    // Read once up front, so that reading the file adds nothing to the time of a single paste.
    const QByteArray wav = file.readAll();
    // A connection of the program's own, apart from the one Qt uses, kept for the key events.
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display\n");
        return 2;
    }

    QNetworkAccessManager network;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    // Keeps an unfinished line between reads: "go\ngo ter" starts one transcription and leaves "go
    // ter" until the rest arrives.
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // Zero means the other end closed standard input, which is the normal way to stop this
        // program.
        if (count <= 0) {
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, count);
        while (pending.contains('\n')) {
            const QByteArray line = pending.left(pending.indexOf('\n')).trimmed();
            pending.remove(0, pending.indexOf('\n') + 1);
            // Other lines get no answer at all, so whoever sends one must not wait for it.
            if (line != "go" && line != "go terminal")
                continue;
            const bool withShift = line == "go terminal";
            auto* form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
            QHttpPart part;
            part.setHeader(QNetworkRequest::ContentDispositionHeader,
                           QStringLiteral("form-data; name=\"file\"; filename=\"recording.wav\""));
            part.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("audio/wav"));
            part.setBody(wav);
            form->append(part);
            QNetworkRequest request(url);
            if (!token.isEmpty())
                request.setRawHeader("Authorization", "Bearer " + token);
            // As the program's own requests do: the body leaves without waiting on
            // acknowledgements.
            voxlet::platform::setLowDelayOnTcpSockets();
            QNetworkReply* reply = network.post(request, form);
            // The form has to last as long as the request reads from it. As a child of the reply
            // it goes when deleteLater() removes the reply.
            form->setParent(reply);
            // The display pointer and the flag are captured by value because this runs long after
            // the loop's variables are gone.
            QObject::connect(reply, &QNetworkReply::finished, reply, [reply, display, withShift] {
                reply->deleteLater();
                voxlet::platform::setLowDelayOnTcpSockets();
                const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
                const QString text = answer.value(QStringLiteral("text")).toString();
                // An answer that is not a JSON object, or has no "text" string, leaves the text
                // empty and counts as failed, even when the transfer went well.
                if (reply->error() != QNetworkReply::NoError || text.isEmpty()) {
                    say("failed " + reply->errorString().toUtf8());
                    return;
                }
                // The clipboard comes before the keys: the pasting window asks for the text as
                // soon as it sees them. On X11 this process hands it over itself, from its event
                // loop, so it has to keep running after "pasted".
                QGuiApplication::clipboard()->setText(text);
                say(pressPaste(display, withShift) ? QByteArray("pasted")
                                                   : QByteArray("failed no keys"));
            });
        }
    });
    say("ready");
    const int status = app.exec();
    // Closed only after the loop has ended, since the reply handlers use the connection.
    XCloseDisplay(display);
    return status;
}
