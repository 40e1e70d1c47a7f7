#include "EnvelopeTestSupport.h"

#include "audio/MEnvelopeComputer.h"
#include "kernel/MLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

using namespace EnvelopeTest;

namespace
{
/** The envelope's text after a load of `text`, and its values at a few positions. */
struct Shape
{
    std::string Text;
    std::vector<double> Values;
};

const double Positions[] = {0.1, 0.3, 0.5, 0.7, 0.9};

Shape ShapeOf(const std::string& text)
{
    MEnvelope envelope;
    EnvelopeTest::Load(envelope, text);
    MEnvelopeComputer computer(envelope);
    Shape shape{EnvelopeTest::Save(envelope), {}};
    for (double x : Positions)
        shape.Values.push_back(computer.Get(x));
    return shape;
}

// Under the envelope's reader/writer lock, loads replace the points while other threads build
// computers from the envelope and save it: every build and every save sees one whole load.
TEST(MEnvelopeConcurrencyTest, BuildsAndSavesSeeWholeLoads)
{
    const std::string texts[] = {
        "<Envelope Mode=\"Normal\"><Point y=\"0.2\"/><Point x=\"0.5\" y=\"0.8\" c=\"0.5\" Type=\"Free 1\"/>"
        "<Point x=\"1\" y=\"0.4\"/></Envelope>",
        "<Envelope Mode=\"Normal\"><Point y=\"0.6\"/><Point x=\"0.25\" y=\"0.1\"/><Point x=\"0.75\" y=\"0.9\"/>"
        "<Point x=\"1\" y=\"1\"/></Envelope>",
    };
    const Shape shapes[] = {ShapeOf(texts[0]), ShapeOf(texts[1])};
    ASSERT_NE(shapes[0].Text, shapes[1].Text);
    ASSERT_NE(shapes[0].Values, shapes[1].Values);

    MRWLock lock;
    MEnvelope envelope;
    envelope.Lock = &lock;
    EnvelopeTest::Load(envelope, texts[0]);

    constexpr int Rounds = 300;
    std::latch start(4);
    std::atomic<int> torn{0};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        start.arrive_and_wait();
        for (int round = 0; round < Rounds; ++round)
            EnvelopeTest::Load(envelope, texts[round % 2]);
    });
    for (int t = 0; t < 2; ++t)
    {
        threads.emplace_back([&] {
            start.arrive_and_wait();
            MEnvelopeComputer computer(envelope);
            for (int round = 0; round < Rounds; ++round)
            {
                computer.Initialize(envelope, 0, 1);
                std::vector<double> values;
                for (double x : Positions)
                    values.push_back(computer.Get(x));
                if (values != shapes[0].Values && values != shapes[1].Values)
                    ++torn;
            }
        });
    }
    threads.emplace_back([&] {
        start.arrive_and_wait();
        for (int round = 0; round < Rounds; ++round)
        {
            const std::string text = EnvelopeTest::Save(envelope);
            if (text != shapes[0].Text && text != shapes[1].Text)
                ++torn;
        }
    });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(torn.load(), 0);
}

// Saving holds the lock only as a reader, so it must not change the envelope: a Bells envelope
// whose owner does not allow bells is written as "Normal" by many savers at once and stays Bells.
TEST(MEnvelopeConcurrencyTest, ConcurrentSavesLeaveTheEnvelopeAlone)
{
    MRWLock lock;
    MEnvelope envelope;
    envelope.Lock = &lock;
    AddPoint(envelope, 0.0, 0.5);
    AddPoint(envelope, 0.5, 0.7);
    AddPoint(envelope, 1.0, 0.5);
    envelope.Mode = MEnvelopeMode::Bells;
    const std::string expected = EnvelopeTest::Save(envelope);
    ASSERT_NE(expected.find("Mode=\"Normal\""), std::string::npos);

    constexpr int Threads = 4;
    std::latch start(Threads);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
    {
        threads.emplace_back([&] {
            start.arrive_and_wait();
            for (int round = 0; round < 200; ++round)
                if (EnvelopeTest::Save(envelope) != expected)
                    ++wrong;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(envelope.Mode, MEnvelopeMode::Bells);
}
} // namespace
