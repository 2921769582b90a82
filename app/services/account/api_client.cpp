/*
 * Sends the panel's requests and turns the answers into typed results. An operation builds its
 * JSON body and goes through call(), which sends from the calling thread, runs the operation's
 * decoder on the background pool and settles the caller's future on the application's thread;
 * logout uses send() directly. Errors travel as exception pointers until the future is settled.
 * The callbacks hold the HTTP client and copies of what they need, not the PanelApi, so it may be
 * released once an operation has started.
 */
#include "services/account/api_client.h"

#include "services/account/ordered_json.h"
#include "services/account/panel_address.h"
#include "services/account/panel_answer.h"
#include "services/work/work_pools.h"

#include <QCoreApplication>
#include <QPromise>

namespace {

// Settles `promise` with what `produce` gives or throws.
template <typename T, typename Produce>
void settleWith(QPromise<T>& promise, Produce&& produce) {
    // addResult sits inside the try as well, so a throw from producing the value ends up in the
    // future instead of escaping into the event loop.
    try {
        if constexpr (std::is_void_v<T>) {
            produce();
        } else {
            promise.addResult(produce());
        }
    } catch (...) {
        promise.setException(std::current_exception());
    }
    // Needed on both paths: a future that is never finished keeps its watchers waiting.
    promise.finish();
}

// What a decoding step gave: its value, or what it threw.
template <typename T>
struct Decoded {
    // std::optional<void> cannot exist, so a void step records a bool instead.
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr failure;
};

// Carries a throw between threads as data. If the background job itself failed, a continuation
// that takes its value would be skipped and the error would not reach the caller. After this
// returns, exactly one of value and failure is set.
template <typename T, typename Produce>
Decoded<T> decoded(Produce&& produce) {
    Decoded<T> out;
    try {
        if constexpr (std::is_void_v<T>) {
            produce();
            out.value = true;
        } else {
            out.value = produce();
        }
    } catch (...) {
        out.failure = std::current_exception();
    }
    return out;
}

}  // namespace

PanelApi::PanelApi(const QString& base, const std::optional<QString>& token, const PanelApiLimits& limits)
    : base_(base), token_(token), limits_(limits), client_(PanelHttpClient::create()) {}

QString PanelApi::endpoint(const QString& path) const {
    return panel_address::endpointText(base_, path);
}

HttpHeaders PanelApi::headers(bool json) const {
    HttpHeaders out;
    out.append(HttpHeader("Accept", "application/json"));
    if (json) out.append(HttpHeader("Content-Type", "application/json"));
    if (token_) out.append(HttpHeader("Authorization", "Bearer " + token_->toUtf8()));
    out.append(HttpHeader("User-Agent", kUserAgent));
    return out;
}

// `done` gets either an answer and a null error, or a null answer and an error. The answer is only
// lent for the length of the callback, so whoever needs it later must copy it, as call() does.
void PanelApi::send(const QByteArray& verb, const QString& path, const HttpHeaders& headers,
                    const std::optional<QByteArray>& body, int timeoutMs,
                    std::function<void(const HttpAnswer*, std::exception_ptr)> done) const {
    const QString text = endpoint(path);
    const QUrl url(text, QUrl::StrictMode);
    std::optional<ApiException> refused;
    // The first check that refuses decides the text. A base typed without a scheme can still parse
    // as a valid relative address, so the scheme and host test is the one that catches it.
    if (!url.isValid()) {
        refused = ApiException(QStringLiteral("Unexpected answer from the panel."));
    } else if (url.scheme().isEmpty() || url.host().isEmpty()) {
        refused = ApiException(QStringLiteral("Request failed: the panel address \"%1\" is not a full address such as https://panel.example.com.").arg(base_));
    } else if (const std::optional<QString> reason = panel_address::insecureReason(url)) {
        refused = ApiException(*reason);
    }
    if (refused) {
        // Answer on the event loop, like every other outcome.
        auto error = std::make_exception_ptr(*refused);
        QMetaObject::invokeMethod(QCoreApplication::instance(), [done, error] { done(nullptr, error); }, Qt::QueuedConnection);
        return;
    }
    // Only transport failures become errors here. The HTTP status is not looked at, so a refusal
    // by the panel arrives as an ordinary answer and is left to whoever decodes it.
    client_->send(url, verb, headers, body, timeoutMs, [done](const HttpAnswer& answer) {
        if (answer.failure != HttpFailure::none)
            done(nullptr, std::make_exception_ptr(panel_answer::transportFailure(answer)));
        else
            done(&answer, nullptr);
    }, limits_.answerBytes);
}

void PanelApi::decodeInBackground(const HttpAnswer& answer, bool allow409,
                                  std::function<void(const QJsonObject&, std::exception_ptr)> then) const {
    // Copied to a plain bool because the job may run after this object is gone.
    const bool withToken = token_.has_value();
    work::inBackground([answer, allow409, withToken] {
        return decoded<QJsonObject>([&] {
            return allow409 ? panel_answer::decodeAllow409(answer, withToken) : panel_answer::decode(answer, withToken);
        });
    }).then(QCoreApplication::instance(), [then = std::move(then)](const Decoded<QJsonObject>& d) {
        // On failure the object passed is empty, so `then` has to test the exception first.
        then(d.value.value_or(QJsonObject()), d.failure);
    });
}

