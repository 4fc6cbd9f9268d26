#include "AdminKeys.h"
#include "EnginePhone.h"
#include "RtpCapture.h"
#include "ToneTools.h"

#include "engine/IConfig.h"

#include <QDirIterator>
#include <QFile>
#include <QTest>

// Media encryption set as an administrator sets it in vontel.ini, between two of our engines on 127.0.0.1 and
// against baresip (PEERS_DIR: "plain" on 5670 without encryption, "srtp" on 5674 with its srtp module, SDES
// mandatory): the call's RTP, read off the loopback interface, carries no plain G.711 when encrypted; a peer that
// cannot encrypt is refused when encryption is mandatory and talks in clear when it is only preferred.
class TestEngineMediaEncryption : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void call_data();
    void call();

private:
    QTemporaryDir m_tones;
    QString m_tone;
};

namespace {

constexpr int Timeout = 20000;
constexpr double ToneHz = 1000;
// RTP of both phones and of the baresip peers (the fixture's 33920-33959), watched by the capture.
constexpr int CallerRtp = 33840, CalleeRtp = 33860, RtpCount = 20, FirstPeerRtp = 33920, LastPeerRtp = 33959;

bool loadKeys(EnginePhone& phone, const QString& encryption, int mandatory)
{
    return loadAdminKeys(phone, QStringLiteral("CodecOrder=PCMU/8000|\nMediaEncryption=%1\nMediaEncryptionMandatory=%2\n")
                                    .arg(encryption)
                                    .arg(mandatory));
}

QStringList texts(const QSignalSpy& spy)
{
    QStringList out;
    for (const QList<QVariant>& event : spy)
        out.append(event.value(0).toString());
    return out;
}

// Whether any file of the engine's folder holds `text`.
bool anyFileHolds(const QString& folder, const QByteArray& text)
{
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
            return true;
    }
    return false;
}

} // namespace

void TestEngineMediaEncryption::initTestCase()
{
    QVERIFY(m_tones.isValid());
    m_tone = m_tones.filePath(QStringLiteral("tone.wav"));
    QVERIFY(ToneTools::writeTone(m_tone, ToneHz, 30));
}

void TestEngineMediaEncryption::call_data()
{
    // "engine": a second engine of ours; "plain" and "srtp": the baresip peers.
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QString>("callerEncryption");
    QTest::addColumn<int>("callerMandatory");
    QTest::addColumn<QString>("calleeEncryption");
    QTest::addColumn<int>("calleeMandatory");
    // The status log's name of the call's encryption; "plain" for a call in clear, "refused" for none at all.
    QTest::addColumn<QString>("outcome");
    QTest::addRow("SRTP mandatory on both sides") << "engine" << "SRTP" << 1 << "SRTP" << 1 << "SRTP";
    QTest::addRow("SRTP preferred, peer mandatory") << "engine" << "SRTP" << 0 << "SRTP" << 1 << "SRTP";
    QTest::addRow("no encryption, as by default") << "engine" << "None" << 0 << "None" << 0 << "plain";
    QTest::addRow("caller without, peer mandatory") << "engine" << "None" << 0 << "SRTP" << 1 << "refused";
    QTest::addRow("SRTP preferred, peer without") << "plain" << "SRTP" << 0 << "" << 0 << "plain";
    QTest::addRow("SRTP mandatory, peer without") << "plain" << "SRTP" << 1 << "" << 0 << "refused";
    QTest::addRow("SRTP mandatory, baresip srtp") << "srtp" << "SRTP" << 1 << "" << 0 << "SRTP";
    QTest::addRow("SRTP preferred, baresip srtp") << "srtp" << "SRTP" << 0 << "" << 0 << "SRTP";
    QTest::addRow("ZRTP mandatory on both sides") << "engine" << "ZRTP" << 1 << "ZRTP" << 1 << "ZRTP";
    QTest::addRow("DTLS-SRTP mandatory on both sides") << "engine" << "DTLS" << 1 << "DTLS" << 1 << "DTLS-SRTP";
}

