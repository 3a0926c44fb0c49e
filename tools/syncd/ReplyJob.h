#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

namespace quillon::tools {

// The answer to one request, made a slice at a time: the server runs one step per turn of its
// event loop, so a big download or upload never holds up the other clients, a stop or a deadline.
class ReplyJob
{
public:
    virtual ~ReplyJob() = default;

    // Does one bounded slice of the work and appends the reply bytes it made to `out`; true once the
    // reply is complete.
    virtual bool step(QByteArray& out) = 0;

    // A streamed reply goes out while it is made (its length unknown, compressed when the client
    // asks for it); any other is sent whole, with its length, once step() says it is complete.
    virtual bool streamed() const { return false; }

    // A streamed reply that could not be finished as begun: the connection is broken off, so the
    // client sees a failed transfer rather than a wrong document.
    virtual bool failed() const { return false; }

    // One line for the service's log, never a password; `finished` is false when the client left
    // (or the service stopped) before the reply was complete.
    virtual QString logLine(bool finished) const = 0;

    int status = 200;
    QByteArray contentType = QByteArrayLiteral("text/xml; charset=utf-8");
    QList<std::pair<QByteArray, QByteArray>> headers;
};

// A reply that is known in full at once.
class FixedReply : public ReplyJob
{
public:
    FixedReply(int status, QByteArray body, QString logLine = {}) : m_body(std::move(body)), m_log(std::move(logLine))
    {
        this->status = status;
    }
    bool step(QByteArray& out) override
    {
        out += m_body;
        return true;
    }
    QString logLine(bool) const override { return m_log; }

private:
    QByteArray m_body;
    QString m_log;
};

} // namespace quillon::tools
