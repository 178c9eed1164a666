/*
 * Posts a feedback report over HTTP and falls back to a folder of files when it can't be delivered
 * now. send() tries the network first and hands the encoded bytes to queue() on a failure that may
 * pass; a delivery starts flushOutbox(), which lists the folder once and lets next() post the
 * files one after another, each step begun by the reply to the one before. The folder, the
 * endpoint override and the flag that keeps runs from overlapping live in state(), shared by the
 * static methods.
 */
#include "Kettlewing/Feedback/FeedbackSender.h"

#include "BuildInfo.h"
#include "KettlewingKit/Core/SupportFolder.h"
#include "KettlewingKit/Feedback/FeedbackConfig.h"
#include "KettlewingKit/Feedback/FeedbackPayload.h"
#include "KettlewingKit/Feedback/Outbox.h"
#include "Platform/Defaults.h"
#include "Platform/FileOperations.h"
#include "Platform/HttpClient.h"
#include "Platform/Platform.h"
#include "Platform/SystemSnapshot.h"

#include <cerrno>
#include <memory>
#include <vector>

namespace {
struct State {
    // Empty until outbox() fills in the default folder or setOutbox() names one.
    std::optional<std::filesystem::path> outbox;
    std::optional<QUrl> endpointOverride;
    // True from flushOutbox() until next() ends the run; each way out of a run has to clear it, or
    // no later run would start.
    bool flushing = false;
};

State& state()
{
    static State s;
    return s;
}

std::optional<QString> preference(const char* key)
{
    return FeedbackConfig::preferenceText(Platform::get<Defaults>().value(QString::fromLatin1(key)));
}

// One run over a fixed list; the next file is read only after the previous post was handled.
void next(std::shared_ptr<std::vector<std::filesystem::path>> files, size_t index, QUrl endpoint,
          std::function<void()> completion)
{
    // Steps over unusable files here and over posted ones by calling next() again from the reply.
    // With three files of which the second doesn't decode, index 0 is posted, its reply calls in
    // with 1, the loop moves on to 2 and posts that, and the reply calls in with 3, which ends the
    // run.
    for (; index < files->size(); ++index) {
        const auto bytes = Outbox::read((*files)[index]);
        // Skipped, so it can't hold back every later report; what isn't a report is never posted.
        if (!bytes || !FeedbackPayload::decode(*bytes)) continue;
        const auto file = (*files)[index];
        FeedbackSender::post(*bytes, endpoint,
                             [files, index, endpoint, completion, file](FeedbackReply::Result result) {
                                 if (!result.delivered && result.error.retryable) {
                                     // Cleared before the completion runs, so the completion can
                                     // start a new run.
                                     state().flushing = false;
                                     if (completion) completion();
                                     return;
                                 }
                                 // Accepted, or refused for good: either way it is done. A file that can't be
                                 // deleted is posted again by a later run.
                                 Platform::get<FileOperations>().removeItem(file);
                                 next(files, index + 1, endpoint, completion);
                             });
        // The reply carries on from here; staying in the loop would post several files at once.
        return;
    }
    state().flushing = false;
    if (completion) completion();
}
} // namespace

namespace FeedbackSettings {
std::optional<QUrl> endpoint()
{
    return FeedbackConfig::endpoint(preference(FeedbackConfig::endpointKey),
                                    QString::fromUtf8(BuildInfo::feedbackURL));
}

std::optional<QString> appKey()
{
    return FeedbackConfig::appKey(preference(FeedbackConfig::appKeyKey),
                                  QString::fromUtf8(BuildInfo::feedbackKey));
}

QString version()
{
    return FeedbackConfig::version(QString::fromUtf8(BuildInfo::version));
}

QString build()
{
    return FeedbackConfig::build(QString::fromUtf8(BuildInfo::build));
}
} // namespace FeedbackSettings

QByteArray FeedbackSender::encode(const FeedbackPayload& payload)
{
    return payload.encode();
}

std::optional<QUrl> FeedbackSender::endpoint()
{
    if (state().endpointOverride) return state().endpointOverride;
    return FeedbackSettings::endpoint();
}

std::filesystem::path FeedbackSender::outbox()
{
    if (!state().outbox) state().outbox = Outbox::defaultFolder();
    return *state().outbox;
}

void FeedbackSender::setOutbox(std::filesystem::path folder)
{
    state().outbox = std::move(folder);
}

