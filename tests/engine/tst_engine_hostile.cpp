/*
 * Sends one prepared SIP datagram per data row to the engine b and judges the result by what comes
 * back on the sending socket and by what b's signal spies counted. The rows hold text with
 * placeholders, built by Request; expand() fills them in when the row runs, since the ports and
 * the id are not known earlier. Sender carries the datagram out and collects the replies, which
 * finalResponse() and statusOf() reduce to a number. Both engines and their spies live for the
 * whole suite, so cleanup() must bring them back to idle between rows, and the slots depend on
 * running in the order they are declared.
 */
#include "EnginePhone.h"

#include <algorithm>

#include <QHostAddress>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

// Malformed, over-long and unexpected SIP from an unauthenticated sender on 127.0.0.1: every case is sent to a
// running engine, which must answer it as expected (or drop it) and still answer the next request; the suite
// ends with a real call between two engines. The cases are fixed: the same bytes on every run.
class TestEngineHostile : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the private slots in declaration order, apart from the four it knows by name.
    // callAfterAllCases() therefore has to stay the last one declared, or it would no longer show
    // the state the engines are in after the cases.
    void initTestCase();
    void cleanupTestCase();
    // Runs after each data row as well as after each plain test function, also when the row
    // failed.
    void cleanup();

    // Fills the table for hostileRequest(); Qt Test pairs the two by the _data suffix, so they
    // must be renamed together.
    void hostileRequest_data();
    void hostileRequest();
    void reportedAddressesAreCapped();
    void callAfterAllCases();

private:
    // Null until initTestCase() has run, then shared by every row. Keeping the same engines means
    // that damage done by one case shows up in a later row instead of vanishing with a fresh
    // engine.
    std::unique_ptr<EnginePhone> a, b;
};

namespace {

// Milliseconds. It is the upper bound of each wait; the QTRY macros go on as soon as their
// condition holds, so a passing run does not spend it.
constexpr int Timeout = 20000;
// The engine reports incoming calls; the test then rejects them and expects the 603.
constexpr int Rings = -1;
// Nothing answers the request (it is not SIP, or not a request the engine takes); the engine still works.
constexpr int NoAnswer = 0;

// A sender of raw datagrams with its own port, and what came back to it.
struct Sender
{
    // Replies arrive here because the Via of a request names this socket's port through {from}.
    QUdpSocket socket;
    // Grows with each read() and is never emptied, so a provisional reply stays in the list and
    // finalResponse() has to pass over it.
    QList<QByteArray> received;

    // Port 0 lets the system pick a free port, which keeps the replies to one Sender apart from
    // those to another. If the bind fails, localPort() is 0, which hostileRequest() checks before
    // it sends.
    Sender() { socket.bind(QHostAddress::LocalHost, 0); }
    QByteArray address() const { return "127.0.0.1:" + QByteArray::number(socket.localPort()); }
    void send(const QByteArray& datagram, int port)
    {
        socket.writeDatagram(datagram, QHostAddress::LocalHost, quint16(port));
    }
    // Does not wait: it takes what has arrived so far. Callers repeat it inside a QTRY condition,
    // which runs the event loop between two attempts.
    void read()
    {
        while (socket.hasPendingDatagrams()) {
            // Each buffer is sized for the datagram at the head of the queue, so one reply becomes
            // one list entry and a long one is not cut.
            QByteArray datagram(int(socket.pendingDatagramSize()), Qt::Uninitialized);
            socket.readDatagram(datagram.data(), datagram.size());
            received.append(datagram);
        }
    }
    // The first final response (>= 200) to the request with this CSeq method, or null.
    QByteArray finalResponse(const QByteArray& method) const
    {
        // "SIP/2.0 " is 8 characters long, so position 8 holds the first digit of the status: 1
        // for "SIP/2.0 180 Ringing", which is skipped, and 4 for a 481, which is kept. Something
        // that is not a digit converts to 0 and is skipped too.
        for (const QByteArray& response : received) {
            if (!response.startsWith("SIP/2.0 ") || response.mid(8, 1).toInt() < 2)
                continue;
            // A response repeats the CSeq of its request, so " INVITE\r\n" matches the end of
            // "CSeq: 1 INVITE". With an empty method any final response will do.
            if (method.isEmpty() || response.contains(" " + method + "\r\n"))
                return response;
        }
        return QByteArray();
    }
};

// No response gives 0, which is also the value of NoAnswer, so hostileRequest() can compare
// silence and a real status in the same way.
int statusOf(const QByteArray& response) { return response.isEmpty() ? 0 : response.mid(8, 3).toInt(); }

// A request in text form: {from} and {to} become the sender's and the engine's address, {id} a fresh token, and
// a Content-Length of {len} the body's real length.
struct Request
{
    // The constructor replaces this default with the method it is given. An over-long or
    // lower-case method goes through unchanged, both here and in the CSeq header.
    QByteArray method = "INVITE";
    QByteArray uri = "sip:bob@{to}";
    // A list and not a map, because the order of the headers is part of the text sent.
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // Starts from a request that is well formed, so that a row has to name just the one thing it
    // spoils. The method is written into CSeq here; a later set("CSeq", ...) can make the two
    // disagree.
    explicit Request(const QByteArray& m, const QByteArray& withBody = QByteArray()) : method(m), body(withBody)
    {
        headers = {{"Via", "SIP/2.0/UDP {from};branch=z9hG4bK{id}"},
                   {"Max-Forwards", "70"},
                   {"From", "\"Fuzz\" <sip:fuzz@{from}>;tag=f{id}"},
                   {"To", "<sip:bob@{to}>"},
                   {"Call-ID", "{id}@127.0.0.1"},
                   {"CSeq", "1 " + m},
                   {"Contact", "<sip:fuzz@{from}>"}};
        // Without a body there is no Content-Type either. A row that wants the type without a body
        // adds it with set().
        if (!body.isEmpty())
            headers.append(qMakePair(QByteArray("Content-Type"), QByteArray(m == "MESSAGE" ? "text/plain" : "application/sdp")));
        // Must be the last header: set() and line() insert in front of the last entry and count on
        // this being it.
        headers.append(qMakePair(QByteArray("Content-Length"), QByteArray("{len}")));
    }
    // Replaces a header's value, removes the header (empty value) or adds it (not there yet).
    Request& set(const QByteArray& name, const QByteArray& value)
    {
        // Just the first header of that name is changed, and names are compared with their case.
        for (int i = 0; i < headers.size(); ++i) {
            if (headers[i].first == name) {
                if (value.isEmpty())
                    headers.removeAt(i);
                else
                    headers[i].second = value;
                return *this;
            }
        }
        // size() - 1 is the place of Content-Length, so a new header goes in before it. After
        // Content-Length has been removed, a new header would land before whatever is last then.
        headers.insert(headers.size() - 1, {name, value});
        return *this;
    }
    // Adds a raw line with no ": " of its own. It is stored as a name with an empty value, which
    // text() writes out as the name alone.
    Request& line(const QByteArray& text)
    {
        headers.insert(headers.size() - 1, {text, QByteArray()});
        return *this;
    }
    // Placeholders are still in the result; expand() replaces them. An empty line separates
    // headers and body even when the body is empty.
    QByteArray text() const
    {
        QByteArray out = method + " " + uri + " SIP/2.0\r\n";
        for (const auto& [name, value] : headers)
            out += value.isEmpty() ? name + "\r\n" : name + ": " + value + "\r\n";
        return out + "\r\n" + body;
    }
    // Lets a Request be passed to expand() or stored as a QByteArray directly. The table rows call
    // text() themselves, because the streaming operator of a test row takes its argument's own
    // type and would not convert it to the column's.
    operator QByteArray() const { return text(); }
};

QByteArray fill(int size, char c = 'x') { return QByteArray(size, c); }

// A minimal offer of one audio stream. Each part is inserted as given, so a caller supplies the
// line end of media and connection itself, and an empty string leaves that line out altogether.
QByteArray sdp(const QByteArray& media = "m=audio 31999 RTP/AVP 0 8\r\n", const QByteArray& origin = "fuzz",
               const QByteArray& connection = "c=IN IP4 127.0.0.1\r\n")
{
    return "v=0\r\no=" + origin + " 1 1 IN IP4 127.0.0.1\r\ns=Talk\r\n" + connection + "t=0 0\r\n" + media;
}

// The text sent for one case, its placeholders filled in.
QByteArray expand(QByteArray text, const QByteArray& from, int toPort, int id)
{
    // The order matters: the lengths of these three replacements must be settled before the body
    // is measured, as a body could hold placeholders too.
    text.replace("{from}", from);
    text.replace("{to}", "127.0.0.1:" + QByteArray::number(toPort));
    text.replace("{id}", "h" + QByteArray::number(id));
    // The body starts 4 bytes after the first "\r\n\r\n". For a MESSAGE with the body "hello" this
    // gives 5; text without an empty line, such as a cut request or binary junk, counts as having
    // no body and gives 0.
    const int bodyAt = text.indexOf("\r\n\r\n");
    const int bodyLength = bodyAt < 0 ? 0 : int(text.size()) - bodyAt - 4;
    text.replace("{len}", QByteArray::number(bodyLength));
    return text;
}

// An ordinary OPTIONS request, which the engine is expected to answer with 200. It needs its own
// id, as its Call-ID, branch and tag are made from it.
QByteArray optionsProbe(const QByteArray& from, int toPort, int id)
{
    return expand(Request("OPTIONS").text(), from, toPort, id);
}

} // namespace

