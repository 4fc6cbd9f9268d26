// Video calls between engines in this process, and against a baresip without video (video-peers.sh, "plain"):
// which calls carry video, that the test pattern one engine sends is decoded by the other, and that calls without
// video, the seventh call and hold behave as they do without cameras.
#include "EnginePhone.h"
#include "ToneTools.h"

#include "engine/IConfig.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

class TestEngineVideo : public QObject
{
    Q_OBJECT

    std::unique_ptr<EnginePhone> a, b, c;

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void camerasListedAndChosen();
    void choiceSurvivesStoreAndLoad();
    void whichCallsCarryVideo_data();
    void whichCallsCarryVideo();
    void holdAndResumeKeepTheVideo();
    void seventhCallGetsBusy();
    void peerWithoutVideoGetsAnAudioCall();

private:
    void establish(EnginePhone& from, EnginePhone& to);
    static QString camera(EnginePhone& phone, const QString& kind);
    static void choose(EnginePhone& phone, const QString& name);
    static ToneTools::Samples record(EnginePhone& phone, const QString& name);
};

static constexpr int Timeout = 30000;
static const QString PlainPeer = QStringLiteral("sip:3001@127.0.0.1:5630");
static constexpr double PlainPeerTone = 1000;

static QString describe(const TCKestPhone::CallVideo& v)
{
    return QStringLiteral("video %1 %2, received %3x%4 at %5 fps, sent %6x%7 at %8 fps")
        .arg(v.enabled ? QStringLiteral("on") : QStringLiteral("off"), v.codec)
        .arg(v.received.width())
        .arg(v.received.height())
        .arg(double(v.receivedFps))
        .arg(v.sent.width())
        .arg(v.sent.height())
        .arg(double(v.sentFps));
}

// A picture is decoded once the statistics give the received size and a frame rate.
static bool receiving(const TCKestPhone::CallVideo& v)
{
    return v.enabled && v.received.width() > 0 && v.received.height() > 0 && v.receivedFps > 0;
}

void TestEngineVideo::initTestCase()
{
    // Alice and Bob may send the moving test pattern; Carol has the cameras a machine without one has.
    a = std::make_unique<EnginePhone>(QStringLiteral("alice"), 5620, 33400, QString(), 50, 33600, true);
    b = std::make_unique<EnginePhone>(QStringLiteral("bob"), 5622, 33450, QString(), 50, 33650, true);
    c = std::make_unique<EnginePhone>(QStringLiteral("carol"), 5624, 33500, QString(), 50, 33700, false);
    for (EnginePhone* p : {a.get(), b.get(), c.get()})
        QTRY_COMPARE_WITH_TIMEOUT(p->initialized->count(), 1, Timeout);
}

void TestEngineVideo::cleanupTestCase()
{
    c.reset();
    b.reset();
    a.reset();
}

void TestEngineVideo::cleanup()
{
    for (EnginePhone* p : {a.get(), b.get(), c.get()})
        p->hangUpAll();
    QTest::qWait(500);
    for (EnginePhone* p : {a.get(), b.get(), c.get()}) {
        p->clearSpies();
        choose(*p, QString());
    }
}

QString TestEngineVideo::camera(EnginePhone& p, const QString& kind)
{
    IConfig* config = p->Config();
    for (int i = 0; i < config->VideoDeviceCount(); ++i) {
        if (config->VideoDevice(i).startsWith(kind + QLatin1Char(':')))
            return config->VideoDevice(i);
    }
    return QString();
}

void TestEngineVideo::choose(EnginePhone& p, const QString& name)
{
    p->Config()->SetActiveVideoDevice(name);
    p->ApplyConfig();
}

ToneTools::Samples TestEngineVideo::record(EnginePhone& phone, const QString& name)
{
    const QString path = phone.dir.filePath(name);
    phone->StartRecording(path);
    QTest::qWait(2500);
    phone->StopRecording();
    return ToneTools::read(path + QStringLiteral(".wav"));
}

void TestEngineVideo::establish(EnginePhone& from, EnginePhone& to)
{
    const int incomingBefore = to.incoming->count();
    const int fromEstablished = from.established->count();
    from->StartCall(to.uri());
    QTRY_COMPARE_WITH_TIMEOUT(to.incoming->count(), incomingBefore + 1, Timeout);
    to->SetCurrentLine(to.incoming->last().at(1).toInt());
    to->AnswerCall();
    QTRY_COMPARE_WITH_TIMEOUT(from.established->count(), fromEstablished + 1, Timeout);
}