void FeedbackSender::setEndpointOverride(std::optional<QUrl> endpoint)
{
    state().endpointOverride = std::move(endpoint);
}

bool FeedbackSender::isFlushing()
{
    return state().flushing;
}

QString FeedbackSender::queue(const QByteArray& data, const QString& id)
{
    const auto place = Outbox::place(outbox(), id);
    if (!place.error.isEmpty()) return place.error;
    // errno is read right after the failure, since a later call could overwrite it.
    if (!makePrivateFolder(outbox()))
        return Outbox::writeFailure(
            QString::fromLocal8Bit(std::error_code(errno, std::generic_category()).message().c_str()));
    // Mode 0600 lets only the file's owner read or write the report, which may hold an e-mail
    // address.
    const auto written = Platform::get<FileOperations>().writeAtomically(
        place.file, std::string_view(data.constData(), size_t(data.size())), 0600);
    if (!written.ok()) return Outbox::writeFailure(QString::fromStdString(written.message));
    return {};
}

void FeedbackSender::send(const FeedbackPayload& payload, std::function<void(Outcome)> completion)
{
    // Encoded once, so a queued report is byte for byte what was posted.
    const QByteArray data = encode(payload);
    const QString id = payload.id;
    const auto queued = [data, id](const QString& why) {
        const QString error = queue(data, id);
        if (!error.isEmpty()) return Outcome{Outcome::Kind::notSaved, why + QLatin1Char(' ') + error};
        return Outcome{Outcome::Kind::queued, why};
    };
    const auto target = endpoint();
    if (!target) {
        completion(queued(QString::fromLatin1(noEndpointText)));
        return;
    }
    post(data, *target, [completion, queued](FeedbackReply::Result result) {
        if (result.delivered) {
            // The outcome is reported first; the older reports then go out on their own, and their
            // results don't reach this completion.
            completion({Outcome::Kind::sent, result.reference});
            flushOutbox();
        } else if (result.error.retryable) {
            completion(queued(result.error.message));
        } else {
            completion({Outcome::Kind::rejected, result.error.message});
        }
    });
}

void FeedbackSender::post(const QByteArray& data, const QUrl& endpoint,
                          std::function<void(FeedbackReply::Result)> completion)
{
    HttpClient::Request request;
    request.url = FeedbackConfig::connectionUrl(endpoint);
    request.stallTimeoutMs = timeoutMs;
    request.redirects = HttpClient::Redirects::none;
    const auto header = [&request](const QByteArray& name, const QByteArray& value) {
        request.headers.append({name, value});
    };
    if (endpoint.host() == QLatin1String("localhost")) {
        // Connected on 127.0.0.1, still named localhost to the server and to its certificate.
        const int port = endpoint.port();
        // A URL without a port gives -1 and the header is plain localhost; port 8080 gives
        // localhost:8080.
        header("Host", port < 0 ? QByteArray("localhost") : "localhost:" + QByteArray::number(port));
        request.tlsPeerName = QStringLiteral("localhost");
    }
    header("Content-Type", "application/json");
    header("Accept", "application/json");
    header("User-Agent", FeedbackConfig::userAgent(FeedbackSettings::version(),
                                                   Platform::get<SystemSnapshot>().facts().prettyName)
                             .toUtf8());
    if (const auto key = FeedbackSettings::appKey()) header("X-Kettlewing-Key", key->toUtf8());

    Platform::get<HttpClient>().post(request, data, [completion](const HttpClient::Response& response) {
        // No status means no HTTP answer arrived, so there is no body to classify.
        if (!response.status) {
            completion(FeedbackReply::unreachable(response.failure));
            return;
        }
        completion(FeedbackReply::classify(*response.status, response.body));
    });
}

void FeedbackSender::flushOutbox(std::function<void()> completion)
{
    // Borrows completion by reference, so it may be called only before completion is moved into
    // next() below.
    const auto done = [&completion] {
        if (completion) completion();
    };
    if (state().flushing) return done();
    const auto target = endpoint();
    if (!target) return done();
    // A list taken once: a report queued during the run waits for a later one.
    auto files = std::make_shared<std::vector<std::filesystem::path>>(Outbox::waiting(outbox()));
    if (files->empty()) return done();
    // Set before next(), which can finish and clear it within the call, for instance when none of
    // the files decodes; set afterwards it would stay true.
    state().flushing = true;
    next(std::move(files), 0, *target, std::move(completion));
}

int FeedbackSender::queuedCount()
{
    return Outbox::count(outbox());
}
