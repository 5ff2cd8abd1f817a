#pragma once
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

class QObject;

// What the program asks of Qt's network library. The library and the krb5/libproxy stack it
// brings cost about a tenth of a bare window's start-up, so they live in a module of their own
// (vantelo-network.so, see NetworkModule) that is loaded once the first window has been drawn.
// No type here names a class of that library: the program itself never links it.
class NetworkServices {
public:
    // What a web request brought back.
    struct WebAnswer {
        bool whole = false; // answered with success (below 300), within the size limit
        bool ok = false;    // no transfer error, whatever the status
        QUrl url;           // after the redirects
        QString contentType;
        QByteArray body;
    };
    using Arrival = std::function<void(const WebAnswer&)>;
    // A web request on its way; destroying it abandons the request, and its Arrival never runs.
    class WebRequest {
    public:
        virtual ~WebRequest() = default;
    };

    // Answers one request line of a later start; an empty answer drops the connection.
    using LineAnswerer = std::function<QByteArray(const QByteArray& line)>;

    virtual ~NetworkServices() = default;

    // Fetches the address through the system's proxy, following redirects that are no less
    // safe. An answer announced or grown beyond maxBytes is dropped (whole = false). `arrived`
    // runs once, from the event loop. The requests of one owner share their connections, which
    // close when the owner goes.
    virtual std::unique_ptr<WebRequest> Get(QObject* owner, const QUrl& address, qint64 maxBytes,
                                            int timeoutMs, Arrival arrived) = 0;

    // The proxy Qt's proxy factory names for the address, as libcurl takes it
    // ("http://user:password@host:port", "socks5h://host:port"); empty for a direct
    // connection.
    virtual QByteArray CurlProxyFor(const QUrl& address) = 0;

    // Listens on a local socket (this user only) for request lines of later starts, for as
    // long as `owner` lives. A socket file that is still there is taken over only when it
    // refuses connections (left by a copy that ended); false when another listens there.
    // `answer` gets each line with its newline, or, when maxLineBytes came without one, those
    // bytes alone.
    virtual bool ListenForLines(const QString& socketPath, int maxLineBytes, QObject* owner,
                                LineAnswerer answer) = 0;
    // Sends one line to the copy listening there and returns its answer line; empty when no
    // copy answered within the time. A copy that is still starting gets until the deadline.
    virtual QByteArray SendLine(const QString& socketPath, const QByteArray& line,
                                int timeoutMs) = 0;
};

// The module's one entry point: extern "C" NetworkServices* vantelo_network_services().
inline constexpr char kNetworkServicesEntryPoint[] = "vantelo_network_services";