void TestEngineVideo::camerasListedAndChosen()
{
    // The static picture is always there; the test pattern only where the engine was asked for it; a machine's
    // real cameras (none here) would be listed beside them.
    QVERIFY(!camera(*c, QStringLiteral("StaticImage")).isEmpty());
    QVERIFY(camera(*c, QStringLiteral("Mire")).isEmpty());
    QVERIFY(!camera(*a, QStringLiteral("Mire")).isEmpty());
    for (int i = 0; i < (*c)->Config()->VideoDeviceCount(); ++i)
        QVERIFY2(!(*c)->Config()->VideoDevice(i).isEmpty(), qPrintable(QString::number(i)));
    QCOMPARE((*c)->Config()->VideoDevice((*c)->Config()->VideoDeviceCount()), QString());

    // The name is matched without regard to case and kept as the operator gave it.
    const QString still = camera(*c, QStringLiteral("StaticImage"));
    choose(*c, still.toUpper());
    QCOMPARE((*c)->Config()->ActiveVideoDevice(), still.toUpper());
    QVERIFY(c->notified->isEmpty());
}

void TestEngineVideo::choiceSurvivesStoreAndLoad()
{
    // Carol's choice of the still picture, stored and loaded back into a configuration emptied of it, makes her
    // calls send video again.
    const QString still = camera(*c, QStringLiteral("StaticImage"));
    choose(*c, still);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("vontel.ini"));
    (*c)->Config()->Store(file);
    choose(*c, QString());
    QVERIFY((*c)->Config()->Load(file) != 0);
    QCOMPARE((*c)->Config()->ActiveVideoDevice(), still);
    (*c)->ApplyConfig();

    establish(*c, *b);
    QTRY_VERIFY2_WITH_TIMEOUT(receiving(b->engine->callVideo(1)), qPrintable(describe(b->engine->callVideo(1))),
                              Timeout);
}

void TestEngineVideo::whichCallsCarryVideo_data()
{
    QTest::addColumn<QString>("callerCamera");
    QTest::addColumn<QString>("calleeCamera");
    QTest::addColumn<bool>("video");
    QTest::addColumn<bool>("callerReceives");
    QTest::addColumn<bool>("calleeReceives");
    // Alice calls Bob; cameras by kind ("" none, anything unknown is none as well).
    QTest::addRow("pattern to a phone without camera") << "Mire"
                                                       << "" << true << false << true;
    QTest::addRow("pattern both ways") << "Mire"
                                       << "Mire" << true << true << true;
    QTest::addRow("still picture to the pattern") << "StaticImage"
                                                  << "Mire" << true << true << true;
    QTest::addRow("caller without camera") << ""
                                           << "Mire" << false << false << false;
    QTest::addRow("unknown camera") << "no such camera"
                                    << "Mire" << false << false << false;
    QTest::addRow("no camera at all") << ""
                                      << "" << false << false << false;
}

void TestEngineVideo::whichCallsCarryVideo()
{
    QFETCH(QString, callerCamera);
    QFETCH(QString, calleeCamera);
    QFETCH(bool, video);
    QFETCH(bool, callerReceives);
    QFETCH(bool, calleeReceives);
    auto pick = [this](EnginePhone& p, const QString& kind) {
        const QString known = camera(p, kind);
        choose(p, kind.isEmpty() || known.isEmpty() ? kind : known);
    };
    pick(*a, callerCamera);
    pick(*b, calleeCamera);

    establish(*a, *b);
    QVERIFY(!a->engine->callCodec(1).isEmpty());
    const int bLine = b->incoming->last().at(1).toInt();
    // The recording of a call is the audio WAV it always was, video or not.
    const ToneTools::Samples recorded = record(*a, QStringLiteral("video-call"));
    QVERIFY2(recorded.error.isEmpty(), qPrintable(recorded.error));
    QVERIFY(recorded.sampleRate > 0 && recorded.values.size() > recorded.sampleRate / 2);
    if (!video) {
        // A plain audio call: no video stream at all, on either side.
        QTest::qWait(1500);
        QVERIFY2(!a->engine->callVideo(1).enabled, qPrintable(describe(a->engine->callVideo(1))));
        QVERIFY2(!b->engine->callVideo(bLine).enabled, qPrintable(describe(b->engine->callVideo(bLine))));
        return;
    }
    if (calleeReceives) {
        QTRY_VERIFY2_WITH_TIMEOUT(receiving(b->engine->callVideo(bLine)),
                                  qPrintable(describe(b->engine->callVideo(bLine))), Timeout);
        QCOMPARE(b->engine->callVideo(bLine).codec, QStringLiteral("VP8"));
    }
    if (callerReceives) {
        QTRY_VERIFY2_WITH_TIMEOUT(receiving(a->engine->callVideo(1)), qPrintable(describe(a->engine->callVideo(1))),
                                  Timeout);
    } else {
        // The callee has no camera: it sends nothing.
        QTest::qWait(1500);
        QVERIFY2(!receiving(a->engine->callVideo(1)), qPrintable(describe(a->engine->callVideo(1))));
    }
}