void TestEngineHostile::initTestCase()
{
    // The second argument is the port that SIP is sent to: one row below writes 5412, the port of
    // b, into its Via by hand and has to follow if this number changes.
    a = std::make_unique<EnginePhone>(QStringLiteral("alice"), 5411, 32000);
    b = std::make_unique<EnginePhone>(QStringLiteral("bob"), 5412, 32200);
    for (EnginePhone* p : {a.get(), b.get()})
        QTRY_COMPARE_WITH_TIMEOUT(p->initialized->count(), 1, Timeout);
    // The engine's own address writer took the place of liblinphone's cutting one.
    QCOMPARE(b->notified->count(), 0);
}

void TestEngineHostile::cleanupTestCase()
{
    // Released in the reverse order of creation. After a failed initTestCase() either pointer may
    // still be null, and reset() then does nothing.
    b.reset();
    a.reset();
}

void TestEngineHostile::cleanup()
{
    // A call a case left ringing is refused before the next case.
    if (b->incoming->count() > b->cleared->count()) {
        for (int line = 1; line <= 6; ++line) {
            (*b)->SetCurrentLine(line);
            (*b)->HangUpLastCall();
        }
        (*b)->SetCurrentLine(1);
        // The wait comes before the spies are cleared; otherwise a late cleared signal would be
        // counted against the next row. If it times out, the macro returns from here and the old
        // counts remain.
        QTRY_COMPARE_WITH_TIMEOUT(b->cleared->count(), b->incoming->count(), Timeout);
    }
    for (EnginePhone* p : {a.get(), b.get()}) {
        // The next test compares these counts with exact numbers such as 1, so they must start
        // from zero. The initialized spy is left out, since it is used just once, in
        // initTestCase().
        for (QSignalSpy* spy : {p->notified.get(), p->incoming.get(), p->established.get(), p->cleared.get(),
                                p->connectionUp.get(), p->connectionDown.get(), p->alerting.get(),
                                p->textReceived.get()})
            spy->clear();
    }
}

