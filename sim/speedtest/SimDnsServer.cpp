#include "SimDnsServer.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

namespace {

constexpr quint16 kTypeA = 1;
constexpr quint16 kClassIn = 1;

quint16 Read16(const QByteArray& data, int at)
{
    return quint16((quint8(data[at]) << 8) | quint8(data[at + 1]));
}

void Append16(QByteArray& out, quint16 value)
{
    out.append(char(value >> 8));
    out.append(char(value & 0xff));
}

} // namespace

SimDnsServer::SimDnsServer(const QString& zone, const QHostAddress& answer, QObject* parent)
    : QObject(parent)
    , zone_(zone.toLower())
    , answer_(answer)
    , socket_(new QUdpSocket(this))
{
    connect(socket_, &QUdpSocket::readyRead, this, &SimDnsServer::HandleReadyRead);
}

SimDnsServer::~SimDnsServer() = default;

bool SimDnsServer::Listen(const QHostAddress& address, quint16 port)
{
    return socket_->bind(address, port);
}

quint16 SimDnsServer::Port() const
{
    return socket_->localPort();
}

void SimDnsServer::HandleReadyRead()
{
    while (socket_->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket_->receiveDatagram();
        QString name;
        const QByteArray reply = Answer(datagram.data(), zone_, answer_, &name);
        if (reply.isEmpty())
            continue;
        asked_ << name;
        socket_->writeDatagram(reply, datagram.senderAddress(), quint16(datagram.senderPort()));
    }
}

// A query message (RFC 1035, section 4):
//   id            2 bytes
//   flags         2 bytes  QR=0 for a query
//   qdcount       2 bytes  1
//   an/ns/arcount 6 bytes
//   qname         labels: length byte, bytes; a zero byte ends the name
//   qtype, qclass 2 + 2 bytes
// The answer repeats the header (QR, AA, RD as asked, RA set; the result code), the question and,
// for an A query in the zone, one record: a pointer to the question's name (0xc00c), type A,
// class IN, TTL 0, length 4, the address.
QByteArray SimDnsServer::Answer(const QByteArray& query, const QString& zone, const QHostAddress& answer, QString* name)
{
    if (query.size() < 12 || (quint8(query[2]) & 0x80) || Read16(query, 4) != 1)
        return QByteArray();
    QStringList labels;
    int at = 12;
    while (at < query.size() && quint8(query[at]) != 0) {
        const int length = quint8(query[at]);
        if (length > 63 || at + 1 + length >= query.size())
            return QByteArray();
        labels << QString::fromLatin1(query.mid(at + 1, length)).toLower();
        at += 1 + length;
    }
    if (at + 5 > query.size())
        return QByteArray();
    const int questionEnd = at + 5;
    const quint16 type = Read16(query, at + 1);
    const quint16 klass = Read16(query, at + 3);
    const QString asked = labels.join(QLatin1Char('.'));
    if (name)
        *name = asked;

    const bool inZone = asked == zone || asked.endsWith(QLatin1Char('.') + zone);
    const bool giveAddress = inZone && klass == kClassIn && type == kTypeA;
    QByteArray out = query.left(2);
    out.append(char(0x84 | (quint8(query[2]) & 0x01))); // QR, AA, RD copied
    out.append(char(0x80 | (inZone ? 0 : 3)));          // RA; NXDOMAIN outside the zone
    Append16(out, 1);
    Append16(out, giveAddress ? 1 : 0);
    Append16(out, 0);
    Append16(out, 0);
    out.append(query.mid(12, questionEnd - 12));
    if (giveAddress) {
        Append16(out, 0xc00c);
        Append16(out, kTypeA);
        Append16(out, kClassIn);
        out.append(QByteArray(4, '\0')); // TTL 0: every probe is asked anew
        Append16(out, 4);
        const quint32 ip = answer.toIPv4Address();
        out.append(char(ip >> 24)).append(char(ip >> 16)).append(char(ip >> 8)).append(char(ip));
    }
    // AAAA (and any other type) in the zone: no error, no record.
    return out;
}