// `onAnswer` runs on a background thread, possibly after this object is released: it must own
// everything it uses and must not touch widgets.
template <typename T>
QFuture<T> PanelApi::call(const QByteArray& verb, const QString& path, const std::optional<QByteArray>& jsonBody,
                          std::function<T(const HttpAnswer&)> onAnswer) const {
    // Shared because std::function needs a copyable callback and a QPromise can only be moved.
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    QFuture<T> future = promise->future();
    auto client = client_;  // held until the answer is handled
    send(verb, path, headers(jsonBody.has_value()), jsonBody, limits_.requestTimeoutMs,
         [promise, client, onAnswer](const HttpAnswer* answer, std::exception_ptr error) {
             // Rethrown inside settleWith so that its catch stores the error in the promise. The
             // explicit T return type lets the same lambda serve void and value calls.
             if (error) return settleWith(*promise, [&]() -> T { std::rethrow_exception(error); });
             // What the panel sent is read away from the UI thread; the result is given on it.
             work::inBackground([answer = *answer, onAnswer] { return decoded<T>([&] { return onAnswer(answer); }); })
                 .then(QCoreApplication::instance(), [promise, client](const Decoded<T>& d) {
                     settleWith(*promise, [&]() -> T {
                         if (d.failure) std::rethrow_exception(d.failure);
                         // Without a failure the value is set, so it can be read directly; a void
                         // call has nothing to return.
                         if constexpr (!std::is_void_v<T>) return *d.value;
                     });
                 });
         });
    return future;
}

// The login name is trimmed but the password goes exactly as typed, since spaces may belong to it.
// A throw anywhere in the decoder fails the future, so a half-filled LoginResult never reaches the
// caller.
QFuture<LoginResult> PanelApi::login(const std::optional<QString>& code, const QString& device, const QString& login,
                                     const QString& password) {
    OrderedJsonObject body;
    body.add(QStringLiteral("login"), login.trimmed());
    body.add(QStringLiteral("password"), password);
    if (code && !code->isEmpty()) body.add(QStringLiteral("code"), code->trimmed());
    body.add(QStringLiteral("device"), device);
    body.add(QStringLiteral("platform"), QString::fromLatin1(kPlatform));
    const bool withToken = token_.has_value();
    return call<LoginResult>("POST", QStringLiteral("login"), body.toJson(), [withToken](const HttpAnswer& answer) {
        const QJsonObject object = panel_answer::decode(answer, withToken);
        LoginResult result;
        result.token = panel_answer::requiredText(object, QStringLiteral("token"));
        result.user = panel_answer::user(object.value(QStringLiteral("user")));
        result.channels = panel_answer::channels(object.value(QStringLiteral("channels")));
        return result;
    });
}

QFuture<PanelAccount> PanelApi::me() {
    const bool withToken = token_.has_value();
    return call<PanelAccount>("GET", QStringLiteral("me"), std::nullopt, [withToken](const HttpAnswer& answer) {
        const QJsonObject object = panel_answer::decode(answer, withToken);
        PanelAccount account;
        account.user = panel_answer::user(object.value(QStringLiteral("user")));
        account.channels = panel_answer::channels(object.value(QStringLiteral("channels")));
        return account;
    });
}

// Does not use call(), which would turn an error into a failed future. The callback holds the
// client until the request has ended.
QFuture<void> PanelApi::logout() {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    auto client = client_;
    // Every outcome, failures included, ends the call normally.
    send("POST", QStringLiteral("logout"), headers(false), std::nullopt, limits_.requestTimeoutMs,
         [promise, client](const HttpAnswer*, std::exception_ptr) { promise->finish(); });
    return future;
}

// `device` and `stats` are left out of the body when not given, rather than sent as null. For
// channel 7 the path is "channels/7/encoder-heartbeat". The empty decoder cannot throw, so the
// panel's status and text do not affect the future.
QFuture<void> PanelApi::heartbeat(qint64 channelId, bool live, const std::optional<QString>& device,
                                  const std::optional<QJsonObject>& stats) {
    OrderedJsonObject body;
    body.add(QStringLiteral("live"), live);
    body.add(QStringLiteral("platform"), QString::fromLatin1(kPlatform));
    if (device) body.add(QStringLiteral("device"), *device);
    if (stats) body.add(QStringLiteral("stats"), *stats);
    return call<void>("POST", QStringLiteral("channels/%1/encoder-heartbeat").arg(channelId), body.toJson(),
                      [](const HttpAnswer&) {});
}

QFuture<ChannelState> PanelApi::channelState(qint64 channelId) {
    const bool withToken = token_.has_value();
    return call<ChannelState>("GET", QStringLiteral("channels/%1/state").arg(channelId), std::nullopt,
                              [withToken](const HttpAnswer& answer) {
        const QJsonObject object = panel_answer::decode(answer, withToken);
        ChannelState state;
        state.viewers = panel_answer::wholeOr(object, QStringLiteral("viewers"), 0);
        const QJsonValue live = object.value(QStringLiteral("live"));
        // Only a JSON true counts as live; a missing field, the number 1 or the text "true" all
        // give false.
        state.live = live.isBool() && live.toBool();
        return state;
    });
}

// The title is sent as given, without trimming. As with the heartbeat, what the panel answers is
// not read.
QFuture<void> PanelApi::nowPlaying(qint64 channelId, const QString& title) {
    OrderedJsonObject body;
    body.add(QStringLiteral("title"), title);
    return call<void>("POST", QStringLiteral("channels/%1/now-playing").arg(channelId), body.toJson(),
                      [](const HttpAnswer&) {});
}