void TestEngineVideo::holdAndResumeKeepTheVideo()
{
    choose(*a, camera(*a, QStringLiteral("Mire")));
    establish(*a, *b);
    QTRY_VERIFY2_WITH_TIMEOUT(receiving(b->engine->callVideo(1)), qPrintable(describe(b->engine->callVideo(1))),
                              Timeout);

    holdAndRetrieve(*b, *a, Timeout);
    if (QTest::currentTestFailed())
        return;
    // The resumed call still carries the picture.
    QVERIFY2(b->engine->callVideo(1).enabled, qPrintable(describe(b->engine->callVideo(1))));
    QTRY_VERIFY2_WITH_TIMEOUT(receiving(b->engine->callVideo(1)), qPrintable(describe(b->engine->callVideo(1))),
                              Timeout);
    QCOMPARE(b->cleared->count(), 0);
}

void TestEngineVideo::seventhCallGetsBusy()
{
    // Bob with a camera has his six lines taken; Alice's video call is the seventh and hears busy.
    choose(*a, camera(*a, QStringLiteral("Mire")));
    choose(*b, camera(*b, QStringLiteral("Mire")));
    QUdpSocket socket;
    QVERIFY(socket.bind(QHostAddress::LocalHost, 0));
    ringAllLines(*b, socket, Timeout);
    if (QTest::currentTestFailed())
        return;
    (*a)->StartCall(b->uri());
    QTRY_COMPARE_WITH_TIMEOUT(a->cleared->count(), 1, Timeout);
    QCOMPARE(a->cleared->at(0).at(1).toInt(), 486);
    QCOMPARE(b->incoming->count(), 6);

    // A freed line takes the next video call, and its picture arrives.
    (*b)->SetCurrentLine(3);
    (*b)->RejectCall();
    QTRY_COMPARE_WITH_TIMEOUT(b->cleared->count(), 1, Timeout);
    establish(*a, *b);
    QCOMPARE(b->incoming->last().at(1).toInt(), 3);
    QTRY_VERIFY2_WITH_TIMEOUT(receiving(b->engine->callVideo(3)), qPrintable(describe(b->engine->callVideo(3))),
                              Timeout);
}

void TestEngineVideo::peerWithoutVideoGetsAnAudioCall()
{
    // baresip without any video module answers Alice's video offer with audio alone, and its tone is heard.
    choose(*a, camera(*a, QStringLiteral("Mire")));
    (*a)->StartCall(PlainPeer);
    QTRY_COMPARE_WITH_TIMEOUT(a->established->count(), 1, Timeout);
    QTest::qWait(1000);
    QVERIFY2(!a->engine->callVideo(1).enabled, qPrintable(describe(a->engine->callVideo(1))));
    const ToneTools::Samples samples = record(*a, QStringLiteral("plain"));
    QCOMPARE(a->cleared->count(), 0);
    QVERIFY2(samples.error.isEmpty(), qPrintable(samples.error));
    const double tone = ToneTools::toneAmplitude(samples, PlainPeerTone);
    QVERIFY2(tone > 500, qPrintable(QStringLiteral("tone amplitude %1").arg(tone)));
}

QTEST_GUILESS_MAIN(TestEngineVideo)
#include "tst_engine_video.moc"
