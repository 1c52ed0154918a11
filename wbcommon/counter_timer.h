#pragma once
// A QTimer that counts its timeouts since the last stop(). start() records
// the start time (wall milliseconds of platform/win's clock) and does not
// reset the counter.
#include <QTimer>
#include <cstdint>

class CounterTimer : public QTimer {
    Q_OBJECT
public:
    explicit CounterTimer(QObject* parent = nullptr);

    int getCount() const { return count_; }
    std::int64_t startTime() const { return startTime_; }

public slots:
    void start(int msec);
    void start();
    void stop();

protected:
    void timerEvent(QTimerEvent* e) override;

private:
    int count_ = 0;
    std::int64_t startTime_ = 0;
};
