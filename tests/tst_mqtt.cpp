// The MQTT publisher against a real broker: topics and exact payloads, the
// retained last value, availability and the last will, throttling per
// address, and a broker that goes away and comes back. The broker is the
// mosquitto program: without it the suite fails (install it with
// scripts/install-deps.sh).

#include "MosquittoBroker.h"
#include "io/MqttPublisher.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <ctime>
#include <limits>
#include <memory>

namespace
{
constexpr int ConnectTimeoutMs = 5000;
constexpr int SettleMs = 300;
// 2026-12-10 00:00:00.123 UTC.
const QDateTime Stamp(QDate(2026, 12, 10), QTime(0, 0, 0, 123), Qt::UTC);

void SetZone(const char *tz)
{
    qputenv("TZ", tz);
    tzset();
}
} // namespace

class TestMqtt : public QObject
{
    Q_OBJECT

    MosquittoBroker m_broker;

    std::unique_ptr<MqttPublisher> Connected(MqttPublisher::Options options)
    {
        options.brokerUrl = m_broker.url();
        auto publisher = std::make_unique<MqttPublisher>(options);
        if (publisher->start())
            (void)QTest::qWaitFor([&] { return publisher->isConnected(); }, ConnectTimeoutMs);
        return publisher;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(MosquittoBroker::program()).isExecutable(),
                 qPrintable(MosquittoBroker::program() +
                            QStringLiteral(" not found: the MQTT tests need the mosquitto broker "
                                           "(scripts/install-deps.sh installs it)")));
        QVERIFY2(m_broker.start(), qPrintable(m_broker.errorText()));
        SetZone("XST-8");
    }

    void brokerUrl()
    {
        // What each URL means, as "host port tls user:password"; empty: not a broker URL.
        const QList<std::pair<QString, QString>> cases{{"mqtt://plant", "plant 1883 0 :"},
                                                       {"mqtt://10.0.0.5:1884", "10.0.0.5 1884 0 :"},
                                                       {"mqtts://op:p%40ss@plant", "plant 8883 1 op:p@ss"},
                                                       {"mqtt://[::1]:1999", "::1 1999 0 :"},
                                                       {"http://plant", ""},
                                                       {"mqtt://", ""},
                                                       {"plant:1883", ""},
                                                       {"mqtt://plant/kelvarin", ""}};
        for (const auto &[url, expected] : cases) {
            const auto a = MqttPublisher::parseBrokerUrl(url);
            const QString parts = a ? QStringLiteral("%1 %2 %3 %4:%5")
                                          .arg(a->host)
                                          .arg(a->port)
                                          .arg(int(a->tls))
                                          .arg(a->username, a->password)
                                    : QString();
            QCOMPARE(parts, expected);
        }
        // A publisher given an unusable URL does not start, and says why.
        MqttPublisher::Options options;
        options.brokerUrl = QStringLiteral("http://plant");
        MqttPublisher publisher(options);
        QVERIFY(!publisher.start());
        QVERIFY(publisher.statusText().contains(options.brokerUrl));
    }

    void payloadTexts()
    {
        // raw / 10^decimals, exactly `decimals` decimals, from the integer.
        QCOMPARE(MqttPublisher::formatFixed(2468, 1), "246.8");
        QCOMPARE(MqttPublisher::formatFixed(-5, 2), "-0.05");
        QCOMPARE(MqttPublisher::formatFixed(120, 3), "0.120");
        QCOMPARE(MqttPublisher::formatFixed(7, 0), "7");
        QCOMPARE(MqttPublisher::formatFixed(-2147483648LL, 3), "-2147483.648");
        QCOMPARE(MqttPublisher::formatFixed(std::numeric_limits<qint64>::min(), 0), "-9223372036854775808");
        // Local time with milliseconds and the offset, whatever the offset.
        SetZone("NST3:30");
        QCOMPARE(MqttPublisher::formatTimestamp(Stamp), "2026-12-09T20:30:00.123-03:30");
        SetZone("UTC0");
        QCOMPARE(MqttPublisher::formatTimestamp(Stamp), "2026-12-10T00:00:00.123+00:00");
        SetZone("XST-8");
        QCOMPARE(MqttPublisher::formatTimestamp(Stamp), "2026-12-10T08:00:00.123+08:00");
    }

    void messagesOnTheBroker()
    {
        MqttSubscriber live;
        QVERIFY(live.start(m_broker.port(), "#"));
        MqttPublisher::Options options;
        options.line = QStringLiteral("hall/2"); // a '/' would add a level
        options.homeAssistantDiscovery = true;
        auto publisher = Connected(options);
        QVERIFY(publisher->isConnected());
        QTRY_COMPARE(live.payloads("kelvarin/hall_2/availability"), QList<QByteArray>{"online"});

        publisher->publishValue(7, 2460, 1, QStringLiteral("kg"), Stamp);
        QTest::qWait(60); // the next slot of address 7
        publisher->publishValue(7, 2468, 1, QStringLiteral("kg"), Stamp);
        publisher->publishValue(8, -5, 2, QStringLiteral("k\"N"), Stamp);
        publisher->publishChannel(QStringLiteral("net+gross"), 12.5, QStringLiteral("kg"), Stamp);
        publisher->publishAlarm(QStringLiteral("overload"), QStringLiteral("超载"), true, Stamp);
        const QByteArray ts = "\"2026-12-10T08:00:00.123+08:00\"";
        QTRY_COMPARE(live.payloads("kelvarin/hall_2/7/state").size(), 2);
        QCOMPARE(live.payloads("kelvarin/hall_2/7/state").last(),
                 "{\"value\": 246.8, \"raw\": 2468, \"unit\": \"kg\", \"ts\": " + ts + "}");
        QTRY_COMPARE(
            live.payloads("kelvarin/hall_2/8/state"),
            QList<QByteArray>{"{\"value\": -0.05, \"raw\": -5, \"unit\": \"k\\\"N\", \"ts\": " + ts + "}"});
        QTRY_COMPARE(live.payloads("kelvarin/hall_2/channel/net_gross/state"),
                     QList<QByteArray>{"{\"value\": 12.5, \"unit\": \"kg\", \"ts\": " + ts + "}"});
        QTRY_COMPARE(live.payloads("kelvarin/hall_2/alarm/overload"),
                     QList<QByteArray>{"{\"active\": true, \"text\": \"超载\", \"ts\": " + ts + "}"});

        // Discovery: once per address, pointing at its state and availability.
        const QList<QByteArray> configs = live.payloads("homeassistant/sensor/kelvarin_hall_2_7/config");
        QCOMPARE(configs.size(), 1);
        const QJsonObject config = QJsonDocument::fromJson(configs.first()).object();
        QCOMPARE(config.value("state_topic").toString(), QStringLiteral("kelvarin/hall_2/7/state"));
        QCOMPARE(config.value("value_template").toString(), QStringLiteral("{{ value_json.value }}"));
        QCOMPARE(config.value("unit_of_measurement").toString(), QStringLiteral("kg"));
        QCOMPARE(config.value("availability_topic").toString(),
                 QStringLiteral("kelvarin/hall_2/availability"));
        QCOMPARE(config.value("unique_id").toString(), QStringLiteral("kelvarin_hall_2_7"));
        QVERIFY(!config.value("name").toString().isEmpty());

        // Retained: a subscriber that comes later gets the last value.
        MqttSubscriber late;
        QVERIFY(late.start(m_broker.port(), "kelvarin/hall_2/7/state"));
        QTRY_COMPARE(late.messages().size(), 1);
        QVERIFY(late.messages().first().retained);
        QVERIFY(late.messages().first().payload.contains("\"raw\": 2468"));
        QTRY_COMPARE(publisher->publishedCount(), 7u); // two configs, three values, a channel, an alarm

        // A clean stop says "offline".
        publisher->stop();
        QTRY_COMPARE(live.payloads("kelvarin/hall_2/availability"), (QList<QByteArray>{"online", "offline"}));
        QVERIFY(!publisher->isConnected());
    }

    void lastWillWhenKilled()
    {
        MqttSubscriber watcher;
        QVERIFY(watcher.start(m_broker.port(), "kelvarin/killed/#"));
        QProcess child;
        child.start(QStringLiteral(TEST_HELPERS_DIR "/mqtt_child"),
                    {m_broker.url(), QStringLiteral("killed")});
        QVERIFY(child.waitForReadyRead(ConnectTimeoutMs));
        QCOMPARE(child.readLine().trimmed(), "connected");
        QTRY_COMPARE(watcher.payloads("kelvarin/killed/1/state").size(), 1);
        QCOMPARE(watcher.payloads("kelvarin/killed/availability"), QList<QByteArray>{"online"});
        child.kill();
        child.waitForFinished();
        QTRY_COMPARE(watcher.payloads("kelvarin/killed/availability"),
                     (QList<QByteArray>{"online", "offline"}));
    }

    void throttlingKeepsTheNewest()
    {
        MqttSubscriber watcher;
        QVERIFY(watcher.start(m_broker.port(), "kelvarin/fast/3/state"));
        MqttPublisher::Options options;
        options.line = QStringLiteral("fast"); // 20 a second, the default
        auto publisher = Connected(options);
        QVERIFY(publisher->isConnected());
        constexpr int Values = 200;
        QElapsedTimer burst;
        burst.start();
        for (int i = 0; i < Values; ++i) {
            publisher->publishValue(3, i, 0, QStringLiteral("kg"), Stamp);
            QTest::qWait(5); // 200 values in about a second
        }
        const auto newest = [&] {
            const QList<QByteArray> received = watcher.payloads("kelvarin/fast/3/state");
            return received.isEmpty() ? QByteArray() : received.last();
        };
        const qint64 burstMs = burst.elapsed();
        QTRY_VERIFY(newest().contains("\"raw\": 199,"));
        QTest::qWait(SettleMs);
        const QList<QByteArray> received = watcher.payloads("kelvarin/fast/3/state");
        // One at once, then one per 50 ms slot up to the slot after the last value.
        const qint64 atMost = burstMs / 50 + 2;
        QVERIFY2(received.size() >= 10 && received.size() <= atMost,
                 qPrintable(QStringLiteral("%1 in %2 ms").arg(received.size()).arg(burstMs)));
        QCOMPARE(publisher->publishedCount() + publisher->throttledCount(), quint64(Values));
        QCOMPARE(publisher->publishedCount(), quint64(received.size()));
        int previous = -1;
        for (const QByteArray &payload : received) {
            const int raw = QJsonDocument::fromJson(payload).object().value("raw").toInt();
            QVERIFY(raw > previous);
            previous = raw;
        }
    }

    void brokerGoesAwayAndComesBack()
    {
        MosquittoBroker broker;
        QVERIFY2(broker.start(), qPrintable(broker.errorText()));
        MqttPublisher::Options options;
        options.brokerUrl = broker.url();
        options.line = QStringLiteral("restart");
        options.backlogLimit = 5;
        options.maxRatePerTopic = 0;
        options.reconnectMinMs = 50;
        options.reconnectMaxMs = 200;
        MqttPublisher publisher(options);
        QSignalSpy changes(&publisher, &MqttPublisher::connectedChanged);
        QVERIFY(publisher.start());
        QTRY_VERIFY(publisher.isConnected());

        broker.stop();
        QTRY_VERIFY(!publisher.isConnected());
        QVERIFY(publisher.statusText().startsWith(QStringLiteral("未连接：")));
        constexpr int Addresses = 12;
        for (int address = 1; address <= Addresses; ++address)
            publisher.publishValue(address, 100 + address, 0, QStringLiteral("kg"), Stamp);
        QCOMPARE(publisher.backlogSize(), options.backlogLimit);
        QCOMPARE(publisher.droppedCount(), quint64(Addresses - options.backlogLimit));
        QTest::qWait(SettleMs); // a few attempts against the closed port

        QVERIFY2(broker.start(broker.port()), qPrintable(broker.errorText()));
        QTRY_VERIFY_WITH_TIMEOUT(publisher.isConnected(), ConnectTimeoutMs);
        QTRY_COMPARE(publisher.publishedCount(), quint64(options.backlogLimit));
        QCOMPARE(publisher.statusText(), QStringLiteral("已连接"));
        QCOMPARE(changes.size(), 3); // up, down, up

        // The newest five are on the broker, the oldest are not.
        MqttSubscriber late;
        QVERIFY(late.start(broker.port(), "kelvarin/restart/+/state"));
        QTest::qWait(SettleMs);
        QCOMPARE(late.messages().size(), options.backlogLimit);
        for (int address = Addresses - options.backlogLimit + 1; address <= Addresses; ++address) {
            const QList<QByteArray> got =
                late.payloads("kelvarin/restart/" + QByteArray::number(address) + "/state");
            QCOMPARE(got.size(), 1);
            QVERIFY(got.first().contains("\"raw\": " + QByteArray::number(100 + address) + ","));
        }
    }
};

QTEST_GUILESS_MAIN(TestMqtt)
#include "tst_mqtt.moc"