void TestEngineMediaEncryption::call()
{
    QFETCH(QString, peer);
    QFETCH(QString, callerEncryption);
    QFETCH(int, callerMandatory);
    QFETCH(QString, calleeEncryption);
    QFETCH(int, calleeMandatory);
    QFETCH(QString, outcome);

    EnginePhone a(QStringLiteral("alice"), 5660, CallerRtp, m_tone, RtpCount);
    EnginePhone b(QStringLiteral("bob"), 5661, CalleeRtp, m_tone, RtpCount);
    QVERIFY(loadKeys(a, callerEncryption, callerMandatory));
    const bool engine = peer == QLatin1String("engine");
    if (engine)
        QVERIFY(loadKeys(b, calleeEncryption, calleeMandatory));
    RtpCapture capture({{CallerRtp, CalleeRtp + RtpCount - 1}, {FirstPeerRtp, LastPeerRtp}});

    a->StartCall(engine ? b.uri()
                        : QStringLiteral("sip:%1@127.0.0.1:%2").arg(peer).arg(peer == QLatin1String("plain") ? 5670 : 5674));
    if (outcome == QLatin1String("refused")) {
        // A clear refusal on the caller's side (488 from the side that cannot or will not do it); the callee's
        // operator is never rung.
        QTRY_COMPARE_WITH_TIMEOUT(a.cleared->count(), 1, Timeout);
        const QString why = a.cleared->first().at(0).toString();
        QVERIFY2(why.contains(QStringLiteral("failed")) && why.contains(QStringLiteral("488")), qPrintable(why));
        QCOMPARE(a.established->count(), 0);
        QCOMPARE(b.incoming->count(), 0);
        return;
    }

    if (engine) {
        QTRY_COMPARE_WITH_TIMEOUT(b.incoming->count(), 1, Timeout);
        b->SetCurrentLine(b.incoming->first().at(1).toInt());
        b->AnswerCall();
    }
    QTRY_COMPARE_WITH_TIMEOUT(a.established->count(), 1, Timeout);
    // Two seconds of the tone each way; DTMF goes as RTP events, encrypted like the rest.
    QTest::qWait(2000);
    if (engine) {
        a->SendTone(QStringLiteral("5"));
        QTRY_COMPARE_WITH_TIMEOUT(b.tones->count(), 1, Timeout);
    }

    const QString line = QStringLiteral("Chamada criptografada: ");
    for (EnginePhone* phone : {&a, &b}) {
        if (phone == &b && !engine)
            continue;
        const QStringList log = texts(*phone->notified);
        if (outcome == QLatin1String("plain")) {
            QVERIFY2(log.filter(line).isEmpty(), qPrintable(log.join(QLatin1Char('\n'))));
        } else {
            // Said once for the call, naming the encryption.
            QCOMPARE(log.filter(line).size(), 1);
            QVERIFY2(log.filter(line).first().startsWith(line + outcome), qPrintable(log.join(QLatin1Char('\n'))));
        }
        // No key in the status log.
        QVERIFY(log.filter(QStringLiteral("inline:")).isEmpty());
    }
    if (outcome == QLatin1String("plain") && callerEncryption != QLatin1String("None"))
        QCOMPARE(texts(*a.notified).filter(QStringLiteral("Chamada sem criptografia")).size(), 1);

    if (!capture.isOpen()) {
        qWarning("No raw socket (needs root or CAP_NET_RAW): the RTP on the wire is not checked");
    } else {
        QVERIFY2(capture.packets() > 50, qPrintable(QString::number(capture.packets())));
        const double share = capture.plainToneShare(ToneHz);
        if (outcome == QLatin1String("plain"))
            QVERIFY2(share > 0.5, qPrintable(QString::number(share)));
        else
            QVERIFY2(share < 0.1, qPrintable(QString::number(share)));
    }

    a->HangUpLastCall();
    QTRY_COMPARE_WITH_TIMEOUT(a.cleared->count(), 1, Timeout);
    QVERIFY(a.cleared->first().at(0).toString().contains(QStringLiteral("Call completed")));
    // The SDES keys went in the SDP only: no file of either engine (their logs included) holds one.
    QVERIFY(!anyFileHolds(a.dir.path(), "inline:"));
    QVERIFY(!anyFileHolds(b.dir.path(), "inline:"));
    // What the engines keep with keys in it (ZRTP's cache, DTLS certificates) is their owner's alone.
    for (EnginePhone* phone : {&a, &b}) {
        QDirIterator files(phone->dir.filePath(QStringLiteral(".engine")), QDir::Files | QDir::Hidden,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QFileInfo file(files.next());
            const bool keys = file.suffix() == QLatin1String("db") || file.suffix() == QLatin1String("pem") ||
                              file.path().endsWith(QLatin1String("certificates"));
            const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                                QFileDevice::WriteOther;
            QVERIFY2(!keys || (file.permissions() & others) == 0, qPrintable(file.filePath()));
        }
    }
}

QTEST_GUILESS_MAIN(TestEngineMediaEncryption)
#include "tst_engine_media_encryption.moc"