void TestEngineHostile::hostileRequest_data()
{
    // The columns must keep the order in which the rows stream their values, and their names must
    // match the QFETCH calls in hostileRequest().
    QTest::addColumn<QByteArray>("request");
    // The CSeq method of the answer looked for.
    QTest::addColumn<QByteArray>("method");
    // A final status, Rings or NoAnswer.
    QTest::addColumn<int>("expected");
    // Text the final answer must contain, if any.
    QTest::addColumn<QByteArray>("answerContains");

    // Empty, so hostileRequest() makes no check of the answer's text.
    const QByteArray none;
    // Looked for inside the answer, to tell this refusal from a 400 given for another reason, as
    // in the row without a From.
    const QByteArray fromTooLong = "cause=400; text=\"From header too long\"";
    const QByteArray toTooLong = "cause=400; text=\"To header too long\"";

    // Over-long fields of an INVITE. A From longer than 1 KiB used to crash liblinphone (its address text was cut
    // and the call built without a remote address); over-long caller and called addresses are now refused.
    QTest::addRow("INVITE display name 1015") << Request("INVITE").set("From", "\"" + fill(1015, 'N') + "\" <sip:fuzz@{from}>;tag=f{id}").text() << QByteArray("INVITE") << 400 << fromTooLong;
    QTest::addRow("INVITE display name 10k") << Request("INVITE").set("From", "\"" + fill(10000, 'N') + "\" <sip:fuzz@{from}>;tag=f{id}").text() << QByteArray("INVITE") << 400 << fromTooLong;
    QTest::addRow("INVITE display name 60k") << Request("INVITE").set("From", "\"" + fill(60000, 'N') + "\" <sip:fuzz@{from}>;tag=f{id}").text() << QByteArray("INVITE") << 400 << fromTooLong;
    QTest::addRow("INVITE unquoted display name 1k") << Request("INVITE").set("From", fill(1000, 'N') + " <sip:fuzz@{from}>;tag=f{id}").text() << QByteArray("INVITE") << 400 << fromTooLong;
    // Together with reportedAddressesAreCapped() this brackets the limit for a name: 300
    // characters are refused here, 250 are taken there. For the user part the pair is 1,000
    // refused and 400 taken.
    QTest::addRow("INVITE display name 300") << Request("INVITE").set("From", "\"" + fill(300, 'N') + "\" <sip:fuzz@{from}>;tag=f{id}").text() << QByteArray("INVITE") << 400 << fromTooLong;
    QTest::addRow("INVITE user 1k") << Request("INVITE").set("From", "<sip:" + fill(1000, 'u') + "@{from}>;tag=f{id}").text() << QByteArray("INVITE") << 400 << fromTooLong;
            QTest::addRow("INVITE user 1k without brackets") << Request("INVITE").set("From", "sip:" + fill(1000, 'u') + "@{from};tag=f{id}").text() << QByteArray("INVITE") << 400 << fromTooLong;
    QTest::addRow("INVITE From parameter 10k") << Request("INVITE").set("From", "<sip:fuzz@{from};p=" + fill(10000, 'p') + ">;tag=f{id}").text() << QByteArray("INVITE") << 400 << fromTooLong;
    // The tag stands outside the brackets and is not part of the address, so 10,000 characters of
    // it still ring. The same length as a parameter inside the brackets, in the row above, is
    // refused.
    QTest::addRow("INVITE From tag 10k") << Request("INVITE").set("From", "<sip:fuzz@{from}>;tag=" + fill(10000, 't')).text() << QByteArray("INVITE") << Rings << none;
    QTest::addRow("INVITE To display name 10k") << Request("INVITE").set("To", "\"" + fill(10000, 'T') + "\" <sip:bob@{to}>").text() << QByteArray("INVITE") << 400 << toTooLong;
    QTest::addRow("INVITE To user 1k") << Request("INVITE").set("To", "<sip:" + fill(1000, 'b') + "@{to}>").text() << QByteArray("INVITE") << 400 << toTooLong;
    // The request URI is a member and not a header, so set() cannot reach it and the request is
    // built in a lambda called on the spot.
    QTest::addRow("INVITE request URI user 1k") << [] { Request r("INVITE"); r.uri = "sip:" + fill(1000, 'b') + "@{to}"; return r.text(); }() << QByteArray("INVITE") << Rings << none;
    QTest::addRow("INVITE Call-ID 1k") << Request("INVITE").set("Call-ID", "{id}" + fill(1000, 'c')).text() << QByteArray("INVITE") << Rings << none;
    QTest::addRow("INVITE Call-ID 10k") << Request("INVITE").set("Call-ID", "{id}" + fill(10000, 'c')).text() << QByteArray("INVITE") << Rings << none;
    QTest::addRow("INVITE Call-ID 30k") << Request("INVITE").set("Call-ID", "{id}" + fill(30000, 'c')).text() << QByteArray("INVITE") << Rings << none;
    QTest::addRow("INVITE branch 1k") << Request("INVITE").set("Via", "SIP/2.0/UDP {from};branch=z9hG4bK{id}" + fill(1000, 'b')).text() << QByteArray("INVITE") << Rings << none;
    QTest::addRow("INVITE branch 10k") << Request("INVITE").set("Via", "SIP/2.0/UDP {from};branch=z9hG4bK{id}" + fill(10000, 'b')).text() << QByteArray("INVITE") << Rings << none;
    QTest::addRow("INVITE branch 30k") << Request("INVITE").set("Via", "SIP/2.0/UDP {from};branch=z9hG4bK{id}" + fill(30000, 'b')).text() << QByteArray("INVITE") << Rings << none;
    QTest::addRow("INVITE Contact user 1k") << Request("INVITE").set("Contact", "<sip:" + fill(1000, 'k') + "@{from}>").text() << QByteArray("INVITE") << Rings << none;
    QTest::addRow("INVITE Contact display name 60k") << Request("INVITE").set("Contact", "\"" + fill(60000, 'K') + "\" <sip:fuzz@{from}>").text() << QByteArray("INVITE") << Rings << none;
    QTest::addRow("INVITE Subject 1k") << Request("INVITE").set("Subject", fill(1000, 's')).text() << QByteArray("INVITE") << Rings << none;
    QTest::addRow("INVITE Subject 60k") << Request("INVITE").set("Subject", fill(60000, 's')).text() << QByteArray("INVITE") << Rings << none;
    QTest::addRow("INVITE User-Agent 10k") << Request("INVITE").set("User-Agent", fill(10000, 'a')).text() << QByteArray("INVITE") << Rings << none;
    QTest::addRow("INVITE User-Agent 60k") << Request("INVITE").set("User-Agent", fill(60000, 'a')).text() << QByteArray("INVITE") << Rings << none;
    QTest::addRow("INVITE P-Asserted-Identity 10k") << Request("INVITE").set("P-Asserted-Identity", "\"" + fill(10000, 'P') + "\" <sip:p@{from}>").text() << QByteArray("INVITE") << Rings << none;
    QTest::addRow("INVITE unknown header 60k") << Request("INVITE").set("X-Fuzz", fill(60000, 'z')).text() << QByteArray("INVITE") << Rings << none;
    // Each name differs, so each set() call adds a header. They come to 2,000 times 8 characters
    // plus 6,890 digits, or 22,890 bytes, which keeps the request below the 30,000 up to which
    // hostileRequest() also checks the 603.
    QTest::addRow("INVITE 2000 headers") << [] { Request r("INVITE"); for (int i = 0; i < 2000; ++i) r.set("X-H" + QByteArray::number(i), "v"); return r.text(); }() << QByteArray("INVITE") << Rings << none;

    // URIs whose user part or a host label would keep the SIP parser busy for minutes (its time grows with the
    // square of their length) are dropped before it reads them: nothing answers, the next request is answered at
    // once. A host label is at most 63 characters, a host 255, a user part 1,024.
    QTest::addRow("INVITE host 1k") << Request("INVITE").set("From", "<sip:fuzz@" + fill(1000, 'h') + ".example>;tag=f{id}").text() << QByteArray("INVITE") << NoAnswer << none;
    // Gives 12 rows for each size, 24 in all: each of the two URIs goes into the request URI of an
    // INVITE and of an OPTIONS and into three headers, and the long host also into a From without
    // brackets and into a Via.
    for (int size : {16000, 60000}) {
        const QByteArray user = fill(size, 'u'), host = fill(size, 'h'), k = QByteArray::number(size / 1000) + "k";
        const QList<QPair<QByteArray, QByteArray>> uris = {{"user " + k, "sip:" + user + "@{to}"}, {"host " + k, "sip:bob@" + host}};
        for (const auto& [what, uri] : uris) {
            Request r("INVITE");
            r.uri = uri;
            QTest::addRow("INVITE request URI %s", what.constData()) << r.text() << QByteArray("INVITE") << NoAnswer << none;
            QTest::addRow("OPTIONS request URI %s", what.constData()) << [&] { Request o("OPTIONS"); o.uri = uri; return o.text(); }() << QByteArray("OPTIONS") << NoAnswer << none;
            // The header name is compared as a QByteArray, hence by its text and not by pointer.
            // From alone gets a tag, which keeps its long URI the one unusual thing about it.
            for (const char* header : {"From", "To", "Contact"})
                QTest::addRow("INVITE %s %s", header, what.constData()) << Request("INVITE").set(header, "<" + uri + ">" + (header == QByteArray("From") ? ";tag=f{id}" : "")).text() << QByteArray("INVITE") << NoAnswer << none;
        }
        QTest::addRow("INVITE From without brackets host %s", k.constData()) << Request("INVITE").set("From", "sip:fuzz@" + host + ";tag=f{id}").text() << QByteArray("INVITE") << NoAnswer << none;
        QTest::addRow("INVITE Via host %s", k.constData()) << Request("INVITE").set("Via", "SIP/2.0/UDP " + host + ";branch=z9hG4bK{id}").text() << QByteArray("INVITE") << NoAnswer << none;
    }
    // Many URIs each within the limits, together as slow: the message as a whole has a budget.
    QTest::addRow("INVITE 50 Routes at the limits") << [] { QByteArray routes; for (int i = 0; i < 50; ++i) routes += QByteArray(i ? ", " : "") + "<sip:" + fill(1024, 'u') + "@" + fill(63, 'h') + "." + fill(63, 'h') + "." + fill(63, 'h') + "." + fill(63, 'h') + ";lr>"; return Request("INVITE").set("Route", routes).text(); }() << QByteArray("INVITE") << NoAnswer << none;
    // A host of the longest labels and length DNS allows is taken.
    QTest::addRow("INVITE From host 255") << Request("INVITE").set("From", "<sip:fuzz@" + fill(63, 'h') + "." + fill(63, 'h') + "." + fill(63, 'h') + "." + fill(63, 'h') + ">;tag=f{id}").text() << QByteArray("INVITE") << Rings << none;

    // Other methods with over-long fields.
    QTest::addRow("CANCEL display name 10k") << Request("CANCEL").set("From", "\"" + fill(10000, 'N') + "\" <sip:fuzz@{from}>;tag=f{id}").text() << QByteArray("CANCEL") << 481 << none;
    QTest::addRow("CANCEL Call-ID 30k") << Request("CANCEL").set("Call-ID", fill(30000, 'c')).text() << QByteArray("CANCEL") << NoAnswer << none;
    QTest::addRow("BYE display name 10k") << Request("BYE").set("From", "\"" + fill(10000, 'N') + "\" <sip:fuzz@{from}>;tag=f{id}").text() << QByteArray("BYE") << 481 << none;
    QTest::addRow("BYE in a dialog nobody has") << Request("BYE").set("To", "<sip:bob@{to}>;tag=gone").text() << QByteArray("BYE") << 481 << none;
    // The 400 for a long From is expected of the INVITE rows; OPTIONS and MESSAGE are expected to
    // be answered with 200 however long the name is.
    QTest::addRow("OPTIONS display name 60k") << Request("OPTIONS").set("From", "\"" + fill(60000, 'N') + "\" <sip:fuzz@{from}>;tag=f{id}").text() << QByteArray("OPTIONS") << 200 << none;
    QTest::addRow("OPTIONS user 1k") << Request("OPTIONS").set("From", "<sip:" + fill(1000, 'u') + "@{from}>;tag=f{id}").text() << QByteArray("OPTIONS") << 200 << none;
    QTest::addRow("MESSAGE display name 10k") << Request("MESSAGE", "hello").set("From", "\"" + fill(10000, 'N') + "\" <sip:fuzz@{from}>;tag=f{id}").text() << QByteArray("MESSAGE") << 200 << none;
    QTest::addRow("MESSAGE user 1k") << Request("MESSAGE", "hello").set("From", "<sip:" + fill(1000, 'u') + "@{from}>;tag=f{id}").text() << QByteArray("MESSAGE") << 200 << none;
    QTest::addRow("MESSAGE body 60k") << Request("MESSAGE", fill(60000, 'm')).text() << QByteArray("MESSAGE") << 200 << none;
    // Replaces the text/plain that the constructor put in, so the type is the reason for the 415.
    QTest::addRow("MESSAGE Content-Type 10k") << Request("MESSAGE", "hello").set("Content-Type", "text/" + fill(10000, 't')).text() << QByteArray("MESSAGE") << 415 << none;

    // Session descriptions that make no sense.
    QTest::addRow("SDP fine") << Request("INVITE", sdp()).text() << QByteArray("INVITE") << Rings << none;
    // "v=0\r\n" is 5 characters, so mid(5) starts at the o= line.
    QTest::addRow("SDP without v=") << Request("INVITE", sdp().mid(5)).text() << QByteArray("INVITE") << Rings << none;
    QTest::addRow("SDP without o=") << Request("INVITE", QByteArray(sdp()).replace("o=fuzz 1 1 IN IP4 127.0.0.1\r\n", "")).text() << QByteArray("INVITE") << Rings << none;
    QTest::addRow("SDP without c=") << Request("INVITE", sdp("m=audio 31999 RTP/AVP 0\r\n", "fuzz", "")).text() << QByteArray("INVITE") << Rings << none;
    // In this group 488 is expected where no usable audio stream is left in the offer. Odd values
    // elsewhere in the description still let the call ring.
    QTest::addRow("SDP without m=") << Request("INVITE", sdp("")).text() << QByteArray("INVITE") << 488 << none;
    QTest::addRow("SDP m= not a number") << Request("INVITE", sdp("m=audio abc RTP/AVP 0\r\n")).text() << QByteArray("INVITE") << 488 << none;
    QTest::addRow("SDP m= unknown media") << Request("INVITE", sdp("m=hologram 31999 RTP/AVP 0\r\n")).text() << QByteArray("INVITE") << 488 << none;
    QTest::addRow("SDP m= unknown profile") << Request("INVITE", sdp("m=audio 31999 FOO/BAR 0\r\n")).text() << QByteArray("INVITE") << 488 << none;
    QTest::addRow("SDP m= empty") << Request("INVITE", sdp("m=\r\n")).text() << QByteArray("INVITE") << 488 << none;
    QTest::addRow("SDP port 99999999999") << Request("INVITE", sdp("m=audio 99999999999 RTP/AVP 0\r\n")).text() << QByteArray("INVITE") << Rings << none;
    QTest::addRow("SDP port 70000") << Request("INVITE", sdp("m=audio 70000 RTP/AVP 0\r\n")).text() << QByteArray("INVITE") << Rings << none;
    QTest::addRow("SDP port -1") << Request("INVITE", sdp("m=audio -1 RTP/AVP 0\r\n")).text() << QByteArray("INVITE") << 488 << none;
    QTest::addRow("SDP port count 65535") << Request("INVITE", sdp("m=audio 31998/65535 RTP/AVP 0\r\n")).text() << QByteArray("INVITE") << Rings << none;
    QTest::addRow("SDP codec 9999") << Request("INVITE", sdp("m=audio 31999 RTP/AVP 9999\r\na=rtpmap:9999 PCMU/8000\r\n")).text() << QByteArray("INVITE") << Rings << none;
    QTest::addRow("SDP codec rate 0") << Request("INVITE", sdp("m=audio 31999 RTP/AVP 96\r\na=rtpmap:96 opus/0/999999\r\n")).text() << QByteArray("INVITE") << 488 << none;
    QTest::addRow("SDP codec rate huge") << Request("INVITE", sdp("m=audio 31999 RTP/AVP 96\r\na=rtpmap:96 PCMU/4294967296000\r\n")).text() << QByteArray("INVITE") << 488 << none;
    QTest::addRow("SDP codec name 10k") << Request("INVITE", sdp("m=audio 31999 RTP/AVP 96\r\na=rtpmap:96 " + fill(10000, 'C') + "/8000\r\n")).text() << QByteArray("INVITE") << 488 << none;
    QTest::addRow("SDP fmtp 10k") << Request("INVITE", sdp("m=audio 31999 RTP/AVP 0\r\na=fmtp:0 " + fill(10000, 'f') + "\r\n")).text() << QByteArray("INVITE") << Rings << none;
    // The numbers run from 0 to 127 again and again: 23 full rounds make 2,944, and the last 56
    // repeat 0 to 55. The row thus tests duplicates as well as length.
    QTest::addRow("SDP 3000 payload types") << [] { QByteArray m = "m=audio 31999 RTP/AVP"; for (int i = 0; i < 3000; ++i) m += " " + QByteArray::number(i % 128); return Request("INVITE", sdp(m + "\r\n")).text(); }() << QByteArray("INVITE") << Rings << none;
    // The ports are even and run from 20000 to 20998, so no two streams share one.
    QTest::addRow("SDP 500 streams") << [] { QByteArray m; for (int i = 0; i < 500; ++i) m += "m=audio " + QByteArray::number(20000 + 2 * i) + " RTP/AVP 0\r\n"; return Request("INVITE", sdp(m)).text(); }() << QByteArray("INVITE") << Rings << none;
    QTest::addRow("SDP origin user 10k") << Request("INVITE", sdp("m=audio 31999 RTP/AVP 0\r\n", fill(10000, 'o'))).text() << QByteArray("INVITE") << Rings << none;
    QTest::addRow("SDP session name 60k") << Request("INVITE", QByteArray(sdp()).replace("s=Talk", "s=" + fill(60000, 'S'))).text() << QByteArray("INVITE") << Rings << none;
    QTest::addRow("SDP connection address bogus") << Request("INVITE", sdp("m=audio 31999 RTP/AVP 0\r\n", "fuzz", "c=IN IP4 999.999.999.999\r\n")).text() << QByteArray("INVITE") << Rings << none;
    QTest::addRow("SDP connection address 10k") << Request("INVITE", sdp("m=audio 31999 RTP/AVP 0\r\n", "fuzz", "c=IN IP4 " + fill(10000, '1') + "\r\n")).text() << QByteArray("INVITE") << Rings << none;
    QTest::addRow("SDP IPv6 garbage") << Request("INVITE", sdp("m=audio 31999 RTP/AVP 0\r\n", "fuzz", "c=IN IP6 ::zz::\r\n")).text() << QByteArray("INVITE") << Rings << none;
    QTest::addRow("SDP crypto junk") << Request("INVITE", sdp("m=audio 31999 RTP/SAVP 0\r\na=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:" + fill(5000, '=') + "\r\n")).text() << QByteArray("INVITE") << Rings << none;
    // The length 12 has to be given, because the first byte is NUL and a plain string literal
    // would end there as an empty one. It must be adjusted if the bytes change.
    QTest::addRow("SDP binary") << Request("INVITE", QByteArray("\x00\x01\xff\xfe v=0\r\n\x80\x81", 12) + fill(300, '\xff')).text() << QByteArray("INVITE") << Rings << none;
    // Has the type but no body, so {len} becomes 0.
    QTest::addRow("SDP empty with type") << Request("INVITE").set("Content-Type", "application/sdp").text() << QByteArray("INVITE") << Rings << none;

    // Content-Length that does not match the body.
    QTest::addRow("Content-Length larger") << Request("INVITE", sdp()).set("Content-Length", "5000").text() << QByteArray("INVITE") << NoAnswer << none;
    // The first 20 bytes of the body are the v= line and "o=fuzz 1 1 IN I". No m= line is left, so
    // the answer is the 488 of an offer without one.
    QTest::addRow("Content-Length smaller") << Request("INVITE", sdp()).set("Content-Length", "20").text() << QByteArray("INVITE") << 488 << none;
    QTest::addRow("Content-Length zero with body") << Request("INVITE", sdp()).set("Content-Length", "0").text() << QByteArray("INVITE") << Rings << none;
    QTest::addRow("Content-Length negative") << Request("INVITE", sdp()).set("Content-Length", "-5").text() << QByteArray("INVITE") << Rings << none;
    QTest::addRow("Content-Length not a number") << Request("INVITE", sdp()).set("Content-Length", "lots").text() << QByteArray("INVITE") << Rings << none;
    QTest::addRow("Content-Length huge") << Request("INVITE", sdp()).set("Content-Length", "99999999999999999999").text() << QByteArray("INVITE") << NoAnswer << none;
    // An empty value makes set() remove the header.
    QTest::addRow("Content-Length missing") << Request("INVITE", sdp()).set("Content-Length", QByteArray()).text() << QByteArray("INVITE") << Rings << none;
    QTest::addRow("MESSAGE Content-Length larger") << Request("MESSAGE", "hello").set("Content-Length", "60000").text() << QByteArray("MESSAGE") << NoAnswer << none;

    // Truncated requests.
    // With a fixed Content-Length, so that the cut text still announces the whole body.
    const QByteArray whole = Request("INVITE", sdp()).set("Content-Length", QByteArray::number(sdp().size()));
    // The cuts count characters of the text with its placeholders still in it. 7 leaves "INVITE ",
    // 30 ends one character into the Via line, the fifth keeps all headers but not the empty line
    // after them, and the last leaves the body 40 bytes short.
    for (int cut : {7, 30, 120, 250, int(whole.indexOf("\r\n\r\n")) + 2, int(whole.size()) - 40})
        QTest::addRow("INVITE cut at %d", cut) << whole.left(cut) << QByteArray("INVITE") << NoAnswer << none;
    QTest::addRow("MESSAGE cut in a header") << Request("MESSAGE", "hello").text().left(150) << QByteArray("MESSAGE") << NoAnswer << none;

    // Methods the engine does not take.
    QTest::addRow("unknown method") << Request("FROBNICATE").text() << QByteArray("FROBNICATE") << 405 << none;
    QTest::addRow("lower-case invite") << Request("invite").text() << QByteArray("invite") << 405 << none;
    // The method looked for is empty, so any final response counts, and the 10,000 characters need
    // not come back intact in its CSeq.
    QTest::addRow("method 10k") << Request(fill(10000, 'M')).text() << QByteArray() << 405 << none;
    QTest::addRow("PUBLISH") << Request("PUBLISH").text() << QByteArray("PUBLISH") << 405 << none;
    QTest::addRow("INFO outside a call") << Request("INFO").text() << QByteArray("INFO") << 481 << none;
    QTest::addRow("REFER outside a call") << Request("REFER").set("Refer-To", "<sip:x@{from}>").text() << QByteArray("REFER") << 603 << none;
    QTest::addRow("NOTIFY without Event") << Request("NOTIFY").text() << QByteArray("NOTIFY") << 405 << none;
    QTest::addRow("SUBSCRIBE presence") << Request("SUBSCRIBE").set("Event", "presence").set("Expires", "60").text() << QByteArray("SUBSCRIBE") << 200 << none;
    QTest::addRow("SUBSCRIBE Expires not a number") << Request("SUBSCRIBE").set("Event", "x").set("Expires", "soon").text() << QByteArray("SUBSCRIBE") << NoAnswer << none;
    // SIP gives no response to an ACK, so silence is the correct result here and not a sign of a
    // dropped message.
    QTest::addRow("ACK for nothing") << Request("ACK").text() << QByteArray("ACK") << NoAnswer << none;
    // Written out whole, since Request can only produce a request line. It has no placeholders, so
    // expand() leaves it as it is.
    QTest::addRow("response for nothing") << QByteArray("SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP 127.0.0.1:5412;branch=z9hG4bKnothing\r\nFrom: <sip:bob@127.0.0.1>;tag=1\r\nTo: <sip:x@127.0.0.1>;tag=2\r\nCall-ID: nothing\r\nCSeq: 1 INVITE\r\nContent-Length: 0\r\n\r\n") << QByteArray("INVITE") << NoAnswer << none;
    // The leading space and the line end in the pattern confine the change to the request line;
    // "SIP/2.0/UDP" in the Via does not match.
    QTest::addRow("SIP/3.0") << Request("INVITE").text().replace(" SIP/2.0\r\n", " SIP/3.0\r\n") << QByteArray("INVITE") << NoAnswer << none;

    // Binary and broken header text.
    QTest::addRow("NUL in display name") << Request("INVITE").set("From", "\"Fu" + QByteArray(1, '\0') + "zz\" <sip:fuzz@{from}>;tag=f{id}").text() << QByteArray("INVITE") << NoAnswer << none;
    // This call rings, so hostileRequest() also checks that none of these control characters reach
    // the reported caller.
    QTest::addRow("control characters in display name") << Request("INVITE").set("From", "\"\x01\x02\x1b[31mred\x07\" <sip:fuzz@{from}>;tag=f{id}").text() << QByteArray("INVITE") << Rings << none;
    QTest::addRow("invalid UTF-8 in display name") << Request("INVITE").set("From", "\"\xff\xfe\xc3\x28\xe2\x82\" <sip:fuzz@{from}>;tag=f{id}").text() << QByteArray("INVITE") << Rings << none;
    QTest::addRow("bytes 0x80-0xff in Subject") << [] { QByteArray junk; for (int i = 0x80; i < 0x100; ++i) junk += char(i); return Request("INVITE").set("Subject", junk).text(); }() << QByteArray("INVITE") << Rings << none;
    QTest::addRow("binary header line") << Request("INVITE").line(QByteArray("\x00\xff\x10\x13:\x7f", 6)).text() << QByteArray("INVITE") << NoAnswer << none;
    QTest::addRow("header without colon") << Request("INVITE").line("NoColonHere").text() << QByteArray("INVITE") << Rings << none;
    QTest::addRow("bare CR line ends") << Request("INVITE").text().replace("\r\n", "\r") << QByteArray("INVITE") << NoAnswer << none;
    QTest::addRow("bare LF line ends") << Request("INVITE").text().replace("\r\n", "\n") << QByteArray("INVITE") << NoAnswer << none;
    // A line that starts with a space continues the header before it, so this is one valid From
    // spread over two lines.
    QTest::addRow("folded From") << Request("INVITE").set("From", "\"Fuzz\"\r\n <sip:fuzz@{from}>;tag=f{id}").text() << QByteArray("INVITE") << Rings << none;
    QTest::addRow("no From") << Request("INVITE").set("From", QByteArray()).text() << QByteArray("INVITE") << 400 << none;
    QTest::addRow("no Call-ID") << Request("INVITE").set("Call-ID", QByteArray()).text() << QByteArray("INVITE") << 400 << none;
    QTest::addRow("no Via") << Request("INVITE").set("Via", QByteArray()).text() << QByteArray("INVITE") << NoAnswer << none;
    QTest::addRow("CSeq not a number") << Request("INVITE").set("CSeq", "x INVITE").text() << QByteArray("INVITE") << NoAnswer << none;
    // The answer repeats the CSeq as it was sent, so it is looked for under BYE although the
    // request is an INVITE.
    QTest::addRow("CSeq method mismatch") << Request("INVITE").set("CSeq", "1 BYE").text() << QByteArray("BYE") << Rings << none;
    QTest::addRow("From not an address") << Request("INVITE").set("From", "%%%%;tag=f{id}").text() << QByteArray("INVITE") << 400 << none;
    QTest::addRow("From tel URI") << Request("INVITE").set("From", "<tel:+5511999999999>;tag=f{id}").text() << QByteArray("INVITE") << Rings << none;
    QTest::addRow("request URI not SIP") << [] { Request r("INVITE"); r.uri = "http://example.invalid/"; return r.text(); }() << QByteArray("INVITE") << Rings << none;
    QTest::addRow("only blank lines") << QByteArray("\r\n\r\n\r\n\r\n") << QByteArray() << NoAnswer << none;
    // 37 is odd, so the formula passes through all 256 byte values before it repeats. It begins
    // 11, 48, 85 and yields the same bytes on each run.
    QTest::addRow("binary junk") << [] { QByteArray junk; for (int i = 0; i < 1400; ++i) junk += char((i * 37 + 11) % 256); return junk; }() << QByteArray() << NoAnswer << none;
}

