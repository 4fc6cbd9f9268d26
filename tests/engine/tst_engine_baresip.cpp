#include "EnginePhone.h"

#include <QFile>
#include <QHostAddress>
#include <QTest>
#include <QUdpSocket>


// A call with DTMF both ways against baresip, which the test fixture starts (baresip-start.sh) in
// BARESIP_DIR on 127.0.0.1:BARESIP_PORT, answering automatically and sending a 1 kHz tone.
class TestEngineBaresip : public QObject
{
    Q_OBJECT

private slots:
    void callWithDtmfAndRecording();
};

static constexpr int Timeout = 20000;

static QByteArray baresipLog()
{
    QFile file(QStringLiteral(BARESIP_DIR "/baresip.log"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestEngineBaresip::callWithDtmfAndRecording()
{
    EnginePhone phone(QStringLiteral("alice"), 5191, 23000);
    QTRY_COMPARE_WITH_TIMEOUT(phone.initialized->count(), 1, Timeout);

    phone->StartCall(QStringLiteral("sip:bare@127.0.0.1:%1").arg(BARESIP_PORT));
    QTRY_COMPARE_WITH_TIMEOUT(phone.established->count(), 1, Timeout);
    QVERIFY(phone.connectionUp->at(0).at(1).toString().contains(QStringLiteral("sip:bare@127.0.0.1")));
    const QString recording = phone.dir.filePath(QStringLiteral("realizada_1"));
    phone->StartRecording(recording);

    for (const char* tone : {"1", "5", "#"}) {
        phone->SendTone(QString::fromLatin1(tone));
        QTest::qWait(300);
    }
    for (const char* tone : {"'1'", "'5'", "'#'"})
        QTRY_VERIFY2_WITH_TIMEOUT(baresipLog().contains(QByteArray("received event: ") + tone), tone, Timeout);

    // baresip's console sends tones back.
    QUdpSocket console;
    console.writeDatagram("/sndcode 79*\n", QHostAddress::LocalHost, quint16(BARESIP_CONSOLE_PORT));
    QTRY_COMPARE_WITH_TIMEOUT(phone.tones->count(), 3, Timeout);
    QString received;
    for (const QVariantList& tone : *phone.tones)
        received += QChar(tone.at(0).toInt());
    QCOMPARE(received, QStringLiteral("79*"));
    QCOMPARE(phone.tones->at(0).at(2).toInt(), 1);

    phone->HangUpLastCall();
    QTRY_COMPARE_WITH_TIMEOUT(phone.cleared->count(), 1, Timeout);
    QVERIFY2(phone.cleared->at(0).at(0).toString().contains(QStringLiteral("Call completed")),
             qPrintable(phone.cleared->at(0).at(0).toString()));
    QCOMPARE(phone.cleared->at(0).at(1).toInt(), 0);
    phone->StopRecording();

    // The recording ends up at the base name with ".wav" added, where the history tab replays it.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(recording + QStringLiteral(".wav")), Timeout);
}

QTEST_GUILESS_MAIN(TestEngineBaresip)
#include "tst_engine_baresip.moc"