void TestEngineHostile::hostileRequest()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, method);
    QFETCH(int, expected);
    QFETCH(QByteArray, answerContains);
    // Static, so that it keeps counting over the rows. Each row takes two numbers, one for the
    // case and one for the probe; a repeated one would give two requests the same Call-ID and
    // branch.
    static int id = 0;

    Sender hostile;
    Sender probe;
    QVERIFY(hostile.socket.localPort() != 0 && probe.socket.localPort() != 0);
    const QByteArray sent = expand(request, hostile.address(), b->port, ++id);
    // 65,507 is the largest UDP payload over IPv4: 65,535 less 20 bytes of IP header and 8 of UDP
    // header. It is checked after expand(), which changes the length.
    QVERIFY2(sent.size() <= 65507, "a case must fit in one datagram");
    hostile.send(sent, b->port);
    // The engine handles datagrams in the order they arrive: once the probe from another sender is answered,
    // the case has been handled, and what it made the engine send has been sent.
    probe.send(optionsProbe(probe.address(), b->port, ++id), b->port);
    // The comma expression reads the socket anew at each attempt and then tests the result; the
    // extra parentheses keep the macro from taking the comma as a separator of arguments. For a
    // NoAnswer row this is the one wait there is.
    QTRY_VERIFY_WITH_TIMEOUT((probe.read(), statusOf(probe.finalResponse("OPTIONS")) == 200), Timeout);

    // Some answers (and incoming calls) come a few iterations later: wait for the answer or the call.
    if (expected != NoAnswer)
        QTRY_VERIFY_WITH_TIMEOUT((hostile.read(), !hostile.finalResponse(method).isEmpty() || !b->incoming->isEmpty()),
                                 Timeout);
    // Also needed for NoAnswer rows, which have not read this socket yet; without it an unexpected
    // answer would go unnoticed.
    hostile.read();
    const QByteArray answer = hostile.finalResponse(method);
    if (expected == Rings) {
        // Exactly one call: two would mean that one request had been reported twice. The signal's
        // first value is the caller, its second the line the call is on.
        QCOMPARE(b->incoming->count(), 1);
        const QString caller = b->incoming->at(0).at(0).toString();
        // 128 characters of name, 512 of address, and the quotes and brackets around them.
        QVERIFY2(caller.size() <= 128 + 512 + 5, qPrintable(caller.left(200)));
        // Control characters below 0x20 and DEL (0x7f) must not reach the reported text, whatever
        // the From held.
        for (const QChar c : caller)
            QVERIFY2(c.unicode() >= 0x20 && c.unicode() != 0x7f, qPrintable(caller.left(200)));
        QCOMPARE(b->connectionUp->count(), 1);
        for (int i : {0, 1})
            QVERIFY(b->connectionUp->at(0).at(i).toString().size() <= 128 + 512 + 5);
        (*b)->SetCurrentLine(b->incoming->at(0).at(1).toInt());
        (*b)->RejectCall();
        // The call must have ended before the row does, or cleanup() would have to hang it up.
        QTRY_COMPARE_WITH_TIMEOUT(b->cleared->count(), 1, Timeout);
        if (sent.size() < 30000) {
            // (An answer echoing tens of kilobytes of the request does not fit belle-sip's UDP datagrams.)
            QTRY_VERIFY_WITH_TIMEOUT((hostile.read(), !hostile.finalResponse(method).isEmpty()), Timeout);
            QCOMPARE(statusOf(hostile.finalResponse(method)), 603);
        }
        (*b)->SetCurrentLine(1);
    } else {
        // Serves both a status and NoAnswer, as an absent answer has the status 0. The start of
        // the answer goes into the failure message, since the number alone seldom explains it.
        QVERIFY2(statusOf(answer) == expected,
                 qPrintable(QStringLiteral("expected %1, answered: %2").arg(expected).arg(QString::fromLatin1(answer.left(300)))));
        if (!answerContains.isEmpty())
            QVERIFY2(answer.contains(answerContains), answer.left(600).constData());
        // A refused or dropped request must leave no trace for the operator, neither a call that
        // came in nor one that ended.
        QCOMPARE(b->incoming->count(), 0);
        QCOMPARE(b->cleared->count(), 0);
    }
}

// An accepted call whose caller has a long (not refused) name and address is reported in a few hundred
// characters; the operator is told of a refused one without the sender's text.
void TestEngineHostile::reportedAddressesAreCapped()
{
    Sender hostile;
    const QByteArray longButTaken = "\"" + fill(250, 'N') + "\" <sip:" + fill(400, 'u') + "@{from}>;tag=f{id}";
    // The ids 1000 and 1001 stay clear of those of hostileRequest(), which would reach 1000 with
    // its 500th row.
    hostile.send(expand(Request("INVITE").set("From", longButTaken), hostile.address(), b->port, 1000), b->port);
    QTRY_COMPARE_WITH_TIMEOUT(b->incoming->count(), 1, Timeout);
    const QString caller = b->incoming->at(0).at(0).toString();
    // The 250 characters of the name come out as 127 and an ellipsis, 128 together. The user part
    // of 400 is below its own limit of 512 and stays whole, as does the host with its port.
    QCOMPARE(caller, QStringLiteral("\"%1\u2026\" <sip:%2@%3>")
                         .arg(QString(127, QLatin1Char('N')), QString(400, QLatin1Char('u')),
                              QString::fromLatin1(hostile.address())));
    QCOMPARE(b->connectionUp->at(0).at(0).toString(), caller);
    (*b)->RejectCall();
    QTRY_COMPARE_WITH_TIMEOUT(b->cleared->count(), 1, Timeout);

    Sender refused;
    refused.send(expand(Request("INVITE").set("From", "\"" + fill(20000, 'N') + "\" <sip:x@{from}>;tag=f{id}"),
                        refused.address(), b->port, 1001),
                 b->port);
    const QString refusal = QStringLiteral("Incoming call refused: From header too long (400 Bad Request)");
    // Searches all notices and not just the first, as others may have been reported before it. The
    // comparison is for equality, so text from the sender added to the notice would fail it.
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(b->notified->cbegin(), b->notified->cend(),
                                         [&](const QVariantList& n) { return n.at(0).toString() == refusal; }),
                             Timeout);
    // Still the one call from the first half, as the spies are not cleared in between; the refused
    // request added none.
    QCOMPARE(b->incoming->count(), 1);
}

// After every case, the two engines still call each other.
void TestEngineHostile::callAfterAllCases()
{
    (*a)->StartCall(b->uri());
    // Counts from zero again, because cleanup() cleared the spies after the previous test.
    QTRY_COMPARE_WITH_TIMEOUT(b->incoming->count(), 1, Timeout);
    QVERIFY(b->incoming->at(0).at(0).toString().contains(QStringLiteral("sip:alice@127.0.0.1")));
    (*b)->SetCurrentLine(b->incoming->at(0).at(1).toInt());
    (*b)->AnswerCall();
    // Both ends have to report the call as established before it is hung up; otherwise this would
    // test an abandoned call and not a completed one.
    QTRY_COMPARE_WITH_TIMEOUT(a->established->count(), 1, Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(b->established->count(), 1, Timeout);
    (*a)->HangUpLastCall();
    // a hangs up, but b must report the end too, which shows that the BYE got through and was
    // handled.
    QTRY_COMPARE_WITH_TIMEOUT(a->cleared->count(), 1, Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(b->cleared->count(), 1, Timeout);
    QVERIFY(b->cleared->at(0).at(0).toString().contains(QStringLiteral("Call completed")));
    (*b)->SetCurrentLine(1);
}

// Runs on a QCoreApplication, so the event loop that the sockets and QTRY waits need is there
// without a display. The .moc file is included after it because the class with Q_OBJECT is defined
// in this source file and not in a header.
QTEST_GUILESS_MAIN(TestEngineHostile)
#include "tst_engine_hostile.moc"
